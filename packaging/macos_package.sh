#!/usr/bin/env bash
# Packs the Mac builds of both processors into one .tar.gz: a universal
# pitboard made with llvm-lipo (Debian's llvm-14), README.md, README-macOS.txt,
# LICENSE and the manual page pitboard.1 (`man ./pitboard.1`).
#
#   packaging/macos_package.sh X86_64_BUILD_DIR AARCH64_BUILD_DIR OUTPUT_DIR
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 X86_64_BUILD_DIR AARCH64_BUILD_DIR OUTPUT_DIR" >&2
  exit 2
fi
intel=$(realpath -m "$1") arm=$(realpath -m "$2") output=$(realpath -m "$3")
cd "$(dirname "$0")/.."

lipo=$(command -v llvm-lipo-14 || command -v llvm-lipo) || { echo "$0: llvm-lipo is needed (llvm-14)" >&2; exit 1; }
objdump=$(command -v llvm-objdump-14 || command -v llvm-objdump) || { echo "$0: llvm-objdump is needed (llvm-14)" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$intel/CMakeCache.txt")
zig=$(sed -n 's/^PITBOARD_ZIG:FILEPATH=//p' "$intel/CMakeCache.txt")
name=pitboard-$version-macos
folder=$output/$name
rm -rf "$folder" "$output/$name.tar.gz"
mkdir -p "$folder"

"$lipo" -create "$intel/pitboard" "$arm/pitboard" -output "$folder/pitboard"
"$lipo" "$folder/pitboard" -verify_arch x86_64 arm64
# A program given to others names no folder of the machine that built it.
command -v strings >/dev/null || { echo "$0: strings is needed (binutils)" >&2; exit 1; }
here=(-e "$intel" -e "$arm" -e "$PWD")
[[ ${HOME:-/} == / ]] || here+=(-e "$HOME")
if strings -a "$folder/pitboard" | grep -F "${here[@]}" >&2; then
  echo "$0: the program holds the paths above; it is packed from Release builds only (make macos-package)" >&2
  exit 1
fi

# The oldest macOS the program asks for, as its two parts record it: the later.
minimum=$(for part in "$intel/pitboard" "$arm/pitboard"; do
            "$objdump" --macho --private-headers "$part" | awk '$1 == "minos" { print $2 }'
          done | sort -V | tail -n 1)
# The readme claims no warnings only of builds that would have failed on one.
warnings='/@WARNINGS@/d'
if grep -qx 'PITBOARD_WERROR:BOOL=ON' "$intel/CMakeCache.txt" && grep -qx 'PITBOARD_WERROR:BOOL=ON' "$arm/CMakeCache.txt"; then
  warnings="s/@WARNINGS@/Both builds treated any warning in the program's own code as an error./"
fi
sed -e "s/@VERSION@/$version/" -e "s/@MINIMUM_MACOS@/$minimum/" -e "s/@ZIG_VERSION@/$("$zig" version)/" \
    -e "$warnings" packaging/README-macOS.txt >"$folder/README-macOS.txt"
cp README.md LICENSE "$folder/"
# The manual page as the build made it, with its version.
cp "$intel/doc/pitboard.1" "$folder/"

# The same inputs give the same archive: names sorted, owners and times fixed.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 0)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$output" -cf - "$name" |
  gzip -n -9 >"$output/$name.tar.gz"
echo "$output/$name.tar.gz"
