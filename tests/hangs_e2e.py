#!/usr/bin/env python3
"""The program under the limits and signals that a user's shell can put on
it: stops while a call waits, endless record files, a terminal that goes
away, resource limits (ulimit -f, -n, -u, -v), signals ignored at start, a
stop and continue of the job, Alt with the break and pause keys, and
folders that may be entered but not listed.

    hangs_e2e.py PROGRAM INSTALLATION [unittest options]

A check whose tools or rights the machine lacks is skipped with the reason;
the whole file exits with 77 when nothing could be checked.
"""
import errno
import os
import pwd
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_test  # noqa: E402
import terminal_run  # noqa: E402
from terminal_run import (DEADLINE, held_in_the_pipe, noted, pipe_writer, read_bytes, skipped_without_tmux,  # noqa: E402
                          wait_for)

PROGRAM = None
INSTALLATION = None
# A stop is acted on within 100 ms; the checks allow for a loaded machine.
PROMPTLY = 2.0
NOBODY = 65534
# A build with AddressSanitizer (PITBOARD_SANITIZED=1 from CTest) reserves
# terabytes of address space, its checks read files of the system, and its
# leak check at the end needs a thread of its own: the address-space and
# handle limits would only test the sanitizers, and the leak check is left
# out under the other limits.
SANITIZED = os.environ.get("PITBOARD_SANITIZED") == "1"
LIMITED_ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0") if SANITIZED else None


def as_nobody(test):
    """The command prefix that runs a program as the unprivileged user nobody
    and the copy of the program that nobody can reach, or None where this
    process cannot change its user; skips `test` where nobody cannot run even
    the copy."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return None
    account = pwd.getpwuid(NOBODY)
    program = sweep_test.program_for(PROGRAM, account)
    if program is None:
        test.skipTest("'nobody' cannot run a copy of the program in the temporary folder")
    return sweep_test.as_user(account), program


class Installation:
    """A copy of the sample installation in a folder of the test's own."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="pbhang.")
        os.chmod(self.folder, 0o755)
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.root = os.path.join(self.folder, "installation")
        shutil.copytree(INSTALLATION, self.root)

    def record(self, track):
        return os.path.join(self.root, "tracks", track, "records.txt")

    def replace_by_pipe(self, track):
        os.remove(self.record(track))
        os.mkfifo(self.record(track))
        return self.record(track)

    def give_to_nobody(self):
        for folder, folders, files in os.walk(self.folder):
            for name in [folder] + [os.path.join(folder, f) for f in files]:
                os.chown(name, NOBODY, NOBODY)

    def unchanged(self, track):
        return read_bytes(self.record(track)) == read_bytes(os.path.join(INSTALLATION, "tracks", track, "records.txt"))

    def side_files(self):
        return [os.path.join(folder, name) for folder, _, names in os.walk(self.root)
                for name in names if name.lower().endswith(".$$$")]

    def start(self, command=None, preexec_fn=None, stdin=subprocess.DEVNULL, env=None):
        self.output = os.path.join(self.folder, "out")
        out = open(self.output, "wb")
        try:
            return subprocess.Popen(command or [PROGRAM], cwd=self.root, stdin=stdin, stdout=out,
                                    stderr=subprocess.DEVNULL, preexec_fn=preexec_fn, env=env)
        finally:
            out.close()

    def run(self, command=None, preexec_fn=None, env=None):
        program = self.start(command, preexec_fn, env=env)
        try:
            return program.wait(timeout=DEADLINE)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()

    def printed(self):
        return read_bytes(self.output)


def limit(kind, value):
    """A preexec_fn that sets one resource limit, as `ulimit` in the shell."""
    return lambda: resource.setrlimit(kind, (value, value))


