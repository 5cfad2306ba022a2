#!/usr/bin/env python3
"""End-to-end runs of the built program with its command line, in temporary
installation folders: the folder as an argument, the plain messages after a
failure, the records board (--list, with --json and --csv, of one
installation and of several), --keep-going, the help,
the version and wrong command lines.

Usage: command_line_test.py PROGRAM SAMPLE_INSTALLATION [unittest options]
"""
import csv
import io
import json
import os
import pwd
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_test  # noqa: E402
from sweep_test import BANNER, FINISH, TRACKS, report, rewritten, said  # noqa: E402


def pairs_of(data):
    """The three (name, time) pairs of a record file, as bytes."""
    values = data.split(b"\r\n")
    return [(values[0][6:], values[1][6:]), (values[2][6:], values[3][6:]), (values[8][6:], values[7][6:])]


def fastest_of(pairs):
    """The index of the winning pair, for plain decimal times."""
    times = [single(float(time)) for _, time in pairs]
    return times.index(min(times))


def single(number):
    """The number rounded to single precision, as the program compares times."""
    return struct.unpack("<f", struct.pack("<f", number))[0]


def with_time(data, line, text):
    """The record file with the time on `line` (2, 4 or 8) set to `text`."""
    values = data.split(b"\r\n")
    values[line - 1] = values[line - 1][:6] + text
    return b"\r\n".join(values)


