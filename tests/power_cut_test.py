#!/usr/bin/env python3
"""Power cuts on a real file system: an ext4 image on a loop device, shut
down (FS_IOC_SHUTDOWN, the journal not flushed) just before each write,
flush and rename of a sweep, and once right after a sweep that completed.
After each cut the file system is mounted again: every record file holds its
old or its new contents, those the program had finished hold their new ones,
and the next run completes.

Usage: power_cut_test.py PROGRAM CUT_POWER_LIBRARY SAMPLE [unittest options]
Needs root, a loop device and ext4; skips with the reason otherwise.
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import sweep_test
from sweep_test import TRACKS, rewritten

LIBRARY = None
FS_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
NO_LOG_FLUSH = 2


def run(arguments, **options):
    return subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120, **options)


class PowerCutTest(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting an image needs root")
        if not shutil.which("mkfs.ext4"):
            self.skipTest("mkfs.ext4 (e2fsprogs) is missing")
        self.scratch = tempfile.mkdtemp(prefix="pitboard-cut-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.image = os.path.join(self.scratch, "disk.img")
        self.mount_point = os.path.join(self.scratch, "disk")
        os.mkdir(self.mount_point)
        with open(self.image, "wb") as f:
            f.truncate(32 * 1024 * 1024)
        made = run(["mkfs.ext4", "-q", "-F", self.image])
        if made.returncode != 0:
            self.skipTest("mkfs.ext4 failed: %s" % made.stderr.decode(errors="replace").strip())
        self.mount()
        self.addCleanup(self.unmount)
        shutil.copytree(os.path.join(self.build.sample, "tracks"), os.path.join(self.mount_point, "tracks"))
        # Every file is to change: the slowest of times stands on top.
        self.before = {}
        for track in TRACKS:
            lines = self.read(track).split(b"\r\n")
            lines[0:2] = [b"FASTN Nobody", b"FASTT 99999"]
            self.before[track] = b"\r\n".join(lines)
            self.assertNotEqual(rewritten(self.before[track]), self.before[track])
        self.reset()

    def mount(self):
        # No replace-by-rename help from ext4 and no commit by the clock within
        # a test: only the program's own flushes make anything durable.
        done = run(["mount", "-o", "loop,noauto_da_alloc,commit=300", self.image, self.mount_point])
        if done.returncode != 0:
            self.skipTest("mount refused: %s" % done.stderr.decode(errors="replace").strip())

    def unmount(self):
        if os.path.ismount(self.mount_point):
            run(["umount", self.mount_point])

    def cut_now(self):
        fd = os.open(self.mount_point, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.ioctl(fd, FS_IOC_SHUTDOWN, NO_LOG_FLUSH.to_bytes(4, sys.byteorder))
        finally:
            os.close(fd)

    def remount(self):
        self.unmount()
        self.mount()

    def read(self, track):
        with open(os.path.join(self.mount_point, "tracks", track, "records.txt"), "rb") as f:
            return f.read()

    def sweep(self, cut_at=0, count_file=None):
        env = dict(os.environ, LD_PRELOAD=LIBRARY, PITBOARD_CUT_MOUNT=self.mount_point,
                   PITBOARD_CUT_AT=str(cut_at))
        if count_file:
            env["PITBOARD_CUT_COUNT"] = count_file
        return run([self.build.program], cwd=self.mount_point, env=env).returncode

    def reset(self):
        for track in TRACKS:
            with open(os.path.join(self.mount_point, "tracks", track, "records.txt"), "wb") as f:
                f.write(self.before[track])
        os.sync()

    def test_a_completed_sweep_survives_a_cut_right_after_it(self):
        self.assertEqual(self.sweep(), 0)
        self.cut_now()
        self.remount()
        for track in TRACKS:
            self.assertEqual(self.read(track), rewritten(self.before[track]), track)
            self.assertEqual(os.listdir(os.path.join(self.mount_point, "tracks", track)), ["records.txt"])

    def test_a_cut_at_every_step_leaves_every_file_whole(self):
        count_file = os.path.join(self.scratch, "count")
        self.assertEqual(self.sweep(count_file=count_file), 0)
        with open(count_file) as f:
            calls = int(f.read())
        self.assertGreaterEqual(calls, 16 * 3, "a write, a flush and a rename for each file at least")
        for cut in range(1, calls + 1):
            with self.subTest(cut=cut):
                self.reset()
                self.assertNotEqual(self.sweep(cut_at=cut), 0)
                self.remount()
                for track in TRACKS:
                    self.assertIn(self.read(track), (self.before[track], rewritten(self.before[track])), track)
                    folder = os.path.join(self.mount_point, "tracks", track)
                    self.assertLessEqual(set(os.listdir(folder)) - {"lost+found"}, {"records.txt", "records.$$$"})
                self.assertEqual(run([self.build.program], cwd=self.mount_point).returncode, 0)
                for track in TRACKS:
                    self.assertEqual(self.read(track), rewritten(self.before[track]), track)


if __name__ == "__main__":
    LIBRARY = os.path.abspath(sys.argv[2])
    sweep_test.main([sys.argv[0]] + sys.argv[4:],
                    sweep_test.Build(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[3])))