class BlockedCallTest(unittest.TestCase):
    """A stop is acted on at once wherever the run waits, and no record file
    is read for ever."""

    def wait_in_the_pipe(self, program, installation):
        """Until the run has passed bristol and waits on chrltte's pipe."""
        self.assertTrue(wait_for(lambda: not installation.unchanged("bristol")))
        self.assertTrue(held_in_the_pipe(installation.root))
        self.assertIsNone(program.poll())

    def assert_stopped_promptly(self, program, stop, installation):
        stopped_at = time.monotonic()
        program.send_signal(stop)
        try:
            status = program.wait(timeout=DEADLINE)
        finally:
            if program.poll() is None:
                program.kill()
        self.assertLess(time.monotonic() - stopped_at, PROMPTLY)
        self.assertEqual(status, -stop)
        self.assertTrue(installation.printed().endswith(b"*Break*"), installation.printed()[-200:])
        self.assertEqual(installation.side_files(), [])

    def test_stop_signals_interrupt_an_open_that_waits_for_a_writer(self):
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop.name):
                installation = Installation(self)
                installation.replace_by_pipe("chrltte")
                program = installation.start()
                self.wait_in_the_pipe(program, installation)
                self.assert_stopped_promptly(program, stop, installation)
                self.assertFalse(installation.unchanged("bristol"))
                self.assertTrue(installation.unchanged("darlingt"))

    def test_stop_interrupts_a_read_that_waits(self):
        installation = Installation(self)
        pipe = installation.replace_by_pipe("chrltte")
        # A writer that never writes: the program's read waits.
        writer = os.open(pipe, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, writer)
        program = installation.start()
        self.wait_in_the_pipe(program, installation)
        self.assert_stopped_promptly(program, signal.SIGINT, installation)

    def test_endless_record_files_end_with_the_line_length_failure(self):
        # The devices stand in the record file's place through a link, which
        # is followed only where its owner is root or the device's owner.
        if os.geteuid() != 0:
            self.skipTest("needs root, whose link to a device the run follows")
        sources = {"zero": "/dev/zero", "full": "/dev/full"}
        for name, device in sources.items():
            with self.subTest(device=device):
                if not os.path.exists(device):
                    self.skipTest(device + " is missing")
                installation = Installation(self)
                os.remove(installation.record("atlanta"))
                os.symlink(device, installation.record("atlanta"))
                self.assertEqual(installation.run(), 5)
                self.assertIn(b"Illegal function call in line 20 of module PITBOARD", installation.printed())

    def test_a_record_file_that_is_one_huge_hole_is_read_to_its_end_at_once(self):
        # Read whole, as a file on a disk is: its NUL bytes make one empty
        # line, and the second is past the end. The hole is passed over where
        # the file system tells of it; elsewhere reading 1 TiB would hang.
        installation = Installation(self)
        try:
            os.truncate(installation.record("atlanta"), 0)
            os.truncate(installation.record("atlanta"), 1 << 40)
        except OSError as error:
            self.skipTest("this file system holds no file of 1 TiB: %s" % error)
        with open(installation.record("atlanta"), "rb") as hole:
            try:
                os.lseek(hole.fileno(), 0, os.SEEK_DATA)
                self.skipTest("this file system tells of no holes: it calls the file all data")
            except OSError as error:
                if error.errno != errno.ENXIO:
                    self.skipTest("this file system tells of no holes: %s" % error)
        sweep_test.let_stand()
        self.assertEqual(installation.run(), 62)
        self.assertIn(b"Input past end of file in line 20", installation.printed())

    def test_a_huge_hole_after_the_ninth_line(self):
        # The board reads the file's rest, to tell whether an update would
        # change it, only as far as any record file could go; --backup keeps
        # no copy of so large a file, and the file stays as it was.
        installation = Installation(self)
        record = installation.record("atlanta")
        try:
            os.truncate(record, 1 << 40)
        except OSError as error:
            self.skipTest("this file system holds no file of 1 TiB: %s" % error)
        board = subprocess.run([PROGRAM, "--list", "--json"], cwd=installation.root, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=DEADLINE)
        self.assertEqual(board.returncode, 0, board.stderr)
        self.assertIn(b'"changes": true', board.stdout)
        status = installation.run([PROGRAM, "--backup"])
        self.assertEqual(status, 14)
        self.assertEqual(os.path.getsize(record), 1 << 40)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(record), "records.bak")))


