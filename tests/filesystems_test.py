#!/usr/bin/env python3
"""The built program on real file systems: a FAT disk image written as DOS
writes it, a tmpfs too full for the new contents, read-only mounts, and a
record file with the DOS read-only attribute.

Usage: filesystems_test.py PROGRAM SAMPLE_INSTALLATION [unittest options]

Mounting needs root. A test that the machine does not allow (not root, mount
refused, no loop device, no FAT driver, dosfstools or mtools missing) is
skipped with the reason; the script exits 77 when every test was skipped.

FAT images are mounted by the kernel's vfat driver through a loop device,
with shortname=winnt: a name in capitals that fits 8.3 is kept as a bare
8.3 entry, as DOS wrote it, and shown as stored. Where the kernel has no
vfat driver they are mounted through FUSE with fusefat instead.
"""
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import sweep_test
from sweep_test import BANNER, FINISH, TRACKS, report, rewritten, run_tests_and_exit

PROGRAM = None
SAMPLE = None

PAGE = os.sysconf("SC_PAGE_SIZE")


def command(args, **options):
    return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60, **options)


def first_line(output):
    lines = output.decode(errors="replace").strip().splitlines()
    return lines[0] if lines else "no message"


def must(args, **options):
    done = command(args, **options)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                       (done.stderr or done.stdout).decode(errors="replace")))
    return done


def sample_records():
    records = {}
    for track in TRACKS:
        with open(os.path.join(SAMPLE, "tracks", track, "records.txt"), "rb") as f:
            records[track] = f.read()
    return records


def with_winner_in_pair_3(old, name):
    """The record file with `name` holding pair 3 at a time that beats the others."""
    values = old.split(b"\r\n")[:9]
    values[7], values[8] = b"TIME3 10.000", b"NAME3 " + name
    return b"".join(value + b"\r\n" for value in values)


def free_pages(path):
    info = os.statvfs(path)
    return info.f_bavail * info.f_frsize // PAGE


