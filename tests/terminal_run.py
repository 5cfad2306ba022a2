"""A program in an 80x25 window of a tmux server of the test's own, and what
it leaves on the screen and in the notes of the shell around it."""
import errno
import os
import platform
import shlex
import shutil
import time
import unittest

from console_e2e import Tmux

DEADLINE = 20


def skipped_without_tmux(*cases):
    """Whether tmux is missing; then the test cases `cases` are skipped with
    the reason, and the file counts as skipped when the rest passes: the
    terminal checks are what it is for."""
    if shutil.which("tmux") is not None:
        return False
    print("tmux is not installed: the terminal checks are skipped")
    for case in cases:
        unittest.skip("tmux is not installed")(case)
    return True


def wait_for(condition, seconds=DEADLINE, every=0.02):
    """Whether `condition` came true within `seconds`, asked every `every` seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(every)
    return False


# The numbers of the system calls that open or read a file, by processor: a
# run held in the open or the read of a named pipe shows one of them in
# /proc/PID/syscall.
PIPE_CALLS = {"x86_64": {"2", "257", "0", "17"}, "aarch64": {"56", "63", "67"}}.get(platform.machine(), set())


def processes_in(root):
    """The ids of the processes whose current folder is `root` or one inside
    it (a run may have moved into a track's folder), as Linux's /proc tells."""
    inside = os.path.realpath(root)
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if cwd == inside or cwd.startswith(inside + os.sep):
            yield int(pid)


def held_in_the_pipe(root):
    """Until the program run in the folder `root` (or one inside it) waits in
    the open of a named pipe without a writer, or its read without data, as
    Linux's /proc tells; where it cannot tell, a while. Whether it did. A
    break or pause key sent before the run is there would be taken at an
    earlier step, and the pipe never opened."""
    def waiting():
        for pid in processes_in(root):
            try:
                with open(f"/proc/{pid}/syscall") as call:
                    if call.read().split(" ", 1)[0] in PIPE_CALLS:
                        return True
            except OSError:
                continue
        return False
    if not PIPE_CALLS or not os.path.exists("/proc/self/syscall"):
        time.sleep(0.5)
        return True
    return wait_for(waiting)


def pipe_writer(path, seconds=DEADLINE):
    """The named pipe `path` opened for writing once its reader has it open,
    waiting for that at most `seconds` rather than for ever; None where no
    reader came."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            if error.errno != errno.ENXIO or time.monotonic() > deadline:
                return None
            time.sleep(0.01)
            continue
        os.set_blocking(writer, True)
        return writer


def feed_pipe(path, data, seconds=DEADLINE):
    """Writes `data` to the named pipe `path` once its reader has opened it;
    whether one did. The reader may close it unread (a break taken right
    after its open)."""
    writer = pipe_writer(path, seconds)
    if writer is None:
        return False
    try:
        os.write(writer, data)
    except BrokenPipeError:
        pass
    finally:
        os.close(writer)
    return True


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def noted(folder, program):
    """The shell command that runs `program` between notes in `folder`: the
    terminal's settings before and after it and its exit status; the window
    then stays open, so that its screen can still be read."""
    note = lambda name: shlex.quote(os.path.join(folder, name))
    return ("stty -g > {before}; {program}; echo $? > {status}; stty -g > {after}; "
            "exec sleep 600").format(before=note("before"), after=note("after"), status=note("status"),
                                     program=program)


class TerminalRun:
    """The sh command line `command` in the window of tmux session `session`,
    started in `root`; the tmux server and the notes are kept in `folder`."""

    # How often, in seconds, the screen and the notes are looked at.
    poll = 0.02

    def __init__(self, test, folder, root, session, command):
        self.folder = folder
        self.root = root
        self.session = session
        self.status_path = os.path.join(folder, "status")
        self.tmux = Tmux(folder)
        test.addCleanup(self.tmux.kill)
        # Run by sh itself, not by the user's login shell (tmux's
        # default-shell, which may be fish), in the UTF-8 locale: the
        # command lines are sh's.
        self.tmux.run("new-session", "-d", "-s", session, "-x", "80", "-y", "25", "-c", root,
                      "env", "LC_ALL=C.UTF-8", "sh", "-c", command)

    def rows(self):
        return [line.rstrip() for line in self.tmux.run("capture-pane", "-p", "-t", self.session).split("\n")]

    def cursor(self):
        x, y = self.tmux.run("display-message", "-p", "-t", self.session, "#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def tty(self):
        return self.tmux.run("display-message", "-p", "-t", self.session, "#{pane_tty}").strip()

    def keys(self, *keys):
        self.tmux.run("send-keys", "-t", self.session, *keys)

    def showing(self, text):
        return wait_for(lambda: any(text in row for row in self.rows()), every=self.poll)

    def status(self):
        wait_for(lambda: os.path.exists(self.status_path) and read_bytes(self.status_path).strip(), every=self.poll)
        return int(read_bytes(self.status_path))

    def finished(self):
        return os.path.exists(self.status_path)

    def settings_kept(self):
        after = os.path.join(self.folder, "after")
        wait_for(lambda: os.path.exists(after) and read_bytes(after).strip(), every=self.poll)
        return read_bytes(os.path.join(self.folder, "before")) == read_bytes(after)

    def close_window(self):
        self.tmux.kill()