class ResourceLimitTest(unittest.TestCase):
    """Every resource a run needs can be missing: the run goes on without it
    or ends with its report, never by a signal."""

    def test_file_size_limit_is_a_full_disk(self):
        installation = Installation(self)
        # Output to a pipe: the limit holds for a file on standard output too.
        run = subprocess.run([PROGRAM], cwd=installation.root, stdin=subprocess.DEVNULL, capture_output=True,
                             preexec_fn=limit(resource.RLIMIT_FSIZE, 0), timeout=DEADLINE, env=LIMITED_ENV)
        self.assertEqual(run.returncode, 61)
        self.assertIn(b"Disk full in line 20 of module PITBOARD", run.stdout)
        self.assertTrue(installation.unchanged("atlanta"))
        self.assertEqual(installation.side_files(), [])

    @unittest.skipIf(SANITIZED, "the sanitizers' runtime needs handles of its own to check the program")
    def test_no_free_file_handle_is_too_many_files(self):
        # The fewest handles with which the program can be loaded and report
        # anything (in a folder without "tracks": 76, or 67 for want of a
        # handle); fewer leave the loader, or a sanitizer's runtime, short.
        empty = tempfile.mkdtemp(prefix="pbhang.")
        self.addCleanup(shutil.rmtree, empty, True)
        fewest = next(handles for handles in range(3, 64) if subprocess.run(
            [PROGRAM], cwd=empty, stdin=subprocess.DEVNULL, capture_output=True, env=LIMITED_ENV,
            preexec_fn=limit(resource.RLIMIT_NOFILE, handles)).returncode in (67, 76))
        seen = set()
        for handles in range(fewest, fewest + 12):
            installation = Installation(self)
            status = installation.run(preexec_fn=limit(resource.RLIMIT_NOFILE, handles), env=LIMITED_ENV)
            self.assertIn(status, (0, 67), "with %d handles: %r" % (handles, installation.printed()[-300:]))
            if status == 67:
                self.assertIn(b"Too many files in line", installation.printed())
            self.assertEqual(installation.side_files(), [])
            seen.add(status)
        self.assertIn(67, seen, "no limit was low enough")
        self.assertIn(0, seen, "no limit was high enough")

    @unittest.skipIf(SANITIZED, "AddressSanitizer's shadow memory lies beyond any such limit")
    def test_address_space_limits(self):
        for kibibytes in (30000, 60000):
            with self.subTest(kibibytes=kibibytes):
                installation = Installation(self)
                status = installation.run(preexec_fn=limit(resource.RLIMIT_AS, kibibytes * 1024))
                self.assertGreaterEqual(status, 0, "ended by signal %d" % -status)
                if status == 0:
                    self.assertIn(b"All Done!", installation.printed())
                else:
                    self.assertEqual(status, 7, installation.printed()[-300:])
                    self.assertIn(b"Out of memory", installation.printed())
                self.assertEqual(installation.side_files(), [])

    def test_no_thread_to_be_had(self):
        """ulimit -u 1 as an unprivileged user: neither the keyboard watch
        nor the tone clock gets its thread (here output is redirected)."""
        nobody, program = as_nobody(self) or (None, PROGRAM)
        if nobody is None:
            if os.geteuid() == 0:
                self.skipTest("setpriv is missing: root's processes know no process limit")
            nobody = []
        installation = Installation(self)
        if nobody:
            installation.give_to_nobody()
        status = installation.run(nobody + ["prlimit", "--nproc=1", program], env=LIMITED_ENV)
        self.assertEqual(status, 0, installation.printed()[-300:])
        self.assertTrue(installation.printed().rstrip().endswith(b"All Done!"))


