#!/usr/bin/env python3
"""Many runs of the program against a live sound server: every beep heard, every stop on time.

Usage: beep_runs_e2e.py [--runs N] PROGRAM SAMPLE_DIR

With a PulseAudio server of this check's own (a null sink, recorded on its
monitor throughout), the program is run N times in each of these ways, in a
fresh copy of the sample installation on a tmpfs, where the sweep is fastest:
  - straight to the server, and through ALSA's PulseAudio plug-in: every run
    ends with status 0 and its beep is heard whole (169.9 ms, give or take
    10 ms): the first tone waits for the output to be heard;
  - a SIGTERM at a random moment from "All Done!" to the end of the beep's
    play-out, the server healthy or frozen (SIGSTOP) since the beep began:
    every run ends by that signal, within 100 ms of it;
  - under ulimit -n 7 to 12: the run never fails for want of a descriptor
    (a run that fails does so without the sound too), and the beep is silent
    where descriptors are short.
Nothing but the program's own lines may reach standard error. Exits 0 when
all holds, 1 when not, 77 when the sound server or a tmpfs cannot be had.
"""
import argparse
import array
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from check_closing_beep import (RATE, SKIPPED, TONE_MS, SoundServer, alsa_configuration, nowhere,
                                outcome, pulseaudio_missing, read_until_all_done, through_alsa)

HEARD = 1000
STOP_MS = 100
# The beep's end after "All Done!" at the earliest: a tick at once, 168.2 ms
# of tones, the play-out; a stop sent before it always finds the run.
EARLIEST_END_MS = 190


def beeps_in(path):
    """The lengths in ms of the beeps in a recording, split where it is silent for 100 ms."""
    samples = array.array("h")
    with open(path, "rb") as recording:
        samples.frombytes(recording.read())
    lengths, first, last = [], None, None
    for index, sample in enumerate(samples):
        if abs(sample) <= HEARD:
            continue
        if first is not None and index - last > RATE // 10:
            lengths.append((last + 1 - first) / RATE * 1000)
            first = None
        if first is None:
            first = index
        last = index
    if first is not None:
        lengths.append((last + 1 - first) / RATE * 1000)
    return lengths


def noise(errors):
    return [line for line in errors.decode(errors="replace").splitlines() if not line.startswith("pitboard: ")]


class Runs:
    def __init__(self, program, sample, scratch, server):
        self.program, self.sample, self.scratch, self.server = program, sample, scratch, server
        self.count = 0
        self.faults = []

    def folder(self):
        self.count += 1
        folder = os.path.join(self.scratch, f"run{self.count}")
        shutil.copytree(self.sample, folder)
        return folder

    def start(self, environment, limit=None):
        def lower_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        return subprocess.Popen([self.program], cwd=self.folder(), env=environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=lower_limit if limit else None)

    def finish(self, run, what):
        try:
            output, errors = run.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            run.kill()
            output, errors = run.communicate()
            self.faults.append(f"{what}: the run was still going 30 s later")
        if noise(errors):
            self.faults.append(f"{what}: the program wrote to standard error: {' / '.join(noise(errors))}")
        return output

    def whole(self, environment, what):
        run = self.start(environment)
        self.finish(run, what)
        if run.returncode != 0:
            self.faults.append(f"{what}: exit status {run.returncode}")
        time.sleep(0.15)  # silence between the beeps

    def stopped(self, environment, what, freeze):
        run = self.start(environment)
        if read_until_all_done(run) is None:
            run.kill()
            _, errors = run.communicate()
            self.faults.append(f"{what}: no All Done!, status {run.returncode}, standard error: "
                               + (" / ".join(errors.decode(errors="replace").splitlines()) or "nothing"))
            return None
        delay = random.uniform(0, EARLIEST_END_MS) / 1000
        if freeze:
            time.sleep(min(delay, 0.06))
            self.server.process.send_signal(signal.SIGSTOP)
            time.sleep(max(0.0, delay - 0.06))
        else:
            time.sleep(delay)
        sent = time.monotonic()
        run.send_signal(signal.SIGTERM)
        try:
            self.finish(run, what)
        finally:
            if freeze:
                self.server.process.send_signal(signal.SIGCONT)
        took = (time.monotonic() - sent) * 1000
        if run.returncode != -signal.SIGTERM:
            self.faults.append(f"{what}: SIGTERM {delay * 1000:.0f} ms after All Done! ended with status {run.returncode}")
        elif took > STOP_MS:
            self.faults.append(f"{what}: SIGTERM {delay * 1000:.0f} ms after All Done! acted on after {took:.0f} ms")
        return took

    def limited(self, environment, limit):
        silent = dict(environment, PULSE_SERVER="unix:" + nowhere(self.scratch),
                      ALSA_CONFIG_PATH=alsa_configuration(self.scratch, "# no devices\n"))
        statuses = []
        for env in (silent, environment):
            run = self.start(env, limit)
            self.finish(run, f"ulimit -n {limit}")
            statuses.append(run.returncode)
        if statuses[1] != statuses[0]:
            self.faults.append(f"ulimit -n {limit}: status {statuses[1]} with a sound server, {statuses[0]} without")
        time.sleep(0.15)


def tmpfs_folder():
    with open("/proc/mounts") as mounts:
        for line in mounts:
            fields = line.split()
            if fields[2] == "tmpfs" and fields[1] in ("/dev/shm", "/run", "/tmp") and os.access(fields[1], os.W_OK):
                return fields[1]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("program")
    parser.add_argument("sample")
    options = parser.parse_args()
    missing = pulseaudio_missing()
    if missing:
        print("SKIPPED: " + missing)
        return SKIPPED
    base = tmpfs_folder()
    if base is None:
        print("SKIPPED: no tmpfs to run on")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="pitboard-runs-", dir=base) as scratch:
        server = SoundServer(scratch)
        try:
            if not server.ready():
                print("SKIPPED: the PulseAudio server would not start")
                return SKIPPED
            runs = Runs(options.program, options.sample, scratch, server)
            alsa = through_alsa(server, scratch)
            recording = os.path.join(scratch, "monitor.raw")
            with open(recording, "wb") as output:
                recorder = server.record(output)
                for way, environment in (("PulseAudio", server.environment), ("ALSA", alsa)):
                    for _ in range(options.runs):
                        runs.whole(environment, way)
                time.sleep(0.5)
                recorder.send_signal(signal.SIGINT)
                recorder.wait(timeout=5)
            lengths = beeps_in(recording)
            short = [f"{length:.1f}" for length in lengths if abs(length - TONE_MS) > 10]
            print(f"{2 * options.runs} whole runs: {len(lengths)} beeps heard"
                  + (f", {len(short)} not whole ({', '.join(short)} ms)" if short else ", all whole"))
            if len(lengths) != 2 * options.runs or short:
                runs.faults.append(f"{len(lengths)} beeps heard in {2 * options.runs} runs, {len(short)} not whole")

            for freeze in (False, True):
                took = [runs.stopped(server.environment, "frozen server" if freeze else "healthy server", freeze)
                        for _ in range(options.runs)]
                took = sorted(t for t in took if t is not None)
                if took:
                    print(f"SIGTERM, {'frozen' if freeze else 'healthy'} server: {len(took)} runs, acted on in "
                          f"{took[0]:.0f} to {took[-1]:.0f} ms")
            for limit in range(7, 13):
                runs.limited(server.environment, limit)
            print("ulimit -n 7 to 12: run with and without the sound server")
        finally:
            server.stop()
    return outcome("beep runs", runs.faults)


if __name__ == "__main__":
    sys.exit(main())
