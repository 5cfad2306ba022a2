#!/usr/bin/env python3
"""DOSBox as the simulation: a DOS batch file saves ATLANTA's record file
again and again while pitboard runs over and over on the same installation.

Usage: dosbox_saves_e2e.py PROGRAM SAMPLE_INSTALLATION [unittest options]

DOSBox runs headless (SDL's dummy video and audio drivers) with a
configuration of the check's own, the installation (a copy of the sample)
mounted as C:. Each save k of the batch file writes a record file S_k of its
own, by COPY of a file prepared on the host or line by line with nine ECHO
redirections, and after it TYPE appends the record file to C:\\SAVES.LOG
behind a line naming the save. Every TYPE must show S_k or pitboard's update
of S_k: an older save (or its update) there is a save undone, anything else a
torn file. The runs may end with 0 or 70 ("Permission denied", another
program at the file) only, and a 70 must name that file and say that another
program holds or saves it. The same batch file without runs beside it must
show every save as saved.

DOSBOX_SAVES sets the number of saves of each DOSBox session (10000, half of
them by COPY; at most 99999); the runs go on as long as DOSBox does. The
script exits 77 when dosbox is not installed or cannot run a batch file here
without a display.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from collections import Counter

import sweep_test
from sweep_test import FINISH, InstallationTestCase, rewritten, run_tests_and_exit

SAVES = int(os.environ.get("DOSBOX_SAVES", "10000"))
DOSBOX = shutil.which("dosbox")
# A session's limit: DOSBox makes some 2000 saves a second.
SESSION_TIMEOUT = 30 + SAVES // 200

# The three times of each save, by the save's number modulo 4: pair 1, pair
# 2 and pair 3 fastest, and pairs 2 and 3 tied (pair 2 stands).
TIMES = [(b"27.900", b"28.200", b"28.300"), (b"28.400", b"27.800", b"28.100"),
         (b"28.500", b"28.600", b"27.700"), (b"28.900", b"27.600", b"27.600")]

MARKER = re.compile(rb"==== S(\d{5})\r\n")


def save(k):
    """The record file that save k writes, nine CR LF lines."""
    tag = b"S%05d" % k
    first, second, third = TIMES[k % 4]
    lines = [b"FASTN " + tag + b" A", b"FASTT " + first, b"NAME2 " + tag + b" B", b"TIME2 " + second,
             b"TRACK ATLANTA", b"LAPS  200", b"DATE  1996-02-23", b"TIME3 " + third, b"NAME3 " + tag + b" C"]
    return b"".join(line + b"\r\n" for line in lines)


def by_copy(k):
    return k % 2 == 1


def prepared(k):
    """Where the file that save k copies stands on C:, in folders of 100
    saves: DOSBox's COPY takes longer the more files stand beside."""
    return r"saves\p%03d\s%05d.txt" % (k // 100, k)


RECORD = r"tracks\atlanta\records.txt"


def batch_file(count):
    """The DOS batch file of `count` saves, unrolled (DOS batch files count
    nothing), CR LF lines."""
    lines = ["@echo off"]
    for k in range(1, count + 1):
        if by_copy(k):
            lines.append(r"copy c:\%s %s >nul" % (prepared(k), RECORD))
        else:
            # The blank keeps a last digit from reading as a handle's
            # number ("200>>"); DOSBox's ECHO does not write it.
            for n, line in enumerate(save(k).decode("ascii").split("\r\n")[:9]):
                lines.append("echo %s %s %s" % (line, ">" if n == 0 else ">>", RECORD))
        lines.append(r"echo ==== S%05d >>c:\saves.log" % k)
        lines.append(r"type %s >>c:\saves.log" % RECORD)
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def configuration(drive_c, batch):
    """DOSBox's configuration: no sound of any kind, cycles at the maximum,
    the folder as C:, the batch file run and DOSBox ended after it."""
    return """[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=10
aspect=false
scaler=none
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=false
umb=false
keyboardlayout=none
[ipx]
ipx=false
[autoexec]
mount c "%s"
c:
call %s
exit
""" % (drive_c, batch)


class Dosbox:
    """DOSBox sessions in a folder of their own (its configuration, its home
    folder, its console output), removed afterwards."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="pitboard-dosbox-")
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home)
        self.output = os.path.join(self.folder, "output.txt")

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, drive_c, batch):
        """DOSBox running `batch` (a file in `drive_c`, an 8.3 name) with
        `drive_c` as C:, its console output to a file."""
        conf = os.path.join(self.folder, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(configuration(drive_c, batch))
        # With -conf (and no -userconf) DOSBox reads no configuration of the
        # user's; the home folder of its own takes anything it would keep.
        environment = dict(os.environ, HOME=self.home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        environment.pop("DISPLAY", None)
        with open(self.output, "wb") as output:
            return subprocess.Popen([DOSBOX, "-conf", conf], cwd=self.folder, env=environment,
                                    stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)

    def console_output(self):
        with open(self.output, "rb") as f:
            return f.read().decode("latin-1")

    def trial(self):
        """None when DOSBox runs a batch file here, otherwise why not."""
        drive_c = os.path.join(self.folder, "trial")
        os.mkdir(drive_c)
        with open(os.path.join(drive_c, "trial.bat"), "wb") as f:
            f.write(b"@echo off\r\necho started>c:\\trial.txt\r\n")
        try:
            session = self.start(drive_c, "trial.bat")
        except OSError as error:
            return "dosbox cannot be started: %s" % error
        try:
            status = session.wait(timeout=30)
        except subprocess.TimeoutExpired:
            session.kill()
            session.wait()
            return "dosbox did not end its batch file within 30 s"
        written = [name for name in os.listdir(drive_c) if name.lower() == "trial.txt"]
        if status != 0 or not written:
            return "dosbox cannot run headless here (status %d): %s" % (status, self.console_output()[-600:])
        return None


class Runs:
    """pitboard run over and over on the installation, each run stopped
    once it shows "All Done!" (the closing beep is no part of the sweep,
    which then counts as 0); the exit statuses, and the standard error of
    every failed run."""

    def __init__(self, program, root):
        self.program = program
        self.root = root
        self.statuses = Counter()
        self.failures = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.go)

    def go(self):
        while not self.stop.is_set():
            run = subprocess.Popen([self.program, self.root], cwd=self.root, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out = b""
            while FINISH not in out:
                chunk = run.stdout.read1(4096)
                if not chunk:
                    break
                out += chunk
            if FINISH in out:
                run.kill()
            err = run.stderr.read()
            try:
                status = 0 if FINISH in out else run.wait(timeout=60)
            except subprocess.TimeoutExpired:
                run.kill()
                status = "no end within 60 s"
            run.wait()
            run.stdout.close()
            run.stderr.close()
            self.statuses[status] += 1
            if status:
                self.failures.append((status, err.decode("utf-8", "replace")))

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join()


def what_each_type_showed(log, count):
    """Per save, what the TYPE after it showed: "saved" (S_k), "updated"
    (pitboard's update of S_k), "undone" (an older save or its update) or
    "torn" (anything else), with the bytes shown; the numbers of the saves
    in the log besides, which must be 1 to `count`."""
    made = {}
    for j in range(1, count + 1):
        made[rewritten(save(j))] = (j, "updated")
        made[save(j)] = (j, "saved")
    parts = MARKER.split(log)
    numbers = [int(n) for n in parts[1::2]]
    shown = []
    for k, body in zip(numbers, parts[2::2]):
        j, kind = made.get(body, (None, "torn"))
        if j is not None and j != k:
            kind = "undone" if j < k else "torn"
        shown.append((k, kind, body))
    return numbers, shown


# What a 70 may say of the record file that DOSBox saves: another program at it.
SAYS_ANOTHER_PROGRAM = ("the file is in use", "another program saved the file while pitboard was updating it",
                        "another program is writing the file at this moment")

# Why the DOSBox checks cannot run here, if they cannot (found in __main__).
CANNOT_RUN = None


def marked(k, body):
    return b"==== S%05d\r\n" % k + body


class ReadingTheLogTest(unittest.TestCase):
    def test_each_kind_of_type_output(self):
        lines = save(6).split(b"\r\n")
        cases = [(save(1), "saved"), (rewritten(save(2)), "updated"), (save(2), "undone"),
                 (rewritten(save(3)), "undone"), (b"".join(l + b"\r\n" for l in lines[:8]), "torn"),
                 (b"".join(l + b"\r\n" for l in lines[:4] + save(5).split(b"\r\n")[4:9]), "torn"),
                 (b"", "torn"), (save(9), "torn")]
        log = b"".join(marked(k, body) for k, (body, _) in enumerate(cases, 1))
        numbers, shown = what_each_type_showed(log, len(cases) + 1)
        self.assertEqual(numbers, list(range(1, len(cases) + 1)))
        self.assertEqual([kind for _, kind, _ in shown], [kind for _, kind in cases])


class DosboxSavesTest(InstallationTestCase):
    def setUp(self):
        if CANNOT_RUN:
            self.skipTest(CANNOT_RUN)
        self.dosbox = Dosbox()
        self.addCleanup(self.dosbox.remove)
        super().setUp()
        for k in range(1, SAVES + 1):
            if by_copy(k):
                path = os.path.join(self.inst.root, *prepared(k).split("\\"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(save(k))
        with open(os.path.join(self.inst.root, "saves.bat"), "wb") as f:
            f.write(batch_file(SAVES))

    def session(self):
        """DOSBox's session of SAVES saves, to its end: what each TYPE
        showed, and the seconds it took."""
        started = time.monotonic()
        dosbox = self.dosbox.start(self.inst.root, "saves.bat")
        try:
            status = dosbox.wait(timeout=SESSION_TIMEOUT)
        except subprocess.TimeoutExpired:
            dosbox.kill()
            dosbox.wait()
            self.fail("DOSBox did not end within %d s: %s" % (SESSION_TIMEOUT, self.dosbox.console_output()[-600:]))
        seconds = time.monotonic() - started
        self.assertEqual(status, 0, self.dosbox.console_output()[-600:])
        logs = [name for name in os.listdir(self.inst.root) if name.lower() == "saves.log"]
        self.assertEqual(len(logs), 1, os.listdir(self.inst.root))
        with open(os.path.join(self.inst.root, logs[0]), "rb") as f:
            numbers, shown = what_each_type_showed(f.read(), SAVES)
        self.assertEqual(numbers, list(range(1, SAVES + 1)), "the log names other saves than those made")
        return shown, seconds

    def test_every_save_alone_is_seen_as_saved(self):
        shown, seconds = self.session()
        kinds = Counter(kind for _, kind, _ in shown)
        print("\nDOSBox alone: %d saves in %.1f s: %s" % (SAVES, seconds, dict(kinds)), file=sys.stderr)
        self.assertEqual([(k, kind, body) for k, kind, body in shown if kind != "saved"], [])
        self.assertEqual(self.inst.read("atlanta"), save(SAVES))

    def test_no_save_undone_beside_runs(self):
        with Runs(self.inst.program, self.inst.root) as runs:
            shown, seconds = self.session()
        last = self.inst.read("atlanta")
        kinds = Counter(kind for _, kind, _ in shown)
        lost = [(k, kind, body) for k, kind, body in shown if kind in ("undone", "torn")]
        said = Counter((status, " ".join(sweep_test.said(err))) for status, err in runs.failures)
        print("\nDOSBox beside runs: %d saves in %.1f s, %d runs; saved %d, updated %d, undone %d, torn %d; "
              "exit statuses %s" % (SAVES, seconds, sum(runs.statuses.values()), kinds["saved"], kinds["updated"],
                                    kinds["undone"], kinds["torn"], dict(sorted(runs.statuses.items(), key=str))),
              file=sys.stderr)
        for (status, err), n in sorted(said.items(), key=str):
            print("  %d run(s) ended with %s: %s" % (n, status, err), file=sys.stderr)
        for k, kind, body in lost[:5]:
            print("  save %d (%s) %s, TYPE showed:\n    %s" % (k, "COPY" if by_copy(k) else "ECHO", kind,
                                                           "\n    ".join(body.decode("latin-1").splitlines())),
                  file=sys.stderr)
        problems = []
        for kind in ("undone", "torn"):
            if kinds[kind]:
                problems.append("saves %s: %d (%d by COPY)" % (kind, kinds[kind],
                                                               sum(by_copy(k) for k, x, _ in lost if x == kind)))
        if set(runs.statuses) - {0, 70}:
            problems.append("exit statuses %s" % dict(sorted(runs.statuses.items(), key=str)))
        problems += ["a 70 said: " + err for (status, err) in said if status == 70 and not self.says_the_truth(err)]
        if last not in (save(SAVES), rewritten(save(SAVES))):
            problems.append("the last save is gone: " + repr(last))
        if not runs.statuses:
            problems.append("no run of pitboard ended")
        self.assertEqual(problems, [])

    def says_the_truth(self, err):
        """A 70's standard error names ATLANTA's record file, the one that
        DOSBox saves, and says that another program holds or saves it."""
        named = "pitboard: %s: " % os.path.join(self.inst.root, "tracks", "atlanta", "records.txt")
        return err.startswith(named) and err[len(named):].startswith(SAYS_ANOTHER_PROGRAM)


def why_dosbox_cannot_run():
    if not DOSBOX:
        return "dosbox is not installed (Debian: apt-get install dosbox)"
    dosbox = Dosbox()
    try:
        return dosbox.trial()
    finally:
        dosbox.remove()


if __name__ == "__main__":
    CANNOT_RUN = why_dosbox_cannot_run()
    run_tests_and_exit([sys.argv[0]] + sys.argv[3:], sweep_test.Build.named_by(sys.argv),
                       incomplete=CANNOT_RUN is not None)
