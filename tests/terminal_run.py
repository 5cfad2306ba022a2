"""A program in an 80x25 window of a tmux server of the test's own, and what
it leaves on the screen and in the notes of the shell around it."""
import os
import shlex
import time

from console_e2e import Tmux

DEADLINE = 20


def wait_for(condition, seconds=DEADLINE, every=0.02):
    """Whether `condition` came true within `seconds`, asked every `every` seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(every)
    return False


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
    """`command` in the window of tmux session `session`, started in `root`;
    the tmux server and the notes are kept in `folder`."""

    # How often, in seconds, the screen and the notes are looked at.
    poll = 0.02

    def __init__(self, test, folder, root, session, command):
        self.folder = folder
        self.root = root
        self.session = session
        self.status_path = os.path.join(folder, "status")
        self.tmux = Tmux(folder)
        test.addCleanup(self.tmux.kill)
        self.tmux.run("new-session", "-d", "-s", session, "-x", "80", "-y", "25", "-c", root, command)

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
