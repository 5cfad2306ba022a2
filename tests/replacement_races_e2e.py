#!/usr/bin/env python3
"""The moments of a record file's replacement, each held open by strace's
delay injection while another program does what it would do there: save
the file, read it, run pitboard again, stop the run. Whatever another
program saved last stands after the run; a reader never fails it; a second
run stops before it touches anything; a run stopped in the replacement
holds up no reader, and, stopped by Ctrl+Z, no writer either.

Usage: replacement_races_e2e.py PROGRAM SAMPLE_INSTALLATION [unittest options]
"""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

import sweep_test
from sweep_test import TRACKS, InstallationTestCase, rewritten

SIDE = "records.$$$"
# How long strace holds the moment open: room for the test's own steps.
HOLD_MICROSECONDS = 400_000


def save_of(number):
    """A record file's contents that no other save has, pair 2 the fastest."""
    return (b"FASTN Save %04d\r\nFASTT 30.000\r\nNAME2 Quick %04d\r\nTIME2 20.000\r\n"
            b"LAPS 3\r\nCAR 7\r\nTEAM A\r\nTIME3 40.000\r\nNAME3 Slow\r\n") % (number, number)


def wait_for(condition, seconds=10.0):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited %.0f s in vain" % seconds)
        time.sleep(0.001)


# renameat2's number, by which /proc tells that a process is inside it.
RENAMEAT2 = {"x86_64": 316, "aarch64": 276}.get(os.uname().machine)


def wait_until_inside(pid, number):
    """Until the process `pid` is inside the system call `number`, where
    /proc tells it; elsewhere a wait that strace's hold leaves room for."""
    if number is None or not os.path.exists("/proc/%d/syscall" % pid):
        time.sleep(HOLD_MICROSECONDS / 4e6)
        return
    def inside():
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()[0] == str(number)
    wait_for(inside)


def inode(path):
    try:
        return os.stat(path).st_ino
    except FileNotFoundError:
        return None