class CommandLineTest(sweep_test.InstallationTestCase):
    # How the system writes paths and the board's lines; the Windows checks
    # change these.
    separator = "/"
    unix_rights = True
    board_line_end = "\n"

    def folder_argument(self, path):
        return path

    def setUp(self):
        super().setUp()
        # An empty folder to start the program in, so that nothing is found
        # by accident in the current folder.
        self.elsewhere = tempfile.mkdtemp(prefix="pitboard-elsewhere-")
        self.addCleanup(shutil.rmtree, self.elsewhere, True)

    def run_in(self, cwd, arguments, user=None):
        done = subprocess.run(self.inst.command(arguments, user), cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=self.inst.timeout)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")

    def run_on(self, arguments, user=None):
        """The program started elsewhere, the installation named as its folder."""
        return self.run_in(self.elsewhere, arguments + [self.folder_argument(self.inst.root)], user)

    def shown(self, *names):
        return self.separator.join((self.folder_argument(self.inst.root),) + names)

    def times(self):
        """Every file's times under the installation, taken without reading
        any file (a read would move the access times itself); folders, which
        the walk itself reads, only by name."""
        state = {}
        for folder, folders, files in os.walk(self.inst.root):
            for name in folders:
                state[os.path.join(folder, name)] = ()
            for name in files:
                info = os.stat(os.path.join(folder, name))
                state[os.path.join(folder, name)] = (info.st_mtime_ns, info.st_atime_ns, info.st_ctime_ns)
        return state

    # The folder as an argument.

    def test_folder_argument_runs_as_inside_it(self):
        status, out, err = self.run_on([])
        self.assertEqual(status, 0, err)
        self.assertEqual(out, BANNER + FINISH)
        self.assertEqual(err, "")
        self.assertRewritten(TRACKS)
        self.assertEqual(os.listdir(self.elsewhere), [])

    def test_relative_folder_with_spaces(self):
        parent = os.path.join(self.elsewhere, "My Games")
        os.mkdir(parent)
        shutil.move(self.inst.root, os.path.join(parent, "Race Sim"))
        self.inst.root = os.path.join(parent, "Race Sim")
        status, out, err = self.run_in(self.elsewhere, [self.separator.join(["My Games", "Race Sim"])])
        self.assertEqual(status, 0, err)
        self.assertEqual(out, BANNER + FINISH)
        self.assertRewritten(TRACKS)

    def test_folder_typed_in_other_letters(self):
        # As on a disk copied from DOS: the folder's names in capitals.
        parent, name = os.path.split(self.inst.root)
        status, out, err = self.run_in(self.elsewhere, [self.folder_argument(parent) + self.separator + name.upper()])
        self.assertEqual(status, 0, err)
        self.assertEqual(out, BANNER + FINISH)
        self.assertRewritten(TRACKS)

    def test_folder_that_is_not_a_folder(self):
        for argument, what in ((self.inst.record("atlanta"), "is a file, not a folder"),
                               (os.path.join(self.inst.root, "missing"), "no such folder")):
            status, out, err = self.run_in(self.elsewhere, [self.folder_argument(argument)])
            self.assertEqual(status, 2, argument)
            self.assertEqual(out, b"")
            messages = self.messages(err)
            self.assertEqual(messages[0], "pitboard: %s: %s" % (self.folder_argument(argument), what))
            self.assertTrue(messages[1].startswith("hint: "), err)
        self.assertUntouched(TRACKS)

    def test_the_tracks_folder_given_for_the_installation(self):
        tracks = self.shown("tracks")
        status, _, err = self.run_in(self.elsewhere, [tracks])
        self.assertEqual(status, 76)
        self.assertMessage(err, self.shown("tracks", "tracks"), "no such folder",
                           "is the installation its parent? Then: pitboard %s"
                           % self.folder_argument(self.inst.root))
        self.assertUntouched(TRACKS)

    def test_folder_rights(self):
        # Named on the command line, the folder is taken as it would be by a
        # run started inside it: one that may be entered is enough.
        if not self.unix_rights or os.geteuid() == 0:
            self.skipTest("needs folder rights that bind the user running the test (not root, not Wine)")
        self.addCleanup(os.chmod, self.inst.root, 0o755)
        os.chmod(self.inst.root, 0o600)
        status, out, err = self.run_on([])
        os.chmod(self.inst.root, 0o755)
        self.assertEqual(status, 2)
        self.assertIn("the folder may not be opened (access denied)", " ".join(err.split()))
        self.assertUntouched(TRACKS)
        # Entered, not listed.
        os.chmod(self.inst.root, 0o300)
        status, out, err = self.run_on([])
        os.chmod(self.inst.root, 0o755)
        self.assertEqual(status, 0, err)
        self.assertRewritten(TRACKS)

    def test_wrong_command_lines(self):
        cases = (["a", "b"], [self.inst.root, "--lis"], ["--frobnicate"], ["-x"], ["--color=sometimes"],
                 ["--json"], ["--csv"], ["--list", "--json", "--csv"], ["--list", "--backup"],
                 ["--list", self.inst.root, self.inst.root + self.separator])
        for arguments in cases:
            status, out, err = self.run_in(self.inst.root, arguments)
            self.assertEqual(status, 2, arguments)
            self.assertEqual(out, b"", arguments)
            lines = err.splitlines()
            self.assertTrue(lines[0].startswith("pitboard: "), err)
            self.assertTrue(any(line.startswith("usage: pitboard") for line in lines), err)
            self.assertEqual(lines[-1], "hint: pitboard --help lists the options")
        self.assertUntouched(TRACKS)
        self.assertEqual(self.run_in(self.inst.root, ["--lis"])[2].splitlines()[0],
                         "pitboard: unknown option '--lis' (did you mean --list?)")

    def test_options_after_the_folder(self):
        status, out, err = self.run_in(self.elsewhere, [self.folder_argument(self.inst.root), "--list", "--json"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([row["track"] for row in json.loads(out)], TRACKS)
        self.assertUntouched(TRACKS)
        status, _, err = self.run_in(self.elsewhere, [self.folder_argument(self.inst.root), "--no-wait"])
        self.assertEqual(status, 0, err)
        self.assertRewritten(TRACKS)

    def test_help_whole_and_short(self):
        outputs = {}
        for option in ("--help", "-h", "/?"):
            status, out, err = self.run_in(self.inst.root, [option])
            self.assertEqual((status, err), (0, ""), option)
            outputs[option] = out.decode().replace("\r\n", "\n")
        self.assertEqual(outputs["--help"], outputs["/?"])
        text = outputs["--help"]
        for named in ("--list", "--json", "--keep-going", "--color=WHEN", "--version", "Exit status", "76",
                      "Examples:\n  pitboard --list "):
            self.assertIn(named, text)
        # -h: the same usage, then a line an option, within a screen.
        short = outputs["-h"]
        self.assertEqual(short.split("\n\n")[0], text.split("\n\n")[0])
        self.assertLessEqual(len(short.splitlines()), 24)
        self.assertNotIn("Exit status", short)
        self.assertUntouched(TRACKS)

    def test_version_names_platform_and_sound(self):
        status, out, err = self.run_in(self.inst.root, ["--version"])
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out.decode(), r"^pitboard \d+\.\d+(\.\d+)?\r?\nbuilt for (Linux|Windows|Darwin), "
                                       r"(with sound through [^\r\n]+|without sound)\r?\n"
                                       r"Copyright \(c\) \d{4} [^\r\n]+\r?\n"
                                       r"MIT License: free software, without warranty \(see LICENSE\)\r?\n$")

    def test_help_and_version_stand_alone(self):
        for arguments in (["--version", "extra"], ["--help", "--list"], ["-h", self.inst.root]):
            status, out, err = self.run_in(self.inst.root, arguments)
            self.assertEqual((status, out), (2, b""), arguments)
            self.assertIn("takes no other arguments", err)

    def test_color_always_colours_a_pipe(self):
        for option in ("--color=always", "--color=auto", "--color=never"):
            status, out, err = self.run_on([option])
            self.assertEqual(status, 0, err)
            plain = re.sub(rb"\x1b\[[0-9;]*m", b"", out)
            self.assertEqual(plain, BANNER + FINISH, option)
            if option == "--color=always":
                # Each line in its colour, ended in the output's own.
                for line in filter(None, out.split(b"\r\n")):
                    self.assertRegex(line, rb"^\x1b\[0;[0-9;]+m[^\x1b]+\x1b\[0m$")
            else:
                self.assertEqual(out, plain, option)

    # Standard output that cannot take what is written.

    # Each way the program writes to standard output; the run, last, updates
    # every record file whatever its output meets.
    OUTPUT_MODES = (["--help"], ["--version"], ["--list"], ["--list", "--json"], ["--list", "--csv"], [])

    def run_into(self, arguments, output):
        done = subprocess.run(self.inst.command(arguments + [self.folder_argument(self.inst.root)]
                                                if arguments[:1] not in (["--help"], ["--version"])
                                                else arguments),
                              cwd=self.elsewhere, stdin=subprocess.DEVNULL, stdout=output,
                              stderr=subprocess.PIPE, timeout=self.inst.timeout)
        return done.returncode, done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")

    def assertOutputFailed(self, arguments, status, err):
        self.assertEqual(status, 61, (arguments, err))
        self.assertEqual(self.messages(err)[0], "pitboard: standard output: cannot be written: disk full",
                         (arguments, err))
        if not arguments:
            self.assertRewritten(TRACKS)
        else:
            self.assertUntouched(TRACKS)

    def test_output_to_a_full_device(self):
        if self.separator != "/":
            self.skipTest("/dev/full is a Unix device")
        for arguments in self.OUTPUT_MODES:
            with open("/dev/full", "wb") as full:
                status, err = self.run_into(arguments, full)
            self.assertOutputFailed(arguments, status, err)

    def test_output_to_a_full_disk(self):
        if self.separator != "/":
            self.skipTest("a tmpfs is mounted on Linux")
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        if not shutil.which("mount"):
            self.skipTest("mount missing")
        mount_point = tempfile.mkdtemp(prefix="pitboard-full-")
        self.addCleanup(shutil.rmtree, mount_point, True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", mount_point],
                          capture_output=True).returncode != 0:
            self.skipTest("the machine does not allow mounting a tmpfs")
        self.addCleanup(subprocess.run, ["umount", mount_point], capture_output=True)
        # The disk full to its last byte.
        filler = os.open(os.path.join(mount_point, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(filler, b"\0" * 512):
                pass
        except OSError:
            pass
        os.close(filler)
        for number, arguments in enumerate(self.OUTPUT_MODES):
            with open(os.path.join(mount_point, "out%d" % number), "wb") as output:
                status, err = self.run_into(arguments, output)
            self.assertOutputFailed(arguments, status, err)

    def test_output_to_a_pipe_nobody_reads_ends_quietly(self):
        for arguments in (["--list"], []):
            reading, writing = os.pipe()
            os.close(reading)
            with os.fdopen(writing, "wb") as pipe:
                status, err = self.run_into(arguments, pipe)
            self.assertNotIn("pitboard:", err, arguments)
            # The board ends by SIGPIPE, as other tools do; the run, which
            # goes on whatever its screen meets, as it would have ended.
            self.assertIn(status, (0, -13) if arguments else (0,), arguments)
        self.assertRewritten(TRACKS)

    # The plain messages after a failure.

    def messages(self, err):
        """The plain lines as said, each put together again from the lines
        it was broken into to fit 80 columns (standard error is no terminal
        here), which are checked on the way."""
        for line in err.splitlines():
            self.assertLess(len(line), 80, err)
        return said(err)

    def assertMessage(self, err, path, what, hint_mentions):
        """The message and its hint, then, where a track failed, the tally
        of what the run did before it stopped."""
        messages = self.messages(err)
        self.assertEqual(messages[0], "pitboard: %s: %s" % (path, what), err)
        self.assertTrue(messages[1].startswith("hint: "), err)
        self.assertIn(hint_mentions, messages[1])
        self.assertIn(len(messages), (2, 3), err)
        if len(messages) == 3:
            self.assertRegex(messages[2], r"^pitboard: \d+ of 16 record files updated, .*1 failed \(\w+\)$")

    def test_no_tracks_folder_names_the_folder_searched(self):
        shutil.rmtree(os.path.join(self.inst.root, "tracks"))
        status, out, err = self.run_on([])
        self.assertEqual(status, 76)
        self.assertRegex(out, b"^" + re.escape(BANNER) + report(b"Path not found", 1) + b"$")
        self.assertMessage(err, self.shown("tracks"), "no such folder",
                           "is %s the simulation's installation folder?" % self.folder_argument(self.inst.root))
        self.assertEqual(len(self.messages(err)), 2, "no track to tell of: " + err)
        # Started there with no folder named, or named relative: the folder
        # searched is named whole.
        for arguments, named in (([], "the current folder, %s,"), (["."], ". (%s)")):
            status, _, err = self.run_in(self.inst.root, arguments)
            self.assertEqual(status, 76)
            self.assertIn("is %s the simulation's installation folder?" % (named % self.folder_argument(
                os.path.realpath(self.inst.root))), " ".join(err.split()))

    def test_missing_track_folder_is_named(self):
        shutil.rmtree(os.path.join(self.inst.root, "tracks", "dover"))
        status, out, err = self.run_on([])
        self.assertEqual(status, 76)
        self.assertRegex(out, report(b"Path not found", 5) + b"$")
        self.assertMessage(err, self.shown("tracks", "dover"), "no such track folder", "--keep-going")

    def test_record_file_with_lf_line_ends(self):
        self.inst.write("bristol", self.inst.before["bristol"].replace(b"\r\n", b"\n"))
        status, out, err = self.run_on([])
        self.assertEqual(status, 62)
        self.assertRegex(out, report(b"Input past end of file", 20) + b"$")
        self.assertMessage(err, self.shown("tracks", "bristol", "records.txt"),
                           "its lines end in LF alone (as a Unix editor saves them); the simulation writes CR LF",
                           "CR LF")
        self.assertUntouched(TRACKS[1:])

    def test_too_short_and_bad_time(self):
        lines = self.inst.before["chrltte"].split(b"\r\n")
        whole = self.inst.before["atlanta"]
        self.inst.write("atlanta", b"".join(l + b"\r\n" for l in whole.split(b"\r\n")[:5]))
        status, _, err = self.run_on([])
        self.assertEqual(status, 70)
        self.assertMessage(err, self.shown("tracks", "atlanta", "records.txt"),
                           "another program is writing the file at this moment",
                           "once the simulation has saved")
        sweep_test.let_stand()
        status, _, err = self.run_on([])
        self.assertEqual(status, 62)
        self.assertMessage(err, self.shown("tracks", "atlanta", "records.txt"),
                           "has only 5 lines; a record file has nine", "copy")
        self.inst.write("atlanta", whole)
        lines[7] = b"TIME3 1E309"
        self.inst.write("chrltte", b"\r\n".join(lines))
        status, _, err = self.run_on([])
        self.assertEqual(status, 6)
        self.assertMessage(err, self.shown("tracks", "chrltte", "records.txt"),
                           'line 8: the time "1E309" is too large', "28.345")

    def test_time_text_with_escape_sequences(self):
        # Were they shown as they are, they would set the window's title and clear the screen.
        lines = self.inst.before["dover"].split(b"\r\n")
        lines[3] = b"TIME2 1E39\x1b]0;owned\x07\x1b[2J"
        self.inst.write("dover", b"\r\n".join(lines))
        status, _, err = self.run_on([])
        self.assertEqual(status, 6)
        self.assertNotIn("\x1b", err)
        self.assertNotIn("\x07", err)
        self.assertMessage(err, self.shown("tracks", "dover", "records.txt"),
                           'line 4: the time "1E39^[]0;owned^G^[[2J" is too large', "28.345")

    def test_missing_record_file(self):
        os.remove(self.inst.record("mrtnsvil"))
        status, _, err = self.run_on([])
        self.assertEqual(status, 53)
        self.assertMessage(err, self.shown("tracks", "mrtnsvil", "records.txt"), "no such file", "copy of tracks")
        self.assertEqual(self.messages(err)[2], "pitboard: 6 of 16 record files updated, 2 with a faster pair on "
                         "top (bristol, dover), 1 failed (mrtnsvil)")

    def unprivileged_user(self):
        """As for every installation test, with the folder the program is
        started in opened to that user too, and the installation's own
        folder kept from being written by others."""
        if not self.unix_rights:
            self.skipTest("file rights are Unix rights here")
        user = super().unprivileged_user()
        if user:
            os.chmod(self.inst.root, 0o755)
            os.chmod(self.elsewhere, 0o777)
        return user

    def test_read_only_record_file_and_folder(self):
        # Each cause set up for real, and the message and the step to take
        # told apart: the file's rights, the folder's, each of the user's
        # own or of another user's (whose rights only that user may
        # change), a folder at the side file's name. Another user's file and
        # folder need a run as root, which hands the rest to 'nobody'.
        user = self.unprivileged_user()
        runner = pwd.getpwnam(user) if user else None
        folder = os.path.join(self.inst.root, "tracks", "darlingt")
        record = self.inst.record("darlingt")
        self.addCleanup(os.chmod, folder, 0o755)

        def owned(path, mode):
            def cause():
                if runner:
                    os.chown(path, runner.pw_uid, runner.pw_gid)
                os.chmod(path, mode)
            return cause

        file = self.shown("tracks", "darlingt", "records.txt")
        shown_folder = self.shown("tracks", "darlingt")
        cases = [
            (owned(record, 0o444), "cannot be written: the file is read-only", "chmod u+w " + file + ";"),
            (owned(folder, 0o555),
             "cannot be written: its folder does not let pitboard create records.$$$ beside it, "
             "where the new contents go first", "chmod u+w " + shown_folder + ";"),
        ]
        if runner:
            cases += [
                (lambda: os.chmod(record, 0o444),
                 "cannot be written: the file is another user's, whose rights do not let you write it",
                 "have them let you write it (chmod g+w " + file + ", with you in its group), or run "
                 "pitboard as its owner; the file keeps"),
                (lambda: os.chmod(folder, 0o555),
                 "cannot be written: its folder is another user's, which does not let pitboard create "
                 "records.$$$ beside it, where the new contents go first",
                 "let you write in it (chmod g+w " + shown_folder + ","),
            ]
        # Last: the folder made here stays.
        cases.append((lambda: os.mkdir(os.path.join(folder, "records.$$$")),
                      "cannot be written: a folder stands at records.$$$ beside it", "move that folder away"))
        for cause, what, hint in cases:
            with self.subTest(what):
                for path in (folder, record):
                    os.chown(path, os.geteuid(), os.getegid())
                os.chmod(folder, 0o777 if runner else 0o755)
                os.chmod(record, 0o666)
                cause()
                status, _, err = self.run_on([], user)
                self.assertEqual(status, 75)
                self.assertMessage(err, file, what, hint)
                self.assertUntouched(["darlingt"])

    # --keep-going.

    # --backup.

    def backup(self, track):
        path = os.path.join(self.inst.root, "tracks", track, "records.bak")
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def test_backup_keeps_the_old_bytes_of_the_changed_tracks_only(self):
        changing = [t for t in TRACKS if rewritten(self.inst.before[t]) != self.inst.before[t]]
        self.assertTrue(0 < len(changing) < len(TRACKS))
        status, out, err = self.run_on(["--backup"])
        self.assertEqual(status, 0)
        self.assertEqual(self.messages(err), ["pitboard: 16 of 16 record files updated, %d with a faster pair on top "
                                              "(%s), %d kept a copy in records.bak (%s)"
                                              % (len(changing), ", ".join(changing), len(changing), ", ".join(changing))])
        self.assertEqual(out, BANNER + FINISH)
        self.assertRewritten(TRACKS)
        for track in TRACKS:
            self.assertEqual(self.backup(track), self.inst.before[track] if track in changing else None, track)
            names = {"records.txt", "records.bak"} if track in changing else {"records.txt"}
            self.assertEqual(set(os.listdir(os.path.join(self.inst.root, "tracks", track))), names, track)
        # Nothing changes a second time: the backups stay as they were.
        status, _, _ = self.run_on(["--backup"])
        self.assertEqual(status, 0)
        for track in changing:
            self.assertEqual(self.backup(track), self.inst.before[track], track)

    def test_backup_that_cannot_be_made_stops_its_track_only(self):
        # A folder in the way of dover's backup; the rest goes on.
        changing = [t for t in TRACKS if rewritten(self.inst.before[t]) != self.inst.before[t]]
        self.assertIn("dover", changing)
        os.mkdir(os.path.join(self.inst.root, "tracks", "dover", "records.bak"))
        status, _, err = self.run_on(["--backup", "--keep-going"])
        self.assertEqual(status, 75)
        self.assertEqual(self.messages(err)[0], "pitboard: %s: the backup could not be made: a folder stands "
                         "at records.bak, which a file cannot take the place of"
                         % self.shown("tracks", "dover", "records.bak"))
        self.assertUntouched(["dover"])
        self.assertRewritten([t for t in TRACKS if t != "dover"])
        for track in changing:
            if track != "dover":
                self.assertEqual(self.backup(track), self.inst.before[track], track)
        self.assertEqual(sorted(os.listdir(os.path.join(self.inst.root, "tracks", "dover"))),
                         ["records.bak", "records.txt"])

    def test_keep_going_updates_every_track_it_can(self):
        shutil.rmtree(os.path.join(self.inst.root, "tracks", "bristol"))
        os.remove(self.inst.record("phoenix"))
        status, out, err = self.run_on(["--keep-going"])
        self.assertEqual(status, 76)
        self.assertTrue(out.startswith(BANNER))
        self.assertIn(b"Path not found in line 2 ", out)
        self.assertIn(b"File not found in line 20 ", out)
        self.assertNotIn(b"All Done!", out)
        others = [t for t in TRACKS if t not in ("bristol", "phoenix")]
        self.assertRewritten(others)
        messages = self.messages(err)
        lines = [line for line in messages if line.startswith("pitboard: ")]
        self.assertEqual(lines[:2], ["pitboard: %s: no such track folder" % self.shown("tracks", "bristol"),
                                     "pitboard: %s: no such file" % self.shown("tracks", "phoenix", "records.txt")])
        self.assertRegex(lines[2], r"^pitboard: 14 of 16 record files updated, .* 2 failed \(bristol, phoenix\)$")
        self.assertEqual(len(lines), 3, err)
        self.assertFalse(any("--keep-going" in line for line in messages), err)

    def test_account_at_the_end(self):
        os.remove(self.inst.record("phoenix"))
        os.remove(self.inst.record("dover"))
        faster = [t for t in TRACKS if t not in ("phoenix", "dover")
                  and fastest_of(pairs_of(self.inst.before[t])) != 0]
        self.assertTrue(faster)
        status, out, err = self.run_on(["--keep-going", "-v"])
        self.assertEqual(status, 53)
        self.assertTrue(out.startswith(BANNER))
        messages = self.messages(err)
        self.assertEqual(messages[-1], "pitboard: 14 of 16 record files updated, %d with a faster pair on top (%s), "
                         "2 failed (dover, phoenix)" % (len(faster), ", ".join(faster)), err)
        per_track = [m for m in messages if m.startswith("pitboard: " + self.shown("tracks"))
                     and ("replaces" in m or "stays on top" in m)]
        self.assertEqual(len(per_track), 14, err)
        self.assertEqual(sum("replaces" in m for m in per_track), len(faster), err)

    def test_keep_going_says_like_failures_once(self):
        for track in TRACKS[2:]:
            os.remove(self.inst.record(track))
        status, _, err = self.run_on(["--keep-going"])
        self.assertEqual(status, 53)
        messages = self.messages(err)
        self.assertEqual(messages[0], "pitboard: %s: no such file (14 tracks: %s)"
                         % (self.shown("tracks", "*", "records.txt"), ", ".join(TRACKS[2:])), err)
        self.assertTrue(messages[1].startswith("hint: "), err)
        self.assertTrue(messages[2].startswith("pitboard: 2 of 16 record files updated"), err)
        self.assertEqual(len(messages), 3, err)
        self.assertRewritten(TRACKS[:2])

    # The records board.

    def board_lines(self, out):
        text = out.decode("utf-8")
        self.assertEqual(text.replace(self.board_line_end, ""), text.replace("\n", "").replace("\r", ""))
        return text.split(self.board_line_end)[:-1]

    def test_list_reads_every_track_and_touches_nothing(self):
        # An access time in the past shows whether reading moved it.
        for track in TRACKS:
            os.utime(self.inst.record(track), (time.time() - 3 * 86400, os.stat(self.inst.record(track)).st_mtime))
        before = self.times()
        status, out, err = self.run_on(["--list"])
        self.assertEqual((status, err), (0, ""))
        lines = self.board_lines(out)
        self.assertEqual(len(lines), 17)
        self.assertEqual([line.split()[0] for line in lines[1:]], TRACKS)
        replaced = 0
        for track, line in zip(TRACKS, lines[1:]):
            self.assertLessEqual(len(line), 80, line)
            old = self.inst.before[track]
            pairs = pairs_of(old)
            name, time_text = pairs[fastest_of(pairs)]
            self.assertEqual(line.split("  (")[0].split(None, 1)[1].split(), (name + b" " + time_text).decode().split())
            if fastest_of(pairs) != 0:
                replaced += 1
                self.assertTrue(line.endswith("  (replaces %s %s)" % (pairs[0][0].decode(), pairs[0][1].decode())), line)
            else:
                self.assertEqual(line.endswith("  (changes)"), rewritten(old) != old, line)
        self.assertGreater(replaced, 0)
        after = self.times()
        # Windows keeps access times as it likes; elsewhere none moves.
        kept = slice(0, 3) if self.unix_rights else slice(0, 1)
        self.assertEqual({p: v[kept] for p, v in after.items()}, {p: v[kept] for p, v in before.items()})
        self.assertUntouched(TRACKS)
        self.assertEqual(os.listdir(self.elsewhere), [])

    def test_list_json_before_and_after_an_update(self):
        status, out, err = self.run_on(["--list", "--json"])
        self.assertEqual((status, err), (0, ""))
        self.assertNotIn(b"\r", out)
        board = json.loads(out)
        self.assertEqual([row["track"] for row in board], TRACKS)
        for row in board:
            pairs = pairs_of(self.inst.before[row["track"]])
            self.assertEqual([(p["name"].encode("cp437"), p["time"].encode("cp437")) for p in row["pairs"]], pairs)
            self.assertEqual(b"FASTN " + row["name"].encode("cp437"), rewritten(self.inst.before[row["track"]]).split(b"\r\n")[0])
            old = self.inst.before[row["track"]]
            self.assertEqual(row["changes"], rewritten(old) != old, row["track"])
            self.assertEqual(row["replaces"], None if fastest_of(pairs) == 0 else row["pairs"][0], row["track"])
            self.assertIsNone(row["failure"])
        self.assertTrue(any(row["changes"] for row in board))
        self.assertEqual(self.run_on([])[0], 0)
        _, out, _ = self.run_on(["--list", "--json"])
        self.assertFalse(any(row["changes"] or row["replaces"] for row in json.loads(out)))

    def csv_rows(self, out):
        """The rows of a CSV board, which must be UTF-8 with CR LF line ends."""
        self.assertTrue(out.endswith(b"\r\n"))
        self.assertNotIn(b"\n", out.replace(b"\r\n", b""))
        return list(csv.reader(io.StringIO(out.decode("utf-8"), newline=""), strict=True))

    def test_list_csv_and_json_read_back_as_the_files_hold(self):
        # A name that needs quoting, a letter of code page 437 and a time
        # that is not a plain decimal.
        self.inst.write("atlanta", self.inst.before["atlanta"].replace(b"FASTN ", b'FASTN M\x81ller, "Ace" ', 1))
        self.inst.write("bristol", with_time(self.inst.before["bristol"], 8, b"30.1%"))
        _, json_out, _ = self.run_on(["--list", "--json"])
        status, out, err = self.run_on(["--list", "--csv"])
        self.assertEqual((status, err), (13, self.run_on(["--list", "--json"])[2]))
        rows = self.csv_rows(out)
        self.assertEqual(rows[0], ["track", "slot", "name", "time", "seconds", "winner"])
        board = json.loads(json_out)
        self.assertEqual(board[1]["failure"], {"number": 13, "message": "Type mismatch"})
        self.assertNotIn("bristol", [row[0] for row in rows])
        read = [track for track in TRACKS if track != "bristol"]
        self.assertEqual([row[0] for row in rows[1:]], [track for track in read for _ in range(3)])
        for track, row in zip(TRACKS, board):
            if track == "bristol":
                continue
            pairs = pairs_of(self.inst.before[track])
            mine = [r for r in rows[1:] if r[0] == track]
            for slot, ((name, time_text), line, pair) in enumerate(zip(pairs, mine, row["pairs"])):
                self.assertEqual(line[1], str(slot + 1))
                self.assertEqual((line[2].encode("cp437"), line[3].encode("cp437")), (name, time_text))
                self.assertEqual((pair["name"], pair["time"]), (line[2], line[3]))
                # The seconds are the time as compared, and read back to it.
                self.assertEqual(single(float(line[4])), single(float(time_text)), line)
                self.assertEqual(pair["seconds"], float(line[4]))
                self.assertEqual(line[5], "yes" if slot == fastest_of(pairs) else "no", line)
            self.assertEqual(row["seconds"], row["pairs"][fastest_of(pairs)]["seconds"])
        self.assertEqual(rows[1][2], 'M\u00fcller, "Ace" Rosa Dorn')

    def test_list_csv_keeps_a_formula_like_name_text(self):
        # A spreadsheet takes a cell that begins with = for a formula: the
        # CSV gives it an apostrophe, the JSON the name as the file holds it.
        self.inst.write("atlanta", self.inst.before["atlanta"].replace(b"FASTN ", b"FASTN =1+1", 1))
        status, out, _ = self.run_on(["--list", "--csv"])
        self.assertEqual(status, 0)
        name, time_text = pairs_of(self.inst.before["atlanta"])[0]
        self.assertTrue(name.startswith(b"=1+1"))
        rows = self.csv_rows(out)
        self.assertEqual(rows[1][:3], ["atlanta", "1", "'" + name.decode("cp437")])
        self.assertEqual(float(rows[1][4]), float(time_text))
        _, json_out, _ = self.run_on(["--list", "--json"])
        self.assertEqual(json.loads(json_out)[0]["pairs"][0]["name"], name.decode("cp437"))

    def capitalised(self, inst):
        """The installation's folders and record files renamed in capitals, as
        copied from a DOS disk."""
        tracks = os.path.join(inst.root, "tracks")
        for track in TRACKS:
            if os.path.exists(os.path.join(tracks, track, "records.txt")):
                os.rename(os.path.join(tracks, track, "records.txt"), os.path.join(tracks, track, "RECORDS.TXT"))
            os.rename(os.path.join(tracks, track), os.path.join(tracks, track.upper()))
        os.rename(tracks, os.path.join(inst.root, "TRACKS"))

    def test_list_of_several_installations(self):
        other = self.installation(self.build)
        self.addCleanup(other.remove)
        # Atlanta faster in the second installation, bristol a tie (the
        # first named wins), dover unreadable there, the third not there.
        other.write("atlanta", with_time(other.before["atlanta"], 4, b"20.5"))
        other.write("bristol", with_time(other.before["bristol"], 8,
                                         pairs_of(other.before["bristol"])[fastest_of(pairs_of(other.before["bristol"]))][1] + b"0"))
        os.remove(other.record("dover"))
        self.capitalised(other)
        folders = [self.folder_argument(self.inst.root), self.folder_argument(other.root),
                   self.folder_argument(os.path.join(self.elsewhere, "gone"))]
        status, json_out, err = self.run_in(self.elsewhere, ["--list", "--json"] + folders)
        self.assertEqual(status, 53)
        messages = [line for line in self.messages(err) if line.startswith("pitboard: ")]
        self.assertEqual(messages, ["pitboard: %s: no such file"
                                    % self.separator.join([folders[1], "tracks", "dover", "records.txt"]),
                                    "pitboard: %s: no such folder" % folders[2]])
        board = json.loads(json_out)
        expected = {track: folders[0] for track in TRACKS}
        expected["atlanta"] = folders[1]
        self.assertEqual({row["track"]: row["installation"] for row in board}, expected)
        for row in board:
            self.assertEqual([entry["installation"] for entry in row["installations"]], folders)
            self.assertEqual(row["installations"][2]["failure"], {"number": 76, "message": "Path not found"})
            winner = row["installations"][folders.index(row["installation"])]
            self.assertEqual((row["name"], row["time"], row["seconds"]),
                             (winner["name"], winner["time"], winner["seconds"]))
        self.assertEqual(board[4]["installations"][1]["failure"]["number"], 53)
        self.assertEqual(board[0]["time"], "20.5")

        status, out, _ = self.run_in(self.elsewhere, ["--list", "--csv"] + folders)
        self.assertEqual(status, 53)
        rows = self.csv_rows(out)
        self.assertEqual(rows[0], ["track", "slot", "name", "time", "seconds", "winner", "installation"])
        self.assertEqual(len(rows), 1 + 3 * (16 + 15))
        for row in board:
            winners = [r for r in rows if r[0] == row["track"] and r[5] == "yes"]
            self.assertEqual(len(winners), 1, row["track"])
            self.assertEqual((winners[0][2], winners[0][3], winners[0][6]), (row["name"], row["time"], row["installation"]))

        status, out, _ = self.run_in(self.elsewhere, ["--list"] + folders)
        self.assertEqual(status, 53)
        lines = self.board_lines(out)
        self.assertEqual(lines[:3], ["installations"] + ["  %d  %s" % (i + 1, folder) for i, folder in enumerate(folders[:2])])
        self.assertEqual(lines[3:6], ["  3  %s  Path not found (76)" % folders[2], "",
                                      "track     name                 time"])
        self.assertEqual(lines[6].split()[0], "atlanta")
        self.assertTrue(lines[6].endswith("20.5        from 2"), lines[6])
        self.assertTrue(lines[7].startswith("  1       "), lines[7])
        self.assertTrue(lines[8].startswith("  2       ") and "20.5" in lines[8], lines[8])
        self.assertTrue(lines[9].startswith("bristol") and lines[9].endswith("from 1"), lines[9])
        self.assertIn("  2       File not found (53)", lines)
        self.assertUntouched(TRACKS)

    def test_list_shows_failures_and_goes_on(self):
        os.remove(self.inst.record("dover"))
        self.inst.write("wilkes", self.inst.before["wilkes"].replace(b"\r\n", b"\n"))
        self.inst.write("atlanta", self.inst.before["atlanta"].replace(b"FASTN ", b"FASTN M\x81ller \xe1", 1))
        status, out, err = self.run_on(["--list", "--json"])
        self.assertEqual(status, 53)
        board = json.loads(out)
        self.assertEqual(len(board), 16)
        self.assertEqual(board[4]["failure"], {"number": 53, "message": "File not found"})
        self.assertEqual(board[15]["failure"], {"number": 62, "message": "Input past end of file"})
        self.assertTrue(board[0]["pairs"][0]["name"].startswith("M\u00fcller \u00df"))
        self.assertEqual(sum(row["failure"] is None for row in board), 14)
        messages = [line for line in err.splitlines() if line.startswith("pitboard: ")]
        self.assertEqual(len(messages), 2, err)
        self.assertTrue(messages[0].startswith("pitboard: %s: " % self.shown("tracks", "dover", "records.txt")))
        status, out, _ = self.run_on(["--list"])
        self.assertEqual(status, 53)
        self.assertEqual(self.board_lines(out)[5].split(None, 1), ["dover", "File not found (53)"])

    def test_list_without_tracks(self):
        shutil.rmtree(os.path.join(self.inst.root, "tracks"))
        for board in ([], ["--csv"]):
            status, out, err = self.run_on(["--list"] + board)
            self.assertEqual(status, 76)
            self.assertEqual(out, b"" if not board else b"track,slot,name,time,seconds,winner\r\n")
            self.assertMessage(err, self.shown("tracks"), "no such folder", "installation folder")


def main():
    sweep_test.main([sys.argv[0]] + sys.argv[3:], sweep_test.Build.named_by(sys.argv))


if __name__ == "__main__":
    main()
