#!/usr/bin/env bash
# The closing beep's figures of BENCHMARKS.md: bench/sound_benchmarks.sh [BUILD_DIR]
# Needs a C compiler, SDL2's and PulseAudio's development files (for the
# sound floors only), pulseaudio, pulseaudio-utils and ALSA's PulseAudio
# plug-in (libasound2-plugins). Run by run_benchmarks.sh, or alone.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${RUNS:-24}
rounds=${ROUNDS:-6}
work=$(mktemp -d "${TMPDIR:-/tmp}/pitboard-sound-bench.XXXXXX")
server=
recorder=
stalled=
trap 'kill $recorder $server $stalled 2>/dev/null; rm -rf "$work"' EXIT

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
disk=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null)
noserver=(PULSE_SERVER="unix:$work/no-server")
# A sound server that accepts the connection and never answers, as a hung one.
python3 -c '
import socket, sys, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
held = []
while True:
    held.append(listener.accept()[0])
' >"$work/stalled.port" &
stalled=$!
for _ in $(seq 50); do [[ -s $work/stalled.port ]] && break; sleep 0.1; done
stalledserver=(PULSE_SERVER="tcp:127.0.0.1:$(cat "$work/stalled.port")")
alsa=("${pulse[@]}" PULSE_SERVER="unix:$work/no-server" ALSA_CONFIG_PATH="$work/asound.conf")
# Each program's runs are spread over the rounds, the programs taking turns,
# so that what else the machine does weighs on all of them alike.
timed() {  # [--at-once] NAME PROGRAM ENVIRONMENT...: one round of NAME's runs
  local options=(--each)
  [[ $1 == --at-once ]] && { options+=(--at-once); shift; }
  local name=$1 timed_program=$2
  shift 2
  env "$@" "$work/finish_timing" "${options[@]}" $((runs / rounds)) "$timed_program" >>"$work/timed.$name"
}
for _ in $(seq "$rounds"); do
  timed floor "$work/floor"
  timed --at-once sdl_floor "$work/sound_floor" "${disk[@]}"
  timed --at-once pulse_floor "$work/pulse_sound_floor" "${pulse[@]:1}"
  timed pulse "$program" "${pulse[@]:1}"
  timed alsa "$program" "${alsa[@]:1}"
  timed noserver "$program" "${noserver[@]}"
  timed stalled "$program" "${stalledserver[@]}"
  timed disk "$program" "${disk[@]}"
  timed silent "$silent"
done
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
cpu() { cut -d' ' -f2 "$work/timed.$1" | median; }
allDone() { cut -d' ' -f3 "$work/timed.$1" | median; }
summary() {  # LABEL NAME [SOUND_FLOOR_NAME]
  local late
  late=$(cut -d' ' -f1 "$work/timed.$2" | sort -n | awk '{v[NR] = $1} END {printf "%.1f ms (%.1f to %.1f)", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR]}')
  awk -v label="$1" -v late="$late" -v cpu="$(cpu "$2")" -v floor="$(cpu floor)" \
      -v sound="${3:+$(cpu "$3")}" -v allDone="$(allDone "$2")" -v silentAllDone="$(allDone silent)" 'BEGIN {
    printf "%-24s time not set %s, CPU %.2f ms: %.2fx the floor", label, late, cpu, cpu / floor
    if (sound != "") printf ", %.2fx floor + sound floor", cpu / (floor + sound)
    printf "; All Done! after %.2f ms, %.2fx built silent\n", allDone, allDone / silentAllDone
  }'
}
echo "== From All Done! to the end, less the tone's rules (the floors: less their tone, which starts at once:"
echo "   their drain); CPU per run; from the start to All Done! ($runs runs each in $rounds rounds, $(nproc) cores)"
summary "floor (bench/floor.c):" floor
summary "sound floor, SDL's disk:" sdl_floor
summary "sound floor, PulseAudio:" pulse_floor
summary "PulseAudio, low latency:" pulse pulse_floor
summary "ALSA to PulseAudio:" alsa
summary "no sound server:" noserver
summary "server never answers:" stalled
summary "SDL's disk driver:" disk sdl_floor
summary "built silent:" silent

echo "== Peak memory (maximum resident set size)"
echo "pitboard --version:                     $("$work/peak" "$program" --version)"
echo "pitboard, SDL's disk device open:       $(env "${disk[@]}" "$work/peak" "$program")"
echo "sound floor, SDL's disk device open:    $(env "${disk[@]}" "$work/peak" "$work/sound_floor" 2>/dev/null)"
echo "pitboard, PulseAudio stream open:       $("${pulse[@]}" "$work/peak" "$program")"
echo "sound floor, PulseAudio stream open:    $("${pulse[@]}" "$work/peak" "$work/pulse_sound_floor")"
echo "pitboard, no sound server:              $(env "${noserver[@]}" "$work/peak" "$program")"
echo "pitboard built silent:                  $("$work/peak" "$silent")"
