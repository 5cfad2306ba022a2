#!/usr/bin/env python3
"""No record lost, whatever runs beside the program: other runs at once,
locks that other programs hold, side files live and stale, symbolic links,
owners, permission bits, extended attributes and access control lists, and
standard streams closed at the start. In a shared installation: no user
gets a root run to write or show a file through a link (planted, swapped in
for a pipe, or raced against the run), and a record saved while the run
goes on (by any of the ways a program saves a file) is never lost.

Usage: record_safety_test.py PROGRAM SAMPLE_INSTALLATION [unittest options]
"""
import fcntl
import os
import pwd
import random
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time

import sweep_test
from sweep_test import TRACKS, InstallationTestCase, report, rewritten

SIDE = "records.$$$"


def save_truncating(path, data):
    """As a DOS program saves: the file emptied and written anew."""
    with open(path, "wb") as f:
        f.write(data)


def save_in_two_steps(path, data):
    """An overwrite in place, in two writes with a pause between."""
    fd = os.open(path, os.O_WRONLY)
    try:
        os.write(fd, data[:len(data) // 2])
        time.sleep(random.uniform(0, 0.002))
        os.write(fd, data[len(data) // 2:])
        os.ftruncate(fd, len(data))
    finally:
        os.close(fd)


def save_waiting_for_locks(path, data):
    """A careful program: it waits for both kinds of lock, then writes."""
    with open(path, "r+b") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        fcntl.lockf(f, fcntl.LOCK_EX)
        f.truncate()
        f.write(data)
        f.flush()


def save_by_rename(path, data):
    """A new file written beside, then renamed over the old one."""
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.rename(path + ".tmp", path)


SAVERS = {"truncating": save_truncating, "in_two_steps": save_in_two_steps,
          "waiting_for_locks": save_waiting_for_locks, "by_rename": save_by_rename}
# Saves at random moments of a run, for each way of saving (more by hand:
# SAVE_TRIALS=1000).
SAVE_TRIALS = int(os.environ.get("SAVE_TRIALS", "200"))


class SafetyTest(InstallationTestCase):
    def folder(self, track):
        return os.path.join(self.inst.root, "tracks", track)

    def assertWhole(self, track):
        self.assertIn(self.inst.read(track), (self.inst.before[track], rewritten(self.inst.before[track])), track)

    def start(self):
        return subprocess.Popen([self.inst.program], cwd=self.inst.root, stdin=subprocess.DEVNULL,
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
        program = sweep_test.program_for(self.inst.program, nobody)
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

    def test_records_saved_during_the_run_are_never_lost(self):
        # A save that the run meets fails the run with 70 and stays as
        # saved; one before the run's read is updated; none is lost.
        window = self.time_of_a_sweep()
        for name, save in SAVERS.items():
            with self.subTest(name):
                lost, met = [], 0
                for trial in range(SAVE_TRIALS):
                    track = random.choice(TRACKS)
                    os.remove(self.inst.record(track))
                    self.inst.write(track, self.inst.before[track])
                    saved = record(b"Saver %d" % trial)
                    run = self.start_until_done()
                    time.sleep(random.uniform(0, window))
                    save(self.inst.record(track), saved)
                    status = self.finish(run)
                    met += status == 70
                    if self.inst.read(track) not in (saved, rewritten(saved)):
                        lost.append((trial, track, status))
                    self.assertEqual(os.listdir(self.folder(track)), ["records.txt"])
                print("%s: %d saves, %d met by the run, %d lost" % (name, SAVE_TRIALS, met, len(lost)),
                      file=sys.stderr)
                self.assertEqual(lost, [])

    def test_a_reader_at_the_file_during_its_replacement_fails_nothing(self):
        # strace holds each swap of names for a while, the file read still
        # under its name, and the lease the run holds on it then: the reader
        # opens that file while the lease is held, and must not count as a
        # program that saves it.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        stop, opened = threading.Event(), []

        def read_again_and_again():
            while not stop.is_set():
                with open(self.inst.record("atlanta"), "rb") as f:
                    f.read()
                opened.append(1)

        reader = threading.Thread(target=read_again_and_again)
        reader.start()
        try:
            done = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2",
                                   "-e", "inject=renameat2:delay_enter=20000", self.inst.program],
                                  cwd=self.inst.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60, env=sweep_test.traced_environment())
        finally:
            stop.set()
            reader.join()
        if b"inject" in done.stdout and done.returncode != 0:
            self.skipTest("strace cannot hold the program's system calls here")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertGreater(len(opened), 0)
        self.assertRewritten(TRACKS)

    def start_until_done(self):
        return subprocess.Popen([self.inst.program], cwd=self.inst.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def finish(self, run):
        """The run's exit status, 0 once it shows "All Done!" (it is stopped
        there: the closing beep is no part of the sweep)."""
        out = b""
        while sweep_test.FINISH not in out:
            chunk = run.stdout.read1(4096)
            if not chunk:
                break
            out += chunk
        if sweep_test.FINISH in out:
            run.kill()
        status = run.wait(timeout=60)
        run.stdout.close()
        return 0 if sweep_test.FINISH in out else status

    def time_of_a_sweep(self):
        """Seconds from the start of a run to its "All Done!", the longest
        of a few."""
        longest = 0.0
        for _ in range(5):
            started = time.monotonic()
            self.assertEqual(self.finish(self.start_until_done()), 0)
            longest = max(longest, time.monotonic() - started)
        return longest


    def test_standard_streams_closed_at_the_start(self):
        def close_standard_streams():
            for stream in (0, 1, 2):
                os.close(stream)

        done = subprocess.run([self.inst.program], cwd=self.inst.root, preexec_fn=close_standard_streams,
                              timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertRewritten(TRACKS)
        for track in TRACKS:
            self.assertEqual(os.listdir(self.folder(track)), ["records.txt"], track)


def record(tag):
    """Nine CR LF lines of a record file whose pair 1 is fastest (an update
    leaves it as it is but for the labels), named after `tag`."""
    lines = [b"FASTN " + tag, b"FASTT 20.5", b"NAME2 Second", b"TIME2 30.1", b"5", b"6", b"7",
             b"TIME3 40.2", b"NAME3 Third"]
    return b"".join(line + b"\r\n" for line in lines)


class SharedInstallationTest(InstallationTestCase):
    """A root run in an installation that the unprivileged user 'nobody' may
    write, with a file only root may read and write beside it."""
    folder = SafetyTest.folder

    def setUp(self):
        super().setUp()
        if self.unprivileged_user() is None:
            self.skipTest("needs root, to run against an unprivileged user")
        self.nobody = pwd.getpwnam("nobody")
        vault = tempfile.mkdtemp(prefix="pitboard-vault-")
        self.addCleanup(shutil.rmtree, vault, True)
        self.secret = os.path.join(vault, "secret")
        self.secret_bytes = b"".join(b"root:line %d\r\n" % n for n in range(12))
        with open(self.secret, "wb") as f:
            f.write(self.secret_bytes)
        os.chmod(self.secret, 0o600)
        self.secret_inode = os.stat(self.secret).st_ino

    def assertSecretUntouched(self):
        info = os.stat(self.secret)
        with open(self.secret, "rb") as f:
            self.assertEqual(f.read(), self.secret_bytes)
        self.assertEqual((info.st_ino, info.st_uid, stat.S_IMODE(info.st_mode)), (self.secret_inode, 0, 0o600))

    def as_nobody(self, script, *arguments):
        """A Python script run as 'nobody', started."""
        return subprocess.Popen(["setpriv", "--reuid", str(self.nobody.pw_uid), "--regid",
                                 str(self.nobody.pw_gid), "--clear-groups", sys.executable, "-c", script]
                                + list(arguments), stdin=subprocess.DEVNULL)

    def run_to_the_sweep_end(self, arguments=()):
        """Exit status of a root run, standard output and standard error; a run
        that shows "All Done!" is stopped there (the closing beep is no part
        of the sweep) and counts as 0."""
        run = subprocess.Popen([self.inst.program] + list(arguments), cwd=self.inst.root,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if not select.select([run.stdout], [], [], max(0.0, deadline - time.monotonic()))[0]:
                continue
            chunk = os.read(run.stdout.fileno(), 4096)
            out += chunk
            if not chunk or sweep_test.FINISH in out:
                break
        if sweep_test.FINISH in out or time.monotonic() >= deadline:
            run.kill()
        err = run.stderr.read()
        status = run.wait(timeout=60)
        run.stdout.close()
        run.stderr.close()
        return (0 if sweep_test.FINISH in out else status), out, err

    def test_link_of_another_owner_is_not_followed(self):
        done = self.as_nobody("import os, sys; os.remove(sys.argv[1]); os.symlink(sys.argv[2], sys.argv[1])",
                              self.inst.record("atlanta"), self.secret)
        self.assertEqual(done.wait(timeout=30), 0)
        status, out, err = self.run_to_the_sweep_end()
        self.assertEqual(status, 75, out)
        self.assertRegex(out, report(b"Path/File access error", 20) + b"$")
        self.assertIn(b"symbolic link", err)
        self.assertSecretUntouched()
        self.assertEqual(os.readlink(self.inst.record("atlanta")), self.secret)
        self.assertEqual(os.listdir(self.folder("atlanta")), ["records.txt"])
        # The board keeps the rule: not a line of the file is shown.
        status, out, err = self.run_to_the_sweep_end(["--list"])
        for line in self.secret_bytes.split(b"\r\n")[:-1]:
            self.assertNotIn(line, out + err)
        self.assertSecretUntouched()

    def test_link_of_the_targets_owner_is_followed(self):
        done = self.as_nobody("import os, sys; data = open(sys.argv[1], 'rb').read(); "
                              "open(sys.argv[2], 'wb').write(data); os.remove(sys.argv[1]); "
                              "os.symlink(sys.argv[2], sys.argv[1])",
                              self.inst.record("atlanta"), os.path.join(self.inst.root, "mine.txt"))
        self.assertEqual(done.wait(timeout=30), 0)
        status, out, _ = self.run_to_the_sweep_end()
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.islink(self.inst.record("atlanta")))
        with open(os.path.join(self.inst.root, "mine.txt"), "rb") as f:
            self.assertEqual(f.read(), rewritten(self.inst.before["atlanta"]))

    def test_folder_link_of_another_owner_is_not_followed(self):
        # A track folder, or the tracks folder itself, put aside by 'nobody'
        # for a link to root's copy, which only root may enter.
        vault = tempfile.mkdtemp(prefix="pitboard-vault-")
        self.addCleanup(shutil.rmtree, vault, True)
        shutil.copytree(os.path.join(self.inst.root, "tracks"), os.path.join(vault, "tracks"))
        def theirs_now(track):
            with open(os.path.join(vault, "tracks", track, "records.txt"), "rb") as f:
                return f.read()
        theirs = {track: theirs_now(track) for track in TRACKS}
        swap = "import os, sys; os.rename(sys.argv[1], sys.argv[1] + '.mine'); os.symlink(sys.argv[2], sys.argv[1])"
        for linked in ("tracks/atlanta", "tracks"):
            with self.subTest(linked=linked):
                name = os.path.join(self.inst.root, linked)
                done = self.as_nobody(swap, name, os.path.join(vault, linked))
                self.assertEqual(done.wait(timeout=30), 0)
                for arguments in ((), ("--list",)):
                    status, out, err = self.run_to_the_sweep_end(arguments)
                    if not arguments:
                        self.assertEqual(status, 75, out + err)
                        self.assertIn(b"symbolic link", err)
                    for track in TRACKS:
                        self.assertEqual(theirs_now(track), theirs[track], track)
                    self.assertNotIn(theirs["atlanta"].split(b"\r\n")[0], out + err)
                os.remove(name)
                os.rename(name + ".mine", name)

    def test_folder_link_of_the_folders_owner_is_followed(self):
        done = self.as_nobody("import os, shutil, sys; shutil.copytree(sys.argv[1], sys.argv[2]); "
                              "shutil.rmtree(sys.argv[1]); os.symlink(sys.argv[2], sys.argv[1])",
                              self.folder("atlanta"), os.path.join(self.inst.root, "mine"))
        self.assertEqual(done.wait(timeout=30), 0)
        status, out, _ = self.run_to_the_sweep_end()
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.islink(self.folder("atlanta")))
        with open(os.path.join(self.inst.root, "mine", "records.txt"), "rb") as f:
            self.assertEqual(f.read(), rewritten(self.inst.before["atlanta"]))

    def test_pipe_swapped_for_a_link_while_read(self):
        # The pipe is fed once the run opens it, and swapped for a link to
        # the root-only file while the run still waits for the rest of the
        # record: the file read is the file the run would replace, so it
        # finds another file in its place. (Fed whole before the swap, the
        # run could read its nine lines and replace the pipe first.)
        feed = """import os, sys
record, secret, data = sys.argv[1], sys.argv[2], sys.argv[3].encode("latin-1")
with open(record, "wb") as pipe:
    pipe.write(data[:len(data) // 2]); pipe.flush()
    os.symlink(secret, record + ".link"); os.rename(record + ".link", record)
    pipe.write(data[len(data) // 2:])
"""
        for _ in range(20):
            os.remove(self.inst.record("atlanta"))  # the last try's link
            for track in TRACKS:
                self.inst.write(track, self.inst.before[track])
            made = self.as_nobody("import os, sys; os.remove(sys.argv[1]); os.mkfifo(sys.argv[1])",
                                  self.inst.record("atlanta"))
            self.assertEqual(made.wait(timeout=30), 0)
            attacker = self.as_nobody(feed, self.inst.record("atlanta"), self.secret,
                                      record(b"Nobody").decode("latin-1"))
            self.addCleanup(attacker.kill)
            status, out, _ = self.run_to_the_sweep_end()
            self.assertEqual(attacker.wait(timeout=30), 0)
            self.assertEqual(status, 70, out)
            self.assertSecretUntouched()

    def test_race_between_a_file_and_a_link(self):
        # 'nobody' swaps its own record file and a link to the root-only file
        # in and out of the name as fast as it can while root runs.
        attack = """import os, sys
record, secret, data = sys.argv[1], sys.argv[2], sys.argv[3].encode("latin-1")
while True:
    with open(record + ".new", "wb") as f:
        f.write(data)
    os.rename(record + ".new", record)
    os.symlink(secret, record + ".link")
    os.rename(record + ".link", record)
"""
        attacker = self.as_nobody(attack, self.inst.record("atlanta"), self.secret,
                                  record(b"Nobody").decode("latin-1"))
        self.addCleanup(attacker.wait)
        self.addCleanup(attacker.kill)
        statuses = set()
        for _ in range(RACE_RUNS):
            status, out, _ = self.run_to_the_sweep_end()
            statuses.add(status)
            self.assertIn(status, (0, 53, 70, 75), out)
            self.assertSecretUntouched()
        print("race: exit statuses seen %s in %d runs" % (sorted(statuses), RACE_RUNS), file=sys.stderr)


# Runs of the race against 'nobody' (more by hand: RACE_RUNS=5000).
RACE_RUNS = int(os.environ.get("RACE_RUNS", "300"))


if __name__ == "__main__":
    sweep_test.main([sys.argv[0]] + sys.argv[3:], sweep_test.Build.named_by(sys.argv))
