#!/usr/bin/env python3
"""A sound server that stops answering during the beep holds a run's end 100 ms at most.

Usage: frozen_server_e2e.py PROGRAM SAMPLE_DIR

The program is run in a fresh copy of the sample installation with its sound
going to a PulseAudio server of this check's own (a null sink, kept awake by
a recorder on its monitor, so that the stream is heard at once: a late start
holds the first tone until the stream is heard, two seconds at most). Once its stream is playing the
beep, the server is frozen (SIGSTOP), as a hung sound server is: the program must still end with status 0 within 100 ms of the
tones' end (the wait for the next tick of the 18.2 Hz clock, 54.9 ms at
most, and the 168.2 ms of the five requests after "All Done!"), the rest of
the tones keeping their time silently, and write nothing to standard error.
A run whose stream was not playing 60 ms after "All Done!" is run again, up
to eight times.
Exits 0 when all holds, 1 when not, 77 when the sound server cannot run.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from check_closing_beep import SKIPPED, SoundServer, outcome, pulseaudio_missing, read_until_all_done

TONES_MS = 54.9 + 168.2
LONGEST_MS = TONES_MS + 100
# The check's own delays: its reading of the pipe, the process's exit.
SLACK_MS = 20
TRIES = 8


def plays_through(server):
    """Whether the server has a stream of the program's."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], env=server.environment,
                             capture_output=True, timeout=10)
    return b"pitboard" in listing.stdout


def frozen_run(program, folder, server):
    """Returns (faults, ms from All Done! to the end) or None where the run
    was not playing through the server."""
    run = subprocess.Popen([program], cwd=folder, env=server.environment, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if read_until_all_done(run) is None:
        run.wait()
        return [f"the run never wrote All Done! (status {run.returncode})"], None
    done = time.monotonic()
    # The beep has begun by the next tick of the 18.2 Hz clock, 55 ms at most.
    time.sleep(0.06)
    if not plays_through(server):
        run.communicate(timeout=60)
        return None
    server.process.send_signal(signal.SIGSTOP)
    try:
        _, errors = run.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        run.kill()
        run.communicate()
        return ["the run was still waiting for the frozen server 30 s later"], None
    finally:
        server.process.send_signal(signal.SIGCONT)
    took_ms = (time.monotonic() - done) * 1000
    faults = []
    if run.returncode != 0:
        faults.append(f"exit status {run.returncode}")
    if errors:
        faults.append("the program wrote to standard error: " + errors.decode(errors="replace").strip())
    if took_ms > LONGEST_MS + SLACK_MS:
        faults.append(f"the run ended {took_ms:.0f} ms after All Done!, more than the tones' "
                      f"{TONES_MS:.0f} ms and 100 ms")
    return faults, took_ms


def main():
    program, sample = sys.argv[1], sys.argv[2]
    missing = pulseaudio_missing()
    if missing:
        print("SKIPPED: " + missing)
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="pitboard-frozen-") as scratch:
        server = SoundServer(scratch)
        recorder = None
        try:
            if not server.ready():
                print("SKIPPED: the PulseAudio server would not start")
                return SKIPPED
            recorder = server.record(subprocess.DEVNULL)
            for attempt in range(TRIES):
                folder = os.path.join(scratch, f"run{attempt}")
                shutil.copytree(sample, folder)
                result = frozen_run(program, folder, server)
                if result is None:
                    print(f"run {attempt + 1}: silent from the start, run again")
                    continue
                faults, took_ms = result
                if took_ms is not None:
                    print(f"run {attempt + 1}: ended {took_ms:.0f} ms after All Done!, the server frozen "
                          f"60 ms after it (at most {LONGEST_MS:.0f} ms)")
                return outcome("frozen server", faults)
            return outcome("frozen server", [f"no run of {TRIES} played through the server"])
        finally:
            if recorder is not None:
                recorder.kill()
                recorder.wait()
            server.stop()


if __name__ == "__main__":
    sys.exit(main())
