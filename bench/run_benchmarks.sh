#!/usr/bin/env bash
# Reproduces the figures of BENCHMARKS.md: bench/run_benchmarks.sh [BUILD_DIR]
# Needs hyperfine and strace (Debian packages of those names).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/pitboard-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPITBOARD_BENCHMARKS=ON >/dev/null
cmake --build "$build" >/dev/null
program=$(realpath "$build/pitboard")
floor="$work/floor"
cc -O2 -o "$floor" bench/floor.c

fresh() { rm -rf "$1" && cp -R sample "$1"; }
run_in() { (cd "$1" && "$2" >/dev/null 2>&1) || true; }

echo "== The whole run beside the floor (same job, same safe rewrite), $(nproc) cores"
hyperfine -N --warmup 5 --runs 100 \
  --prepare "sh -c 'rm -rf $work/a && cp -R sample $work/a'" "sh -c 'cd $work/a && exec $program >/dev/null'" \
  --prepare "sh -c 'rm -rf $work/b && cp -R sample $work/b'" "sh -c 'cd $work/b && exec $floor >/dev/null'" \
  --export-json "$work/runs.json" | sed -n '/Summary/,$p'
python3 - "$work/runs.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
program, floor = (r["median"] for r in runs)
print(f"median: program {program*1e3:.2f} ms, floor {floor*1e3:.2f} ms, ratio {program/floor:.2f}")
PY

echo "== System calls per track folder (strace -f -c)"
# A run that stops at the sixteenth folder (missing) less one that stops at
# the first: fifteen folders' calls, with no start-up, finish or sound.
count() {  # total system calls of one run of $2 in folder $1
  strace -f -c -o "$work/trace" sh -c "cd $1 && exec $2 >/dev/null 2>&1" || true
  awk '$NF == "total" {print $4}' "$work/trace"
}
for who in program floor; do
  binary=$([ $who = program ] && echo "$program" || echo "$floor")
  fresh "$work/c"; rm -rf "$work/c/tracks/wilkes"; fifteen=$(count "$work/c" "$binary")
  fresh "$work/c"; rm -rf "$work/c/tracks"; none=$(count "$work/c" "$binary")
  echo "$who: $(( (fifteen - none) / 15 )) per folder"
done

echo "== Peak memory (maximum resident set size)"
cc -O2 -o "$work/peak" bench/peak_memory.c
fresh "$work/d"; echo "with the sound output this machine has: $(cd "$work/d" && "$work/peak" "$program")"
fresh "$work/d"; echo "with SDL's disk audio device open: $(cd "$work/d" &&
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/beep.raw" "$work/peak" "$program")"
cmake -S . -B "$build-silent" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DPITBOARD_SOUND=OFF >/dev/null
cmake --build "$build-silent" --target pitboard >/dev/null
fresh "$work/d"; echo "built silent: $(cd "$work/d" && "$work/peak" "$(realpath "$build-silent/pitboard")")"

echo "== A record file with a 1 GiB tail after its ninth line (sparse), beside the small one"
big="rm -rf $work/e && cp -R sample $work/e && truncate -s 1G $work/e/tracks/atlanta/records.txt"
hyperfine -N --warmup 3 --runs 30 \
  --prepare "sh -c 'rm -rf $work/f && cp -R sample $work/f'" "sh -c 'cd $work/f && exec $program >/dev/null'" \
  --prepare "sh -c '$big'" "sh -c 'cd $work/e && exec $program >/dev/null'" | sed -n '/Summary/,$p'
sh -c "$big"
strace -f -e trace=read -o "$work/reads" sh -c "cd $work/e && exec $program >/dev/null" || true
echo "read calls in the whole run with the 1 GiB file: $(grep -c 'read(' "$work/reads")"

echo "== The sweep's own cost in one process, beside the floor (on a tmpfs, then on $(df --output=fstype "${TMPDIR:-/tmp}" | tail -1))"
for folder in /dev/shm "${TMPDIR:-/tmp}"; do
  TMPDIR=$folder "$build/bench/pitboard_bench" --benchmark_filter='sweep|visits' --benchmark_repetitions=15 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep median
done

echo "== textToNumber beside strtod, and one record update"
"$build/bench/pitboard_bench" --benchmark_filter='-sweep|visits' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E "median|Benchmark"

echo "== The closing beep"
bench/sound_benchmarks.sh "$build-sound"
