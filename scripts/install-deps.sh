#!/usr/bin/env bash
# Installs the Debian packages that building and running need, with --test
# those that testing needs too, and with --fuzz the clang and libFuzzer that
# `make fuzz` builds with. Only what is missing is installed, and
# never at the cost of a package the user has: when apt would remove anything,
# nothing is changed and the conflicting packages are named. apt-get runs as
# root (through sudo otherwise) and never asks a question.
#
# The tests need a sound server that speaks PulseAudio's protocol: PulseAudio
# itself, or PipeWire's pipewire-pulse with a session manager where PulseAudio
# cannot be installed beside the machine's packages (pipewire-alsa conflicts
# with it).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libx11-dev fonts-dejavu-core
  libboost-dev nlohmann-json3-dev librtaudio-dev libpulse-dev libasound2-dev libsndfile1-dev libsoxr-dev
)
fuzz_packages=(clang libclang-rt-dev)
test_packages=(
  pulseaudio-utils sox
  xvfb xdotool x11-apps imagemagick procps clang-format python3
)
pulseaudio_server=(pulseaudio)
pipewire_server=(pipewire pipewire-pulse wireplumber)

installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

as_root=(env DEBIAN_FRONTEND=noninteractive)
# sudo resets the environment: the variable is given to the command itself.
[[ $(id -u) -eq 0 ]] || as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
install=(apt-get install -y -q --no-install-recommends
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
lists_updated=false
update_lists() {
  $lists_updated && return
  "${as_root[@]}" apt-get update -q
  lists_updated=true
}
# The packages that installing the given ones would remove, on one line.
removed_by() {
  { "${as_root[@]}" "${install[@]}" --simulate "$@" || true; } | awk '/^Remv /{print $2}' | tr '\n' ' '
}

# RtAudio's development files need one JACK development package. JACK 2 is
# Debian's default; a machine that has JACK 1's library keeps it.
if ! installed libjack-dev && ! installed libjack-jackd2-dev; then
  if installed libjack0; then packages+=(libjack-dev); else packages+=(libjack-jackd2-dev); fi
fi

if [[ "${1:-}" == "--test" ]]; then
  packages+=("${test_packages[@]}")
  # A JACK server for the tests, unless the machine has one.
  command -v jackd >/dev/null 2>&1 || packages+=(jackd2)
  if installed pulseaudio; then
    :
  elif installed pipewire-pulse; then
    installed wireplumber || installed pipewire-media-session || packages+=(wireplumber)
  else
    update_lists
    against_pulseaudio=$(removed_by "${pulseaudio_server[@]}")
    if [[ -z $against_pulseaudio ]]; then
      packages+=("${pulseaudio_server[@]}")
    else
      against_pipewire=$(removed_by "${pipewire_server[@]}")
      if [[ -n $against_pipewire ]]; then
        echo "No sound server for the tests: pulseaudio would remove ${against_pulseaudio% }, and ${pipewire_server[*]} would remove ${against_pipewire% }; install one of the two. Nothing was changed." >&2
        exit 1
      fi
      packages+=("${pipewire_server[@]}")
    fi
  fi
fi

if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=("${fuzz_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
update_lists
removed=$(removed_by "${missing[@]}")
if [[ -n "$removed" ]]; then
  echo "Not installing: ${missing[*]} would remove ${removed% }, which conflict with them. Nothing was changed." >&2
  exit 1
fi
# The tests' JACK server runs without realtime priority: its set-up is not to
# change the system's limits for it.
if [[ " ${missing[*]} " == *" jackd2 "* ]]; then
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${as_root[@]}" debconf-set-selections
fi
"${as_root[@]}" "${install[@]}" --no-remove "${missing[@]}"
