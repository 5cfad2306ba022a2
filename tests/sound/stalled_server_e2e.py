#!/usr/bin/env python3
"""A sound server that accepts the connection and never answers costs a run nothing.

Usage: stalled_server_e2e.py PROGRAM SAMPLE_DIR

PULSE_SERVER points at a loopback socket of this check's own that accepts every
connection and never says a word, as a hung sound server does. The program is
run in a fresh copy of the sample installation, its output to a pipe:
  - the run ends with status 0 within the tone's time after "All Done!" plus
    100 ms: the wait for the next tick of the 18.2 Hz clock (at most 54.9 ms)
    and the 168.2 ms of the five closing requests;
  - a SIGTERM sent while the tone plays is acted on within 100 ms, and the
    program ends by that signal;
  - no sound device opens, so the terminal's bell stands in for the tone:
    rung exactly once where the output is a terminal (a pseudo-terminal of
    this check's own), never into the pipe.
Nothing but the program's own diagnostics may be written to standard error.
Exits 0 when all holds, 1 when not.
"""
import os
import pty
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from check_closing_beep import outcome, reaching_only, read_until_all_done

TONE_MS = 54.9 + 168.2
SLACK_MS = 100


class SilentServer:
    """Accepts connections on a loopback port and keeps them open, unanswered."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)

    def close(self):
        self.listener.close()
        for connection in self.connections:
            connection.close()


def one_run(program, sample, scratch, environment, name, stop_after_ms=None):
    """Returns (faults, ms from All Done! or the stop to the end, status, all the output)."""
    folder = os.path.join(scratch, name)
    shutil.copytree(sample, folder)
    run = subprocess.Popen([program], cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = read_until_all_done(run)
    if seen is None:
        run.kill()
        run.wait()
        return [f"{name}: the run never wrote All Done!"], None, None, b""
    done = time.monotonic()
    stopped = None
    if stop_after_ms is not None:
        time.sleep(stop_after_ms / 1000)
        stopped = time.monotonic()
        run.send_signal(signal.SIGTERM)
    output, errors = run.communicate(timeout=60)
    ended = time.monotonic()
    faults = []
    # The program's own diagnostics (a stop is told there) start with its
    # name; anything else is a sound library's noise.
    noise = [line for line in errors.decode(errors="replace").splitlines() if not line.startswith("pitboard: ")]
    if noise:
        faults.append(f"{name}: the program wrote to standard error: {' / '.join(noise)}")
    return faults, (ended - (stopped if stopped is not None else done)) * 1000, run.returncode, seen + output


def terminal_run(program, sample, scratch, environment):
    """The whole output of a run on a pseudo-terminal."""
    folder = os.path.join(scratch, "terminal")
    shutil.copytree(sample, folder)
    leader, follower = pty.openpty()
    run = subprocess.Popen([program], cwd=folder, env=dict(environment, TERM="xterm-256color"),
                           stdin=subprocess.DEVNULL, stdout=follower, stderr=subprocess.DEVNULL)
    os.close(follower)
    output = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal is gone with the program
            break
        if not chunk:
            break
        output += chunk
    os.close(leader)
    run.wait(timeout=60)
    return output


def main():
    program, sample = sys.argv[1], sys.argv[2]
    server = SilentServer()
    environment = reaching_only(f"tcp:127.0.0.1:{server.port}")
    faults = []
    try:
        with tempfile.TemporaryDirectory(prefix="pitboard-stalled-") as scratch:
            found, elapsed, status, output = one_run(program, sample, scratch, environment, "whole")
            faults += found
            if b"\a" in output:
                faults.append("the bell was rung into the pipe")
            if elapsed is not None:
                print(f"whole run: ended {elapsed:.0f} ms after All Done! with status {status} "
                      f"(at most {TONE_MS + SLACK_MS:.0f} ms)")
                if status != 0:
                    faults.append(f"the run ended with status {status}")
                if elapsed > TONE_MS + SLACK_MS:
                    faults.append(f"the run ended {elapsed:.0f} ms after All Done!, "
                                  f"more than the tone's {TONE_MS:.0f} ms plus {SLACK_MS} ms")
            if not server.connections:
                faults.append("the program never connected to the sound server: the check checked nothing")

            found, elapsed, status, _ = one_run(program, sample, scratch, environment, "stopped", stop_after_ms=80)
            faults += found
            if elapsed is not None:
                print(f"SIGTERM in the tone: ended {elapsed:.0f} ms after it with status {status}")
                if status != -signal.SIGTERM:
                    faults.append(f"the stopped run ended with status {status}, not by SIGTERM")
                if elapsed > SLACK_MS:
                    faults.append(f"the SIGTERM was acted on {elapsed:.0f} ms after it came, more than {SLACK_MS} ms")

            bells = terminal_run(program, sample, scratch, environment).count(b"\a")
            print(f"on a terminal: the bell rung {bells} times")
            if bells != 1:
                faults.append(f"on a terminal the bell was rung {bells} times, not once")
    finally:
        server.close()
    return outcome("stalled server", faults)


if __name__ == "__main__":
    sys.exit(main())
