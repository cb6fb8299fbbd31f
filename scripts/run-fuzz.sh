#!/usr/bin/env bash
# Runs every libFuzzer program of a fuzz build for a given time each, from its
# committed seed corpus and past findings, and reports every crash with the
# input that caused it. New interesting inputs go to the build tree, never to
# the committed corpus.
#
#   run-fuzz.sh BUILD_DIR SECONDS [PARALLEL [TARGET...]]
#
# PARALLEL targets run side by side (default 1), one process each.
# Exits non-zero when any target crashed, leaked, hung or ran out of memory.
#
# A target makes its scratch folder the working directory on its first input,
# so when one is run by hand its folders and files must be given as absolute
# paths, as here.
set -uo pipefail
build_dir=${1:?usage: run-fuzz.sh BUILD_DIR SECONDS [PARALLEL [TARGET...]]}
seconds=${2:?usage: run-fuzz.sh BUILD_DIR SECONDS [PARALLEL [TARGET...]]}
parallel=${3:-1}
shift $(( $# < 3 ? $# : 3 ))
repo_root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$build_dir" && pwd)

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for program in "$build_dir"/fuzz/*Fuzz; do
    [[ -x $program ]] && targets+=("$(basename "$program")")
  done
fi
[[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz programs in $build_dir/fuzz" >&2; exit 2; }

run_target() {
  local target=$1
  local crashes="$build_dir/crashes/$target"
  local corpus="$build_dir/corpus/$target"
  mkdir -p "$crashes" "$corpus" "$build_dir/logs"
  local dictionary=()
  case $target in
    Wav*) dictionary=(-dict="$repo_root/fuzz/dictionaries/wav.dict") ;;
    *) dictionary=(-dict="$repo_root/fuzz/dictionaries/json.dict") ;;
  esac
  # libFuzzer gives up on a folder that does not exist: a target with no past
  # finding has no regressions folder.
  local inputs=("$corpus" "$repo_root/fuzz/corpus/$target")
  [[ -d $repo_root/fuzz/regressions/$target ]] && inputs+=("$repo_root/fuzz/regressions/$target")
  # -close_fd_mask=3: the programs' own console lines would flood the log;
  # libFuzzer's lines and the sanitizer reports still come through.
  "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$crashes/" "${dictionary[@]}" \
    "${inputs[@]}" >"$build_dir/logs/$target.log" 2>&1
}

summarise() {
  local target=$1 log="$build_dir/logs/$1.log"
  local runs speed
  runs=$(awk '/stat::number_of_executed_units/{print $2}' "$log" | tail -1)
  speed=$(awk '/stat::average_exec_per_sec/{print $2}' "$log" | tail -1)
  printf '%-22s %12s execs %8s execs/s\n' "$target" "${runs:-?}" "${speed:-?}"
}

running=0
for target in "${targets[@]}"; do
  echo "fuzzing $target for ${seconds}s"
  run_target "$target" &
  running=$((running + 1))
  if [[ $running -ge $parallel ]]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
for target in "${targets[@]}"; do
  summarise "$target"
  if ! grep -q "stat::number_of_executed_units" "$build_dir/logs/$target.log"; then
    echo "  DID NOT RUN (log: $build_dir/logs/$target.log)"
    status=1
  fi
  shopt -s nullglob
  findings=("$build_dir/crashes/$target"/{crash,leak,timeout,oom,slow-unit}-*)
  shopt -u nullglob
  for finding in "${findings[@]}"; do
    echo "  FINDING: $finding (log: $build_dir/logs/$target.log)"
    status=1
  done
  if grep -q "ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error" "$build_dir/logs/$target.log"; then
    [[ ${#findings[@]} -gt 0 ]] || echo "  FAILED without an input kept (log: $build_dir/logs/$target.log)"
    status=1
  fi
done
exit $status