class TerminalRun(terminal_run.TerminalRun):
    """The program in the installation's folder, between the shell's notes,
    or the shell command `shell` in its place."""

    def __init__(self, test, installation, program=None, shell=None):
        command = shell or noted(installation.folder, program or shlex.quote(PROGRAM))
        super().__init__(test, installation.folder, installation.root, "hang", command)


def release(installation, track, contents):
    """Lets a run held in the open of a pipe go on: the pipe gives the file's
    contents, and the rewrite that follows the read puts a plain file in its
    place."""
    writer = pipe_writer(installation.record(track))
    if writer is None:
        raise AssertionError("the run never opened the held file")
    with os.fdopen(writer, "wb") as opened:
        opened.write(contents)


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def terminal_modes(tty):
    return subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True, check=True).stdout.split()


class TerminalTest(unittest.TestCase):
    def test_key_wait_ends_when_the_terminal_goes_away_without_a_hangup(self):
        """setsid -w: the program has no controlling terminal, so closing the
        window sends it no SIGHUP; its reads of the terminal end instead."""
        installation = Installation(self)
        shutil.rmtree(os.path.join(installation.root, "tracks", "dover"))
        run = TerminalRun(self, installation, shell="setsid -w sh -c " + shlex.quote(
            "%s; echo $? > %s" % (shlex.quote(PROGRAM), shlex.quote(os.path.join(installation.folder, "status")))))
        self.assertTrue(run.showing("Hit any key to return to system"), run.rows())
        run.close_window()
        self.assertTrue(wait_for(run.finished, PROMPTLY * 5), "the key wait went on without a terminal")
        self.assertEqual(run.status(), 76)

    def test_pause_ends_when_the_terminal_goes_away(self):
        installation = Installation(self)
        held = read_bytes(installation.record("chrltte"))
        installation.replace_by_pipe("chrltte")
        run = TerminalRun(self, installation, shell="setsid -w sh -c " + shlex.quote(
            "%s; echo $? > %s" % (shlex.quote(PROGRAM), shlex.quote(os.path.join(installation.folder, "status")))))
        self.assertTrue(run.showing("Please wait"))
        self.assertTrue(held_in_the_pipe(installation.root), run.rows())
        run.keys("C-s")
        time.sleep(0.3)
        release(installation, "chrltte", held)
        time.sleep(0.5)
        self.assertFalse(run.finished(), "the pause did not hold the run")
        run.close_window()
        self.assertEqual(run.status(), 0)
        self.assertFalse(installation.unchanged("watglen"))

    def test_no_thread_for_the_keyboard_watch_keeps_the_terminal(self):
        nobody, program = as_nobody(self) or (None, PROGRAM)
        if nobody is None and os.geteuid() == 0:
            self.skipTest("setpriv is missing: root's processes know no process limit")
        installation = Installation(self)
        if nobody:
            installation.give_to_nobody()
        program = " ".join(shlex.quote(part) for part in (["env", "ASAN_OPTIONS=detect_leaks=0"] if SANITIZED else [])
                           + (nobody or []) + ["prlimit", "--nproc=1", program])
        run = TerminalRun(self, installation, program=program)
        self.assertEqual(run.status(), 0, run.rows())
        self.assertTrue(run.showing("All Done!"))
        self.assertTrue(run.settings_kept())

    def test_alt_with_the_break_and_pause_keys_asks_for_nothing(self):
        installation = Installation(self)
        held = read_bytes(installation.record("chrltte"))
        installation.replace_by_pipe("chrltte")
        run = TerminalRun(self, installation)
        self.assertTrue(run.showing("Please wait"))
        self.assertTrue(held_in_the_pipe(installation.root), run.rows())
        run.keys("M-C-c")
        run.keys("M-C-s")
        time.sleep(0.3)
        release(installation, "chrltte", held)
        self.assertEqual(run.status(), 0, run.rows())
        self.assertFalse(any("*Break*" in row for row in run.rows()))
        self.assertTrue(run.settings_kept())

    def test_alt_with_the_break_key_ends_no_key_wait(self):
        installation = Installation(self)
        shutil.rmtree(os.path.join(installation.root, "tracks", "dover"))
        run = TerminalRun(self, installation)
        self.assertTrue(run.showing("Hit any key to return to system"))
        run.keys("M-C-c")
        time.sleep(0.5)
        self.assertFalse(run.finished())
        run.keys("x")
        self.assertEqual(run.status(), 76)

    def test_continue_after_a_stop_puts_the_run_settings_back(self):
        if shutil.which("bash") is None:
            self.skipTest("bash is missing: no shell with job control")
        installation = Installation(self)
        shutil.rmtree(os.path.join(installation.root, "tracks", "dover"))
        run = TerminalRun(self, installation, shell="exec bash --norc --noprofile -i")
        time.sleep(0.5)
        run.keys(shlex.quote(PROGRAM), "Enter")
        self.assertTrue(run.showing("Hit any key to return to system"), run.rows())
        shell = int(run.tmux.run("display-message", "-p", "-t", "hang", "#{pane_pid}"))
        self.assertTrue(wait_for(lambda: children(shell)))
        program = children(shell)[0]
        os.kill(program, signal.SIGTSTP)
        self.assertTrue(run.showing("Stopped"), run.rows())
        run.keys("fg", "Enter")
        self.assertTrue(wait_for(lambda: "-icanon" in terminal_modes(run.tty())), terminal_modes(run.tty()))
        self.assertIn("-echo", terminal_modes(run.tty()))
        # One key, no Enter, ends the wait: the terminal is not in line mode.
        time.sleep(0.2)
        run.keys("x")
        self.assertTrue(wait_for(lambda: not alive(program)), run.rows())


