#!/usr/bin/env bash
# The Linux packages on an older system than the one that built them: in a
# fresh Debian 11 root (glibc 2.31; debootstrap --variant=minbase, with sudo
# python3 and man-db), the tarball's program and the installed Debian package each
# sweep a fresh copy of the sample installation, every record file checked
# (tests/package_check.py's Debian and tarball checks). Fails if any fails.
#
#   .ci/packages_on_old_debian.sh PACKAGE_BUILD_DIR [ROOT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/debian_root.sh
packages=$(realpath "$1")
root=${2:-/var/tmp/pitboard-ci-bullseye}

started=$SECONDS
debian_root bullseye "$root" python3 man-db
git clone -q --no-hardlinks . "$root/root/pitboard"
mkdir -p "$root/root/packages"
cp "$packages"/pitboard_*.deb "$packages"/pitboard-*-linux-*.tar.gz "$root/root/packages/"
in_root "$root" "ldd --version | head -n 1 && cd /root/pitboard &&
  python3 tests/package_check.py /root/packages /root/no-windows-packages sample -k DebianPackageTest -k TarballTest" \
  </dev/null >"$root.log" 2>&1 || { cat "$root.log"; echo "The packages failed on Debian 11 (log: $root.log)"; exit 1; }
grep -E "^(ldd|Ran|OK)|\.\.\. (ok|skipped)" "$root.log"
# Every check that the root allows ran: the sweeps above all.
! grep -E "test_(unpacked_program_sweeps|install_sweep_manual_page_and_removal) .*skipped" "$root.log"
echo "The packages on Debian 11: passed in $((SECONDS - started)) s"
