#!/usr/bin/env python3
"""End-to-end runs of the Windows build under Wine, in temporary installation
folders, with the expectations of the Linux build's sweep_test.py.

Usage: windows_e2e.py [--wine COMMAND] [--probe PROBE.EXE] PROGRAM.EXE SAMPLE_INSTALLATION [unittest options]

COMMAND runs a Windows program: words split by ";" (as CMake passes its
emulator) or by blanks, e.g. "env;WINEPREFIX=/tmp/prefix;WINEDEBUG=-all;wine".
Without it: wine in the prefix that WINEPREFIX names. In the sweeps standard
output is a pipe, so the program writes plain CR LF lines, and standard input
is the null device, so no key is awaited.

With PROBE.EXE (tests/windows/console_screen_probe.cpp) the program also runs
in a console: Wine's, drawn on a tmux window of the test's own, the probe
reading the console's screen buffer and settings once the program has ended.
Wine 8's console takes the virtual-terminal mode but keeps control sequences
as text in its buffer, so these checks look at what reached the console and
at what was put back, not at colours.
"""
import argparse
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_test  # noqa: E402
import command_line_test  # noqa: E402
from sweep_test import BANNER, FINISH, TRACKS, report, rewritten  # noqa: E402
from console_e2e import BANNER as SCREEN_LINES, Tmux, line_matches, sgr_colours  # noqa: E402

WINE = ["wine"]
PROGRAM = None
PROBE = None
# Wine starts slowly the first time in a prefix.
TIMEOUT = 120


class WineInstallation(sweep_test.Installation):
    """A fresh copy of the sample installation, the program run in it under Wine."""

    timeout = TIMEOUT

    def command(self, arguments, user=None):
        return WINE + [PROGRAM] + arguments


class WindowsSweepTest(sweep_test.SweepTest):
    """The Linux build's sweeps, run under Wine."""

    installation = WineInstallation

    def test_read_only_record_file(self):
        # Wine shows a file without write permission as read-only.
        os.chmod(self.inst.record("darlingt"), 0o444)
        status, out = self.inst.run()
        self.assertEqual(status, 75, out)
        self.assertRegex(out, report(b"Path/File access error", 20) + b"$")
        self.assertRewritten(TRACKS[:3])
        self.assertUntouched(TRACKS[3:])
        self.assertEqual(stat.S_IMODE(os.stat(self.inst.record("darlingt")).st_mode), 0o444)
        self.assertOnlyRecordFiles()


