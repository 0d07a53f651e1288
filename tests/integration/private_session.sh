# shellcheck shell=bash
# Sourced by the tray, StatusNotifierItem and portal scenarios: each runs on its own Xvfb display
# and session bus, as a user with throwaway HOME/XDG dirs removed at exit.

# in_private_session SCRIPT ARGS...: runs the calling script again inside the display and bus, once.
in_private_session() {
  [ -n "${ONVELA_PRIVATE_SESSION:-}" ] && return 0
  export ONVELA_PRIVATE_SESSION=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" \
    dbus-run-session --config-file="$(dirname "${BASH_SOURCE[0]}")/bare-session-bus.conf" -- bash "$@"
}

# new_user SETTINGS_JSON: $work with the user's dirs (exported), $settings holding SETTINGS_JSON,
# and $pids: processes to end at exit.
new_user() {
  work=$(mktemp -d)
  pids=()
  trap end_session EXIT
  export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_DATA_HOME/app.onvela.app" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  settings=$XDG_DATA_HOME/app.onvela.app/settings.json
  echo "$1" >"$settings"
}

end_session() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The web view's helper processes outlive the host by a moment and may still write caches.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.3
  done
  rm -rf "$work"
}

# wait_for SECONDS COMMAND...: retries the command until it succeeds.
wait_for() {
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.2
  done
}

# json_at FILE PYTHON_EXPRESSION_OF_d: the value as compact JSON.
json_at() {
  /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(eval(sys.argv[2]), sort_keys=True))' \
    "$1" "$2" 2>/dev/null
}
# The page's record under KEY in the settings file, as compact JSON.
setting() { json_at "$settings" "d.get('$1')"; }
setting_is() { [ "$(setting "$1")" = "$2" ]; }

# An XEmbed notification area in the bottom-right corner (callers define fail).
start_tray_host() {
  trayer --edge bottom --align right --widthtype pixel --width 96 --heighttype pixel --height 32 \
    --SetDockType false --SetPartialStrut false --expand false --transparent false &
  pids+=($!)
  wait_for 10 xdotool search --classname '^trayer$' || fail "trayer did not start"
}

# read_geometry WINDOW PREFIX: sets PREFIX{x,y,w,h,state} from xwininfo.
read_geometry() {
  local info; info=$(xwininfo -id "$1")
  printf -v "${2}x" '%s' "$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")"
  printf -v "${2}y" '%s' "$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")"
  printf -v "${2}w" '%s' "$(awk '/Width:/ {print $2}' <<<"$info")"
  printf -v "${2}h" '%s' "$(awk '/Height:/ {print $2}' <<<"$info")"
  printf -v "${2}state" '%s' "$(awk '/Map State:/ {print $3}' <<<"$info")"
}
