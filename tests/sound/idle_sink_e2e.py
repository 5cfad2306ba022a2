#!/usr/bin/env python3
"""A sound server whose sink was left idle: the beep is heard whole, late, and a stop is seen at once.

Usage: idle_sink_e2e.py [--runs N] PROGRAM SAMPLE_DIR

A PulseAudio server of this check's own has a null sink, left idle before
each run: with no client it renders two seconds at a time, so a stream that
comes then is first heard up to two seconds late, as an idle or suspended
sink of a desktop meets a run. A recorder is started on its monitor a second
before each run, which does not wake it. The program is run N times
straight to the server and N times through ALSA's PulseAudio plug-in, each in
a fresh copy of the sample installation:
  - every run ends with status 0, and its beep is heard whole (169.9 ms, give
    or take 10 ms): the first tone waits for the stream to be heard;
  - no run ends later than the start bound (2 s after "All Done!"), the
    tones' 168.2 ms and 100 ms;
  - some runs of each way met the late start (ended later than the tones'
    rules allow an awake sink): otherwise the check checked nothing;
and once more straight to the server with a SIGTERM 300 ms after "All Done!",
while the first tone waits: the run ends by the signal within 100 ms.
Nothing but the program's own lines may reach standard error. Exits 0 when
all holds, 1 when not, 77 when PulseAudio or its ALSA plug-in is missing.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from beep_runs_e2e import beeps_in, noise
from check_closing_beep import (SKIPPED, TONE_MS, SoundServer, outcome, pulseaudio_missing,
                                read_until_all_done, through_alsa)

START_BOUND_MS = 2000
TONES_MS = 168.2
# The latest end with the sink awake: the next tick of the 18.2 Hz clock, the
# tones, and the 100 ms of the play-out at most.
AWAKE_END_MS = 54.9 + TONES_MS + 100
STOP_AFTER_MS = 300
STOP_MS = 100
# After a run, what the server still had reaches the recorder.
TAIL_S = 0.3
STOP_TRIES = 4
# With no client for this long, the sink has begun a two-second block.
IDLE_S = 2.1


class IdleRuns:
    def __init__(self, program, sample, scratch, server):
        self.program, self.sample, self.scratch, self.server = program, sample, scratch, server
        self.count = 0
        self.faults = []

    def start(self, environment):
        """A run in a fresh installation, a second after a recorder that does not wake the idle sink."""
        time.sleep(IDLE_S)
        self.count += 1
        folder = os.path.join(self.scratch, f"run{self.count}")
        shutil.copytree(self.sample, folder)
        recording = os.path.join(self.scratch, f"run{self.count}.raw")
        with open(recording, "wb") as output:
            recorder = self.server.record(output, wake=False)
        time.sleep(1.0)
        run = subprocess.Popen([self.program], cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return run, recorder, recording

    def finish(self, run, recorder, what):
        try:
            _, errors = run.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            run.kill()
            _, errors = run.communicate()
            self.faults.append(f"{what}: the run was still going 30 s later")
        if noise(errors):
            self.faults.append(f"{what}: the program wrote to standard error: {' / '.join(noise(errors))}")
        time.sleep(TAIL_S)
        recorder.send_signal(signal.SIGINT)
        recorder.wait(timeout=5)

    def whole(self, environment, what):
        """Returns the ms from All Done! to the end, or None."""
        run, recorder, recording = self.start(environment)
        seen = read_until_all_done(run)
        done = time.monotonic()
        self.finish(run, recorder, what)
        took = (time.monotonic() - TAIL_S - done) * 1000
        if seen is None:
            self.faults.append(f"{what}: no All Done! (status {run.returncode})")
            return None
        if run.returncode != 0:
            self.faults.append(f"{what}: exit status {run.returncode}")
        lengths = beeps_in(recording)
        if len(lengths) != 1 or abs(lengths[0] - TONE_MS) > 10:
            heard = ", ".join(f"{length:.1f} ms" for length in lengths) or "nothing"
            self.faults.append(f"{what}: ended {took:.0f} ms after All Done!, heard {heard}, "
                               f"not one beep of {TONE_MS:.1f} ms")
        if took > START_BOUND_MS + TONES_MS + 100:
            self.faults.append(f"{what}: ended {took:.0f} ms after All Done!, past the start bound")
        return took

    def stopped(self, environment):
        """Returns the ms from the SIGTERM to the end, or None where the run
        did not wait for a late start."""
        run, recorder, _ = self.start(environment)
        if read_until_all_done(run) is None:
            self.faults.append("stopped run: no All Done!")
        time.sleep(STOP_AFTER_MS / 1000)
        if run.poll() is not None:
            self.finish(run, recorder, "stopped run")
            return None
        sent = time.monotonic()
        run.send_signal(signal.SIGTERM)
        self.finish(run, recorder, "stopped run")
        took = (time.monotonic() - TAIL_S - sent) * 1000
        if run.returncode != -signal.SIGTERM:
            self.faults.append(f"stopped run: ended with status {run.returncode}, not by SIGTERM")
        elif took > STOP_MS:
            self.faults.append(f"stopped run: the SIGTERM was acted on after {took:.0f} ms")
        return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("program")
    parser.add_argument("sample")
    options = parser.parse_args()
    missing = pulseaudio_missing(alsa_plugin=True)
    if missing:
        print("SKIPPED: " + missing)
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="pitboard-idle-") as scratch:
        server = SoundServer(scratch)
        try:
            if not server.ready():
                print("SKIPPED: the PulseAudio server would not start")
                return SKIPPED
            runs = IdleRuns(options.program, options.sample, scratch, server)
            alsa = through_alsa(server, scratch)
            for way, environment in (("PulseAudio", server.environment), ("ALSA", alsa)):
                took = [runs.whole(environment, way) for _ in range(options.runs)]
                took = sorted(t for t in took if t is not None)
                late = [t for t in took if t > AWAKE_END_MS]
                if took:
                    print(f"{way}: {len(took)} runs ended {took[0]:.0f} to {took[-1]:.0f} ms after All Done!, "
                          f"{len(late)} of them after a late start")
                if not late:
                    runs.faults.append(f"{way}: no run ended later than an awake sink allows: none met a late "
                                       f"start, or none waited for it")
            for _ in range(STOP_TRIES):
                took = runs.stopped(server.environment)
                if took is not None:
                    print(f"SIGTERM {STOP_AFTER_MS} ms after All Done!, the first tone waiting: "
                          f"acted on in {took:.0f} ms")
                    break
            else:
                runs.faults.append(f"no run of {STOP_TRIES} still waited {STOP_AFTER_MS} ms after All Done!")
        finally:
            server.stop()
    return outcome("idle sink", runs.faults)


if __name__ == "__main__":
    sys.exit(main())
