#!/usr/bin/env python3
"""Failures, the key wait, the break and the pause keys in a real terminal
(tmux on a private socket), every signal that ends the process there, and a
stop signal with output redirected.

    terminal_stop_e2e.py PROGRAM INSTALLATION [unittest options]

A run is held at a known point by making one record file a named pipe: the
program waits in its open until the test writes the file's contents.
"""
import os
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_test  # noqa: E402
import terminal_run  # noqa: E402
from console_e2e import coloured_rows  # noqa: E402
from terminal_run import (DEADLINE, feed_pipe, held_in_the_pipe, noted, processes_in,  # noqa: E402
                          skipped_without_tmux)

PROGRAM = None
INSTALLATION = None


class TerminalRun(terminal_run.TerminalRun):
    """The program in a copy of the installation of its own, in which one
    record file may be held: a named pipe until release()."""

    # The break and pause checks take "Please wait" on the screen for the
    # sign that the run waits in the held file's open; a screen looked at
    # more often is seen sooner, before the run is there, more often.
    poll = 0.05

    def __init__(self, test, hold_track=None, stdin_null=False, shell="{program}"):
        folder = tempfile.mkdtemp(prefix="pbstop.")
        test.addCleanup(shutil.rmtree, folder, True)
        root = os.path.join(folder, "installation")
        shutil.copytree(INSTALLATION, root)
        self.held = None
        if hold_track:
            self.held = os.path.join(root, "tracks", hold_track, "records.txt")
            with open(self.held, "rb") as f:
                self.held_bytes = f.read()
            os.remove(self.held)
            os.mkfifo(self.held)
        program = shlex.quote(PROGRAM) + (" < /dev/null" if stdin_null else "")
        program = shell.format(program=program)
        super().__init__(test, folder, root, "stop", noted(folder, program))

    def held_now(self):
        """Until the run waits in the held file's open."""
        return held_in_the_pipe(self.root)

    def release(self):
        """Lets the held open go on, with the file's old contents (the
        rewrite puts a plain file in the pipe's place). False where the run
        never opened it."""
        return feed_pipe(self.held, self.held_bytes)


class StopTest(unittest.TestCase):
    def test_failure_report_and_key_wait(self):
        run = TerminalRun(self)
        shutil.rmtree(os.path.join(run.root, "tracks", "dover"))
        self.assertTrue(run.showing("Hit any key to return to system"), run.rows())
        rows = run.rows()
        self.assertEqual(rows[7], "")
        self.assertRegex(rows[8], r"^Path not found in line 5 of module PITBOARD at address [0-9A-F]{4}:[0-9A-F]{4}$")
        self.assertEqual(rows[9], "")
        self.assertEqual(rows[10], "Hit any key to return to system")
        # The break and pause keys do not end the wait.
        run.keys("C-c")
        run.keys("C-s")
        time.sleep(0.5)
        self.assertFalse(run.finished())
        run.keys("x")
        self.assertEqual(run.status(), 76)
        # Once the key is read, the plain lines on standard error follow the
        # screen, starting on the row below the prompt.
        rows = run.rows()
        self.assertEqual(rows[11], "pitboard: tracks/dover: no such track folder")
        self.assertTrue(rows[12].startswith("hint: "), rows)
        # The hint is broken at blanks to fit the terminal's 80 columns, its
        # later lines indented under its text (the terminal's own wrap would
        # cut a word and indent nothing).
        self.assertLess(len(rows[12]), 80, rows)
        self.assertRegex(rows[13], r"^      \S", rows)
        self.assertEqual(run.cursor()[1], 1)
        self.assertGreater(run.cursor()[0], 13)
        self.assertTrue(run.settings_kept())

    def test_input_not_a_terminal_means_no_prompt(self):
        run = TerminalRun(self, stdin_null=True)
        os.remove(os.path.join(run.root, "tracks", "atlanta", "records.txt"))
        self.assertEqual(run.status(), 53)
        self.assertTrue(any(row.startswith("File not found in line 20 of module PITBOARD") for row in run.rows()))
        self.assertFalse(any("Hit any key" in row for row in run.rows()))

    def test_normal_end_keeps_the_terminal_settings(self):
        run = TerminalRun(self)
        self.assertEqual(run.status(), 0)
        self.assertTrue(run.settings_kept())

    def test_break_key_cuts_short_an_open_that_waits(self):
        # As the interrupt signal does: the open of the pipe, which no
        # writer would ever end, fails, and the run ends with the break.
        run = TerminalRun(self, hold_track="chrltte")
        self.assertTrue(run.showing("Please wait"))
        self.assertTrue(run.held_now(), run.rows())
        run.keys("C-c")
        self.assertTrue(run.showing("Hit any key to return to system"), run.rows())
        rows = run.rows()
        self.assertEqual(rows[7], "*Break*")
        self.assertEqual(rows[8], "Hit any key to return to system")
        run.keys("x")
        self.assertEqual(run.status(), 130)
        self.assertTrue(run.settings_kept())
        # The message names what the open waited on, which a run again
        # would wait on too.
        said = " ".join(" ".join(run.rows()).split())
        self.assertIn("tracks/chrltte/records.txt", said)
        self.assertIn("a named pipe or a device", said)
        self.assertTrue(stat.S_ISFIFO(os.stat(run.held).st_mode), "the pipe was never written")
        with open(os.path.join(run.root, "tracks", "bristol", "records.txt"), "rb") as f:
            self.assertTrue(f.read().startswith(b"FASTN Sven Maris\r\n"))

    def test_pause_key_holds_the_run_until_the_next_key(self):
        run = TerminalRun(self, hold_track="chrltte")
        self.assertTrue(run.showing("Please wait"))
        self.assertTrue(run.held_now(), run.rows())
        run.keys("C-s")
        time.sleep(0.3)
        self.assertTrue(run.release(), "the run never opened the held file")
        time.sleep(0.5)
        self.assertFalse(any("All Done!" in row for row in run.rows()))
        self.assertFalse(run.finished())
        run.keys("C-c")  # while paused, only ends the pause
        self.assertEqual(run.status(), 0)
        self.assertTrue(any("All Done!" in row for row in run.rows()))
        self.assertFalse(any("*Break*" in row for row in run.rows()))
        self.assertTrue(run.settings_kept())


