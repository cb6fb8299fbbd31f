#!/usr/bin/env bash
# Formats every C and C++ file of the repository with its .clang-format.
# With --check it changes nothing, names each file that differs, and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed (make test installs it)" >&2; exit 2; }
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
if [[ ${1:-} == --check ]]; then
  unformatted=()
  for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
  done
  if ((${#unformatted[@]})); then
    printf '%s\n' "Not formatted (run make format):" "${unformatted[@]}" >&2
    exit 1
  fi
  echo "All ${#files[@]} files formatted"
else
  clang-format -i "${files[@]}"
fi
