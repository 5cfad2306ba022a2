#!/usr/bin/env python3
"""End-to-end runs of the Windows build under Wine, in temporary installation
folders, with the expectations of the Linux build's sweep_test.py.

Usage: windows_e2e.py [--wine COMMAND] [--probe PROBE.EXE] [--holder HOLDER.EXE]
                      PROGRAM.EXE SAMPLE_INSTALLATION [unittest options]

COMMAND runs a Windows program: words split by ";" (as CMake passes its
emulator) or by blanks, e.g. "env;WINEPREFIX=/tmp/prefix;WINEDEBUG=-all;wine".
Without it: wine in the prefix that WINEPREFIX names. In the sweeps standard
output is a pipe, so the program writes plain CR LF lines, and standard input
is the null device, so no key is awaited.

With PROBE.EXE (tests/windows/console_screen_probe.cpp) the program also runs
in a console: Wine's, drawn on a tmux window of the test's own (80x25 and
132x43), the probe reading the console's cells, their attributes and its
settings once the program has ended, and comparing the cells that the
console model draws with the model's own. The program also runs alone in a
console of its own, straight from the tmux window, where it waits for a key
after success too. These runs turn Wine's sound drivers off, whose
complaints would otherwise be written over the console on the terminal.

With HOLDER.EXE (tests/windows/file_holder_probe.cpp) another Windows
program holds a record file open while the program runs: a reader, and the
simulation as a DOS box runs it, saving through the C run-time's fopen.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_test  # noqa: E402
import command_line_test  # noqa: E402
import terminal_run  # noqa: E402
from sweep_test import BANNER, FINISH, TRACKS, rewritten  # noqa: E402
from command_line_test import with_time  # noqa: E402
from console_e2e import BANNER as SCREEN_LINES, Tmux, coloured_rows, line_matches  # noqa: E402

WINE = ["wine"]
PROGRAM = None
PROBE = None
HOLDER = None
# Wine starts slowly the first time in a prefix.
TIMEOUT = 120


class WineInstallation(sweep_test.Installation):
    """A fresh copy of the sample installation, the program run in it under Wine."""

    timeout = TIMEOUT

    def command(self, arguments, user=None):
        return WINE + [PROGRAM] + arguments

    def run_with(self, arguments, user=None):
        return once_more_if_wine_was_killed(lambda: super(WineInstallation, self).run_with(arguments, user))


def once_more_if_wine_was_killed(run):
    """A Windows program ends with a status, never by a Unix signal: a loader
    killed by one (seen with SIGKILL, about one run in forty that ended at
    once after a failure, while the sound driver was still being set up,
    before the program waited for that) is taken as Wine's own failure, and
    the run is made again, once, saying so. Every status of the program
    itself is checked as it comes."""
    result = run()
    if result[0] < 0:
        print("wine itself was killed by signal %d; running again" % -result[0], file=sys.stderr)
        result = run()
    return result


class WindowsSweepTest(sweep_test.SweepTest):
    """The Linux build's sweeps, run under Wine."""

    installation = WineInstallation

    def test_read_only_record_file(self):
        # Wine shows a file without write permission as read-only.
        self.assertReadOnlyRecordFileRefused()

    def test_track_folder_that_may_not_be_entered(self):
        self.skipTest("a folder's POSIX mode means nothing to a Windows program")

    def test_track_folders_in_capitals_among_many_entries_are_listed_once(self):
        self.skipTest("the trace counts the Linux program's own calls; Wine's differ")