def swept_records():
    """Each track's record file as a full sweep of the installation leaves it."""
    folder = tempfile.mkdtemp(prefix="pbswept.")
    try:
        root = os.path.join(folder, "installation")
        shutil.copytree(INSTALLATION, root)
        subprocess.run([PROGRAM], cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=DEADLINE)
        return records_in(root)
    finally:
        shutil.rmtree(folder, True)


def records_in(root):
    """Every file of every track folder, by track and name."""
    tracks = os.path.join(root, "tracks")
    return {(track, name): terminal_run.read_bytes(os.path.join(tracks, track, name))
            for track in os.listdir(tracks) for name in os.listdir(os.path.join(tracks, track))}


# Every signal whose default action ends the process, and whether the run
# ends at its next step, as after the break ("*Break*" on the screen), or at
# once where it stands. AddressSanitizer handles the faults of its own.
SANITIZED = os.environ.get("PITBOARD_SANITIZED") == "1"
ASKING = ["SIGINT", "SIGTERM", "SIGHUP", "SIGALRM", "SIGUSR1", "SIGUSR2", "SIGXCPU", "SIGVTALRM",
          "SIGPROF", "SIGPWR", "SIGIO", "SIGRTMIN"]
ENDING = ["SIGQUIT", "SIGABRT", "SIGILL", "SIGTRAP", "SIGSYS"] + ([] if SANITIZED else ["SIGSEGV", "SIGBUS", "SIGFPE"])


