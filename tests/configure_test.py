#!/usr/bin/env python3
"""What a configure picks by itself: the build type, the readme's path in
the manual page.

Usage: configure_test.py CMAKE SOURCE_TREE [unittest options]

`cmake -S . -B build` with no build type, as a build from source goes, must
build the optimised program; a type given is kept, and the sanitizer build
is a Debug one. The manual page names the readme where the install
puts it, compressed in the packages' layout. Each case configures a fresh
folder (no build).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE = SOURCE_TREE = None


def configured(flags):
    """The build type in the cache, the compile flags of one source file and
    the manual page, after a configure with these flags in a fresh folder."""
    with tempfile.TemporaryDirectory(prefix="pitboard-build-type-") as build:
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        done = subprocess.run([CMAKE, "-S", SOURCE_TREE, "-B", build, "-DBUILD_TESTING=OFF",
                               "-DPITBOARD_SOUND=OFF"] + generator + flags,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            cache = dict(line.rstrip("\n").split("=", 1) for line in f
                         if "=" in line and not line.startswith(("#", "//")))
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            command = next(entry["command"] for entry in json.load(f)
                           if entry["file"].endswith(os.path.join("app", "main.cpp")))
        with open(os.path.join(build, "doc", "pitboard.1"), encoding="utf-8") as f:
            page = f.read()
        return cache["CMAKE_BUILD_TYPE:STRING"], command.split(), page


class ConfigureTest(unittest.TestCase):
    def test_build_type_as_given_or_by_default(self):
        # The build type, an option its flags hold and one they do not.
        cases = [([], "Release", "-O3", "-g"),
                 (["-DCMAKE_BUILD_TYPE=Debug"], "Debug", "-g", "-O3"),
                 (["-DPITBOARD_SANITIZE=ON"], "Debug", "-g", "-O2")]
        for flags, build_type, held, left_out in cases:
            with self.subTest(flags=flags):
                found, command, _ = configured(flags)
                self.assertEqual(found, build_type)
                self.assertIn(held, command)
                self.assertNotIn(left_out, command)

    def test_manual_page_names_the_readme_where_it_is_installed(self):
        for flags, readme in ((["-DCMAKE_INSTALL_PREFIX=/opt/pb"], "/opt/pb/share/doc/pitboard/README.md\n"),
                              (["-DCMAKE_INSTALL_PREFIX=/usr", "-DPITBOARD_PACKAGE_LAYOUT=ON"],
                               "/usr/share/doc/pitboard/README.md.gz\n")):
            with self.subTest(flags=flags):
                page = configured(flags)[2]
                self.assertIn(".I " + readme, page)
                self.assertIn(".IR " + readme.rstrip("\n") + " ,", page)


if __name__ == "__main__":
    CMAKE, SOURCE_TREE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
