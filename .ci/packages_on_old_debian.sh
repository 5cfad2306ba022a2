#!/usr/bin/env bash
# The Linux packages on an older system than the one that built them: in a
# fresh Debian 11 root (glibc 2.31; debootstrap --variant=minbase, with sudo
# python3 and man-db), the tarball's program and the installed Debian package each
# sweep a fresh copy of the sample installation, every record file checked
# (tests/package_check.py's Debian and tarball checks). Fails if any fails.
#
#   .ci/packages_on_old_debian.sh PACKAGE_BUILD_DIR [WORK_FOLDER]
#
# The root is WORK_FOLDER/root (by default in a new folder under /var/tmp),
# removed at the end; the log stays beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/debian_root.sh
packages=$(realpath "$1")
work=${2:-$(ci_work_folder bullseye)}
root=$work/root
trap 'rm -rf "$root"' EXIT

started=$SECONDS
debian_root bullseye "$root" python3 man-db
git clone -q --no-hardlinks . "$root/root/pitboard"
mkdir -p "$root/root/packages"
cp "$packages"/pitboard_*.deb "$packages"/pitboard-*-linux-*.tar.gz "$root/root/packages/"
in_root "$root" "ldd --version | head -n 1 && cd /root/pitboard &&
  python3 tests/package_check.py /root/packages /root/no-windows-packages sample -k DebianPackageTest -k TarballTest" \
  </dev/null >"$work/sweeps.log" 2>&1 || { cat "$work/sweeps.log"; echo "The packages failed on Debian 11 (log: $work/sweeps.log)"; exit 1; }
grep -E "^(ldd|Ran|OK)|\.\.\. (ok|skipped)" "$work/sweeps.log"
# Every check that the root allows ran: the sweeps above all.
! grep -E "test_(unpacked_program_sweeps|install_sweep_manual_page_and_removal) .*skipped" "$work/sweeps.log"
echo "The packages on Debian 11: passed in $((SECONDS - started)) s"
