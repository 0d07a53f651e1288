#!/usr/bin/env bash
# The PulseAudio probe and its fixes against real servers: first none at all, then a private
# PipeWire with its PulseAudio server holding a Bluetooth-like headset (call-mode microphone, A2DP
# output), a USB microphone and plain speakers, given through the module properties a real device
# would carry. The test sets their mute and volume itself with pactl.
# Usage: audio_session.sh TEST_BINARY
set -euo pipefail
binary=$(realpath "$1")

if [ -z "${ONVELA_AUDIO_SESSION:-}" ]; then
  for tool in pipewire wireplumber pipewire-pulse pactl dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (scripts/setup installs it)"; exit 77; }
  done
  work=$(mktemp -d /tmp/onvela-audio.XXXXXX)
  # Every process of this run carries ONVELA_AUDIO_SESSION; none may outlive it, even after a
  # time-out cut the session short.
  cleanup() {
    local env
    for env in /proc/[0-9]*/environ; do
      if { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qxF "ONVELA_AUDIO_SESSION=$work"; then
        kill -KILL "$(basename "$(dirname "$env")")" 2>/dev/null || true
      fi
    done
    rm -rf "$work"
  }
  trap cleanup EXIT
  set +e
  ONVELA_AUDIO_SESSION=$work timeout -k 5 90 dbus-run-session -- bash "$0" "$@"
  exit $?
fi

work=$ONVELA_AUDIO_SESSION
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER

pids=()
stop_servers() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_servers EXIT

# wait_for SECONDS COMMAND...: retries the command until it succeeds.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.1
  done
}

"$binary" --gtest_brief=1 --gtest_filter='NoSoundServer.*'

for server in pipewire wireplumber pipewire-pulse; do
  "$server" >"$work/$server.log" 2>&1 &
  pids+=($!)
done
wait_for 20 pactl info || { tail -20 "$work"/*.log; echo "FAIL: PipeWire's PulseAudio server did not start"; exit 1; }

# The properties go in single quotes inside the module argument, the description in double
# quotes within them: pipewire-pulse keeps only the first unquoted property of a pipe source.
pactl load-module module-null-sink sink_name=desk \
  "sink_properties='device.description=\"Desk Speakers\" device.bus=pci'" >/dev/null
pactl load-module module-null-sink sink_name=buds_a2dp \
  "sink_properties='device.description=\"Buds Stereo\" device.bus=bluetooth api.bluez5.profile=a2dp-sink api.bluez5.codec=sbc'" >/dev/null
for mic in headset_mic usb_mic; do mkfifo "$XDG_RUNTIME_DIR/$mic.fifo"; done
pactl load-module module-pipe-source source_name=headset_mic file="$XDG_RUNTIME_DIR/headset_mic.fifo" \
  format=s16le rate=8000 channels=1 \
  "source_properties='device.description=\"WH-1000 Headset\" device.bus=bluetooth api.bluez5.profile=headset-head-unit api.bluez5.codec=cvsd'" >/dev/null
pactl load-module module-pipe-source source_name=usb_mic file="$XDG_RUNTIME_DIR/usb_mic.fifo" \
  format=s16le rate=48000 channels=1 "source_properties='device.description=\"USB Mic\" device.bus=usb'" >/dev/null
pactl set-default-sink desk
pactl set-default-source headset_mic
listed() { pactl list short "$1" | grep -q "^[0-9]*[[:space:]]$2[[:space:]]"; }
for s in "sinks desk" "sinks buds_a2dp" "sources headset_mic" "sources usb_mic"; do
  # shellcheck disable=SC2086
  wait_for 10 listed $s || { echo "FAIL: $s never appeared"; exit 1; }
done
wait_for 10 sh -c 'pactl get-default-source | grep -qx headset_mic' || { echo "FAIL: the default source was not set"; exit 1; }

"$binary" --gtest_brief=1 --gtest_filter='SoundServer.*' || exit 1

# A call under way: another program records from a microphone. Recording what a speaker plays
# (its monitor) is no call, and nothing recording is none either.
"$binary" --gtest_brief=1 --gtest_filter='MicrophoneIdle.*' || exit 1
recording() { [ -n "$(pactl list short source-outputs)" ]; }
for device in desk.monitor usb_mic; do
  parecord --device="$device" /dev/null &
  recorder=$!
  wait_for 10 recording || { echo "FAIL: parecord did not start recording from $device"; exit 1; }
  if [ "$device" = usb_mic ]; then suite='MicrophoneRecorded.*'; else suite='MicrophoneIdle.*'; fi
  "$binary" --gtest_brief=1 --gtest_filter="$suite" || exit 1
  kill "$recorder"
  wait "$recorder" 2>/dev/null
  wait_for 10 sh -c '[ -z "$(pactl list short source-outputs)" ]' || { echo "FAIL: $device still recorded"; exit 1; }
done
