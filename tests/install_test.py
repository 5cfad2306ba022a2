#!/usr/bin/env python3
"""What `cmake --install BUILD --prefix P` puts into an empty prefix.

Usage: install_test.py CMAKE BUILD_DIR [unittest options]

The program, its manual page, the readme and the licence, and nothing else;
the installed program runs from there.
"""
import os
import subprocess
import sys
import tempfile
import unittest

CMAKE = BUILD_DIR = None

EXPECTED = {
    "bin/pitboard",
    "share/man/man1/pitboard.1",
    "share/doc/pitboard/README.md",
    "share/doc/pitboard/LICENSE",
}


class InstallTest(unittest.TestCase):
    def test_installs_the_program_and_its_texts(self):
        with tempfile.TemporaryDirectory(prefix="pitboard-install-") as prefix:
            done = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            installed = {os.path.relpath(os.path.join(folder, name), prefix)
                         for folder, _, names in os.walk(prefix) for name in names}
            self.assertEqual(installed, EXPECTED)
            self.assertTrue(os.access(os.path.join(prefix, "bin/pitboard"), os.X_OK))
            version = subprocess.run([os.path.join(prefix, "bin/pitboard"), "--version"],
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
            self.assertEqual(version.returncode, 0)
            # The version, the system built for and the sound, the copyright and the licence.
            self.assertRegex(version.stdout, r"^pitboard \d+(\.\d+)+\nbuilt for [^\n]+\nCopyright [^\n]+\n"
                                             r"[^\n]+ License: [^\n]+\n$")
            with open(os.path.join(prefix, "share/man/man1/pitboard.1"), encoding="utf-8") as page:
                self.assertIn('"%s"' % version.stdout.splitlines()[0], page.read())


if __name__ == "__main__":
    CMAKE, BUILD_DIR = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
