#!/usr/bin/env bash
# One scenario of the real executable in its own web engine with virtual media devices: a private
# X display, session bus and PipeWire, throwaway HOME/XDG dirs. A scenario named network_* runs with
# all of these inside a private network, and so does feed_* (private-network.sh).
#   run.sh SCENARIO HOST_BINARY [MOCK_CAPTURE_HOST_BINARY]
set -euo pipefail
scenario=$1
host=$(realpath "$2")
mock_host=$(realpath "${3:-$2}")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/onvela-media.XXXXXX)
# Every process of this run carries ONVELA_MEDIA_WORK; none may outlive it, even when the scenario
# was cut short by its time limit.
stray_pids() {
  local env
  for env in /proc/[0-9]*/environ; do
    { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qxF "ONVELA_MEDIA_WORK=$work" && basename "$(dirname "$env")"
  done
}
cleanup() {
  local p
  for p in $(stray_pids); do kill -KILL "$p" 2>/dev/null || true; done
  # The web engine's helpers may still write caches for a moment after the host ends.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.3
  done
  rm -rf "$work" || true
}
trap cleanup EXIT
mkdir -p "$work/run" "$work/state" "$work/config" "$work/home" "$work/data" "$work/cache"
chmod 700 "$work/run"
# The sound servers keep what they restore (default devices, every device's mute and volume) under
# the state and config folders: this run's own, so that a scenario that mutes a device leaves
# nothing behind for the next. What the bus starts on demand (the calendar server the host reads)
# inherits the bus's HOME and XDG dirs: this run's too, never the real user's.

# The remote debugging server only listens on the loopback address; the port is this run's own.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

private=()
case "$(basename "$scenario")" in
  network_* | feed_*) private=(bash "$here/private-network.sh" "$work/net") ;;
esac

set +e
env ONVELA_MEDIA_WORK="$work" ONVELA_HOST="$host" ONVELA_MOCK_HOST="$mock_host" ONVELA_REMOTE_PORT="$port" \
  XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
  HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
  timeout -k 10 240 "${private[@]}" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- node --experimental-websocket --no-warnings "$here/scenarios.mjs" "$scenario"
status=$?
set -e
if [ "$status" -ne 0 ] && [ -f "$work/host.err" ]; then
  echo "---- host stderr (last 40 lines)" >&2
  tail -n 40 "$work/host.err" >&2
fi
exit "$status"
