# Fresh Debian roots for CI, made with debootstrap --variant=minbase from the
# Debian mirror this machine's own apt sources name. Sourced by .ci/run.
#
#   ci_work_folder SUITE    makes a folder of this run's own under /var/tmp
#                           and prints it: runs at the same time on one
#                           machine never share a root
#   debian_root SUITE DIR [PACKAGE...]
#                           makes DIR a fresh minimal SUITE (bookworm,
#                           bullseye) with sudo and the PACKAGEs, its package
#                           lists current;
#                           the root as debootstrap left it is kept as a
#                           tarball in $DEBIAN_ROOT_CACHE and unpacked from
#                           there on later runs
#   in_root DIR COMMAND     runs the sh COMMAND as root in DIR, in mount and
#                           process namespaces of its own: /proc, /sys, /dev
#                           and a fresh /tmp inside, and every process and
#                           mount of the run gone when it ends; standard
#                           input is the caller's

DEBIAN_ROOT_CACHE=${DEBIAN_ROOT_CACHE:-/var/cache/pitboard-ci}

# The first Debian archive in the machine's apt sources (one-line or deb822
# form), leaving out the security archive, which holds no base system.
debian_mirror() {
  local mirror
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
             awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' |
             grep -v security | head -n 1 || true)
  if [[ -z $mirror ]]; then
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
               awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' |
               grep -v security | head -n 1 || true)
  fi
  [[ -n $mirror ]] || { echo "no Debian archive in this machine's apt sources" >&2; return 1; }
  echo "${mirror%/}"
}

ci_work_folder() {
  mktemp -d "/var/tmp/pitboard-ci-$1.XXXXXX"
}

debian_root() {
  local suite=$1 dir=$2 mirror tarball include
  shift 2
  include=$(IFS=,; echo "sudo${*:+,$*}")
  mirror=$(debian_mirror) || return 1
  tarball=$DEBIAN_ROOT_CACHE/$suite-minbase-${include//,/-}.tar
  rm -rf "$dir"
  mkdir -p "$dir"
  if [[ -f $tarball ]]; then
    tar -xpf "$tarball" -C "$dir"
  else
    debootstrap --variant=minbase --include="$include" "$suite" "$dir" "$mirror" </dev/null >"$dir.debootstrap.log" 2>&1 ||
      { tail -n 20 "$dir.debootstrap.log"; return 1; }
    # Written under a name of its own and then moved into place, so that
    # runs at the same time never read or write half a tarball.
    mkdir -p "$DEBIAN_ROOT_CACHE"
    local partial
    partial=$(mktemp "$tarball.XXXXXX")
    tar -cpf "$partial" -C "$dir" . && mv "$partial" "$tarball"
  fi
  # The mirror of this run, whatever the cached root was made from.
  echo "deb $mirror $suite main" >"$dir/etc/apt/sources.list"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  in_root "$dir" "apt-get update -q" </dev/null >"$dir.update.log" 2>&1 || { cat "$dir.update.log"; return 1; }
}

in_root() {
  local dir=$1
  shift
  unshare --mount --pid --fork --propagation private /bin/sh -c '
    set -e
    dir=$1; shift
    mount -t proc proc "$dir/proc"
    mount -t sysfs sysfs "$dir/sys"
    mount --rbind /dev "$dir/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$dir/tmp"
    exec chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root TERM=dumb LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/sh -c "$1"
  ' in_root "$dir" "$*"
}
