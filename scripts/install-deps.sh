#!/usr/bin/env bash
# Installs the Debian packages that building and running need, with --test
# those that testing needs too, and with --fuzz the clang and libFuzzer that
# `make fuzz` builds with. Only what is missing is installed, and
# never at the cost of a package the user has: when apt would remove anything,
# nothing is changed and the conflicting packages are named. apt-get runs as
# root (through sudo otherwise).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libx11-dev fonts-dejavu-core
  libboost-dev nlohmann-json3-dev librtaudio-dev libpulse-dev libsndfile1-dev
)
fuzz_packages=(clang libclang-rt-dev)
test_packages=(
  pulseaudio pulseaudio-utils sox
  xvfb xdotool x11-apps imagemagick procps clang-format python3
)

installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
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
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
install=(apt-get install -y -q --no-install-recommends)
removed=$({ "${as_root[@]}" "${install[@]}" --simulate "${missing[@]}" || true; } | awk '/^Remv /{print $2}' | tr '\n' ' ')
if [[ -n "$removed" ]]; then
  echo "Not installing: ${missing[*]} would remove ${removed% }, which conflict with them. Nothing was changed." >&2
  exit 1
fi
"${as_root[@]}" "${install[@]}" --no-remove "${missing[@]}"