def fill(path, leave_pages):
    """Fills the file system of `path` with a filler file, leaving that many pages free."""
    filler = os.path.join(path, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        while True:
            os.write(fd, bytes(PAGE))
    except OSError as error:
        if error.errno != 28:  # ENOSPC
            raise
    finally:
        os.close(fd)
    os.truncate(filler, os.path.getsize(filler) - leave_pages * PAGE)


class Tracks:
    """The installation on a mounted file system: names as DOS writes them, or as in the sample."""

    def __init__(self, root, capitals=False):
        self.root = root
        self.capitals = capitals
        self.top = "TRACKS" if capitals else "tracks"
        self.file = "RECORDS.TXT" if capitals else "records.txt"
        self.before = {}

    def folder(self, track):
        return os.path.join(self.root, self.top, track.upper() if self.capitals else track)

    def record(self, track):
        return os.path.join(self.folder(track), self.file)

    def populate(self, records):
        for track in TRACKS:
            os.makedirs(self.folder(track), exist_ok=True)
            with open(self.record(track), "wb") as f:
                f.write(records[track])
        self.before = dict(records)

    def read(self, track):
        with open(self.record(track), "rb") as f:
            return f.read()

    def run(self, user=None):
        args = [PROGRAM]
        if user:
            args = sweep_test.as_user(user) + [sweep_test.program_for(PROGRAM, user)]
        done = command(args, cwd=self.root)
        # The plain lines after a failure, for the checks that look at them.
        self.last_error = done.stderr.decode(errors="replace")
        return done.returncode, done.stdout


class MountingTest(unittest.TestCase):
    """Mount points of one test, unmounted (and loop devices detached) at its cleanup."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting file systems needs root")
        self.scratch = tempfile.mkdtemp(prefix="pitboard-fs-")
        os.chmod(self.scratch, 0o755)  # an unprivileged user must reach the mount points
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.undo = []  # unmounts and detaches, run last first
        self.addCleanup(self.release)

    def release(self):
        while self.undo:
            step = self.undo.pop()
            step()

    def mount_point(self, name):
        path = os.path.join(self.scratch, name)
        os.mkdir(path)
        return path

    def unmount(self, path):
        for _ in range(50):
            if not os.path.ismount(path) or command(["umount", path]).returncode == 0:
                return
            time.sleep(0.1)  # busy for a moment after the program ended
        command(["umount", "-l", path])

    def mount(self, args, path):
        done = command(["mount"] + args + [path])
        if done.returncode != 0:
            self.skipTest("mount %s refused: %s" % (" ".join(args), first_line(done.stderr)))
        self.undo.append(lambda: self.unmount(path))

    def assertAsBefore(self, tracks, names):
        for track in names:
            self.assertEqual(tracks.read(track), tracks.before[track], track)

    def assertRewritten(self, tracks, names):
        for track in names:
            self.assertEqual(tracks.read(track), rewritten(tracks.before[track]), track)

    def assertOnlyRecordFiles(self, tracks):
        for track in TRACKS:
            self.assertEqual(os.listdir(tracks.folder(track)), [tracks.file], track)


class TmpfsTest(MountingTest):
    def setUp(self):
        super().setUp()
        self.path = self.mount_point("tmpfs")
        # 32 pages: the sixteen record files take one page each.
        self.mount(["-t", "tmpfs", "-o", "size=%dk,mode=0755" % (32 * PAGE // 1024), "tmpfs"], self.path)
        self.tracks = Tracks(self.path)
        self.records = sample_records()

    def test_no_room_for_the_first_block(self):
        self.records["atlanta"] = with_winner_in_pair_3(self.records["atlanta"], b"Maximilian " * 40)
        self.tracks.populate(self.records)
        self.assertGreater(len(rewritten(self.records["atlanta"])), len(self.records["atlanta"]))
        fill(self.path, leave_pages=0)
        self.assertEqual(free_pages(self.path), 0)

        status, out = self.tracks.run()
        self.assertEqual(status, 61, out)
        self.assertRegex(out, b"^" + re.escape(BANNER) + report(b"Disk full", 20) + b"$")
        self.assertRegex(self.tracks.last_error, r"^pitboard: tracks/atlanta/records.txt: the disk is full\n"
                                                 r"hint: .*second copy")
        self.assertAsBefore(self.tracks, TRACKS)
        self.assertOnlyRecordFiles(self.tracks)

    def test_disk_full_part_way_through_the_new_contents(self):
        # One free page: enough for the side files of short records, whose
        # old page comes free at the rename, not for more than a page.
        self.records["chrltte"] = with_winner_in_pair_3(self.records["chrltte"], b"Maximilian " * 230)
        self.tracks.populate(self.records)
        self.assertLess(len(self.records["chrltte"]), PAGE)
        self.assertGreater(len(rewritten(self.records["chrltte"])), PAGE)
        fill(self.path, leave_pages=1)
        self.assertEqual(free_pages(self.path), 1)

        status, out = self.tracks.run()
        self.assertEqual(status, 61, out)
        self.assertRegex(out, b"^" + re.escape(BANNER) + report(b"Disk full", 20) + b"$")
        self.assertRewritten(self.tracks, TRACKS[:2])
        self.assertAsBefore(self.tracks, TRACKS[2:])
        self.assertOnlyRecordFiles(self.tracks)
        self.assertEqual(free_pages(self.path), 1, "the page of the removed side file is free again")

    def test_read_only_mount(self):
        self.tracks.populate(self.records)
        must(["mount", "-o", "remount,ro", self.path])
        status, out = self.tracks.run()
        self.assertEqual(status, 70, out)
        self.assertRegex(out, b"^" + re.escape(BANNER) + report(b"Permission denied", 20) + b"$")
        self.assertEqual(self.tracks.last_error.splitlines()[0],
                         "pitboard: tracks/atlanta/records.txt: cannot be written: the disk is read-only")
        self.assertAsBefore(self.tracks, TRACKS)
        self.assertOnlyRecordFiles(self.tracks)


class FatTest(MountingTest):
    """An image written as DOS writes it (mtools), mounted and swept."""

    def setUp(self):
        super().setUp()
        for tool, package in (("mkfs.vfat", "dosfstools"), ("fsck.fat", "dosfstools"), ("mcopy", "mtools")):
            if not shutil.which(tool):
                self.skipTest("%s missing: install %s" % (tool, package))
        self.image = os.path.join(self.scratch, "disk.img")
        with open(self.image, "wb") as f:
            f.truncate(4 << 20)
        must(["mkfs.vfat", self.image])
        self.path = self.mount_point("fat")
        self.tracks = Tracks(self.path, capitals=True)
        self.records = sample_records()
        self.driver = self.fat_driver()

    @staticmethod
    def kernel_has_vfat():
        if shutil.which("modprobe"):
            command(["modprobe", "vfat"])
        with open("/proc/filesystems") as f:
            return any(line.split()[-1] == "vfat" for line in f if line.strip())

    def fat_driver(self):
        if self.kernel_has_vfat():
            return "vfat"
        if shutil.which("fusefat") and os.path.exists("/dev/fuse"):
            return "fusefat"
        self.skipTest("the kernel has no vfat driver, and fusefat (with /dev/fuse) is not there either")

    def write_dos_installation(self, read_only=()):
        """Writes the installation into the image as DOS would: bare 8.3 names in capitals."""
        environment = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        mtools = lambda *args: must([args[0], "-i", self.image] + list(args[1:]), env=environment)
        mtools("mmd", "::/TRACKS")
        for track in TRACKS:
            folder = "::/TRACKS/" + track.upper()
            mtools("mmd", folder)
            source = os.path.join(self.scratch, "RECORDS.TXT")
            with open(source, "wb") as f:
                f.write(self.records[track])
            mtools("mcopy", source, folder + "/RECORDS.TXT")
            if track in read_only:
                mtools("mattrib", "+r", folder + "/RECORDS.TXT")
        self.tracks.before = dict(self.records)

    def mount_fat(self, read_only=False, options=()):
        if self.driver == "vfat":
            done = command(["losetup", "--find", "--show", self.image])
            if done.returncode != 0:
                self.skipTest("no loop device: " + first_line(done.stderr))
            device = done.stdout.decode().strip()
            self.undo.append(lambda: command(["losetup", "-d", device]))
            flags = ["shortname=winnt", "ro" if read_only else "rw"] + list(options)
            self.mount(["-t", "vfat", "-o", ",".join(flags), device], self.path)
            return
        # fusefat keeps no permissions: every file is rwx------ for root.
        log = tempfile.TemporaryFile(dir=self.scratch)
        self.undo.append(log.close)
        daemon = subprocess.Popen(["fusefat", "-f", "-o", "ro" if read_only else "rw+", self.image, self.path],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.undo.append(lambda: self.stop_daemon(daemon))
        self.undo.append(lambda: self.unmount(self.path))
        deadline = time.monotonic() + 10
        while not os.path.ismount(self.path):
            if daemon.poll() is not None or time.monotonic() > deadline:
                log.seek(0)
                self.skipTest("fusefat could not mount the image: " + log.read().decode(errors="replace")[-400:])
            time.sleep(0.02)

    @staticmethod
    def stop_daemon(daemon):
        try:
            daemon.wait(timeout=10)
        except subprocess.TimeoutExpired:
            daemon.kill()
            daemon.wait()

    def names_in_image(self):
        """The file names that the image itself holds (long names where there are any)."""
        done = must(["fsck.fat", "-n", "-l", self.image])
        names = set()
        for line in done.stdout.decode(errors="replace").splitlines():
            found = re.match(r"Checking file (/\S+)", line)
            if found:
                names.add(found.group(1))
        return names

    def test_installation_in_capitals_swept_in_full(self):
        self.write_dos_installation()
        self.mount_fat()
        status, out = self.tracks.run()
        self.assertEqual(status, 0, out)
        self.assertEqual(out, BANNER + FINISH)
        self.assertTrue(any(rewritten(self.records[t]) != self.records[t] for t in TRACKS))
        self.assertRewritten(self.tracks, TRACKS)
        self.assertOnlyRecordFiles(self.tracks)

        # What reached the image: a sound file system with the names as DOS wrote them.
        self.release()  # unmounted: the image file holds everything now
        self.assertEqual(command(["fsck.fat", "-n", self.image]).returncode, 0, "the image is consistent")
        expected = {"/TRACKS"}
        for track in TRACKS:
            expected |= {"/TRACKS/" + track.upper(), "/TRACKS/%s/RECORDS.TXT" % track.upper()}
        self.assertEqual(self.names_in_image(), expected)
        self.mount_fat(read_only=True)
        self.assertRewritten(self.tracks, TRACKS)

    def test_write_protected_disk(self):
        self.write_dos_installation()
        self.mount_fat(read_only=True)
        status, out = self.tracks.run()
        self.assertEqual(status, 70, out)
        self.assertRegex(out, b"^" + re.escape(BANNER) + report(b"Permission denied", 20) + b"$")
        self.assertAsBefore(self.tracks, TRACKS)
        self.assertOnlyRecordFiles(self.tracks)

    def test_read_only_record_file_as_unprivileged_user(self):
        if self.driver != "vfat":
            self.skipTest("fusefat ignores the read-only attribute (every file is rwx------ for root)")
        if not shutil.which("setpriv"):
            self.skipTest("setpriv is needed to run as an unprivileged user")
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no unprivileged user 'nobody' to run as")
        if not sweep_test.program_for(PROGRAM, user):
            self.skipTest("'nobody' cannot run a copy of the program in the temporary folder")
        self.write_dos_installation(read_only=("darlingt",))
        # The user owns every folder of the disk; DARLINGT's record file is read-only.
        self.mount_fat(options=("uid=%d" % user.pw_uid, "gid=%d" % user.pw_gid))
        record = self.tracks.record("darlingt")
        self.assertEqual(stat.S_IMODE(os.stat(record).st_mode) & 0o222, 0)
        status, out = self.tracks.run(user)
        self.assertEqual(status, 75, out)
        self.assertRegex(out, b"^" + re.escape(BANNER) + report(b"Path/File access error", 20) + b"$")
        self.assertRewritten(self.tracks, TRACKS[:3])
        self.assertAsBefore(self.tracks, TRACKS[3:])
        self.assertEqual(stat.S_IMODE(os.stat(record).st_mode) & 0o222, 0)
        self.assertOnlyRecordFiles(self.tracks)


def main():
    global PROGRAM, SAMPLE
    PROGRAM, SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    run_tests_and_exit([sys.argv[0]] + sys.argv[3:])


if __name__ == "__main__":
    main()
