#!/usr/bin/env python3
"""End-to-end runs of the built program in temporary installation folders.

Usage: sweep_test.py PROGRAM SAMPLE_INSTALLATION [unittest options]
Standard output is a pipe here, so the program writes plain CR LF lines.
"""
import atexit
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

TRACKS = ("atlanta bristol chrltte darlingt dover michigan mrtnsvil nwenglnd "
          "phoenix pocono richmond rocking searspt taladega watglen wilkes").split()

BANNER = (b"         `Pitboard'\r\n"
          b" Vorsel Track Record UpDater\r\n"
          b"         Version 2.0\r\n"
          b" Keeps the fastest lap on top\r\n"
          b" Free to share in any league\r\n"
          b"\r\n"
          b"Please wait while track records are being updated...\r\n")
FINISH = b"\r\nAll Done!\r\n"
ADDRESS = rb"[0-9A-F]{4}:[0-9A-F]{4}"


def report(text, line):
    return rb"\r\n" + re.escape(text) + rb" in line " + str(line).encode() + \
        rb" of module PITBOARD at address " + ADDRESS + rb"\r\n"


def let_stand():
    """Lets files just written stand long enough to count as damaged when
    they are cut short: one changed in the last two seconds is taken as one
    that another program is saving at that moment."""
    time.sleep(2.1)


def rewritten(old):
    """The record file as the update must leave it, for plain decimal times."""
    values = old.split(b"\r\n")[:9]
    pairs = [(values[0][6:], values[1][6:]), (values[2][6:], values[3][6:]),
             (values[8][6:], values[7][6:])]
    times = [float(time) for _, time in pairs]
    name, time = pairs[times.index(min(times))]
    return b"".join(line + b"\r\n" for line in [b"FASTN " + name, b"FASTT " + time] + values[2:9])


def said(err):
    """The plain lines on standard error as said, each put together again
    from the lines it was broken into to fit the terminal (a continued line
    starts with a blank)."""
    lines = []
    for line in err.replace("\r\n", "\n").splitlines():
        if line.startswith(" ") and lines:
            lines[-1] += " " + line.strip()
        else:
            lines.append(line)
    return lines


# Where what another user runs or writes is put: /tmp, which every user may
# enter, whatever TMPDIR names.
OPEN_TEMPORARY_FOLDER = "/tmp" if os.path.isdir("/tmp") else None


_homes = {}


def with_home_of(account):
    """`env HOME=...` with a home folder the user may write, as a login gives
    one: a program run as another user keeps root's HOME otherwise, and the
    libraries beneath the sound (PulseAudio's client) complain of it on
    standard error. One folder a user, removed when the tests end."""
    if account.pw_uid not in _homes:
        home = tempfile.mkdtemp(prefix="pitboard-home-", dir=OPEN_TEMPORARY_FOLDER)
        os.chown(home, account.pw_uid, account.pw_gid)
        atexit.register(shutil.rmtree, home, True)
        _homes[account.pw_uid] = home
    return ["env", "HOME=" + _homes[account.pw_uid]]


_programs = {}


def program_for(program, account):
    """A copy of `program` that `account` can run, in a folder of its own
    under the system's temporary folder open to every user (the build may
    stand where that user cannot reach it, as a checkout in root's home, mode
    700), removed when the tests end; None where the user cannot run even the
    copy, as `test -x` run as that user tells."""
    key = (program, account.pw_uid)
    if key not in _programs:
        folder = tempfile.mkdtemp(prefix="pitboard-program-", dir=OPEN_TEMPORARY_FOLDER)
        os.chmod(folder, 0o755)
        atexit.register(shutil.rmtree, folder, True)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, copy)
        os.chmod(copy, 0o755)
        reached = subprocess.run(as_user(account) + ["test", "-x", copy], stdin=subprocess.DEVNULL,
                                 capture_output=True).returncode == 0
        _programs[key] = copy if reached else None
    return _programs[key]