def windows_path(path):
    """The path on Wine's drive Z:, which is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WindowsCommandLineTest(command_line_test.CommandLineTest):
    """The Linux build's command-line checks, run under Wine with the
    installation named by drive letter and backslashes."""

    installation = WineInstallation
    separator = "\\"
    unix_rights = False

    def folder_argument(self, path):
        return windows_path(path)

    def run_in(self, cwd, arguments, user=None):
        # Wine's sound driver speaks on the same standard error.
        status, out, err = super().run_in(cwd, arguments, user)
        return status, out, "".join(line for line in err.splitlines(True) if not line.startswith("ALSA lib "))

    def test_read_only_record_file_and_folder(self):
        # Wine shows a file without write permission as read-only.
        os.chmod(self.inst.record("darlingt"), 0o444)
        status, _, err = self.run_on([])
        self.assertEqual(status, 75)
        self.assertMessage(err, self.shown("tracks", "darlingt", "records.txt"),
                           "cannot be written: the file is read-only, or its folder does not let pitboard "
                           "create records.$$$ beside it", "records.$$$")

    def test_drive_letter_forms(self):
        # A small drive letter, a backslash at the end, slashes: Windows takes all.
        for folder in ("z:" + windows_path(self.inst.root)[2:] + "\\",
                       windows_path(self.inst.root).replace("\\", "/")):
            status, out, err = self.run_in(self.elsewhere, [folder])
            self.assertEqual(status, 0, (folder, err))
            self.assertEqual(out, BANNER + FINISH)
        os.remove(self.inst.record("atlanta"))
        status, _, err = self.run_in(self.elsewhere, [windows_path(self.inst.root) + "\\"])
        self.assertEqual(status, 53)
        self.assertEqual(err.splitlines()[0], "pitboard: %s\\tracks\\atlanta\\records.txt: no such file"
                         % windows_path(self.inst.root))


def wait_for(condition, seconds=TIMEOUT):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def drawn_screen(stream, rows=25, columns=80):
    """What a terminal shows after the control sequences that reached the
    console: rows of (character, foreground) for cursor positioning, erasure
    and colours, the only sequences the drawing uses. The cursor is returned
    too, counted from 1."""
    blank = (" ", None)
    screen = [[blank] * columns for _ in range(rows)]
    state = [None, None]
    row = column = 0
    for match in re.finditer(r"\x1b\[([0-9;?]*)([A-Za-z])|([^\x1b])", stream):
        parameters, final, character = match.groups()
        if character is not None:
            if row < rows and column < columns:
                screen[row][column] = (character, state[0])
            column += 1
        elif final == "H":
            numbers = [int(n) if n else 1 for n in parameters.split(";")] if parameters else [1, 1]
            row, column = numbers[0] - 1, (numbers[1] if len(numbers) > 1 else 1) - 1
        elif final == "J" and parameters == "2":
            screen = [[(" ", state[0])] * columns for _ in range(rows)]
        elif final == "m":
            sgr_colours(parameters, state)
    return screen, (row + 1, column + 1)


def text_of(row):
    return "".join(character for character, _ in row).rstrip()


class ConsoleRun:
    """The program started by the probe in Wine's console on an 80x25 tmux
    window, in a fresh installation."""

    def __init__(self, test, prepare=None, typed_ahead=()):
        self.inst = WineInstallation()
        test.addCleanup(self.inst.remove)
        if prepare:
            prepare(self.inst)
        self.folder = tempfile.mkdtemp(prefix="pitboard-console-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.report_path = os.path.join(self.folder, "report")
        command = " ".join(shlex.quote(word) for word in
                           WINE + [PROBE, windows_path(self.report_path), windows_path(PROGRAM), *typed_ahead])
        # Wine's sound drivers write their complaints to the Unix standard
        # error, which is the terminal: they go elsewhere.
        command += " 2>" + shlex.quote(os.path.join(self.folder, "wine.log")) + "; exec sleep 600"
        self.tmux = Tmux(self.folder)
        test.addCleanup(self.tmux.kill)
        self.tmux.run("new-session", "-d", "-s", "win", "-x", "80", "-y", "25", "-c", self.inst.root,
                      "sh -c " + shlex.quote(command))

    def shown(self):
        return self.tmux.run("capture-pane", "-p", "-J", "-t", "win")

    def keys(self, *keys):
        self.tmux.run("send-keys", "-t", "win", *keys)

    def ended(self):
        return os.path.exists(self.report_path) and os.path.getsize(self.report_path) > 0

    def report(self):
        if not wait_for(self.ended):
            raise AssertionError("the program did not end; the terminal shows:\n" + self.shown())
        with open(self.report_path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        fields = dict(line.split(" ", 1) for line in lines[:4])
        rows = ["".join(cell[5:] for cell in line.split("\t")) for line in lines[4:] if line]
        return fields, rows


class WindowsConsoleTest(unittest.TestCase):
    def setUp(self):
        if PROBE is None or shutil.which("tmux") is None:
            self.skipTest("needs the console probe and tmux")

    def test_run_in_a_console_draws_and_puts_the_console_back(self):
        run = ConsoleRun(self)
        fields, rows = run.report()
        self.assertEqual(fields["status"], "0")
        # The drawing that reached the console shows what a Linux terminal
        # shows: the banner in its colours, "All Done!" on row 9 in bright
        # white, the cursor at row 10, column 1.
        screen, cursor = drawn_screen("".join(rows).rstrip(" "))
        for number, (colour, expected) in enumerate(SCREEN_LINES):
            text = text_of(screen[number])
            self.assertTrue(line_matches(expected, text), (number + 1, text))
            if text:
                self.assertEqual({fg for _, fg in screen[number][:len(text)]}, {colour}, number + 1)
        self.assertEqual([text_of(row) for row in screen[9:]], [""] * 16)
        self.assertEqual(cursor, (10, 1))
        self.assertEqual(fields["after"], fields["before"], "the console's modes and code page put back")
        for track in TRACKS:
            self.assertEqual(run.inst.read(track), rewritten(run.inst.before[track]), track)

    def test_failure_waits_for_a_key_at_the_console(self):
        run = ConsoleRun(self, lambda inst: shutil.rmtree(os.path.join(inst.root, "tracks", "dover")))
        self.assertTrue(wait_for(lambda: "Hit any key to return to system" in run.shown()), run.shown())
        # The pause key does not end the wait.
        run.keys("C-s")
        time.sleep(1)
        self.assertFalse(run.ended())
        run.keys("x")
        fields, rows = run.report()
        self.assertEqual(fields["status"], "76")
        screen, cursor = drawn_screen("".join(rows).rstrip(" "))
        self.assertEqual(text_of(screen[7]), "")
        self.assertRegex(text_of(screen[8]),
                         r"^Path not found in line 5 of module PITBOARD at address [0-9A-F]{4}:[0-9A-F]{4}$")
        self.assertEqual(text_of(screen[9]), "")
        self.assertEqual(text_of(screen[10]), "Hit any key to return to system")
        self.assertEqual(cursor, (12, 1))
        self.assertEqual(fields["after"], fields["before"], "the console's modes and code page put back")

    def test_pause_key_holds_the_run_until_the_next_key(self):
        # The Pause key (what Ctrl+NumLock gives too), typed ahead: the run
        # stops at its first step after the keyboard sees it.
        run = ConsoleRun(self, typed_ahead=["pause"])
        time.sleep(5)
        self.assertFalse(run.ended(), "the run went on through the pause")
        run.keys("x")
        fields, rows = run.report()
        self.assertEqual(fields["status"], "0")
        screen, _ = drawn_screen("".join(rows).rstrip(" "))
        self.assertEqual(text_of(screen[8]), "All Done!")
        self.assertEqual(fields["after"], fields["before"])
        for track in TRACKS:
            self.assertEqual(run.inst.read(track), rewritten(run.inst.before[track]), track)

    def test_interrupt_ends_a_paused_run_as_interrupted(self):
        # Under Wine, Ctrl+C typed on the terminal comes as the console's
        # Ctrl+C event, a stop from outside: it ends even a pause.
        run = ConsoleRun(self, typed_ahead=["pause"])
        time.sleep(5)
        self.assertFalse(run.ended(), "the run went on through the pause")
        run.keys("C-c")
        fields, rows = run.report()
        self.assertEqual(int(fields["status"]), 0xC000013A)  # STATUS_CONTROL_C_EXIT
        self.assertIn("*Break*", "".join(text_of(row) for row in drawn_screen("".join(rows).rstrip(" "))[0]))
        self.assertEqual(fields["after"], fields["before"])
        # Each record file is either rewritten or as it was; no side file is left.
        for track in TRACKS:
            self.assertIn(run.inst.read(track), (run.inst.before[track], rewritten(run.inst.before[track])), track)
            self.assertEqual(os.listdir(os.path.join(run.inst.root, "tracks", track)), ["records.txt"], track)


def main():
    global WINE, PROGRAM, PROBE
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--wine", default=None)
    parser.add_argument("--probe", default=None)
    parser.add_argument("program")
    parser.add_argument("sample")
    options, rest = parser.parse_known_args()
    if options.wine:
        WINE = [word for word in re.split(r"[;\s]+", options.wine) if word]
    PROGRAM = os.path.abspath(options.program)
    PROBE = os.path.abspath(options.probe) if options.probe else None
    sweep_test.SAMPLE = os.path.abspath(options.sample)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
