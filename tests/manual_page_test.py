#!/usr/bin/env python3
"""The manual page against the program it describes.

Usage: manual_page_test.py PROGRAM MANUAL_PAGE SOURCE_TREE [unittest options]

MANUAL_PAGE is the page as the build configured it (BUILD/doc/pitboard.1).
It must render with no warning from man, carry the program's version, and
name what the program's own tables hold: every option of its usage, every
failure number with its text, the sixteen track folders in their order and
every environment variable the program reads. A page that falls behind the
program fails here. The rendering is skipped where man is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

PROGRAM = MANUAL_PAGE = SOURCE_TREE = None


def source_file(name):
    """The one file of that name in the source tree, wherever its folder."""
    found = [os.path.join(folder, name) for folder, _, files in os.walk(SOURCE_TREE)
             if name in files and not os.path.relpath(folder, SOURCE_TREE).startswith("build")]
    if len(found) != 1:
        raise AssertionError("expected one %s in the source tree, found %s" % (name, found))
    with open(found[0], encoding="utf-8") as f:
        return f.read()


def section(page, title):
    """The text of one section of the roff source, its lines joined by blanks
    and its escaped hyphens made plain."""
    match = re.search(r"^\.SH %s\n(.*?)(?=^\.SH |\Z)" % re.escape(title), page, re.M | re.S)
    if not match:
        raise AssertionError("the manual page has no section " + title)
    return " ".join(match.group(1).replace("\\-", "-").replace("\\%", "").split())


class ManualPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MANUAL_PAGE, encoding="utf-8") as f:
            cls.page = f.read()

    def program(self, *arguments):
        done = subprocess.run([PROGRAM, *arguments], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, arguments)
        return done.stdout

    def test_renders_without_warnings(self):
        if not shutil.which("man"):
            self.skipTest("man missing: install man-db")
        for width in ("80", "60"):
            done = subprocess.run(["man", "--warnings", "-l", MANUAL_PAGE], stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=60,
                                  env=dict(os.environ, MANWIDTH=width, MANPAGER="cat", LC_ALL="C.UTF-8"))
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr, "", "width " + width)
            self.assertIn("EXIT STATUS", done.stdout)

    def test_carries_the_programs_version(self):
        # "pitboard 1.2.3" on the first line; the build's platform and sound after it.
        version = self.program("--version").splitlines()[0].split()[-1]
        self.assertRegex(self.page, r'(?m)^\.TH PITBOARD 1 \S+ "pitboard %s"' % re.escape(version))

    def test_names_every_option_of_the_usage(self):
        # The usage: the help's lines up to its first empty one.
        usage = self.program("--help").split("\n\n")[0]
        options = re.findall(r"--[a-z][a-z-]*", usage)
        self.assertTrue(options, usage)
        described = section(self.page, "OPTIONS")
        synopsis = section(self.page, "SYNOPSIS")
        for option in options:
            # ".B --list", or among others as in ".BR -h , --help".
            self.assertRegex(described, r"\.BR? [^.]*?(?<![\w-])%s(?![\w-])" % re.escape(option), option)
            self.assertIn(option, synopsis, option)

    def test_exit_status_names_every_failure_with_its_text(self):
        numbers = dict(re.findall(r"inline constexpr int (\w+) = (\d+);", source_file("run_failure.hpp")))
        texts = dict(re.findall(r'\{(\d+), "([^"]+)"\}', source_file("message_catalogue.cpp")))
        self.assertGreater(len(numbers), 10)
        statuses = section(self.page, "EXIT STATUS")
        for name, number in numbers.items():
            with self.subTest(name):
                text = texts[number]
                self.assertTrue(".B %s %s:" % (number, text) in statuses or
                                "%s (%s)" % (number, text) in statuses, "%s %s" % (number, text))

    def test_files_lists_the_track_folders_in_their_order(self):
        folders = re.findall(r'"tracks\\\\(\w+)"', source_file("track_folders.hpp"))
        self.assertEqual(len(folders), 16)
        files = section(self.page, "FILES")
        pattern = r"\W+(?:and\W+)?".join(re.escape(folder) for folder in folders)
        self.assertRegex(files, pattern)

    def test_environment_names_every_variable_the_program_reads(self):
        read = set()
        for folder, _, names in os.walk(SOURCE_TREE):
            if os.path.relpath(folder, SOURCE_TREE).startswith("build"):
                continue
            for name in names:
                if name.endswith(".cpp") and not name.endswith("_test.cpp"):
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        read |= set(re.findall(r'environmentText\("(\w+)"\)', f.read()))
        self.assertIn("NO_COLOR", read)
        environment = section(self.page, "ENVIRONMENT")
        for variable in sorted(read):
            self.assertRegex(environment, r"\.BR? [^.]*\b%s\b" % variable, variable)


def main():
    global PROGRAM, MANUAL_PAGE, SOURCE_TREE
    PROGRAM, MANUAL_PAGE, SOURCE_TREE = (os.path.abspath(argument) for argument in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)


if __name__ == "__main__":
    main()
