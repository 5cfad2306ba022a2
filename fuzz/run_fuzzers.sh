#!/usr/bin/env bash
# Runs each fuzz target for SECONDS, starting from a scratch copy of its seed
# corpus (fuzz/corpus/ stays as it is). Exits 1 when a target reports a crash,
# a leak, undefined behaviour, a timeout or a broken invariant; the input that
# shows it is kept in BUILD_DIR/fuzz-findings/TIME/TARGET/.
#
# Usage: fuzz/run_fuzzers.sh BUILD_DIR SECONDS [LIBFUZZER_OPTION...]
# BUILD_DIR is a build configured with -DPITBOARD_FUZZ=ON and clang++.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 BUILD_DIR SECONDS [LIBFUZZER_OPTION...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pitboard-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Eight 512-byte blocks are plenty for the reader's block handling; time
# texts matter up to a little beyond the 255 characters looked at.
declare -A max_len=([record_update]=4096 [time_text]=600)
run_findings="$build/fuzz-findings/$(date +%Y%m%d-%H%M%S)"

status=0
for name in record_update time_text; do
  program="$build/fuzz/${name}_fuzz"
  if [[ ! -x $program ]]; then
    echo "$program is missing: configure $build with -DPITBOARD_FUZZ=ON and build it" >&2
    exit 2
  fi
  findings="$run_findings/$name"
  mkdir -p "$findings"
  cp -R "$here/corpus/$name" "$scratch/$name"
  # The record files with the longest value and with one byte more are run
  # once, not mutated: fuzzing 32 KB inputs would be twenty times slower, and
  # nothing else in the reader depends on the length of a line.
  if [[ -d $here/corpus/${name}_longest ]]; then
    echo "== $name: the longest values"
    "$program" -artifact_prefix="$findings/" "$here/corpus/${name}_longest"/* || status=1
  fi
  echo "== $name: $seconds s"
  if ! "$program" "$scratch/$name" \
      -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -max_len="${max_len[$name]}" -dict="$here/$name.dict" \
      -artifact_prefix="$findings/" "$@"; then
    status=1
  fi
  if [[ -n $(ls -A "$findings") ]]; then
    echo "== $name: findings kept in $findings:" && ls "$findings"
    status=1
  else
    rmdir "$findings"
  fi
done
rmdir "$run_findings" 2>/dev/null || true
exit "$status"
