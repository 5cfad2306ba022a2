#!/usr/bin/env bash
# The closing beep's figures of BENCHMARKS.md: bench/sound_benchmarks.sh [BUILD_DIR]
# Needs a C compiler, SDL2's and PulseAudio's development files (for the
# sound floors only), pulseaudio, pulseaudio-utils and ALSA's PulseAudio
# plug-in (libasound2-plugins). Run by run_benchmarks.sh, or alone.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${RUNS:-24}
work=$(mktemp -d "${TMPDIR:-/tmp}/pitboard-sound-bench.XXXXXX")
server=
recorder=
trap 'kill $recorder $server 2>/dev/null; rm -rf "$work"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target pitboard >/dev/null
cmake -S . -B "$build-silent" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPITBOARD_SOUND=OFF >/dev/null
cmake --build "$build-silent" --target pitboard >/dev/null
program=$(realpath "$build/pitboard")
silent=$(realpath "$build-silent/pitboard")
cc -O2 -o "$work/floor" bench/floor.c
cc -O2 -o "$work/sound_floor" bench/sound_floor.c $(sdl2-config --cflags --libs)
cc -O2 -o "$work/pulse_sound_floor" bench/pulse_sound_floor.c -lpulse-simple -lpulse
cc -O2 -o "$work/finish_timing" bench/finish_timing.c
cc -O2 -o "$work/peak" bench/peak_memory.c
cp -R sample "$work/install"
cd "$work/install"

# A PulseAudio server of its own with a null sink, and a recorder with a
# 10 ms latency on the sink's monitor: the low-latency client.
mkdir -p "$work/pulse/runtime"
pulse=(env HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse/runtime" PULSE_SERVER="unix:$work/pulse/native")
"${pulse[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --use-pid-file=false \
  --disable-shm=true -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=beep rate=48000 format=s16le channels=1" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do "${pulse[@]}" pactl info >/dev/null 2>&1 && break; sleep 0.1; done
"${pulse[@]}" parec --device=beep.monitor --raw --latency-msec=10 >/dev/null 2>&1 &
recorder=$!
sleep 0.5
"${pulse[@]}" "$work/pulse_sound_floor" >/dev/null || true  # the server's first client starts slowly: not measured

# ALSA's default device made, by a configuration of the benchmark's own, its
# PulseAudio plug-in to the same server, while the program's own client is
# pointed at no server: the way through ALSA.
printf 'pcm.!default { type plug slave.pcm { type pulse server "unix:%s" } }\n' "$work/pulse/native" >"$work/asound.conf"
disk="env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null"
noserver="env PULSE_SERVER=unix:$work/no-server"
alsa=("${pulse[@]}" PULSE_SERVER="unix:$work/no-server" ALSA_CONFIG_PATH="$work/asound.conf")
echo "== From All Done! to the end, less the tone's rules; CPU per run ($runs runs each, $(nproc) cores)"
echo "floor (bench/floor.c):   $("$work/finish_timing" "$runs" "$work/floor")"
echo "sound floor, SDL's disk: $($disk "$work/finish_timing" "$runs" "$work/sound_floor")"
echo "sound floor, PulseAudio: $("${pulse[@]}" "$work/finish_timing" "$runs" "$work/pulse_sound_floor")"
echo "SDL's disk driver:       $($disk "$work/finish_timing" "$runs" "$program")"
echo "no sound server:         $($noserver "$work/finish_timing" "$runs" "$program")"
echo "PulseAudio, low latency: $("${pulse[@]}" "$work/finish_timing" "$runs" "$program")"
echo "ALSA to PulseAudio:      $("${alsa[@]}" "$work/finish_timing" "$runs" "$program")"
echo "built silent:            $("$work/finish_timing" "$runs" "$silent")"

echo "== Peak memory (maximum resident set size)"
echo "pitboard --version:                     $("$work/peak" "$program" --version)"
echo "pitboard, SDL's disk device open:       $($disk "$work/peak" "$program")"
echo "sound floor, SDL's disk device open:    $($disk "$work/peak" "$work/sound_floor" 2>/dev/null)"
echo "pitboard, PulseAudio stream open:       $("${pulse[@]}" "$work/peak" "$program")"
echo "sound floor, PulseAudio stream open:    $("${pulse[@]}" "$work/peak" "$work/pulse_sound_floor")"
echo "pitboard, no sound server:              $($noserver "$work/peak" "$program")"
echo "pitboard built silent:                  $("$work/peak" "$silent")"
