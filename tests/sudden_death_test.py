#!/usr/bin/env python3
"""Sudden death: full sweeps killed with SIGKILL at random moments.

Usage: sudden_death_test.py PROGRAM SAMPLE_INSTALLATION [KILLS] [unittest options]

The program runs under strace, which holds it for a moment before and after
each write, fsync, rename and unlink, so that most kills land inside record
updates rather than in the short gaps between them. After every kill each
"records.txt" must hold its old or its new contents byte for byte, and the
installation may hold at most one side file ("records.$$$"), in the folder
whose update was cut short. After a kill that left a side file (and after
every tenth kill) a full run that is not killed must clear it and end with
every record file rewritten. The script exits 77 when its test was skipped
(no strace, or strace cannot trace or hold the program here).
"""
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from collections import Counter

from sweep_test import TRACKS, rewritten, run_tests_and_exit

PROGRAM = None
SAMPLE = None
KILLS = 200

SIDE = "records.$$$"
MODE = 0o640  # the record files' permission bits, which the updates must keep
HELD = "write,fsync,?renameat,?renameat2,unlinkat,fchmod,fchown"  # "?": not on every architecture
HOLD_MICROSECONDS = 1000


def strace(hold):
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + HELD,
            "-e", "inject=%s:delay_enter=%d:delay_exit=%d" % (HELD, hold, hold)]


def old_records():
    """Sample records that every update changes, two of them longer than one 512-byte block."""
    records = {}
    for index, track in enumerate(TRACKS):
        with open(os.path.join(SAMPLE, "tracks", track, "records.txt"), "rb") as f:
            values = f.read().split(b"\r\n")[:9]
        values[0], values[1] = b"FASTN Old Holder", b"FASTT 99.999"
        if index in (5, 13):
            values[7], values[8] = b"TIME3 10.000", b"NAME3 " + b"Long Name " * 60
        records[track] = b"".join(value + b"\r\n" for value in values)
    return records


class SuddenDeathTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        probe = subprocess.run(strace(1) + ["/bin/echo", "probe"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if probe.returncode != 0 or probe.stdout != b"probe\n":
            self.skipTest("strace cannot hold the program's system calls here: " +
                          probe.stderr.decode(errors="replace").strip())
        self.root = tempfile.mkdtemp(prefix="pitboard-death-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.old = old_records()
        self.new = {track: rewritten(old) for track, old in self.old.items()}
        for track in TRACKS:
            os.makedirs(self.folder(track))

    def folder(self, track):
        return os.path.join(self.root, "tracks", track)

    def reset(self):
        for track in TRACKS:
            folder = self.folder(track)
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            record = os.path.join(folder, "records.txt")
            with open(record, "wb") as f:
                f.write(self.old[track])
            os.chmod(record, MODE)

    def state(self):
        """Which record files hold their new contents, and the side files left, after checking both."""
        rewritten_tracks, sides = [], []
        for track in TRACKS:
            folder = self.folder(track)
            names = set(os.listdir(folder))
            self.assertLessEqual(names, {"records.txt", SIDE}, track)
            self.assertIn("records.txt", names, track)
            record = os.path.join(folder, "records.txt")
            with open(record, "rb") as f:
                contents = f.read()
            if contents not in (self.old[track], self.new[track]):
                self.fail("%s: %d bytes, neither its old contents (%d bytes) nor its new (%d bytes)" %
                          (track, len(contents), len(self.old[track]), len(self.new[track])))
            self.assertEqual(stat.S_IMODE(os.stat(record).st_mode), MODE, track)
            if contents == self.new[track]:
                rewritten_tracks.append(track)
            if SIDE in names:
                with open(os.path.join(folder, SIDE), "rb") as f:
                    sides.append((track, f.read()))
        self.assertEqual(os.listdir(self.root), ["tracks"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "tracks"))), sorted(TRACKS))
        # One folder at a time, in order: the rewritten files come first, and a
        # side file can only be in the folder after them, holding the start
        # of that folder's new contents, or in the last one rewritten, holding
        # its old contents (swapped out, not yet removed).
        done = len(rewritten_tracks)
        self.assertEqual(rewritten_tracks, list(TRACKS[:done]))
        self.assertLessEqual(len(sides), 1, [track for track, _ in sides])
        for track, contents in sides:
            if done > 0 and track == TRACKS[done - 1]:
                self.assertEqual(contents, self.old[track], "%s: the side file left after the swap" % track)
                continue
            self.assertLess(done, len(TRACKS))
            self.assertEqual(track, TRACKS[done])
            self.assertTrue(self.new[track].startswith(contents),
                            "%s: the side file is not the start of the new contents" % track)
        return done, sides

    def start(self, args):
        """Starts the program under strace; returns strace's process and the program's id once it runs."""
        tracer = subprocess.Popen(args + [PROGRAM], cwd=self.root, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        children = "/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with open(children) as f:
                    pids = f.read().split()
                if pids and os.readlink("/proc/%s/exe" % pids[0]) == PROGRAM:
                    return tracer, int(pids[0])
            except OSError:
                pass
            if tracer.poll() is not None:
                break
            time.sleep(0.0002)
        tracer.kill()
        _, errors = tracer.communicate()
        self.fail("the program did not start under strace: " + errors.decode(errors="replace"))

    def recover(self):
        done = subprocess.run([PROGRAM], cwd=self.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(self.state(), (len(TRACKS), []))

    def calibrate(self, args):
        """The time from the program's start to its last rename, under the same hold."""
        self.reset()
        tracer, _ = self.start(args)
        began = time.monotonic()
        finished = None
        while tracer.poll() is None:
            if finished is None and self.last_record_rewritten():
                finished = time.monotonic()
            time.sleep(0.0005)
        _, errors = tracer.communicate()
        self.assertEqual(tracer.returncode, 0, errors)
        self.assertEqual(self.state(), (len(TRACKS), []), "a held sweep, not killed, rewrites every file")
        return (finished or time.monotonic()) - began

    def last_record_rewritten(self):
        try:
            with open(os.path.join(self.folder(TRACKS[-1]), "records.txt"), "rb") as f:
                return f.read() == self.new[TRACKS[-1]]
        except OSError:
            return False

    def test_killed_sweeps_leave_old_or_new_contents(self):
        args = strace(HOLD_MICROSECONDS)
        window = self.calibrate(args)
        seed = int(os.environ.get("PITBOARD_SEED", time.time_ns() % 1000000))
        rng = random.Random(seed)
        progress, sides_left, after_end, recoveries = Counter(), Counter(), 0, 0
        for kill in range(KILLS):
            self.reset()
            moment = rng.uniform(0, window * 1.05)
            tracer, pid = self.start(args)
            time.sleep(max(0.0, moment))
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            tracer.communicate(timeout=60)
            if tracer.returncode == 0:
                after_end += 1
            with self.subTest(kill=kill, moment="%.1f ms" % (moment * 1000)):
                done, sides = self.state()
                progress[done] += 1
                for track, contents in sides:
                    sides_left["empty" if not contents else
                               "whole" if contents == self.new[track] else
                               "old, swapped out" if contents == self.old[track] else "part-written"] += 1
                if sides or kill % 10 == 0:
                    recoveries += 1
                    self.recover()
        with_side = sum(sides_left.values())
        mid_sweep = sum(n for done, n in progress.items() if 0 < done < len(TRACKS))
        summary = ("%d kills (PITBOARD_SEED=%d) over a %.0f ms sweep: %d left a side file (%s), %d landed with "
                   "1 to 15 files rewritten, %d after the program had ended; %d full runs after a kill cleaned up.\n"
                   "kills by the number of record files rewritten at the kill: %s" %
                   (KILLS, seed, window * 1000, with_side,
                    ", ".join("%s %d" % item for item in sorted(sides_left.items())) or "none", mid_sweep,
                    after_end, recoveries, ", ".join("%d: %d" % item for item in sorted(progress.items()))))
        print(summary, file=sys.stderr)
        # Kills that all missed the updates would prove nothing.
        self.assertGreaterEqual(with_side, KILLS // 10, summary)
        self.assertGreaterEqual(mid_sweep, KILLS // 4, summary)


def main():
    global PROGRAM, SAMPLE, KILLS
    PROGRAM, SAMPLE = os.path.realpath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rest = sys.argv[3:]
    if rest and rest[0].isdigit():
        KILLS = int(rest.pop(0))
    run_tests_and_exit([sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