def as_user(account):
    """The command prefix that runs a program as `account`, with a home of its own."""
    return ["setpriv", "--reuid", str(account.pw_uid), "--regid", str(account.pw_gid),
            "--clear-groups"] + with_home_of(account)


class Build:
    """What the checks run: the built program, and the sample installation
    that each check runs it on a copy of."""

    def __init__(self, program, sample):
        self.program = program
        self.sample = sample

    @classmethod
    def named_by(cls, argv):
        """The build that a check's command line `SCRIPT PROGRAM SAMPLE ...`
        names."""
        return cls(os.path.abspath(argv[1]), os.path.abspath(argv[2]))


class BuildTestProgram(unittest.TestProgram):
    """unittest's command line for the main module's tests, each test given
    `build` as its attribute `build` before any runs."""

    def __init__(self, build, **options):
        self.build_under_test = build
        super().__init__(**options)

    def runTests(self):
        give_build(self.test, self.build_under_test)
        super().runTests()


def give_build(tests, build):
    """`build` as the attribute `build` of every test in the suite `tests`."""
    for test in tests:
        if isinstance(test, unittest.TestSuite):
            give_build(test, build)
        else:
            test.build = build


def main(argv, build):
    """Runs the main module's tests on `build` as unittest.main does: exits
    with 0 when all passed, with 1 otherwise."""
    BuildTestProgram(build, argv=argv, verbosity=2)


def run_tests_and_exit(argv, build=None, incomplete=False):
    """Runs the tests of the main module on `build` as unittest's command line
    `argv` asks and exits with 77 (which CTest counts as skipped) when every
    test that ran was skipped, or when none failed and `incomplete` says that
    the checks the file is for could not run; with 0 when all passed, with 1
    otherwise."""
    result = BuildTestProgram(build, argv=argv, verbosity=2, exit=False).result
    all_skipped = result.testsRun and len(result.skipped) == result.testsRun
    if result.wasSuccessful() and (all_skipped or incomplete):
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)


class Installation:
    """A fresh copy of the sample installation of `build`, removed
    afterwards, and the build's program to run in it."""

    def __init__(self, build):
        self.program = build.program
        self.root = tempfile.mkdtemp(prefix="pitboard-e2e-")
        shutil.copytree(build.sample, self.root, dirs_exist_ok=True)
        self.before = {track: self.read(track) for track in TRACKS}

    def record(self, track):
        return os.path.join(self.root, "tracks", track, "records.txt")

    def read(self, track):
        with open(self.record(track), "rb") as f:
            return f.read()

    def write(self, track, data):
        with open(self.record(track), "wb") as f:
            f.write(data)
        self.before[track] = data

    timeout = 60

    def command(self, arguments, user=None):
        """The program with its arguments, run as `user` where one is given."""
        if not user:
            return [self.program] + arguments
        account = pwd.getpwnam(user)
        return as_user(account) + [program_for(self.program, account)] + arguments

    def run_with(self, arguments, user=None):
        """Exit status, standard output and standard error of one run."""
        done = subprocess.run(self.command(arguments, user), cwd=self.root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=self.timeout)
        return done.returncode, done.stdout, done.stderr

    def run(self, user=None):
        status, out, _ = self.run_with([], user)
        return status, out

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def traced_environment():
    """The environment for the program under strace: a sanitized build's
    leak check cannot run under a tracer, and says so by failing the run."""
    options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return dict(os.environ, ASAN_OPTIONS=options)


class InstallationTestCase(unittest.TestCase):
    """A test on a fresh installation of its own, `self.inst`, copied from
    the sample of `self.build` (given by main or run_tests_and_exit)."""
    installation = Installation

    def setUp(self):
        self.inst = self.installation(self.build)
        self.addCleanup(self.inst.remove)

    def unprivileged_user(self):
        """None when the test runs as a user whom file rights bind; otherwise
        "nobody", with every folder of the installation opened to every user
        and every file in it to be read and written by all."""
        if os.geteuid() != 0:
            return None
        try:
            pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no unprivileged user 'nobody' to run as")
        if not shutil.which("setpriv"):
            self.skipTest("setpriv is needed to run as an unprivileged user")
        if not program_for(self.build.program, pwd.getpwnam("nobody")):
            self.skipTest("'nobody' cannot run a copy of the program in the temporary folder")
        for folder, _, files in os.walk(self.inst.root):
            os.chmod(folder, 0o777)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o666)
        return "nobody"

    def assertRewritten(self, tracks):
        for track in tracks:
            self.assertEqual(self.inst.read(track), rewritten(self.inst.before[track]), track)

    def assertUntouched(self, tracks):
        for track in tracks:
            self.assertEqual(self.inst.read(track), self.inst.before[track], track)


