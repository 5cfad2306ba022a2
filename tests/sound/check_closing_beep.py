#!/usr/bin/env python3
"""Records the closing beep of a program that ends a run, and checks it.

Usage: check_closing_beep.py {disk|pulse|alsa|none} [--workdir DIR] [--] PROGRAM [ARGUMENT...]

The program (the closing-beep driver, or pitboard itself run in a prepared
installation folder given with --workdir) is run once with its sound going
  disk   to SDL's disk audio driver (asked for by SDL_AUDIODRIVER), a raw
         file of what the device was given;
  pulse  to a PulseAudio server of the check's own with a null sink, whose
         monitor parec records: what a sound server passed on;
  alsa   to ALSA's default device, made by an ALSA configuration of the
         check's own the PulseAudio plug-in to that server, while
         PULSE_SERVER names no server: the way through ALSA when no server
         answers the program itself;
  none   nowhere (no server answers, ALSA has no default device): the run
         must go on silently, with no message, the tones keeping their time.
The five requests of 2000 Hz for one tick, cut off by the silence, must be
heard as one unbroken square wave of 1193180 / 596 = 2002 Hz sounding through
99 tone ticks (169.9 ms; the silence comes right at the 99th, so 168.2 ms is
heard), with nothing after it. Exits 0 when it is, 1 when not, 77 when the
sound server cannot run or SDL2 is missing.
"""
import argparse
import array
import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 48000  # the device's format: signed 16-bit mono, native byte order
TONE_HZ = 1193180 / 596
TONE_MS = 99 * 2048 / 1193180 * 1000  # 169.9
HEARD = 1000  # a sample above this is sound; the wave is at 8192
SKIPPED = 77


def analyse(samples, duration_tolerance_ms):
    """Returns a list of faults of the recording; empty when the beep is right."""
    sounding = [i for i, sample in enumerate(samples) if abs(sample) > HEARD]
    if not sounding:
        return ["nothing was heard"]
    first, last = sounding[0], sounding[-1]
    faults = []
    half_period = RATE / TONE_HZ / 2
    gaps = [(a, b) for a, b in zip(sounding, sounding[1:]) if b - a > half_period + 1]
    if gaps:
        start, end = gaps[0]
        faults.append(f"the tone breaks off {len(gaps)} times, first after "
                      f"{(start - first) / RATE * 1000:.1f} ms for {(end - start) / RATE * 1000:.1f} ms")
    rises = [i for i in range(first + 1, last + 1) if samples[i - 1] <= 0 < samples[i]]
    if len(rises) >= 2:
        frequency = (len(rises) - 1) * RATE / (rises[-1] - rises[0])
        if abs(frequency - TONE_HZ) > 5:
            faults.append(f"the tone is at {frequency:.1f} Hz, not {TONE_HZ:.1f} +- 5 Hz")
    else:
        frequency = 0.0
        faults.append("no square wave in the sound")
    duration_ms = (last + 1 - first) / RATE * 1000
    if abs(duration_ms - TONE_MS) > duration_tolerance_ms:
        faults.append(f"the tone lasts {duration_ms:.1f} ms, not {TONE_MS:.1f} +- {duration_tolerance_ms} ms")
    print(f"heard: {frequency:.1f} Hz for {duration_ms:.1f} ms from {first / RATE * 1000:.1f} ms into "
          f"the recording, then {(len(samples) - 1 - last) / RATE * 1000:.1f} ms of silence")
    return faults


def read_samples(path):
    samples = array.array("h")
    with open(path, "rb") as recording:
        samples.frombytes(recording.read())
    return samples


def run_program(command, workdir, environment, elapsed=None):
    started = time.monotonic()
    result = subprocess.run(command, cwd=workdir, env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    elapsed_ms = (time.monotonic() - started) * 1000
    sys.stdout.write(result.stdout.decode(errors="replace"))
    print(f"the program ran {elapsed_ms:.0f} ms and ended with status {result.returncode}")
    if elapsed is not None:
        elapsed.append(elapsed_ms)
    faults = [] if result.returncode == 0 else [f"exit status {result.returncode}"]
    if result.stderr:
        faults.append("the program wrote to standard error: "
                      + result.stderr.decode(errors="replace").strip())
    return faults


def through_disk_driver(command, workdir, scratch):
    try:
        # The name the program loads it by, as it loads it.
        ctypes.CDLL("libSDL2-2.0.so.0")
    except OSError:
        print("SKIPPED: SDL2's runtime is missing (install libsdl2-2.0-0): no disk driver to record with")
        return None
    recording = os.path.join(scratch, "beep.raw")
    environment = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=recording)
    faults = run_program(command, workdir, environment)
    if not os.path.exists(recording):
        return faults + ["the disk driver wrote no recording: the program made no sound"]
    # The disk driver writes what the device was given, sample for sample.
    return faults + analyse(read_samples(recording), 3)


def nowhere(scratch):
    """PULSE_SERVER naming a socket nobody listens on, and an ALSA configuration."""
    return os.path.join(scratch, "no-server")


def alsa_configuration(scratch, default_device):
    """An ALSA configuration of the check's own, in place of the system's."""
    path = os.path.join(scratch, "asound.conf")
    with open(path, "w") as conf:
        conf.write(default_device)
    return path


def pulseaudio_missing(alsa_plugin=False):
    """Why the checks against a sound server of their own cannot run here;
    None where they can."""
    missing = [tool for tool in ("pulseaudio", "pactl", "parec", "pacat") if shutil.which(tool) is None]
    if missing:
        return "no PulseAudio here (" + ", ".join(missing) + " missing)"
    if alsa_plugin and not any(glob.glob(pattern + "/alsa-lib/libasound_module_pcm_pulse.so")
                               for pattern in ("/usr/lib", "/usr/lib/*", "/usr/lib64")):
        return "no PulseAudio plug-in for ALSA here (install libasound2-plugins)"
    return None


