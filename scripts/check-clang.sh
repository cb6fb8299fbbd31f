#!/usr/bin/env bash
# The fuzz build compiles the program with clang. The engine's files that use
# the compiler's vector extensions are the ones where the two compilers part:
# each must compile under clang too.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang++ >/dev/null || { echo "clang++ is not installed: nothing checked"; exit 77; }
mapfile -t files < <(grep -rl --include='*.cpp' -e 'util/VectorKernel.hpp' -e 'core/voice/VoiceLanes.hpp' source/engine)
printf '%s\0' "${files[@]}" \
  | xargs -0 -P 2 -n 1 clang++ -std=c++20 -fsyntax-only -Iinclude -Isource $(pkg-config --cflags rtaudio sndfile)
echo "${#files[@]} files compile under clang"