class RaceTest(InstallationTestCase):
    def setUp(self):
        if not shutil.which("strace"):
            self.skipTest("strace is needed to hold a moment of the replacement open")
        super().setUp()
        self.atlanta = self.inst.record("atlanta")
        self.side = os.path.join(os.path.dirname(self.atlanta), SIDE)

    def traced(self, syscall, when, command=None):
        """pitboard started under strace, its `syscall` held `when` ("enter"
        or "exit") the first time it is made."""
        inject = "inject=%s:delay_%s=%d:when=1" % (syscall, when, HOLD_MICROSECONDS)
        run = subprocess.Popen(["strace", "-f", "-o", os.devnull, "-e", "trace=" + syscall, "-e", inject]
                               + (command or [self.inst.program]),
                               cwd=self.inst.root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=sweep_test.traced_environment())
        self.addCleanup(lambda: run.poll() is None and run.kill())
        return run

    def program(self, run):
        """The pid of the program that strace runs."""
        wait_for(lambda: subprocess.run(["pgrep", "-P", str(run.pid)], capture_output=True).returncode == 0)
        return int(subprocess.check_output(["pgrep", "-P", str(run.pid)]).split()[0])

    def finish(self, run):
        _, err = run.communicate(timeout=60)
        return run.returncode, err

    def assertStands(self, track, save):
        self.assertIn(self.inst.read(track), (save, rewritten(save)), track)

    def test_a_save_during_the_swap_stands(self):
        """Swapped: records.txt is the new file, and the file read waits
        under the side file's name. The simulation saves records.txt; a
        program that looked the name up just before the swap reaches the
        file read, and opens it to read and write, as DOSBox opens a file
        for a DOS program's open for both (it writes nothing)."""
        before = inode(self.atlanta)
        run = self.traced("renameat2", "exit")
        wait_for(lambda: inode(self.atlanta) not in (None, before))
        saver = threading.Thread(target=sweep_test.Installation.write, args=(self.inst, "atlanta", save_of(1)))
        saver.start()
        time.sleep(0.05)

        def open_the_file_read():
            with open(self.side, "r+b") as late:
                late.read()

        late = threading.Thread(target=open_the_file_read)
        late.start()
        status, err = self.finish(run)
        saver.join(timeout=60)
        late.join(timeout=60)
        self.assertEqual(status, 0, err)
        self.assertStands("atlanta", save_of(1))
        self.assertRewritten(TRACKS[1:])
        self.assertEqual(os.listdir(os.path.dirname(self.atlanta)), ["records.txt"])

    def test_a_save_renamed_into_place_just_before_the_swap_stands(self):
        """Checked and about to be swapped: a program puts a file of its own
        in records.txt's place by a rename, as careful editors save."""
        run = self.traced("renameat2", "enter")
        wait_for(lambda: os.path.exists(self.side))
        wait_until_inside(self.program(run), RENAMEAT2)
        saved = self.atlanta + ".new"
        with open(saved, "wb") as f:
            f.write(save_of(2))
        os.rename(saved, self.atlanta)
        status, err = self.finish(run)
        self.assertEqual(status, 70, err)
        self.assertEqual(self.inst.read("atlanta"), save_of(2))
        self.assertEqual(os.listdir(os.path.dirname(self.atlanta)), ["records.txt"])
        self.assertUntouched(TRACKS[1:])

    def test_a_save_that_keeps_the_length_and_sets_the_time_back_stands(self):
        """As `cp -p` or `touch -r` leave it: same length, the old times."""
        old = os.stat(self.atlanta)
        save = bytearray(self.inst.before["atlanta"])
        save[save.index(b"FASTN ") + 6] ^= 0x20  # another letter's case, the length kept
        save = bytes(save)
        # Long enough unchanged that its times are taken to tell a change.
        time.sleep(0.1)
        run = self.traced("fsync", "exit")
        wait_for(lambda: os.path.exists(self.side))
        with open(self.atlanta, "r+b") as f:
            f.write(save)
        os.utime(self.atlanta, ns=(old.st_atime_ns, old.st_mtime_ns))
        status, err = self.finish(run)
        self.assertEqual(status, 70, err)
        self.assertIn("another program saved the file while pitboard was updating it",
                      " ".join(sweep_test.said(err.decode())))
        self.assertEqual(self.inst.read("atlanta"), save)
        self.assertUntouched(TRACKS[1:])

    def test_a_second_run_stops_before_the_first_is_harmed(self):
        run = self.traced("renameat2", "enter")
        wait_for(lambda: os.path.exists(self.side))
        second = subprocess.run([self.inst.program], cwd=self.inst.root, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 70, second.stderr)
        status, err = self.finish(run)
        self.assertEqual(status, 0, err)
        self.assertRewritten(TRACKS)

    def test_a_run_stopped_in_the_replacement_holds_up_no_reader_and_after_ctrl_z_no_writer(self):
        """Stopped just after the swap, the file read still under the side
        file's name: a program that opens whatever stands under the two
        names (a backup tool reading the folder, the simulation saving)."""
        cases = (("SIGSTOP, a reader", signal.SIGSTOP, "rb"),
                 ("Ctrl+Z, a writer", signal.SIGTSTP, "r+b"))
        for name, stop, mode in cases:
            with self.subTest(name):
                self.inst.write("atlanta", self.inst.before["atlanta"])
                before = inode(self.atlanta)
                run = self.traced("renameat2", "exit")
                wait_for(lambda: inode(self.atlanta) not in (None, before))
                program = self.program(run)
                os.kill(program, stop)
                time.sleep(HOLD_MICROSECONDS / 1e6)
                opened = threading.Event()

                def open_them():
                    for path in (self.side, self.atlanta):
                        try:
                            with open(path, mode):
                                pass
                        except FileNotFoundError:
                            pass
                    opened.set()

                threading.Thread(target=open_them, daemon=True).start()
                self.assertTrue(opened.wait(timeout=5), "the open waited for the stopped run")
                os.kill(program, signal.SIGCONT)
                status, err = self.finish(run)
                self.assertEqual(status, 0, err)
                self.assertRewritten(TRACKS)


class ReaderTest(InstallationTestCase):
    """A program that only reads a record file (tail -f) fails no run."""

    def test_a_reader_holding_the_file_fails_no_run(self):
        if os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("tail"):
            self.skipTest("needs root, setpriv and tail to run the reader and the run as different users")
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no unprivileged user 'nobody'")
        for runner, reader in (("root", "root"), ("nobody", "root"), ("root", "nobody")):
            with self.subTest(runner=runner, reader=reader):
                self.inst.remove()
                self.inst = sweep_test.Installation(self.build)
                for folder, _, files in os.walk(self.inst.root):
                    os.chmod(folder, 0o755)
                    for name in files:
                        path = os.path.join(folder, name)
                        os.chmod(path, 0o644)
                        if runner == "nobody":
                            os.chown(path, nobody.pw_uid, nobody.pw_gid)
                    if runner == "nobody":
                        os.chown(folder, nobody.pw_uid, nobody.pw_gid)
                prefix = sweep_test.as_user(nobody) if reader == "nobody" else []
                tails = [subprocess.Popen(prefix + ["tail", "-f", self.inst.record(track)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                         for track in TRACKS]
                try:
                    time.sleep(0.2)
                    status, out = self.inst.run(user=None if runner == "root" else "nobody")
                finally:
                    for tail in tails:
                        tail.kill()
                        tail.wait()
                self.assertEqual(status, 0, out)
                self.assertRewritten(TRACKS)


if __name__ == "__main__":
    sweep_test.run_tests_and_exit(sys.argv[:1] + sys.argv[3:], sweep_test.Build.named_by(sys.argv))