class ShellConventionTest(unittest.TestCase):
    def test_a_stop_signal_ignored_at_start_stays_ignored(self):
        """nohup ignores SIGHUP; a non-interactive shell's background job
        ignores SIGINT."""
        for ignored in (signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=ignored.name):
                installation = Installation(self)
                held = read_bytes(installation.record("chrltte"))
                installation.replace_by_pipe("chrltte")
                program = installation.start(preexec_fn=lambda: signal.signal(ignored, signal.SIG_IGN))
                time.sleep(0.3)
                program.send_signal(ignored)
                time.sleep(0.3)
                self.assertIsNone(program.poll())
                release(installation, "chrltte", held)
                self.assertEqual(program.wait(timeout=DEADLINE), 0)
                self.assertFalse(installation.unchanged("watglen"))

    def test_folders_that_may_be_entered_but_not_listed(self):
        """Mode 0711: the run finds every file by its name, as DOS would."""
        installation = Installation(self)
        nobody = as_nobody(self)
        if nobody:
            installation.give_to_nobody()
            # Owned by root: nobody may enter them, not list them.
            for folder in (installation.root, os.path.join(installation.root, "tracks")):
                os.chown(folder, 0, 0)
                os.chmod(folder, 0o711)
            prefix, program = nobody
            command = prefix + [program]
        elif os.geteuid() == 0:
            self.skipTest("setpriv is missing: root may list every folder")
        else:
            for folder in (installation.root, os.path.join(installation.root, "tracks")):
                os.chmod(folder, 0o311)
                self.addCleanup(os.chmod, folder, 0o755)
            command = [PROGRAM]
        status = installation.run(command)
        self.assertEqual(status, 0, installation.printed()[-300:])
        self.assertFalse(installation.unchanged("watglen"))


if __name__ == "__main__":
    PROGRAM, INSTALLATION = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    without_tmux = skipped_without_tmux(TerminalTest)
    if shutil.which("prlimit") is None:
        print("prlimit is not installed: the process limit checks are skipped")
        ResourceLimitTest.test_no_thread_to_be_had = unittest.skip("no prlimit")(lambda self: None)
        TerminalTest.test_no_thread_for_the_keyboard_watch_keeps_the_terminal = \
            unittest.skip("no prlimit")(lambda self: None)
    sweep_test.run_tests_and_exit([sys.argv[0]] + sys.argv[3:], incomplete=without_tmux)
