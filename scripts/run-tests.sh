#!/usr/bin/env bash
# Runs every test of a build tree with a headless X display and a sound server
# that speaks PulseAudio's protocol, whose default sink is a null sink:
# PulseAudio where it is installed, else a private PipeWire with its PulseAudio
# server and a session manager (its own runtime folder and configuration, and
# no device of the machine's). All are started here and stopped when the
# tests end, on every path: a normal end, a failure, an interrupt or a
# termination (the running tests are stopped first). Should this script be
# killed outright, the kernel ends the servers and ctest with it. At the end
# it names each skipped test with its reason.
set -uo pipefail
build_dir=${1:?usage: run-tests.sh BUILD_DIR [CTEST_ARGS...]}
shift
run_dir=$(mktemp -d /tmp/quorvane-tests.XXXXXX)
# Every shared-memory segment the tests make is named after this run.
export QV_TEST_SEGMENT_TAG="qvtests_${run_dir##*.}"
pids=()
tests_pid=

# What runs under this prefix gets SIGKILL when this script dies. Used on
# simple commands only, so that $! is the process itself.
tied_to_this_script=(setpriv --pdeathsig KILL)

stop_services() {
  trap - EXIT INT TERM HUP
  # ctest leads a process group of its own, which its tests share: end all of
  # it, then wait for it, so no test outlives the servers it uses.
  if [[ -n $tests_pid ]] && kill -0 "$tests_pid" 2>/dev/null; then
    kill -TERM -- "-$tests_pid" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$tests_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$tests_pid" 2>/dev/null
    wait "$tests_pid" 2>/dev/null
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # Segments of tests that were stopped before they could remove them.
  rm -f /dev/shm/"$QV_TEST_SEGMENT_TAG"_*
  rm -rf "$run_dir"
}
trap stop_services EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

display_number=97
while [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]]; do
  display_number=$((display_number + 1))
done
"${tied_to_this_script[@]}" Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display_number"

export XDG_RUNTIME_DIR="$run_dir/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
# No JACK server runs under this name. The sound library takes JACK before
# PulseAudio whenever a server answers, so without it the tests would play
# into a JACK server of the user's; a test that wants JACK starts its own.
export JACK_DEFAULT_SERVER="${QV_TEST_SEGMENT_TAG}_no_jack"

start_pulseaudio() {
  HOME="$run_dir" "${tied_to_this_script[@]}" pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
    --load="module-null-sink sink_name=quorvane_null" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
    --load="module-always-sink" >"$run_dir/pulse.log" 2>&1 &
  pids+=($!)
}

# Where PulseAudio cannot be installed: a private PipeWire in a folder of its
# own, whose runtime folder is not the tests': only its PulseAudio server is
# given to them, so that a test that points the program at no server finds
# none (ALSA's default device would reach PipeWire through pipewire-alsa).
start_pipewire() {
  "${tied_to_this_script[@]}" bash "$(dirname "$0")/pipewire-server.sh" "$run_dir/pipewire" "$XDG_RUNTIME_DIR/pulse/native" \
    quorvane_null >"$run_dir/pipewire-server.log" 2>&1 &
  pids+=($!)
}

if command -v pulseaudio >/dev/null; then
  sound_server=PulseAudio
  start_pulseaudio
elif command -v pipewire-pulse >/dev/null &&
  { command -v wireplumber >/dev/null || command -v pipewire-media-session >/dev/null; }; then
  sound_server=PipeWire
  start_pipewire
else
  echo "No sound server for the tests: install pulseaudio, or pipewire-pulse and wireplumber (make test installs one)." >&2
  exit 1
fi

for _ in $(seq 100); do
  pactl list short sinks 2>/dev/null | grep -q quorvane_null && [[ -S /tmp/.X11-unix/X$display_number ]] && break
  sleep 0.1
done
pactl set-default-sink quorvane_null >/dev/null 2>&1 || true
echo "Tests run on $DISPLAY and a null sink of $sound_server."

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# In the background, so that a signal reaches the traps at once rather than
# when ctest ends; in a session of its own, so that the group can be ended.
"${tied_to_this_script[@]}" setsid ctest --test-dir "$build_dir" --output-on-failure --output-junit "$run_dir/results.xml" \
  -j "$(nproc)" "$@" &
tests_pid=$!
wait "$tests_pid"
status=$?
tests_pid=

# Each skipped test with its reason: the line after a test's "Skipped", or
# the last line of a test that ends with the skip code.
list_skipped() {
  [[ -s $run_dir/results.xml ]] && command -v python3 >/dev/null || return 0
  python3 - "$run_dir/results.xml" <<'LIST'
import sys
import xml.etree.ElementTree as tree
skipped = []
for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is None:
        continue
    lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines()]
    lines = [line for line in lines if line]
    reason = next((lines[i + 1] for i, line in enumerate(lines[:-1]) if line.endswith(": Skipped")),
                  lines[-1] if lines else "no reason given")
    skipped.append(f"  {case.get('name')}: {reason}")
if skipped:
    print(f"Skipped ({len(skipped)}):", *skipped, sep="\n")
LIST
}
list_skipped
exit "$status"
