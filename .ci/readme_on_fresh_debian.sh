#!/usr/bin/env bash
# The README's set-up as a new user meets it on a fresh Debian 12: a minimal
# root (debootstrap --variant=minbase, sudo its only addition), the project
# cloned into root's home (mode 700) and into a user's home, and in each the
# README's install line as it stands, answered yes, then `make demo` and
# `make test`. Fails if any of them fails.
#
#   .ci/readme_on_fresh_debian.sh [WORK_FOLDER]
#
# The root is WORK_FOLDER/root (by default in a new folder under /var/tmp),
# removed at the end; the logs stay beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/debian_root.sh
work=${1:-$(ci_work_folder bookworm)}
root=$work/root
trap 'rm -rf "$root"' EXIT

# The line after the README's marker, as the reader copies it.
line=$(awk '/<!-- install line -->/ { getline; while ($0 ~ /^[[:space:]]*$/) getline; sub(/^[[:space:]]+/, ""); print; exit }' README.md)
[[ $line == *apt-get\ install* ]] || { echo "README.md: no install line after <!-- install line -->" >&2; exit 1; }
echo "The README's install line: $line"

seconds() { echo $((SECONDS - $1)); }
started=$SECONDS
debian_root bookworm "$root"
echo "A fresh Debian 12 root in $root: $(seconds "$started") s"

# The commit under test, as a clone of it.
git clone -q --no-hardlinks . "$root/root/pitboard"
git clone -q --no-hardlinks . "$root/home-pitboard"
in_root "$root" "useradd -m -s /bin/bash player && echo 'player ALL=(ALL) NOPASSWD: ALL' > /etc/sudoers.d/player" </dev/null
mv "$root/home-pitboard" "$root/home/player/pitboard"
in_root "$root" "chown -R player:player /home/player/pitboard" </dev/null

steps="cd ~/pitboard && { yes | $line; } && make demo && make test"
for who in root player; do
  started=$SECONDS
  if [[ $who == root ]]; then
    command=$steps
  else
    command="su -l player -c $(printf '%q' "$steps")"
  fi
  if ! in_root "$root" "$command" </dev/null >"$work/$who.log" 2>&1; then
    tail -n 60 "$work/$who.log"
    echo "The README's set-up failed as $who (log: $work/$who.log)"
    exit 1
  fi
  grep -E "^(100% tests|[0-9]+% tests passed)" "$work/$who.log" || true
  echo "The README's set-up as $who, in $(in_root "$root" "echo ~$who" </dev/null)/pitboard: passed in $(seconds "$started") s"
done
