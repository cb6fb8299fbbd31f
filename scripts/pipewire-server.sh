#!/usr/bin/env bash
# A private PipeWire that speaks PulseAudio's protocol, with a null sink as its
# default sink, for the tests where PulseAudio itself cannot be installed:
#
#   pipewire-server.sh FOLDER SOCKET SINK
#
# FOLDER holds everything it makes: its runtime folder (FOLDER/runtime, where
# PipeWire's own socket is), the stock configuration copied in (no edit of
# the user's applies), the session manager's state, a D-Bus session of its
# own (nothing of the desktop's session is reached) and the logs. Its
# PulseAudio server listens at SOCKET. WirePlumber's device monitors are off,
# so no sound card or headset of the machine's is opened. It runs until it is
# ended; its servers end with it, on SIGKILL too.
set -uo pipefail
folder=${1:?usage: pipewire-server.sh FOLDER SOCKET SINK}
socket=${2:?usage: pipewire-server.sh FOLDER SOCKET SINK}
sink=${3:?usage: pipewire-server.sh FOLDER SOCKET SINK}

config=$folder/config
export HOME=$folder XDG_RUNTIME_DIR=$folder/runtime XDG_CONFIG_HOME=$config XDG_STATE_HOME=$folder/state
export XDG_DATA_HOME=$folder/data PIPEWIRE_CONFIG_DIR=$config/pipewire PULSE_SERVER=unix:$socket
export DBUS_SESSION_BUS_ADDRESS=unix:path=$folder/bus
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
mkdir -p "$XDG_RUNTIME_DIR" "$PIPEWIRE_CONFIG_DIR" "$config/wireplumber/main.lua.d" \
  "$config/wireplumber/bluetooth.lua.d" "$config/wireplumber/wireplumber.conf.d" "$(dirname "$socket")"
chmod 700 "$XDG_RUNTIME_DIR"
# The sockets of servers that were killed.
rm -f "$folder/bus" "$socket"

cp /usr/share/pipewire/*.conf "$PIPEWIRE_CONFIG_DIR"/
# The PulseAudio server at SOCKET, with the null sink loaded as it starts.
sed -i -e "s|\"unix:native\"|\"unix:$socket\"|" \
  -e "s|^pulse.cmd = \[|&\n    { cmd = \"load-module\" args = \"module-null-sink sink_name=$sink\" flags = [ ] }|" \
  "$PIPEWIRE_CONFIG_DIR/pipewire-pulse.conf"
# WirePlumber 0.4 reads the Lua settings, 0.5 the profile.
printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' 'libcamera_monitor.enabled = false' \
  >"$config/wireplumber/main.lua.d/51-no-devices.lua"
echo 'bluez_monitor.enabled = false' >"$config/wireplumber/bluetooth.lua.d/51-no-devices.lua"
printf '%s\n' 'wireplumber.profiles = { main = {' \
  '  monitor.alsa = disabled, monitor.alsa-midi = disabled, monitor.bluez = disabled' \
  '  monitor.bluez-midi = disabled, monitor.v4l2 = disabled, monitor.libcamera = disabled } }' \
  >"$config/wireplumber/wireplumber.conf.d/51-no-devices.conf"

servers=()
stop_servers() {
  trap - EXIT TERM INT HUP
  for ((index = ${#servers[@]} - 1; index >= 0; index--)); do kill "${servers[index]}" 2>/dev/null; done
  wait
}
trap stop_servers EXIT
trap 'exit 0' TERM INT HUP

# Each server gets SIGKILL when this script dies.
start() { # LOG COMMAND...
  local log=$folder/$1.log
  shift
  setpriv --pdeathsig KILL "$@" >"$log" 2>&1 &
  servers+=($!)
}
wait_for() { # CONDITION...
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  echo "pipewire-server.sh: $* did not come true; see the logs in $folder" >&2
  exit 1
}

start dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
wait_for test -S "$folder/bus"
start pipewire pipewire
wait_for test -S "$XDG_RUNTIME_DIR/pipewire-0"
session_manager=wireplumber
command -v wireplumber >/dev/null || session_manager=pipewire-media-session
start session-manager "$session_manager"
start pipewire-pulse pipewire-pulse
wait_for pactl info >/dev/null 2>&1
pactl set-default-sink "$sink" >/dev/null 2>&1
echo "PipeWire's PulseAudio server listens at $socket"
wait