class EveryEndingSignalTest(unittest.TestCase):
    """Each signal sent while the run waits in a record file's open puts the
    terminal back (its settings and the screen's colours) and ends the
    process by that signal; every record file holds its old contents or its
    new, and the next run leaves every one new."""

    @classmethod
    def setUpClass(cls):
        cls.old = records_in(INSTALLATION)
        cls.new = swept_records()

    # After the program, the shell writes a word: in the terminal's own
    # colours where the program put them back. No core file is written.
    AFTER = "ulimit -c 0; {command}; s=$?; printf '\\nrestored'; (exit $s)"

    def run_until(self, command):
        run = TerminalRun(self, hold_track="chrltte", shell=self.AFTER.format(command=command))
        self.assertTrue(run.showing("Please wait"))
        self.assertTrue(run.held_now(), run.rows())
        return run

    def check_end(self, run, name, asked):
        number = getattr(signal, name)
        self.assertEqual(run.status(), 128 + number, run.rows())
        self.assertTrue(run.settings_kept())
        rows = run.rows()
        self.assertEqual(any("*Break*" in row for row in rows), asked, rows)
        captured = coloured_rows(run.tmux.run("capture-pane", "-p", "-e", "-t", run.session))
        after = [row for row in captured if "".join(cell[0] for cell in row).startswith("restored")]
        self.assertTrue(after, rows)
        self.assertEqual({(cell[1], cell[2]) for cell in after[0][:8]}, {(None, None)}, after[0][:8])
        # The held pipe aside, each file is old or new, and nothing else
        # stands in a track's folder but what the next update clears.
        os.remove(run.held)
        for (track, file_name), contents in records_in(run.root).items():
            if file_name == "records.txt":
                self.assertIn(contents, (self.old[(track, file_name)], self.new[(track, file_name)]), track)
            else:
                self.assertFalse(asked, f"{track}/{file_name} left by the stop")
        with open(run.held, "wb") as plain:
            plain.write(run.held_bytes)
        subprocess.run([PROGRAM], cwd=run.root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=DEADLINE)
        self.assertEqual(records_in(run.root), self.new)

    def test_each_signal_sent(self):
        for name, asked in [(name, True) for name in ASKING] + [(name, False) for name in ENDING]:
            if not hasattr(signal, name):
                continue
            with self.subTest(signal=name):
                run = self.run_until("{program}")
                pids = [pid for pid in processes_in(run.root)
                        if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(PROGRAM)]
                self.assertEqual(len(pids), 1, pids)
                os.kill(pids[0], getattr(signal, name))
                self.check_end(run, name, asked)

    def test_alarm_of_a_timeout(self):
        # timeout in the foreground, so the program may set the terminal;
        # it ends by the program's signal, as the shell then sees.
        if subprocess.run(["timeout", "--foreground", "--preserve-status", "0.1", "true"]).returncode != 0:
            self.skipTest("no timeout with --foreground and --preserve-status")
        run = self.run_until("timeout --foreground --preserve-status -s ALRM 2 {program}")
        self.check_end(run, "SIGALRM", True)


class SignalTest(unittest.TestCase):
    def test_terminate_signal_with_output_redirected(self):
        folder = tempfile.mkdtemp(prefix="pbsig.")
        self.addCleanup(shutil.rmtree, folder, True)
        root = os.path.join(folder, "installation")
        shutil.copytree(INSTALLATION, root)
        held = os.path.join(root, "tracks", "dover", "records.txt")
        with open(held, "rb") as f:
            old = f.read()
        os.remove(held)
        os.mkfifo(held)
        with open(os.path.join(folder, "out"), "wb") as out:
            program = subprocess.Popen([PROGRAM], cwd=root, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.PIPE)
            time.sleep(0.3)
            # The stop interrupts the open that waits for the pipe's writer:
            # the pipe is never written.
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(timeout=DEADLINE), -signal.SIGTERM)
            # The plain lines name the file that kept its old contents, and
            # what held the run there.
            self.assertEqual(sweep_test.said(program.stderr.read().decode())[0],
                             "pitboard: tracks/dover/records.txt: stopped while reading it: a named pipe or "
                             "a device, not a regular file, whose reads may never end; it and the files after "
                             "it keep their old contents")
        with open(os.path.join(folder, "out"), "rb") as f:
            self.assertTrue(f.read().endswith(b"...\r\n*Break*"))
        for track in ("dover", "michigan"):
            with open(os.path.join(INSTALLATION, "tracks", track, "records.txt"), "rb") as f:
                original = f.read()
            if track != "dover":
                with open(os.path.join(root, "tracks", track, "records.txt"), "rb") as f:
                    self.assertEqual(f.read(), original)
        self.assertEqual(os.listdir(os.path.join(root, "tracks", "dover")), ["records.txt"])


if __name__ == "__main__":
    PROGRAM, INSTALLATION = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    without_tmux = skipped_without_tmux(StopTest, EveryEndingSignalTest)
    sweep_test.run_tests_and_exit([sys.argv[0]] + sys.argv[3:], incomplete=without_tmux)
