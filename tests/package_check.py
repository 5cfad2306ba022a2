#!/usr/bin/env python3
"""The packages checked as a user meets them.

Usage: package_check.py [--wine-prefix DIR] LINUX_PACKAGES WINDOWS_PACKAGES SAMPLE_INSTALLATION [unittest options]

LINUX_PACKAGES is the folder where `make package` left the Debian package and
the tarball, WINDOWS_PACKAGES the one where `make windows-package` left the
zip. The Debian package is read with dpkg-deb and checked by lintian; as
root it is installed with dpkg, runs a full sweep of a copy of the sample
installation as /usr/bin/pitboard, its manual page is found by man, and it is
removed again, which must leave every path it holds as it was before. The
tarball's program runs a sweep from where it was unpacked, the zip's
pitboard.exe one under Wine (in the prefix DIR, made on first use; by default
WINDOWS_PACKAGES/wineprefix). Every package must carry the project's one
version. A check whose tool or rights are missing here is skipped with the
reason; the script exits 77 when every check was skipped.
"""
import argparse
import fnmatch
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_TREE = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import sweep_test  # noqa: E402
from sweep_test import BANNER, FINISH, TRACKS, rewritten  # noqa: E402

LINUX_PACKAGES = WINDOWS_PACKAGES = WINE_PREFIX = None
SDL2_PACKAGE = "libsdl2-2.0-0"
SOUND_PACKAGES = ("libasound2", "libpulse0")


