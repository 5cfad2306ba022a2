#!/usr/bin/env python3
"""No record lost, whatever runs beside the program: other runs at once,
locks that other programs hold, side files live and stale, symbolic links,
owners, permission bits, extended attributes and access control lists, and
standard streams closed at the start.

Usage: record_safety_test.py PROGRAM SAMPLE_INSTALLATION [unittest options]
"""
import fcntl
import os
import pwd
import shutil
import stat
import subprocess
import sys
import threading
import unittest

import sweep_test
from sweep_test import TRACKS, InstallationTestCase, report, rewritten

SIDE = "records.$$$"


class SafetyTest(InstallationTestCase):
    def folder(self, track):
        return os.path.join(self.inst.root, "tracks", track)

    def assertWhole(self, track):
        self.assertIn(self.inst.read(track), (self.inst.before[track], rewritten(self.inst.before[track])), track)

    def start(self):
        return subprocess.Popen([sweep_test.PROGRAM], cwd=self.inst.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_runs_at_once_never_empty_a_record_file(self):
        torn = []
        for width, rounds in ((2, 30), (10, 6)):
            for _ in range(rounds):
                for track in TRACKS:
                    self.inst.write(track, self.inst.before[track])
                stop = threading.Event()

                def watch():
                    while not stop.is_set():
                        for track in TRACKS:
                            try:
                                data = self.inst.read(track)
                            except FileNotFoundError:
                                torn.append((track, "missing"))
                                continue
                            if data not in (self.inst.before[track], rewritten(self.inst.before[track])):
                                torn.append((track, data))

                watcher = threading.Thread(target=watch)
                watcher.start()
                runs = [self.start() for _ in range(width)]
                statuses = [run.wait(timeout=60) for run in runs]
                stop.set()
                watcher.join()
                # A run that meets another's update fails cleanly as a lock
                # violation; it never reports success for a file it lost.
                self.assertLessEqual(set(statuses), {0, 70}, statuses)
                for track in TRACKS:
                    self.assertWhole(track)
                    self.assertEqual(os.listdir(self.folder(track)), ["records.txt"], track)
        self.assertEqual(torn, [])

    def test_lock_held_by_another_program_is_respected(self):
        for kind in ("flock", "lockf"):
            with self.subTest(kind):
                for track in TRACKS:
                    self.inst.write(track, self.inst.before[track])
                with open(self.inst.record("dover"), "r+b") as held:
                    if kind == "flock":
                        fcntl.flock(held, fcntl.LOCK_EX)
                    else:
                        fcntl.lockf(held, fcntl.LOCK_EX)
                    status, out = self.inst.run()
                self.assertEqual(status, 70, out)
                self.assertRegex(out, report(b"Permission denied", 20) + b"$")
                self.assertRewritten(TRACKS[:4])
                self.assertUntouched(TRACKS[4:])
                self.assertEqual(os.listdir(self.folder("dover")), ["records.txt"])
                status, _ = self.inst.run()
                self.assertEqual(status, 0)

    def test_live_side_file_is_left_alone_and_a_stale_one_cleared(self):
        side = os.path.join(self.folder("pocono"), SIDE)
        with open(side, "wb") as f:
            f.write(b"a live writer's")
        with open(side, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            status, out = self.inst.run()
        self.assertEqual(status, 70, out)
        with open(side, "rb") as f:
            self.assertEqual(f.read(), b"a live writer's")
        self.assertUntouched(TRACKS[TRACKS.index("pocono"):])
        # Its writer gone, the side file is stale: the next run clears it.
        status, _ = self.inst.run()
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(side))
        self.assertRewritten(TRACKS)

    def test_side_file_that_is_a_folder_stays_and_is_reported(self):
        os.mkdir(os.path.join(self.folder("atlanta"), SIDE))
        status, out = self.inst.run()
        self.assertEqual(status, 75, out)
        self.assertRegex(out, report(b"Path/File access error", 20) + b"$")
        self.assertTrue(os.path.isdir(os.path.join(self.folder("atlanta"), SIDE)))
        self.assertUntouched(TRACKS)

    def test_symbolic_link_is_followed_and_stays(self):
        shared = os.path.join(self.inst.root, "shared")
        os.mkdir(shared)
        target = os.path.join(shared, "atlanta.txt")
        os.rename(self.inst.record("atlanta"), target)
        os.symlink("../../shared/atlanta.txt", self.inst.record("atlanta"))
        status, _ = self.inst.run()
        self.assertEqual(status, 0)
        self.assertTrue(os.path.islink(self.inst.record("atlanta")))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), rewritten(self.inst.before["atlanta"]))
        self.assertEqual(sorted(os.listdir(shared)), ["atlanta.txt"])
        self.assertEqual(os.listdir(self.folder("atlanta")), ["records.txt"])

    def test_owner_group_and_set_id_bits_are_kept(self):
        if os.geteuid() != 0:
            self.skipTest("giving files to another owner needs root")
        path = self.inst.record("bristol")
        os.chown(path, 65534, 65534)
        os.chmod(path, 0o6664)
        status, _ = self.inst.run()
        self.assertEqual(status, 0)
        info = os.stat(path)
        self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (65534, 65534, 0o6664))
        self.assertRewritten(["bristol"])

    def test_group_is_kept_when_the_owner_cannot_be(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run as an unprivileged user")
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no unprivileged user 'nobody'")
        os.chmod(self.inst.root, 0o755)
        for folder, _, files in os.walk(self.inst.root):
            os.chmod(folder, 0o777)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o666)
        path = self.inst.record("atlanta")
        os.chown(path, 0, nobody.pw_gid)
        os.chmod(path, 0o664)
        program = sweep_test.program_for(nobody)
        if not program:
            self.skipTest("'nobody' cannot run a copy of the program in the temporary folder")
        done = subprocess.run(["setpriv", "--reuid", str(nobody.pw_uid), "--regid", str(nobody.pw_gid),
                               "--init-groups", program], cwd=self.inst.root,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        info = os.stat(path)
        self.assertEqual((info.st_gid, stat.S_IMODE(info.st_mode)), (nobody.pw_gid, 0o664))
        self.assertRewritten(TRACKS)

    def test_extended_attributes_and_access_lists_are_kept(self):
        path = self.inst.record("chrltte")
        try:
            os.setxattr(path, "user.league", b"east")
        except OSError as error:
            self.skipTest("no extended attributes here: %s" % error)
        acl = shutil.which("setfacl") and shutil.which("getfacl")
        if acl:
            subprocess.run(["setfacl", "-m", "u:nobody:r--", path], check=True)
            before = subprocess.run(["getfacl", "-c", path], stdout=subprocess.PIPE, check=True).stdout
        status, _ = self.inst.run()
        self.assertEqual(status, 0)
        self.assertEqual(os.getxattr(path, "user.league"), b"east")
        if acl:
            after = subprocess.run(["getfacl", "-c", path], stdout=subprocess.PIPE, check=True).stdout
            self.assertEqual(after, before)
        else:
            print("setfacl not found: access control lists not checked", file=sys.stderr)
        self.assertRewritten(TRACKS)

    def test_standard_streams_closed_at_the_start(self):
        def close_standard_streams():
            for stream in (0, 1, 2):
                os.close(stream)

        done = subprocess.run([sweep_test.PROGRAM], cwd=self.inst.root, preexec_fn=close_standard_streams,
                              timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertRewritten(TRACKS)
        for track in TRACKS:
            self.assertEqual(os.listdir(self.folder(track)), ["records.txt"], track)


if __name__ == "__main__":
    sweep_test.PROGRAM, sweep_test.SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
