#!/usr/bin/env python3
"""The program's screen as a real terminal emulator shows it, and its output
when standard output is a file; the records board on an 80-column terminal.

    console_e2e.py PROGRAM INSTALLATION

PROGRAM is the built program; INSTALLATION a folder holding "tracks" with the
sixteen track folders. Every run gets a fresh copy of INSTALLATION, since the
program rewrites its record files. The terminal runs are made inside tmux on a
private socket, so no tmux server of the user is touched; the server is killed
at the end. Exit status 0 when every check holds, 1 otherwise.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

# (colour, text) of the nine lines; a number in place of the text for the
# credit lines, whose wording is free and only their length fixed.
BANNER = [
    (10, "         `Pitboard'"),
    (14, " Vorsel Track Record UpDater"),
    (12, "         Version 2.0"),
    (2, 29),
    (2, 28),
    (2, ""),
    (3, "Please wait while track records are being updated..."),
    (3, ""),
    (15, "All Done!"),
]

PC_RGB = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
# ECMA-48 colour order (red-green-blue) to the PC's (blue-green-red).
PC_OF_ECMA = [0, 4, 2, 6, 1, 5, 3, 7]

SCREEN_ROWS, SCREEN_COLUMNS = 25, 80
DEADLINE_SECONDS = 20

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def fresh_installation(source, parent):
    target = os.path.join(parent, "installation")
    shutil.copytree(source, target)
    return target


def line_matches(expected, text):
    return len(text) == expected if isinstance(expected, int) else text == expected


# --- the terminal -----------------------------------------------------------

class Tmux:
    """A tmux server of our own, on a socket in a private folder."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "tmux.socket")
        self.config = os.path.join(folder, "tmux.conf")
        with open(self.config, "w") as config:
            # No status line: the window is the whole terminal.
            config.write("set -g status off\n")

    def run(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket, "-f", self.config, *arguments],
                              check=True, capture_output=True, text=True).stdout

    def kill(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def sgr_colours(parameters, state):
    """Applies one SGR parameter list to state = [foreground, background]:
    each an index 0-15 of the PC palette, ("rgb", r, g, b), or None for the
    terminal's default."""
    values = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            state[0] = state[1] = None
        elif 30 <= v <= 37:
            state[0] = PC_OF_ECMA[v - 30]
        elif 90 <= v <= 97:
            state[0] = PC_OF_ECMA[v - 90] + 8
        elif 40 <= v <= 47:
            state[1] = PC_OF_ECMA[v - 40]
        elif v == 39:
            state[0] = None
        elif v == 49:
            state[1] = None
        elif v in (38, 48) and i + 1 < len(values):
            slot = 0 if v == 38 else 1
            if values[i + 1] == 5:
                state[slot] = ("index", values[i + 2])
                i += 2
            elif values[i + 1] == 2:
                state[slot] = ("rgb", *values[i + 2:i + 5])
                i += 4
        i += 1


def pc_colour(colour):
    """The PC palette index a captured colour stands for, or None."""
    if isinstance(colour, int):
        return colour
    if isinstance(colour, tuple) and colour[0] == "rgb" and tuple(colour[1:]) in PC_RGB:
        return PC_RGB.index(tuple(colour[1:]))
    return None


def coloured_rows(captured):
    """capture-pane -e output as rows of (character, foreground, background).
    tmux carries the rendition over from one line to the next."""
    state = [None, None]
    rows = []
    for line in captured.split("\n"):
        cells = []
        for part in re.split(r"(\x1b\[[0-9;]*m)", line):
            if part.startswith("\x1b["):
                sgr_colours(part[2:-1], state)
            else:
                cells.extend((character, pc_colour(state[0]), pc_colour(state[1])) for character in part)
        rows.append(cells)
    return rows


def run_in_terminal(program, installation, columns, rows, environment, arguments=()):
    with tempfile.TemporaryDirectory(prefix="pbe2e.") as folder:
        folder_copy = fresh_installation(installation, folder)
        status_file = os.path.join(folder, "status")
        command = "env -u COLORTERM -u NO_COLOR {} {}; echo $? > {}; exec sleep 600".format(
            " ".join(shlex.quote(f"{k}={v}") for k, v in environment.items()),
            " ".join(shlex.quote(word) for word in (program, *arguments)), shlex.quote(status_file))
        tmux = Tmux(folder)
        try:
            tmux.run("new-session", "-d", "-s", "e2e", "-x", str(columns), "-y", str(rows),
                     "-c", folder_copy, "sh -c " + shlex.quote(command))
            deadline = time.monotonic() + DEADLINE_SECONDS
            while not os.path.exists(status_file) and time.monotonic() < deadline:
                time.sleep(0.05)
            # The program has ended; wait until tmux has taken in all it wrote.
            last = None
            while time.monotonic() < deadline:
                now = (tmux.run("capture-pane", "-p", "-e", "-t", "e2e"),
                       tmux.run("display-message", "-p", "-t", "e2e", "#{cursor_x} #{cursor_y}"))
                if now == last:
                    break
                last = now
                time.sleep(0.1)
            plain = tmux.run("capture-pane", "-p", "-t", "e2e")
            coloured, cursor = last
            size = tmux.run("display-message", "-p", "-t", "e2e", "#{pane_width}x#{pane_height}").strip()
        finally:
            tmux.kill()
        status = open(status_file).read().strip() if os.path.exists(status_file) else "none"
    return status, size, plain, coloured, cursor.split()


def check_terminal_run(program, installation, columns, rows, environment, label, arguments=()):
    status, size, plain, coloured, cursor = run_in_terminal(program, installation, columns, rows, environment,
                                                            arguments)
    check(size == f"{columns}x{rows}", f"{label}: window is {columns}x{rows} (got {size})")
    check(status == "0", f"{label}: exit status 0 (got {status})")
    texts = plain.split("\n")
    texts += [""] * (rows - len(texts))
    cells = coloured_rows(coloured)
    cells += [[] for _ in range(rows - len(cells))]
    for number, (colour, expected) in enumerate(BANNER, start=1):
        text = texts[number - 1].rstrip(" ")
        check(line_matches(expected, text), f"{label}: row {number} reads {expected!r} (got {text!r})")
        if text:
            wrong = {(fg, bg) for character, fg, bg in cells[number - 1] if character != " " and (fg, bg) != (colour, 0)}
            check(not wrong, f"{label}: row {number} in colour {colour} on black (also saw {sorted(wrong, key=str)})")
    written = [n for n in range(len(BANNER) + 1, rows + 1) if texts[n - 1].strip()]
    check(not written, f"{label}: rows {len(BANNER) + 1} to {rows} blank (text on rows {written})")
    outside = [n for n, text in enumerate(texts[:SCREEN_ROWS], start=1) if text[SCREEN_COLUMNS:].strip()]
    check(not outside, f"{label}: nothing right of column 80 (rows {outside})")
    check(cursor == ["0", str(len(BANNER))], f"{label}: cursor at row 10 column 1 (got x,y {cursor})")


def check_without_colours(program, installation, environment, arguments, label):
    """The screen drawn as always, but no cell in a colour of its own."""
    status, _, plain, coloured, _ = run_in_terminal(program, installation, 80, 25, environment, arguments)
    check(status == "0", f"{label}: exit status 0 (got {status})")
    texts = plain.split("\n")
    for number, (_, expected) in enumerate(BANNER, start=1):
        text = texts[number - 1].rstrip(" ") if number <= len(texts) else ""
        check(line_matches(expected, text), f"{label}: row {number} reads {expected!r} (got {text!r})")
    painted = {(fg, bg) for row in coloured_rows(coloured) for character, fg, bg in row
               if character != " " and (fg, bg) != (None, None)}
    check(not painted, f"{label}: no colours (saw {sorted(painted, key=str)})")


# --- standard output redirected ------------------------------------------------

def check_redirected_run(program, installation, arguments=()):
    with tempfile.TemporaryDirectory(prefix="pbe2e.") as folder:
        folder_copy = fresh_installation(installation, folder)
        output_path = os.path.join(folder, "output")
        environment = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
        with open(output_path, "wb") as output:
            status = subprocess.run([program, *arguments], cwd=folder_copy, stdout=output, stdin=subprocess.DEVNULL,
                                    env=environment, timeout=DEADLINE_SECONDS).returncode
        data = open(output_path, "rb").read()
    label = " ".join(("redirected",) + tuple(arguments))
    check(status == 0, f"{label}: exit status 0 (got {status})")
    coloured = "--color=always" in arguments
    if coloured:
        # Each text on its line in its colour (24-bit, as COLORTERM asks), the
        # line ended in the output's own; then the same lines as without.
        for number, ((colour, _), line) in enumerate(zip(BANNER, data.split(b"\r\n")), start=1):
            if line:
                red, green, blue = PC_RGB[colour]
                wanted = b"\x1b[0;38;2;%d;%d;%d;48;2;0;0;0m" % (red, green, blue)
                check(line.startswith(wanted) and line.endswith(b"\x1b[0m") and line.count(b"\x1b") == 2,
                      f"{label}: line {number} in colour {colour} (got {line!r})")
        data = re.sub(rb"\x1b\[[0-9;]*m", b"", data)
    check(coloured or b"\x1b" not in data, f"{label}: no escape byte")
    check(data.endswith(b"\r\n"), f"{label}: ends with CR LF")
    lines = data.split(b"\r\n")[:-1]
    check(len(lines) == len(BANNER), f"{label}: {len(BANNER)} lines (got {len(lines)})")
    check(all(b"\r" not in line and b"\n" not in line for line in lines), f"{label}: every line ended by CR LF alone")
    for number, ((_, expected), line) in enumerate(zip(BANNER, lines), start=1):
        text = line.decode("latin-1")
        check(line_matches(expected, text), f"{label}: line {number} is {expected!r} (got {text!r})")


def check_board_at_80_columns(program, installation):
    """pitboard --list on an 80x25 terminal with names past ASCII: every line
    of the board stands on a row of its own (none wraps), its columns
    aligned by the characters the terminal shows."""
    with tempfile.TemporaryDirectory(prefix="pbboard.") as folder:
        names = fresh_installation(installation, folder)
        for track, old, new in (("atlanta", b"FASTN Rosa Dorn", b"FASTN J\x81rgen Stra\xe1e"),
                                ("bristol", b"NAME3 ", b"NAME3 " + b"\x8e" * 40)):
            path = os.path.join(names, "tracks", track, "records.txt")
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(data.replace(old, new, 1))
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        lines = subprocess.run([program, "--list", names], capture_output=True, env=environment,
                               timeout=DEADLINE_SECONDS).stdout.decode("utf-8").split("\n")[:-1]
        status, size, plain, _, _ = run_in_terminal(program, names, 80, 25, {"LC_ALL": "C.UTF-8"},
                                                    ["--list", names])
    label = "--list at 80x25"
    check(status == "0" and size == "80x25", f"{label}: ran (status {status}, size {size})")
    rows = [row.rstrip(" ") for row in plain.split("\n")]
    check(rows[:len(lines)] == [line.rstrip(" ") for line in lines],
          f"{label}: each of the {len(lines)} lines on a row of its own (rows {rows[:len(lines) + 1]})")
    check(any(row.startswith("atlanta   J\u00fcrgen Stra\u00dfe        28.062") for row in rows),
          f"{label}: the name's letters shown and its column padded by characters")
    check(any(row == "          (replaces Sven Dorn 32.088)" for row in rows),
          f"{label}: a note that does not fit beside its pair on the row below")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    installation = os.path.abspath(sys.argv[2])
    if not os.path.isdir(os.path.join(installation, "tracks")):
        sys.exit(f"no folder 'tracks' in {installation}")
    if shutil.which("tmux") is None:
        print("tmux is not installed: the terminal checks are skipped")
        sys.exit(77)
    utf8 = {"LC_ALL": "C.UTF-8"}
    check_terminal_run(program, installation, 80, 25, utf8, "80x25, 16 colours")
    check_terminal_run(program, installation, 132, 43, dict(utf8, COLORTERM="truecolor"), "132x43, 24-bit colour")
    check_redirected_run(program, installation)
    # --color: always wins over NO_COLOR, never over the terminal's colours;
    # a file gets plain lines, with always in colour.
    check_terminal_run(program, installation, 80, 25, dict(utf8, NO_COLOR="1"), "NO_COLOR with --color=always",
                       ["--color=always"])
    check_without_colours(program, installation, dict(utf8, COLORTERM="truecolor"), ["--color=never"],
                          "--color=never")
    check_without_colours(program, installation, dict(utf8, NO_COLOR="1"), [], "NO_COLOR")
    check_redirected_run(program, installation, ["--color=always"])
    check_board_at_80_columns(program, installation)
    print(f"{len(failures)} check(s) failed" if failures else "all checks passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
