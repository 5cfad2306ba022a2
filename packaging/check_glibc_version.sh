#!/bin/sh
# Fails unless PROGRAM needs no glibc symbol version above MINIMUM, the oldest
# glibc its packages say it runs on; prints the highest it needs.
#
#   packaging/check_glibc_version.sh OBJDUMP PROGRAM MINIMUM
set -eu
objdump=$1 program=$2 minimum=$3
highest=$("$objdump" -T "$program" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/^GLIBC_//' | sort -u -V | tail -n 1)
if [ -z "$highest" ]; then
  echo "$program: no glibc symbol versions found by $objdump -T" >&2
  exit 1
fi
if [ "$(printf '%s\n%s\n' "$highest" "$minimum" | sort -V | tail -n 1)" != "$minimum" ]; then
  echo "$program needs glibc $highest, above the $minimum its packages state:" >&2
  "$objdump" -T "$program" | grep "GLIBC_$highest" >&2
  exit 1
fi
echo "$program needs glibc $highest at most (the packages state $minimum or later)"
