#!/usr/bin/env python3
"""A league's shared installation, which an ordinary user may write, and a
root run of pitboard in it: records.bak keeps the record file's own owner
and mode whatever the umask; whatever that user plants at records.bak is
replaced, never followed, read or waited on; the board waits on no pipe or
device, and names a folder that is a loop of links.

Usage: shared_folder_e2e.py PROGRAM SAMPLE_INSTALLATION [unittest options]
"""
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import sweep_test
from sweep_test import TRACKS, InstallationTestCase, rewritten, said



class BackupTest(InstallationTestCase):
    def setUp(self):
        super().setUp()
        self.track = next(t for t in TRACKS if rewritten(self.inst.before[t]) != self.inst.before[t])
        self.record = self.inst.record(self.track)
        self.backup = os.path.join(os.path.dirname(self.record), "records.bak")

    def run_backup(self, umask=None):
        done = subprocess.run([self.inst.program, "--backup"], cwd=self.inst.root, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60,
                              preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
        return done.returncode, done.stderr.decode(errors="replace")

    def test_the_backup_keeps_the_record_files_owner_and_mode_whatever_the_umask(self):
        for mode in (0o600, 0o640, 0o644):
            for umask in (0o022, 0o077):
                with self.subTest(mode=oct(mode), umask=oct(umask)):
                    self.inst.write(self.track, self.inst.before[self.track])
                    os.chmod(self.record, mode)
                    status, err = self.run_backup(umask)
                    self.assertEqual(status, 0, err)
                    info, kept = os.stat(self.record), os.lstat(self.backup)
                    self.assertEqual(stat.S_IMODE(kept.st_mode), mode)
                    self.assertEqual((kept.st_uid, kept.st_gid), (info.st_uid, info.st_gid))
                    with open(self.backup, "rb") as f:
                        self.assertEqual(f.read(), self.inst.before[self.track])

    def test_whatever_another_user_plants_at_records_bak_is_replaced_never_followed(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to plant entries as another user")
        try:
            planter = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no unprivileged user 'nobody'")
        outside = tempfile.mkdtemp(prefix="pitboard-planter-", dir=sweep_test.OPEN_TEMPORARY_FOLDER)
        self.addCleanup(shutil.rmtree, outside, True)
        os.chmod(outside, 0o777)
        os.chmod(os.path.dirname(self.record), 0o777)
        os.chmod(self.record, 0o600)  # root's: its old record is root's to read
        own = os.path.join(outside, "planters.txt")
        root_only = os.path.join(outside, "root-only.txt")
        with open(root_only, "wb") as f:
            f.write(b"root's own\r\n")
        os.chmod(root_only, 0o600)

        def as_planter(*command):
            subprocess.run(sweep_test.as_user(planter) + list(command), check=True, stdin=subprocess.DEVNULL)

        plants = {
            "a link to the planter's own file": lambda: (as_planter("sh", "-c", "echo planted > " + own),
                                                          as_planter("ln", "-s", own, self.backup)),
            "a link to a root-only file": lambda: as_planter("ln", "-s", root_only, self.backup),
            "a hard link to the planter's own file": lambda: (as_planter("sh", "-c", "echo planted > " + own),
                                                               as_planter("ln", own, self.backup)),
            "a named pipe": lambda: as_planter("mkfifo", self.backup),
            "a file of the planter's": lambda: as_planter("sh", "-c", "echo planted > " + self.backup),
        }
        for name, plant in plants.items():
            with self.subTest(name):
                for path in (self.backup, own):
                    if os.path.lexists(path):
                        os.remove(path)
                self.inst.write(self.track, self.inst.before[self.track])
                os.chmod(self.record, 0o600)
                plant()
                status, err = self.run_backup()
                self.assertEqual(status, 0, err)
                kept = os.lstat(self.backup)
                self.assertTrue(stat.S_ISREG(kept.st_mode))
                self.assertEqual((kept.st_uid, stat.S_IMODE(kept.st_mode)), (0, 0o600))
                with open(self.backup, "rb") as f:
                    self.assertEqual(f.read(), self.inst.before[self.track])
                if os.path.exists(own):
                    with open(own, "rb") as f:
                        self.assertEqual(f.read(), b"planted\n")
                with open(root_only, "rb") as f:
                    self.assertEqual(f.read(), b"root's own\r\n")
                self.assertEqual(self.inst.read(self.track), rewritten(self.inst.before[self.track]))

    def test_a_folder_at_records_bak_stops_the_track_before_anything_is_replaced(self):
        os.mkdir(self.backup)
        status, err = self.run_backup()
        self.assertEqual(status, 75, err)
        self.assertIn("a folder stands at records.bak", " ".join(said(err)))
        self.assertTrue(os.path.isdir(self.backup))
        self.assertEqual(self.inst.read(self.track), self.inst.before[self.track])


class BoardTest(unittest.TestCase):
    def installation(self):
        inst = sweep_test.Installation(self.build)
        self.addCleanup(inst.remove)
        return inst

    def test_a_pipe_or_a_device_holds_up_no_board(self):
        if os.geteuid() != 0:
            self.skipTest("making a device needs root")
        first, piped, with_device = self.installation(), self.installation(), self.installation()
        os.remove(piped.record("atlanta"))
        os.mkfifo(piped.record("atlanta"))
        os.remove(with_device.record("bristol"))
        os.mknod(with_device.record("bristol"), 0o666 | stat.S_IFCHR, os.makedev(1, 5))  # /dev/zero's
        for folders in ([piped.root], [first.root, piped.root, with_device.root]):
            with self.subTest(folders=len(folders)):
                done = subprocess.run([first.program, "--list"] + folders, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                err = " ".join(said(done.stderr.decode(errors="replace")))
                self.assertIn(piped.record("atlanta") + ": not a regular file", err)
                if len(folders) == 3:
                    self.assertIn(with_device.record("bristol") + ": not a regular file", err)
                    self.assertIn(b"wilkes", done.stdout)

    def test_a_folder_that_is_a_loop_of_links_is_named_as_one(self):
        folder = tempfile.mkdtemp(prefix="pitboard-loop-")
        self.addCleanup(shutil.rmtree, folder, True)
        loop = os.path.join(folder, "league")
        os.symlink("league", loop)
        done = subprocess.run([self.build.program, "--list", loop], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("a loop of symbolic links", " ".join(said(done.stderr.decode(errors="replace"))))


if __name__ == "__main__":
    sweep_test.run_tests_and_exit(sys.argv[:1] + sys.argv[3:], sweep_test.Build.named_by(sys.argv))