def windows_path(path):
    """The path on Wine's drive Z:, which is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WindowsCommandLineTest(command_line_test.CommandLineTest):
    """The Linux build's command-line checks, run under Wine with the
    installation named by drive letter and backslashes."""

    installation = WineInstallation
    separator = "\\"
    unix_rights = False
    # Redirected, the board's lines end as all Windows text does.
    board_line_end = "\r\n"

    def folder_argument(self, path):
        return windows_path(path)

    def run_in(self, cwd, arguments, user=None):
        # Wine's sound driver speaks on the same standard error.
        status, out, err = once_more_if_wine_was_killed(lambda: super(WindowsCommandLineTest, self).run_in(
            cwd, arguments, user))
        return status, out, "".join(line for line in err.splitlines(True) if not line.startswith("ALSA lib "))

    def test_read_only_record_file_and_folder(self):
        # Wine shows a file without write permission as read-only.
        os.chmod(self.inst.record("darlingt"), 0o444)
        status, _, err = self.run_on([])
        self.assertEqual(status, 75)
        file = self.shown("tracks", "darlingt", "records.txt")
        self.assertMessage(err, file, "cannot be written: the file is read-only", 'attrib -r "%s"' % file)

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
        self.assertEqual(sweep_test.said(err)[0], "pitboard: %s\\tracks\\atlanta\\records.txt: no such file"
                         % windows_path(self.inst.root))

    def test_folder_ending_in_a_backslash_before_its_closing_quotation_mark(self):
        # "C:\Games\Racing Sim\" as cmd's Tab completion writes it, which
        # Windows' own rules would read as 'Racing Sim"' and the words after
        # it: the folder, through a .bat file and cmd /c, with the options
        # before or after it.
        folder = os.path.join(self.elsewhere, "Racing Sim")
        shutil.copytree(self.inst.root, folder)
        quoted = '"%s\\"' % windows_path(folder)
        _, board, _ = self.run_in(self.elsewhere, ["--list", windows_path(folder)])
        for name, line in (("a .bat file", '@"%s" --list %s' % (windows_path(PROGRAM), quoted)),
                           ("cmd /c", "@cmd /c %s %s --list" % (windows_path(PROGRAM), quoted))):
            with self.subTest(name):
                batch = os.path.join(self.elsewhere, "board.bat")
                with open(batch, "w", newline="\r\n") as f:
                    f.write(line + "\n")
                done = subprocess.run(WINE + ["cmd", "/c", windows_path(batch)], cwd=self.elsewhere,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
                self.assertEqual((done.returncode, done.stdout), (0, board), done.stderr)
        self.assertEqual(board.count(b"\r\n"), 1 + len(TRACKS))

    def test_board_and_messages_in_a_file_are_utf8_with_cr_lf(self):
        # Letters past ASCII in a record file and in the folder's name: in a
        # file or a pipe the board and the plain messages are UTF-8, as JSON
        # and CSV are, every line ended by CR LF.
        self.inst.write("atlanta", self.inst.before["atlanta"].replace(b"FASTN Rosa Dorn",
                                                                       b"FASTN J\x81rgen Stra\xe1e", 1))
        self.inst.write("dover", with_time(self.inst.before["dover"], 4, b"1E39\x9a"))
        folder = os.path.join(self.elsewhere, "Spiele \u00dc")
        shutil.copytree(self.inst.root, folder)
        for arguments, status in ((["--list"], 6), ([], 6)):
            with self.subTest(arguments=arguments):
                done = subprocess.run(self.inst.command(arguments + [windows_path(folder)]), cwd=self.elsewhere,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
                self.assertEqual(done.returncode, status)
                err = b"".join(line for line in done.stderr.splitlines(True) if not line.startswith(b"ALSA lib "))
                for stream in (done.stdout, err):
                    self.assertEqual(stream.count(b"\n"), stream.count(b"\r\n"), stream)
                said = sweep_test.said(err.decode("utf-8"))
                self.assertEqual(said[0], 'pitboard: %s\\tracks\\dover\\records.txt: line 4: the time "1E39\u00dc" is '
                                 "too large" % windows_path(folder), said)
                if arguments:
                    atlanta = done.stdout.decode("utf-8").split("\r\n")[1]
                    self.assertTrue(atlanta.startswith("atlanta   J\u00fcrgen Stra\u00dfe "), atlanta)


def wait_for(condition, seconds=TIMEOUT):
    return terminal_run.wait_for(condition, seconds, every=0.1)


# Wine's sound drivers: with no sound card, ALSA's complaints would be
# written to the Unix terminal, over the console drawn there. The program
# then finds no sound device and keeps its tones' timing silently.
QUIET_AUDIO = "winealsa.drv,winepulse.drv,wineoss.drv=d"


def screen_wine():
    """WINE with Wine's sound drivers turned off."""
    words = list(WINE)
    for i, word in enumerate(words):
        if word.startswith("WINEDLLOVERRIDES="):
            words[i] = word + ";" + QUIET_AUDIO
            return words
    overrides = os.environ.get("WINEDLLOVERRIDES", "")
    return ["env", "WINEDLLOVERRIDES=" + (overrides + ";" if overrides else "") + QUIET_AUDIO] + words


# Sizes of the terminal that Wine's console is drawn on.
SIZES = [(80, 25), (132, 43)]