def project_version():
    with open(os.path.join(SOURCE_TREE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(pitboard VERSION ([0-9.]+)", f.read()).group(1)


VERSION = project_version()


def run(command, **options):
    options.setdefault("stdin", subprocess.DEVNULL)
    options.setdefault("timeout", 300)
    if "stdout" not in options:
        options["capture_output"] = True
    return subprocess.run(command, text=True, **options)


def one_file(pattern):
    found = glob.glob(pattern)
    if len(found) != 1:
        raise AssertionError("expected one %s, found %s" % (pattern, found or "none"))
    return found[0]


def package_names(relation_field):
    """The package names of a Depends or Recommends field."""
    return {re.split(r"[\s(:]", alternative.strip())[0]
            for part in relation_field.split(",") if part.strip()
            for alternative in part.split("|")}


def dpkg_path_excludes():
    """The path-exclude patterns of dpkg's configuration, which minimal
    images use to leave out manual pages and documentation."""
    configuration = ["/etc/dpkg/dpkg.cfg"] + sorted(glob.glob("/etc/dpkg/dpkg.cfg.d/*"))
    excluded = []
    for name in configuration:
        try:
            with open(name, encoding="utf-8", errors="replace") as f:
                excluded += re.findall(r"(?m)^\s*path-exclude[=\s]+(\S+)", f.read())
        except OSError:
            pass
    return excluded


class Program(sweep_test.Installation):
    """A fresh copy of the sample installation, and a command that runs the program."""

    def __init__(self, build, command, timeout=60):
        self.timeout = timeout
        super().__init__(build)
        self.program = command

    def command(self, arguments, user=None):
        return self.program + arguments


class SweepChecks(unittest.TestCase):
    def assertFullSweep(self, command, timeout=60):
        """A full sweep of a copy of the sample installation: exit status 0, the
        plain lines of a run with standard output redirected, and every record
        file with its fastest pair on top."""
        inst = Program(self.build, command, timeout)
        self.addCleanup(inst.remove)
        status, out = inst.run()
        self.assertEqual(status, 0, out)
        self.assertEqual(out, BANNER + FINISH)
        for track in TRACKS:
            self.assertEqual(inst.read(track), rewritten(inst.before[track]), track)
        self.assertNotEqual(inst.read("bristol"), inst.before["bristol"])

    def assertVersion(self, command, timeout=60):
        done = run(command + ["--version"], timeout=timeout)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The version on the first line; the second tells the build's system and sound.
        lines = done.stdout.replace("\r\n", "\n").split("\n")
        self.assertEqual(lines[0], "pitboard %s" % VERSION, done.stdout)
        self.assertRegex(lines[1], r"^built for \w+, with(out sound| sound through \w+( or \w+)?)$")


class DebianPackageTest(SweepChecks):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("dpkg-deb"):
            raise unittest.SkipTest("dpkg-deb missing: not a Debian system")
        cls.deb = one_file(os.path.join(LINUX_PACKAGES, "pitboard_%s_*.deb" % VERSION))
        done = run(["dpkg-deb", "--field", cls.deb])
        assert done.returncode == 0, done.stderr
        cls.fields = dict(re.findall(r"^(\S+): (.*(?:\n .*)*)", done.stdout, re.M))
        listing = run(["dpkg-deb", "--contents", cls.deb]).stdout.splitlines()
        cls.paths = [re.sub(r"^\./", "/", line.split(maxsplit=5)[5]).rstrip("/") for line in listing]
        cls.paths = [path for path in cls.paths if path]
        # The package's files, unpacked once for the checks that read them.
        cls.unpacked = tempfile.mkdtemp(prefix="pitboard-deb-")
        done = run(["dpkg-deb", "--extract", cls.deb, cls.unpacked])
        assert done.returncode == 0, done.stderr
        cls.program = os.path.join(cls.unpacked, "usr/bin/pitboard")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def readelf(self, *options):
        if not shutil.which("readelf"):
            self.skipTest("readelf missing: install binutils")
        return run(["readelf", *options, self.program]).stdout

    def test_control_fields(self):
        self.assertEqual(self.fields["Package"], "pitboard")
        self.assertEqual(self.fields["Version"], VERSION)
        self.assertEqual(self.fields["Section"], "games")
        self.assertTrue(self.deb.endswith("_%s.deb" % self.fields["Architecture"]), self.deb)
        summary, _, extended = self.fields["Description"].partition("\n")
        self.assertTrue(summary and len(summary) <= 80, summary)
        self.assertGreater(len(extended.split()), 20, extended)
        self.assertRegex(self.fields["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+\.[a-z]+>$")

    def test_holds_the_program_its_manual_page_and_texts(self):
        for path in ("/usr/bin/pitboard", "/usr/share/man/man1/pitboard.1.gz",
                     "/usr/share/doc/pitboard/README.md.gz", "/usr/share/doc/pitboard/copyright",
                     "/usr/share/doc/pitboard/changelog.gz"):
            self.assertIn(path, self.paths)
        docs = os.path.join(self.unpacked, "usr/share/doc/pitboard")
        with gzip.open(os.path.join(docs, "README.md.gz"), "rb") as f, \
                open(os.path.join(SOURCE_TREE, "README.md"), "rb") as original:
            self.assertEqual(f.read(), original.read())
        with gzip.open(os.path.join(docs, "changelog.gz"), "rt", encoding="utf-8") as f:
            signature = re.search(r"(?m)^ -- (.+?)  ", f.read())
        self.assertIsNotNone(signature, "the changelog's newest entry is not signed")
        self.assertEqual(signature.group(1), self.fields["Maintainer"])

    def test_depends_on_the_glibc_the_program_needs(self):
        """The program needs no glibc symbol version above the one that
        Depends states."""
        if not shutil.which("objdump"):
            self.skipTest("objdump missing: install binutils")
        stated = re.search(r"libc6 \(>= ([0-9.]+)\)", self.fields.get("Depends", ""))
        self.assertIsNotNone(stated, self.fields.get("Depends"))
        symbols = run(["objdump", "-T", self.program]).stdout
        needed = max((tuple(map(int, version.split("."))) for version in re.findall(r"GLIBC_([0-9.]+)", symbols)),
                     default=None)
        self.assertIsNotNone(needed, "no glibc symbol versions in the program")
        self.assertLessEqual(needed, tuple(map(int, stated.group(1).split("."))), symbols)

    def test_names_the_sound_libraries_as_the_program_uses_them(self):
        """Depends where the program links a sound library, Recommends ALSA's
        or PulseAudio's and Suggests SDL2's where it loads them when it plays;
        and the program is stripped."""
        dynamic = self.readelf("--dynamic")
        sections = self.readelf("--section-headers")
        self.assertNotRegex(sections, r"\] \.(symtab|debug_info) ", "the program is not stripped")
        depends = package_names(self.fields.get("Depends", ""))
        recommends = package_names(self.fields.get("Recommends", ""))
        suggests = package_names(self.fields.get("Suggests", ""))
        self.assertIn("libc6", depends)
        self.assertNotRegex(dynamic, r"\(NEEDED\).*\[lib(SDL2|asound|pulse)", "sound libraries are loaded, not linked")
        for package in SOUND_PACKAGES:
            self.assertIn(package, recommends, "a program built without sound is no package")
            self.assertNotIn(package, depends)
        self.assertIn(SDL2_PACKAGE, suggests)

    def test_program_is_hardened(self):
        """As dpkg-buildflags' hardening asks: a position-independent
        program, its relocations read-only after start-up and bound at
        once, the checked (fortified) forms of the C library's calls."""
        self.assertRegex(self.readelf("--file-header"), r"Type:\s+DYN ", "not a position-independent program")
        self.assertIn("GNU_RELRO", self.readelf("--program-headers"))
        self.assertRegex(self.readelf("--dynamic"), r"\(FLAGS_1\).*\bNOW\b.*\bPIE\b")
        self.assertRegex(self.readelf("--dyn-syms", "--wide"), r"__\w+_chk@GLIBC_")

    def test_lintian_reports_nothing_but_the_explained_override(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian missing: install lintian")
        done = run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", self.deb])
        report = done.stdout + done.stderr
        sys.stderr.write(report)
        self.assertEqual(done.returncode, 0, report)
        self.assertNotRegex(report, r"(?m)^[EW]: ")
        # One override, explained by the note above it. (Shown, an override
        # of an error counts as one for --fail-on.)
        done = run(["lintian", "--show-overrides", "--tag-display-limit", "0", self.deb])
        report = done.stdout + done.stderr
        self.assertEqual(len(re.findall(r"(?m)^O: ", report)), 1, report)
        self.assertRegex(report, r"(?m)^N: .+\n(N: .*\n)*O: ")

    def test_install_sweep_manual_page_and_removal(self):
        if os.geteuid() != 0:
            self.skipTest("installing a package needs root")
        if not shutil.which("dpkg"):
            self.skipTest("dpkg missing")
        status = run(["dpkg-query", "--show", "--showformat=${Status}", "pitboard"]).stdout
        if status and not status.endswith("not-installed"):
            self.skipTest("a pitboard package is installed already (%s): it is left as it is" % status)
        excluded = [pattern for pattern in dpkg_path_excludes()
                    if any(fnmatch.fnmatch(path, pattern) for path in self.paths)]
        if excluded:
            self.skipTest("dpkg here leaves out " + ", ".join(excluded) + " (minimal image)")
        before = {path: os.path.lexists(path) for path in self.paths}
        environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")

        done = run(["dpkg", "--install", self.deb], env=environment)
        self.addCleanup(run, ["dpkg", "--purge", "pitboard"], env=environment)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for path in self.paths:
            self.assertTrue(os.path.lexists(path), path)

        with self.subTest("the installed program"):
            self.assertVersion(["/usr/bin/pitboard"])
            self.assertFullSweep(["/usr/bin/pitboard"])
        with self.subTest("man"):
            if not shutil.which("man"):
                self.skipTest("man missing: install man-db")
            found = run(["man", "-w", "pitboard"])
            self.assertEqual(found.returncode, 0, found.stderr)
            self.assertEqual(found.stdout.strip(), "/usr/share/man/man1/pitboard.1.gz")
            shown = run(["man", "--warnings", "pitboard"], env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
            self.assertEqual((shown.returncode, shown.stderr), (0, ""))
            self.assertIn("pitboard %s" % VERSION, shown.stdout)

        done = run(["dpkg", "--remove", "pitboard"], env=environment)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        status = run(["dpkg-query", "--show", "--showformat=${Status}", "pitboard"]).stdout
        self.assertTrue(not status or status.endswith("not-installed"), status)
        after = {path: os.path.lexists(path) for path in self.paths}
        self.assertEqual({path for path in after if after[path] != before[path]}, set())


class TarballTest(SweepChecks):
    @classmethod
    def setUpClass(cls):
        cls.tarball = one_file(os.path.join(LINUX_PACKAGES, "pitboard-%s-*.tar.gz" % VERSION))
        cls.top = os.path.basename(cls.tarball)[:-len(".tar.gz")]

    def test_program_manual_page_and_texts_in_one_folder(self):
        with tarfile.open(self.tarball) as archive:
            files = {member.name for member in archive.getmembers() if member.isfile()}
        for path in ("bin/pitboard", "share/man/man1/pitboard.1.gz", "share/doc/pitboard/README.md",
                     "share/doc/pitboard/copyright"):
            self.assertIn("%s/%s" % (self.top, path), files)
        self.assertEqual({name.split("/")[0] for name in files}, {self.top})
        # lintian's notes are for the Debian package alone.
        self.assertEqual([name for name in files if "/lintian/" in name], [])

    def test_unpacked_program_sweeps(self):
        with tempfile.TemporaryDirectory(prefix="pitboard-tarball-") as root:
            with tarfile.open(self.tarball) as archive:
                archive.extractall(root)
            program = os.path.join(root, self.top, "bin", "pitboard")
            self.assertVersion([program])
            self.assertFullSweep([program])


class WindowsZipTest(SweepChecks):
    @classmethod
    def setUpClass(cls):
        cls.zip = one_file(os.path.join(WINDOWS_PACKAGES, "pitboard-%s-windows-x86_64.zip" % VERSION))

    def test_program_and_texts_with_cr_lf(self):
        with zipfile.ZipFile(self.zip) as archive:
            self.assertEqual(sorted(archive.namelist()), ["LICENSE.txt", "MANUAL.txt", "README.txt", "pitboard.exe"])
            self.assertEqual(archive.read("pitboard.exe")[:2], b"MZ")
            for text, source in (("README.txt", "packaging/windows/README.txt"), ("MANUAL.txt", "README.md"),
                                 ("LICENSE.txt", "LICENSE")):
                data = archive.read(text)
                with open(os.path.join(SOURCE_TREE, source), "rb") as f:
                    original = f.read().replace(b"@PROJECT_VERSION@", VERSION.encode())
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), text + " has a line end without CR")
                self.assertEqual(data.replace(b"\r\n", b"\n"), original.replace(b"\r\n", b"\n"), text)

    def test_readme_is_short_and_for_windows(self):
        """What a Windows user reads first: this version's, a few minutes'
        reading, naming the manual beside it and only options the program
        has (the manual's table of them)."""
        with zipfile.ZipFile(self.zip) as archive:
            readme = archive.read("README.txt").decode("utf-8")
            manual = archive.read("MANUAL.txt").decode("utf-8")
        self.assertTrue(readme.startswith("pitboard %s for Windows\r\n" % VERSION), readme[:80])
        self.assertLess(len(readme.split()), len(manual.split()) / 4)
        self.assertIn("MANUAL.txt", readme)
        options = manual[manual.index("\n## Options"):manual.index("\n## Exit status")]
        for option in set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", readme)):
            self.assertRegex(options, r"\n    %s\b" % re.escape(option))

    def test_program_carries_its_version_and_manifest(self):
        """The version resource that Explorer shows, and the manifest: run as
        the user, long paths, UTF-8 for the narrow calls."""
        with zipfile.ZipFile(self.zip) as archive:
            program = archive.read("pitboard.exe")
        for name, value in (("ProductVersion", VERSION), ("FileVersion", VERSION),
                            ("OriginalFilename", "pitboard.exe")):
            # A string of the resource: its name, then its value, each in
            # UTF-16 and padded to four bytes.
            self.assertRegex(program, re.escape(name.encode("utf-16-le")) + b"(\0\0)+" +
                             re.escape(value.encode("utf-16-le")) + b"\0\0", name)
        manifest = re.search(rb"<assembly .*?</assembly>", program, re.S)
        self.assertIsNotNone(manifest, "no manifest in pitboard.exe")
        for setting in (rb'requestedExecutionLevel level="asInvoker"', rb">true</longPathAware>",
                        rb">UTF-8</activeCodePage>"):
            self.assertIn(setting, manifest.group(0))

    def test_program_sweeps_under_wine(self):
        wine = shutil.which("wine64") or shutil.which("wine")
        if not wine:
            self.skipTest("Wine missing: install wine")
        environment = dict(os.environ, WINEPREFIX=WINE_PREFIX, WINEDEBUG="-all",
                           WINEDLLOVERRIDES="mscoree,mshtml=")
        quiet = dict(env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.makedirs(WINE_PREFIX, exist_ok=True)
        # Wine's server and services run for the whole check and end with it,
        # so that none of them holds the program's output open.
        if not os.path.exists(os.path.join(WINE_PREFIX, "system.reg")):
            run(["wineboot", "--init"], **quiet)
        run(["wineserver", "--wait"], **quiet)
        self.addCleanup(run, ["wineserver", "--kill"], **quiet)
        run(["wineserver", "--persistent"], **quiet)
        run(["wineboot"], **quiet)
        with tempfile.TemporaryDirectory(prefix="pitboard-zip-") as root:
            with zipfile.ZipFile(self.zip) as archive:
                archive.extractall(root)
            command = ["env", "WINEPREFIX=" + WINE_PREFIX, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
                       wine, os.path.join(root, "pitboard.exe")]
            self.assertVersion(command, timeout=120)
            self.assertFullSweep(command, timeout=120)


def main():
    global LINUX_PACKAGES, WINDOWS_PACKAGES, WINE_PREFIX
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine-prefix")
    parser.add_argument("linux_packages")
    parser.add_argument("windows_packages")
    parser.add_argument("sample")
    arguments, rest = parser.parse_known_args()
    LINUX_PACKAGES = os.path.abspath(arguments.linux_packages)
    WINDOWS_PACKAGES = os.path.abspath(arguments.windows_packages)
    WINE_PREFIX = os.path.abspath(arguments.wine_prefix or os.path.join(WINDOWS_PACKAGES, "wineprefix"))
    sweep_test.run_tests_and_exit([sys.argv[0]] + rest, sweep_test.Build(None, os.path.abspath(arguments.sample)))


if __name__ == "__main__":
    main()
