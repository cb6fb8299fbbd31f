#!/usr/bin/env bash
# Runs `make test` in a fresh Debian 12 chroot, as a newcomer would: a minimal
# system with make, git, ca-certificates and sudo, the working tree copied in,
# and nothing else installed beforehand.
#
#   scripts/test-in-chroot.sh [--pipewire] [--user] [--tty] [--setup-only] [--command C] DIR [MAKE_ARGS...]
#
#   --pipewire  installs pipewire, pipewire-pulse, pipewire-alsa and wireplumber
#               first, as a PipeWire desktop has them (pulseaudio cannot then
#               be installed, so the tests run on a private PipeWire).
#   --user      runs `make test` as an ordinary user with sudo rights.
#   --tty       runs it with a terminal (through script(1)); without, it has none.
#   --setup-only runs only what `make test` installs (scripts/install-deps.sh --test).
#   --command C runs the shell command C in the copy instead of `make test`.
#
# DIR is made with debootstrap when it holds no system yet, and reused
# otherwise. Must run as root; the host's packages are left as they are (only
# debootstrap is installed when missing). Everything mounted under DIR is
# unmounted on every path: a normal end, a failure or a signal.
set -euo pipefail

pipewire=false as_user=false with_tty=false setup_only=false command_given=
while [[ ${1:-} == --* ]]; do
  case $1 in
    --pipewire) pipewire=true ;;
    --user) as_user=true ;;
    --tty) with_tty=true ;;
    --setup-only) setup_only=true ;;
    --command) command_given=${2:?--command needs a command}; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
root=${1:?usage: test-in-chroot.sh [--pipewire] [--user] [--tty] [--setup-only] [--command C] DIR [MAKE_ARGS...]}
shift
root=$(realpath -m "$root")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
[[ $(id -u) -eq 0 ]] || { echo "test-in-chroot.sh must run as root" >&2; exit 1; }

mounted=()
unmount_all() {
  local index
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    umount "${mounted[index]}" 2>/dev/null || umount -l "${mounted[index]}" 2>/dev/null || true
  done
  mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount_in_root() { # TARGET MOUNT_ARGS...
  local target=$root/$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

if [[ ! -x $root/usr/bin/make ]]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends --no-remove debootstrap
  debootstrap --variant=minbase --include=make,git,ca-certificates,sudo bookworm "$root" "$mirror"
fi

mount_in_root proc -t proc proc
mount_in_root sys -t sysfs sysfs
mount_in_root dev --bind /dev
mount_in_root dev/pts --bind /dev/pts
# Shared memory and temporary files of their own, apart from the host's.
mount_in_root dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in_root tmp -t tmpfs -o mode=1777 tmpfs
cp /etc/resolv.conf "$root/etc/resolv.conf"
# sudo looks the host's name up.
grep -qw "$(hostname)" "$root/etc/hosts" 2>/dev/null || echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"

if $pipewire; then
  in_root apt-get update -q
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q pipewire pipewire-pulse pipewire-alsa wireplumber
  if in_root dpkg-query -W -f='${Status}\n' pulseaudio 2>/dev/null | grep -q 'install ok installed'; then
    echo "pulseaudio is installed in $root; the PipeWire run needs a system without it" >&2
    exit 1
  fi
fi

user=root home=/root
if $as_user; then
  user=newcomer home=/home/newcomer
  in_root id "$user" >/dev/null 2>&1 || in_root useradd --create-home --shell /bin/bash --groups sudo "$user"
  echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
  chmod 440 "$root/etc/sudoers.d/$user"
fi

# The working tree as it stands (tracked and new files, not what git ignores),
# over the build trees of an earlier run, which build again what changed.
checkout=$home/quorvane
mkdir -p "$root$checkout"
find "$root$checkout" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
  (cd "$source_dir" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$root$checkout"
in_root chown -R "$user:" "$checkout"

make_command="cd $checkout && make test $*"
$setup_only && make_command="cd $checkout && bash scripts/install-deps.sh --test"
[[ -n $command_given ]] && make_command="cd $checkout && $command_given"
run=(chroot --userspec="$user:$user" "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
  HOME="$home" USER="$user" LOGNAME="$user" LANG=C.UTF-8 TERM="${TERM:-dumb}")
if [[ $user == root ]]; then run=(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LANG=C.UTF-8 TERM="${TERM:-dumb}"); fi
if $with_tty; then
  "${run[@]}" script -qefc "bash -c '$make_command'" /dev/null
else
  "${run[@]}" bash -c "$make_command" </dev/null
fi