class TmuxConsole:
    """A tmux window of the test's own, COMMAND run in it under Wine, whose
    console is drawn on the window. The shell writes the exit status of
    COMMAND to a file."""

    def __init__(self, test, folder, cwd, columns, rows, words):
        self.status_path = os.path.join(folder, "status")
        command = " ".join(shlex.quote(word) for word in screen_wine() + words)
        command += "; echo $? > " + shlex.quote(self.status_path) + "; exec sleep 600"
        self.tmux = Tmux(folder)
        test.addCleanup(self.tmux.kill)
        self.tmux.run("new-session", "-d", "-s", "win", "-x", str(columns), "-y", str(rows), "-c", cwd,
                      "sh -c " + shlex.quote(command))

    def shown(self):
        return self.tmux.run("capture-pane", "-p", "-t", "win")

    def rows(self):
        """The window's rows as (character, foreground, background) cells."""
        return coloured_rows(self.tmux.run("capture-pane", "-p", "-e", "-t", "win"))

    def cursor(self):
        x, y = self.tmux.run("display-message", "-p", "-t", "win", "#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def keys(self, *keys):
        self.tmux.run("send-keys", "-t", "win", *keys)

    def ended(self):
        return os.path.exists(self.status_path) and os.path.getsize(self.status_path) > 0

    def status(self):
        if not wait_for(self.ended):
            raise AssertionError("the program did not end; the terminal shows:\n" + self.shown())
        with open(self.status_path) as f:
            return int(f.read().strip())


def text_of(row):
    return "".join(character for character, _ in row).rstrip()


class ConsoleRun:
    """The program started by the probe in Wine's console on a tmux window
    of the given size, in a fresh installation; the probe reads the
    console's cells once the program has ended."""

    def __init__(self, test, prepare=None, typed_ahead=(), size=(80, 25), arguments=()):
        self.inst = WineInstallation(test.build)
        test.addCleanup(self.inst.remove)
        if prepare:
            prepare(self.inst)
        self.folder = tempfile.mkdtemp(prefix="pitboard-console-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.report_path = os.path.join(self.folder, "report")
        self.window = TmuxConsole(test, self.folder, self.inst.root, *size,
                                  [PROBE, windows_path(self.report_path), windows_path(PROGRAM), *typed_ahead,
                                   "--", *arguments])

    def shown(self):
        return self.window.shown()

    def keys(self, *keys):
        self.window.keys(*keys)

    # Ctrl+C typed on the window ends the shell around the probe too: the
    # probe's report, not the shell's status, tells that the program ended.
    def ended(self):
        return os.path.exists(self.report_path) and os.path.getsize(self.report_path) > 0

    def report(self):
        """The probe's fields, and the console's window as rows of
        (character, attribute) cells."""
        # A probe that ended without its report said why on its console,
        # which Wine's console takes with it as it closes: its status says
        # that much at once.
        if not wait_for(lambda: self.ended() or self.window.ended()):
            raise AssertionError("the program did not end; the terminal shows:\n" + self.shown())
        if not self.ended():
            raise AssertionError("the probe ended with status %d and no report" % self.window.status())
        with open(self.report_path, encoding="utf-8") as f:
            lines = [line for line in f.read().split("\n") if line]
        fields = dict(line.split(" ", 1) for line in lines if "\t" not in line)
        if "unstarted" in fields:
            raise AssertionError("Wine did not start the program: Windows error " + fields["unstarted"])
        rows = [[(cell[5:], int(cell[:4], 16)) for cell in line.split("\t")] for line in lines if "\t" in line]
        return fields, rows


def settings_of(field):
    names = ["input mode", "output mode", "code page", "buffer width", "buffer height", "window left",
             "window top", "window right", "window bottom", "attribute", "cursor size", "cursor visible"]
    return dict(zip(names, field.split()))


def cursor_of(fields):
    row, column = fields["cursor"].split()
    return int(row), int(column)


class WindowsConsoleTest(unittest.TestCase):
    """The screen as the console keeps it, read back cell by cell."""

    def setUp(self):
        if PROBE is None or shutil.which("tmux") is None:
            self.skipTest("needs the console probe and tmux")

    def assertPutBack(self, fields):
        self.assertEqual(settings_of(fields["after"]), settings_of(fields["before"]),
                         "the console's modes, code page, buffer, window, colours and cursor put back")

    def test_run_in_a_console_draws_cells_and_puts_the_console_back(self):
        for size in SIZES:
            with self.subTest(size=size):
                run = ConsoleRun(self, size=size)
                fields, rows = run.report()
                self.assertEqual(fields["status"], "0")
                # What a Linux terminal shows: the banner, each row in its
                # colour on black, "All Done!" on row 9 in bright white, the
                # cursor under it, nothing else.
                self.assertEqual(len(rows), size[1])
                for number, (colour, expected) in enumerate(SCREEN_LINES):
                    text = text_of(rows[number])
                    self.assertTrue(line_matches(expected, text), (number + 1, text))
                    if text:
                        self.assertEqual({attribute for _, attribute in rows[number][:len(text)]}, {colour},
                                         number + 1)
                self.assertEqual([text_of(row) for row in rows[len(SCREEN_LINES):]],
                                 [""] * (size[1] - len(SCREEN_LINES)))
                # The clearing left the rest of the window in light grey on
                # black.
                self.assertEqual({attribute for row in rows for _, attribute in row[len(text_of(row)):]}, {0x07})
                self.assertEqual(cursor_of(fields), (10, 1))
                self.assertPutBack(fields)
                for track in TRACKS:
                    self.assertEqual(run.inst.read(track), rewritten(run.inst.before[track]), track)

    def test_failure_waits_for_a_key_at_the_console(self):
        for size in SIZES:
            with self.subTest(size=size):
                run = ConsoleRun(self, lambda inst: shutil.rmtree(os.path.join(inst.root, "tracks", "dover")),
                                 size=size)
                self.assertTrue(wait_for(lambda: "Hit any key to return to system" in run.shown()), run.shown())
                # The break and pause keys do not end the wait, as on a
                # POSIX terminal.
                run.keys("C-c")
                run.keys("C-s")
                time.sleep(1)
                self.assertFalse(run.ended())
                run.keys("x")
                fields, rows = run.report()
                self.assertEqual(fields["status"], "76")
                self.assertEqual(text_of(rows[7]), "")
                self.assertRegex(text_of(rows[8]),
                                 r"^Path not found in line 5 of module PITBOARD at address [0-9A-F]{4}:[0-9A-F]{4}$")
                self.assertEqual(text_of(rows[9]), "")
                self.assertEqual(text_of(rows[10]), "Hit any key to return to system")
                # The report and the prompt keep the colours of the cells
                # they are written in: light grey on black.
                self.assertEqual({attribute for row in rows[8:11] for _, attribute in row}, {0x07})
                # Once the key is pressed, the plain lines on standard error
                # (the same console) follow from row 12 on, and the cursor
                # stands under them.
                texts = [text_of(row) for row in rows]
                self.assertIn("dover", " ".join(texts[11:]))
                last = max(number for number, text in enumerate(texts) if text)
                self.assertEqual(cursor_of(fields), (last + 2, 1), texts)
                self.assertPutBack(fields)

    def test_board_shows_code_page_437_letters_within_80_columns(self):
        # The console's code page is the files' own, 437: the board's letters
        # are the ones the PC shows for the bytes, as the screen's are.
        def names(inst):
            inst.write("atlanta", inst.before["atlanta"].replace(b"FASTN Rosa Dorn", b"FASTN J\x81rgen Stra\xe1e", 1))
            inst.write("bristol", inst.before["bristol"].replace(b"NAME3 ", b"NAME3 " + b"\x8e" * 40, 1))
        run = ConsoleRun(self, names, arguments=["--list"])
        fields, rows = run.report()
        self.assertEqual(fields["status"], "0")
        self.assertEqual(settings_of(fields["before"])["code page"], "437")
        texts = [text_of(row) for row in rows]
        atlanta = next(text for text in texts if text.startswith("atlanta "))
        self.assertTrue(atlanta.startswith("atlanta   J\u00fcrgen Stra\u00dfe        28.062"), atlanta)
        self.assertIn("  (replaces Sven Dorn 32.088)", "\n".join(texts))
        self.assertTrue(all(len(text) <= 80 for text in texts), texts)
        self.assertFalse(any("?" in text for text in texts), texts)
        self.assertPutBack(fields)

    def test_messages_show_letters_past_ascii_in_the_cells(self):
        # The plain lines after a failure, for a folder named with a letter
        # past ASCII and a time text with the byte that code page 437 shows
        # as the same letter: the console's cells hold it, whatever the
        # console's code page (437 here).
        folder = "Spiele \u00dc"

        def prepare(inst):
            inst.write("dover", with_time(inst.before["dover"], 4, b"1E39\x9a"))
            os.mkdir(os.path.join(inst.root, folder))
            shutil.move(os.path.join(inst.root, "tracks"), os.path.join(inst.root, folder, "tracks"))

        run = ConsoleRun(self, prepare, arguments=[folder])
        self.assertTrue(wait_for(lambda: "Hit any key to return to system" in run.shown()), run.shown())
        run.keys("x")
        fields, rows = run.report()
        self.assertEqual(fields["status"], "6")
        said = sweep_test.said("\n".join(text_of(row) for row in rows))
        self.assertIn('pitboard: %s\\tracks\\dover\\records.txt: line 4: the time "1E39\u00dc" is too large' % folder,
                      said)
        self.assertPutBack(fields)

    def test_small_console_grows_to_the_screen_for_the_run_and_back(self):
        run = ConsoleRun(self, lambda inst: shutil.rmtree(os.path.join(inst.root, "tracks", "dover")),
                         size=(60, 20))
        self.assertTrue(wait_for(lambda: "Hit any key to return to system" in run.shown()), run.shown())
        run.keys("x")
        fields, rows = run.report()
        self.assertEqual(fields["status"], "76")
        width, height = (int(n) for n in fields["largest"].split())
        self.assertGreaterEqual((width, height), (80, 25), "the buffer held the whole screen during the run")
        self.assertEqual(settings_of(fields["before"])["buffer width"], "3C")  # 60, as the window
        self.assertPutBack(fields)
        for number, (_, expected) in enumerate(SCREEN_LINES[:7]):
            self.assertTrue(line_matches(expected, text_of(rows[number])), (number + 1, text_of(rows[number])))

    def test_pause_key_holds_the_run_until_the_next_key(self):
        # The Pause key (what Ctrl+NumLock gives too), typed ahead: the run
        # stops at its first step after the keyboard sees it.
        run = ConsoleRun(self, typed_ahead=["pause"])
        time.sleep(5)
        self.assertFalse(run.ended(), "the run went on through the pause")
        run.keys("x")
        fields, rows = run.report()
        self.assertEqual(fields["status"], "0")
        self.assertEqual(text_of(rows[8]), "All Done!")
        self.assertPutBack(fields)
        for track in TRACKS:
            self.assertEqual(run.inst.read(track), rewritten(run.inst.before[track]), track)

    def test_break_key_while_paused_only_ends_the_pause(self):
        # Under Wine, Ctrl+C typed on the terminal comes as the console's
        # Ctrl+C event, which the keyboard takes as the key it is: as on a
        # POSIX terminal, it ends the pause and asks for nothing more.
        run = ConsoleRun(self, typed_ahead=["pause"])
        time.sleep(5)
        self.assertFalse(run.ended(), "the run went on through the pause")
        run.keys("C-c")
        self.assertTrue(wait_for(lambda: "All Done!" in run.shown()), run.shown())
        fields, rows = run.report()
        self.assertEqual(fields["status"], "0")
        self.assertNotIn("*Break*", [text_of(row) for row in rows])
        self.assertPutBack(fields)
        for track in TRACKS:
            self.assertEqual(run.inst.read(track), rewritten(run.inst.before[track]), track)

    def test_console_holds_every_cell_of_the_screen_model(self):
        # The probe draws a whole run and a screen of every character and
        # colour through the console model, then compares the console's
        # cells with the model's.
        for size in SIZES:
            with self.subTest(size=size):
                folder = tempfile.mkdtemp(prefix="pitboard-model-")
                self.addCleanup(shutil.rmtree, folder, True)
                report_path = os.path.join(folder, "report")
                window = TmuxConsole(self, folder, folder, *size, [PROBE, "--model", windows_path(report_path)])
                self.assertEqual(window.status(), 0, window.shown())
                with open(report_path) as f:
                    lines = f.read().split("\n")
                self.assertEqual([line for line in lines if line.startswith("checked")], ["checked 2000"] * 2)
                self.assertEqual([line for line in lines if line.startswith("mismatch")], [])
                cursors = [line.split()[1:] for line in lines if line.startswith("cursor")]
                self.assertEqual(len(cursors), 2)
                for cursor in cursors:
                    self.assertEqual(cursor[:2], cursor[2:], "the console's cursor stands at the model's")


class OwnConsoleTest(unittest.TestCase):
    """The program alone in a fresh console of its own, as a double-click
    would start it: under Wine, started straight from the Unix terminal,
    which is then what the user sees."""

    def setUp(self):
        if shutil.which("tmux") is None:
            self.skipTest("needs tmux")

    def start(self, size, prepare=None, arguments=()):
        inst = WineInstallation(self.build)
        self.addCleanup(inst.remove)
        if prepare:
            prepare(inst)
        folder = tempfile.mkdtemp(prefix="pitboard-own-")
        self.addCleanup(shutil.rmtree, folder, True)
        return inst, TmuxConsole(self, folder, inst.root, *size, [PROGRAM, *arguments])

    def test_window_of_its_own_waits_for_a_key_after_success(self):
        for size in SIZES:
            with self.subTest(size=size):
                inst, window = self.start(size)
                prompt = "Press any key to close this window"
                self.assertTrue(wait_for(lambda: prompt in window.shown()), window.shown())
                texts = window.shown().split("\n")
                cells = window.rows()
                for number, (colour, expected) in enumerate(SCREEN_LINES):
                    text = texts[number].rstrip()
                    self.assertTrue(line_matches(expected, text), (number + 1, text))
                    seen = {(fg, bg) for character, fg, bg in cells[number] if character != " "}
                    # Black is the terminal's own background where Wine
                    # leaves it unsaid.
                    self.assertTrue(seen <= {(colour, 0), (colour, None)}, (number + 1, seen))
                self.assertEqual(texts[9].rstrip(), "")
                self.assertEqual(texts[10].rstrip(), prompt)
                self.assertEqual(window.cursor(), (11, len(prompt) + 1))
                time.sleep(1)
                self.assertFalse(window.ended(), "the window would have closed")
                for track in TRACKS:
                    self.assertEqual(inst.read(track), rewritten(inst.before[track]), track)
                window.keys("x")
                self.assertEqual(window.status(), 0)

    def test_window_of_its_own_shows_a_failure_until_a_key(self):
        inst, window = self.start((80, 25), lambda inst: shutil.rmtree(os.path.join(inst.root, "tracks", "dover")))
        self.assertTrue(wait_for(lambda: "Hit any key to return to system" in window.shown()), window.shown())
        texts = window.shown().split("\n")
        self.assertRegex(texts[8], r"^Path not found in line 5 of module PITBOARD at address")
        self.assertNotIn("Press any key to close this window", window.shown())
        time.sleep(1)
        self.assertFalse(window.ended())
        window.keys("x")
        # The plain lines follow, and the window waits once more so that
        # they can be read before it closes.
        prompt = "Press any key to close this window"
        self.assertTrue(wait_for(lambda: prompt in window.shown()), window.shown())
        shown = sweep_test.said(window.shown())
        # The message, then the tally of what the run did before it.
        missing = [line for line in shown if line.startswith("pitboard: ")]
        self.assertEqual(len(missing), 2, shown)
        self.assertEqual(missing[0], "pitboard: tracks\\dover: no such track folder", shown)
        self.assertEqual(missing[1], "pitboard: 4 of 16 record files updated, 1 with a faster pair on top (bristol), "
                         "1 failed (dover)", shown)
        self.assertTrue(shown[shown.index(missing[0]) + 1].startswith("hint: "), shown)
        self.assertEqual([line.rstrip() for line in shown if line.strip()][-1], prompt, shown)
        time.sleep(1)
        self.assertFalse(window.ended(), "the window would have closed")
        window.keys("x")
        self.assertEqual(window.status(), 76)


    # The ways out that are no run: as a shortcut (to --list, --help, or with
    # a mistyped option), a file or two folders dropped on the program, a
    # shortcut to a folder that is gone would start it; the installation is
    # the current folder, as when the program lies in it. Each: its
    # arguments, its exit status and a text that it leaves on the window.
    WAYS_OUT = (
        (["--help"], 0, "pitboard /games/racing           update the record files there"),
        (["-h"], 0, "--version       the version"),
        (["/?"], 0, "Examples:"),
        (["--version"], 0, "free software, without warranty"),
        (["--list"], 0, "wilkes "),
        (["--lsit"], 2, "did you mean --list?"),
        (["tracks\\atlanta\\records.txt"], 2, "hint: drop the game's folder, the one that holds tracks, on"),
        (["tracks\\atlanta", "tracks\\bristol"], 2, "on pitboard.exe, one folder at a time"),
        (["Racing"], 2, "Racing: no such folder"),
    )

    def test_every_way_out_waits_for_a_key_in_a_window_of_its_own(self):
        prompt = "Press any key to close this window"
        for arguments, status, left in self.WAYS_OUT:
            with self.subTest(arguments=arguments):
                inst, window = self.start((80, 25), arguments=arguments)
                self.assertTrue(wait_for(lambda: prompt in window.shown()), window.shown())
                texts = [line.rstrip() for line in window.shown().split("\n") if line.strip()]
                self.assertEqual(texts[-1], prompt, texts)
                self.assertIn(left, "\n".join(texts[:-1]))
                time.sleep(1)
                self.assertFalse(window.ended(), "the window would have closed")
                window.keys("x")
                self.assertEqual(window.status(), status)
                for track in TRACKS:
                    self.assertEqual(inst.read(track), inst.before[track], track)

    def test_started_in_the_wrong_folder_says_what_to_do_with_the_mouse(self):
        inst, window = self.start((80, 25), lambda inst: shutil.rmtree(os.path.join(inst.root, "tracks")))
        self.assertTrue(wait_for(lambda: "Hit any key to return to system" in window.shown()), window.shown())
        window.keys("x")
        prompt = "Press any key to close this window"
        self.assertTrue(wait_for(lambda: prompt in window.shown()), window.shown())
        said = sweep_test.said(window.shown())
        hint = said[said.index("pitboard: tracks: no such folder") + 1]
        self.assertEqual(hint, "hint: pitboard looked in %s for tracks\\, the folder of the sixteen track folders "
                         "(atlanta ... wilkes): copy pitboard.exe into the game's folder, the one that holds "
                         "tracks\\, and start it there, or drop the game's folder on pitboard.exe"
                         % windows_path(os.path.realpath(inst.root)), said)
        window.keys("x")
        self.assertEqual(window.status(), 76)

    def test_no_wait_ends_without_a_key_however_the_run_ends(self):
        # As a scheduled task or a .bat would start it: nobody presses a key.
        missing_dover = lambda inst: shutil.rmtree(os.path.join(inst.root, "tracks", "dover"))
        runs = [(None, [], 0, "All Done!"), (missing_dover, [], 76, "Path not found in line 5")]
        runs += [(None, arguments, status, left) for arguments, status, left in self.WAYS_OUT[3:]]
        for prepare, arguments, status, shown in runs:
            with self.subTest(arguments=arguments, status=status):
                inst, window = self.start((80, 25), prepare, arguments + ["--no-wait"])
                self.assertEqual(window.status(), status)
                seen = window.shown()
                self.assertIn(shown, seen)
                self.assertNotIn("Press any key to close this window", seen)
                self.assertNotIn("Hit any key to return to system", seen)


class RecordFileHeldTest(unittest.TestCase):
    """Another Windows program holds darlingt's record file (the fourth track)
    open while the program runs. Wine, as a Windows disk without POSIX-style
    renames, replaces no file that any program has open: the replacement
    waits for the holder to let it go, for a bounded while."""

    TRACK = "darlingt"

    def setUp(self):
        if HOLDER is None:
            self.skipTest("needs the file holder probe")
        self.inst = WineInstallation(self.build)
        self.addCleanup(self.inst.remove)
        self.folder = tempfile.mkdtemp(prefix="pitboard-holder-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.ready = os.path.join(self.folder, "ready")
        self.release = os.path.join(self.folder, "release")
        self.side = os.path.join(self.inst.root, "tracks", self.TRACK, "records.$$$")

    def hold(self, access, sharing, save=None):
        """The holder, once it has the record file open."""
        words = WINE + [HOLDER, access, sharing, windows_path(self.inst.record(self.TRACK)),
                        windows_path(self.ready), windows_path(self.release)] + ([save] if save else [])
        holder = subprocess.Popen(words, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.addCleanup(self.let_go, holder)
        wait_for(lambda: os.path.exists(self.ready) or holder.poll() is not None)
        if not os.path.exists(self.ready):
            self.fail("the holder did not open the file: %r" % (holder.communicate(),))
        return holder

    def let_go(self, holder):
        """The holder's exit status, once it has let the file go."""
        open(self.release, "w").close()
        holder.communicate(timeout=TIMEOUT)
        return holder.returncode

    def start(self):
        return subprocess.Popen(self.inst.command([]), cwd=self.inst.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, run):
        _, err = run.communicate(timeout=TIMEOUT)
        return run.returncode, sweep_test.said(err.decode("cp437"))

    def wait_for_the_replacement(self, run):
        """Until the run has come to the held file's replacement: its side
        file stays while the replacement waits."""
        self.assertTrue(wait_for(lambda: os.path.exists(self.side) or run.poll() is not None))
        self.assertIsNone(run.poll(), "the run ended without waiting at %s" % self.TRACK)

    def assertFailedAtTheTrack(self, status, said, what):
        self.assertEqual(status, 70, said)
        line = "pitboard: tracks\\%s\\records.txt: %s" % (self.TRACK, what)
        self.assertTrue(any(said_line.startswith(line) for said_line in said), said)
        for track in sweep_test.TRACKS[:3]:
            self.assertEqual(self.inst.read(track), rewritten(self.inst.before[track]), track)
        for track in sweep_test.TRACKS[4:]:
            self.assertEqual(self.inst.read(track), self.inst.before[track], track)
        self.assertFalse(os.path.exists(self.side))

    def assertReaderHoldingThroughTheWaitFailsItsTrack(self, sharing):
        holder = self.hold("read", sharing)
        started = time.monotonic()
        status, said = self.finish(self.start())
        print("reader sharing %s: the run ended after %.1f s" % (sharing, time.monotonic() - started),
              file=sys.stderr)
        self.assertFailedAtTheTrack(status, said, "the file is in use")
        self.assertEqual(self.inst.read(self.TRACK), self.inst.before[self.TRACK])
        self.assertEqual(self.let_go(holder), 0)

    def test_reader_sharing_writing_through_the_wait_fails_its_track(self):
        # As type or an editor holds it.
        self.assertReaderHoldingThroughTheWaitFailsItsTrack("rw")

    def test_reader_sharing_reading_alone_through_the_wait_fails_its_track(self):
        self.assertReaderHoldingThroughTheWaitFailsItsTrack("r")

    def test_reader_letting_go_during_the_wait_lets_the_run_finish(self):
        holder = self.hold("read", "rw")
        run = self.start()
        self.wait_for_the_replacement(run)
        time.sleep(0.3)
        self.assertEqual(self.let_go(holder), 0)
        status, said = self.finish(run)
        self.assertEqual(status, 0, said)
        for track in sweep_test.TRACKS:
            self.assertEqual(self.inst.read(track), rewritten(self.inst.before[track]), track)

    def test_simulation_saving_while_the_replacement_waits_keeps_its_save(self):
        holder = self.hold("write", "rw", "saved by the simulation")
        run = self.start()
        self.wait_for_the_replacement(run)
        time.sleep(0.3)
        self.assertEqual(self.let_go(holder), 0)
        status, said = self.finish(run)
        self.assertFailedAtTheTrack(status, said, "another program saved the file while pitboard was updating it")
        self.assertEqual(self.inst.read(self.TRACK), b"saved by the simulation")

    def test_simulation_holding_the_file_through_the_wait_keeps_it(self):
        holder = self.hold("write", "rw", "saved by the simulation")
        status, said = self.finish(self.start())
        self.assertFailedAtTheTrack(status, said, "another program is writing the file at this moment")
        self.assertEqual(self.inst.read(self.TRACK), self.inst.before[self.TRACK])
        self.assertEqual(self.let_go(holder), 0)
        self.assertEqual(self.inst.read(self.TRACK), b"saved by the simulation")


def main():
    global WINE, PROGRAM, PROBE, HOLDER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--wine", default=None)
    parser.add_argument("--probe", default=None)
    parser.add_argument("--holder", default=None)
    parser.add_argument("program")
    parser.add_argument("sample")
    options, rest = parser.parse_known_args()
    if options.wine:
        WINE = [word for word in re.split(r"[;\s]+", options.wine) if word]
    PROGRAM = os.path.abspath(options.program)
    PROBE = os.path.abspath(options.probe) if options.probe else None
    HOLDER = os.path.abspath(options.holder) if options.holder else None
    sweep_test.main([sys.argv[0]] + rest, sweep_test.Build(PROGRAM, os.path.abspath(options.sample)))


if __name__ == "__main__":
    main()