def through_alsa(server, scratch):
    """The environment in which the program's own PulseAudio client finds no
    server, and ALSA's default device is its PulseAudio plug-in to `server`."""
    plugin = f'pcm.!default {{ type plug slave.pcm {{ type pulse server "unix:{server.socket}" }} }}\n'
    return dict(server.environment, PULSE_SERVER="unix:" + nowhere(scratch),
                ALSA_CONFIG_PATH=alsa_configuration(scratch, plugin))


def without_sound_device(command, workdir, scratch):
    environment = dict(os.environ, PULSE_SERVER="unix:" + nowhere(scratch),
                       ALSA_CONFIG_PATH=alsa_configuration(scratch, "# no devices\n"))
    environment.pop("SDL_AUDIODRIVER", None)
    elapsed = []
    faults = run_program(command, workdir, environment, elapsed)
    # Request 5 returns at the 99th tone tick, 98 tick lengths after the first.
    if elapsed[0] < 98 * 2048 / 1193180 * 1000:
        faults.append(f"the run took {elapsed[0]:.0f} ms: the tones did not keep their time")
    return faults


def reaching_only(server, **settings):
    """The environment for programs that are to reach the sound server at
    `server` and nothing of the user's own sound setup: no session bus, no
    display, no SDL driver chosen beforehand."""
    environment = dict(os.environ, PULSE_SERVER=server, **settings)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "SDL_AUDIODRIVER"):
        environment.pop(name, None)
    return environment


def read_until_all_done(run):
    """What a started program wrote to its piped standard output up to and
    with "All Done!"; None where its output ended before."""
    seen = b""
    while b"All Done!" not in seen:
        chunk = os.read(run.stdout.fileno(), 4096)
        if not chunk:
            return None
        seen += chunk
    return seen


def outcome(check, faults):
    """Prints the faults and whether the check passed; returns its exit status."""
    for fault in faults:
        print("FAULT: " + fault)
    print(f"{check} check passed" if not faults else f"{check} check failed")
    return 1 if faults else 0


class SoundServer:
    """A PulseAudio server with a null sink, of this check's own."""

    def __init__(self, scratch):
        self.socket = os.path.join(scratch, "native")
        runtime = os.path.join(scratch, "runtime")
        os.makedirs(runtime)
        # Its own home and runtime folders: nothing of a user's own sound setup
        # is touched or used.
        self.environment = reaching_only("unix:" + self.socket, HOME=scratch, XDG_RUNTIME_DIR=runtime,
                                         PULSE_RUNTIME_PATH=os.path.join(runtime, "pulse"))
        self.log = open(os.path.join(scratch, "pulseaudio.log"), "wb")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
             "--use-pid-file=false", "--disable-shm=true", "--log-target=stderr",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1",
             "-L", f"module-null-sink sink_name=beep rate={RATE} format=s16le channels=1"],
            env=self.environment, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    def ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.process.poll() is None:
            probe = subprocess.run(["pactl", "info"], env=self.environment, capture_output=True)
            if probe.returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def record(self, output, wake=True):
        """A recorder of the null sink's monitor into `output`, running once
        this returns, the sink awake unless told not to wake it."""
        recorder = subprocess.Popen(
            ["parec", "--device=beep.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=10"],
            env=self.environment, stdout=output, stderr=subprocess.DEVNULL)
        if wake:
            time.sleep(0.5)  # the recorder is connected and running
            self.wake()
        return recorder

    def wake(self):
        """Wakes the null sink: left idle, it starts its first stream a second
        or more late, as an idle or suspended sink of a desktop does."""
        subprocess.run(["pacat", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1"],
                       env=self.environment, input=bytes(RATE // 5), stderr=subprocess.DEVNULL,
                       timeout=10)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def through_sound_server(command, workdir, scratch, alsa=False):
    missing = pulseaudio_missing(alsa_plugin=alsa)
    if missing:
        print("SKIPPED: " + missing)
        return None
    server = SoundServer(scratch)
    try:
        if not server.ready():
            print("SKIPPED: the PulseAudio server would not start; its log:")
            with open(os.path.join(scratch, "pulseaudio.log"), "rb") as log:
                print(log.read().decode(errors="replace"))
            return None
        recording = os.path.join(scratch, "monitor.raw")
        with open(recording, "wb") as output:
            recorder = server.record(output)
            environment = through_alsa(server, scratch) if alsa else dict(server.environment)
            faults = run_program(command, workdir, environment)
            time.sleep(0.5)  # what the server still had reaches the recorder
            recorder.send_signal(signal.SIGINT)
            recorder.wait(timeout=5)
        return faults + analyse(read_samples(recording), 10)
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("driver", choices=("disk", "pulse", "alsa", "none"))
    parser.add_argument("--workdir", default=None, help="the folder to run the program in")
    parser.add_argument("command", nargs="+", help="the program and its arguments")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="pitboard-beep-") as scratch:
        check = {"disk": through_disk_driver, "pulse": through_sound_server,
                 "alsa": lambda *run: through_sound_server(*run, alsa=True),
                 "none": without_sound_device}[options.driver]
        faults = check(options.command, options.workdir, scratch)
    if faults is None:
        return SKIPPED
    return outcome("closing beep", faults)


if __name__ == "__main__":
    sys.exit(main())