class SweepTest(InstallationTestCase):

    def assertOnlyRecordFiles(self):
        for track in TRACKS:
            folder = os.path.join(self.inst.root, "tracks", track)
            if os.path.isdir(folder):
                self.assertLessEqual(set(os.listdir(folder)), {"records.txt"}, track)

    def test_full_sweep_writes_nine_plain_lines(self):
        status, out = self.inst.run()
        self.assertEqual(status, 0)
        self.assertEqual(out, BANNER + FINISH)
        self.assertRewritten(TRACKS)
        self.assertOnlyRecordFiles()
        self.assertNotEqual(self.inst.read("bristol"), self.inst.before["bristol"])

    def test_second_run_changes_nothing(self):
        self.inst.run()
        once = {track: self.inst.read(track) for track in TRACKS}
        status, _ = self.inst.run()
        self.assertEqual(status, 0)
        self.assertEqual({track: self.inst.read(track) for track in TRACKS}, once)

    def test_no_tracks_folder(self):
        shutil.rmtree(os.path.join(self.inst.root, "tracks"))
        status, out = self.inst.run()
        self.assertEqual(status, 76)
        self.assertRegex(out, b"^" + re.escape(BANNER) + report(b"Path not found", 1) + b"$")

    def test_track_folder_that_may_not_be_entered(self):
        # As another user than the folder's owner: no right to enter it
        # fails the visit of that folder, as a change into it always did.
        user = self.unprivileged_user()
        if user is None:
            self.skipTest("needs root, to run as a user that the folder's mode shuts out")
        folder = os.path.join(self.inst.root, "tracks", "bristol")
        for mode in (0o000, 0o600, 0o700):
            with self.subTest(mode=oct(mode)):
                os.chown(folder, 0, 0)
                os.chmod(folder, mode)
                status, out, err = self.inst.run_with([], user)
                self.assertEqual(status, 75, out)
                self.assertRegex(out, report(b"Path/File access error", 2) + b"$")
                self.assertIn(b"tracks/bristol: the folder may not be opened", err)
                os.chmod(folder, 0o777)
                self.assertUntouched(TRACKS[1:])

    def test_fifth_track_missing(self):
        shutil.rmtree(os.path.join(self.inst.root, "tracks", "dover"))
        status, out = self.inst.run()
        self.assertEqual(status, 76)
        self.assertRegex(out, b"^" + re.escape(BANNER) + report(b"Path not found", 5) + b"$")
        self.assertRewritten(TRACKS[:4])
        self.assertUntouched(TRACKS[5:])

    def test_track_without_record_file(self):
        os.remove(self.inst.record("atlanta"))
        status, out = self.inst.run()
        self.assertEqual(status, 53)
        self.assertRegex(out, report(b"File not found", 20) + b"$")
        self.assertFalse(os.path.exists(self.inst.record("atlanta")))
        self.assertUntouched(TRACKS[1:])

    def test_eight_line_record_file(self):
        self.inst.write("bristol", b"".join(l + b"\r\n" for l in self.inst.before["bristol"].split(b"\r\n")[:8]))
        # Cut short a moment ago, it may be a save under way: left alone as
        # one that another program holds.
        status, out = self.inst.run()
        self.assertEqual(status, 70)
        self.assertRegex(out, report(b"Permission denied", 20) + b"$")
        self.assertUntouched(TRACKS[1:])
        let_stand()
        status, out = self.inst.run()
        self.assertEqual(status, 62)
        self.assertRegex(out, report(b"Input past end of file", 20) + b"$")
        self.assertRewritten(TRACKS[:1])
        self.assertUntouched(TRACKS[1:])

    def test_time_beyond_single_precision(self):
        lines = self.inst.before["chrltte"].split(b"\r\n")
        lines[3] = b"TIME2 1E39"
        self.inst.write("chrltte", b"\r\n".join(lines))
        status, out = self.inst.run()
        self.assertEqual(status, 6)
        self.assertRegex(out, report(b"Overflow", 20) + b"$")
        self.assertUntouched(TRACKS[2:])

    def test_read_only_record_file(self):
        user = self.unprivileged_user()
        os.chmod(self.inst.root, 0o777)
        self.assertReadOnlyRecordFileRefused(user)

    def assertReadOnlyRecordFileRefused(self, user=None):
        """DARLINGT's record file made read-only stops the sweep there, as
        `user` runs it, and stays as it was."""
        os.chmod(self.inst.record("darlingt"), 0o444)
        status, out = self.inst.run(user)
        self.assertEqual(status, 75, out)
        self.assertRegex(out, report(b"Path/File access error", 20) + b"$")
        self.assertRewritten(TRACKS[:3])
        self.assertUntouched(TRACKS[3:])
        self.assertEqual(stat.S_IMODE(os.stat(self.inst.record("darlingt")).st_mode), 0o444)
        self.assertOnlyRecordFiles()

    def test_installation_copied_from_dos_in_capitals(self):
        tracks = os.path.join(self.inst.root, "tracks")
        for track in TRACKS:
            os.rename(os.path.join(tracks, track, "records.txt"), os.path.join(tracks, track, "RECORDS.TXT"))
            os.rename(os.path.join(tracks, track), os.path.join(tracks, track.upper()))
        os.rename(tracks, os.path.join(self.inst.root, "TRACKS"))
        status, out = self.inst.run()
        self.assertEqual(status, 0)
        self.assertEqual(out, BANNER + FINISH)
        for track in TRACKS:
            folder = os.path.join(self.inst.root, "TRACKS", track.upper())
            self.assertEqual(os.listdir(folder), ["RECORDS.TXT"])
            with open(os.path.join(folder, "RECORDS.TXT"), "rb") as f:
                self.assertEqual(f.read(), rewritten(self.inst.before[track]), track)

    def test_track_folders_in_capitals_among_many_entries_are_listed_once(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        tracks = os.path.join(self.inst.root, "tracks")
        for track in TRACKS:
            os.rename(os.path.join(tracks, track), os.path.join(tracks, track.upper()))
        for n in range(3000):
            os.mkdir(os.path.join(tracks, "league%04d" % n))
        trace = os.path.join(self.inst.root, "trace")
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", trace, self.build.program],
                              cwd=self.inst.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=60, env=traced_environment())
        self.assertEqual(done.returncode, 0, done.stdout)
        with open(trace) as f:
            listings = [line for line in f if '"."' in line and "O_DIRECTORY" in line]
        self.assertEqual(len(listings), 1, listings)
        for track in TRACKS:
            with open(os.path.join(tracks, track.upper(), "records.txt"), "rb") as f:
                self.assertEqual(f.read(), rewritten(self.inst.before[track]), track)

    def test_stale_side_file_is_cleared(self):
        side = os.path.join(self.inst.root, "tracks", "pocono", "records.$$$")
        with open(side, "wb") as f:
            f.write(b"left by a run that was killed")
        status, _ = self.inst.run()
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(side))
        self.assertRewritten(TRACKS)

    def test_arguments(self):
        for argument, status in (("--help", 0), ("--version", 0), ("--frobnicate", 2)):
            got, out, err = self.inst.run_with([argument])
            self.assertEqual(got, status, argument)
            self.assertTrue(out if status == 0 else err, argument)
        self.assertUntouched(TRACKS)


if __name__ == "__main__":
    main([sys.argv[0]] + sys.argv[3:], Build.named_by(sys.argv))
