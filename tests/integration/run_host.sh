#!/usr/bin/env bash
# Runs the real host under a private X server and session bus with throwaway HOME and XDG dirs.
# Usage: run_host.sh <scenario> <path-to-onvela>
set -euo pipefail

scenario=$1
bin=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "FAIL [$scenario]: $*" >&2
  exit 1
}

# ---- outside the private display: set up, then re-enter under xvfb-run + dbus-run-session ----
if [ -z "${ONVELA_IT_INNER:-}" ]; then
  if [ "$scenario" = no_display ]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp" timeout 20 "$bin" 2>"$tmp/err"
    status=$?
    set -e
    [ "$status" -eq 101 ] || fail "exit status $status, expected 101"
    grep -qx "error while running Onvela: cannot open display" "$tmp/err" ||
      fail "stderr was: $(cat "$tmp/err")"
    echo "PASS [$scenario]"
    exit 0
  fi
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/run"
  chmod 700 "$tmp/run"
  exec env ONVELA_IT_INNER=1 ONVELA_IT_TMP="$tmp" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" \
    XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" \
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 timeout -k 5 80 \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    dbus-run-session --config-file="$(dirname "$0")/bare-session-bus.conf" -- bash "$0" "$scenario" "$bin"
fi

# ---- inside: one private display and bus ----
tmp=$ONVELA_IT_TMP
settings="$XDG_DATA_HOME/app.onvela.app/settings.json"
pids=()

# Every process this script started, with the web view's helpers, ends with the script.
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT

start_host() {
  "$bin" >"$tmp/host.out" 2>"$tmp/host.err" &
  pids+=("$!")
}

visible_windows() { xdotool search --onlyvisible --name '^Onvela$' 2>/dev/null || true; }

# Waits up to $1 seconds for the popover to be mapped.
wait_visible() {
  for _ in $(seq $(($1 * 10))); do
    [ -n "$(visible_windows)" ] && return 0
    sleep 0.1
  done
  return 1
}

assert_running() {
  kill -0 "${pids[0]}" 2>/dev/null || fail "host exited: $(cat "$tmp/host.err")"
}

seed_onboarded() {
  mkdir -p "$(dirname "$settings")"
  printf '{"settings":{"onboarded":true,"theme":"dark","futureKey":42}}\n' >"$settings"
}

case "$scenario" in
  hidden_start)
    seed_onboarded
    before=$(cat "$settings")
    start_host
    sleep 6  # long enough for the page to load and talk to the host
    assert_running
    [ -z "$(visible_windows)" ] || fail "a window is visible after a plain start"
    [ "$(cat "$settings")" = "$before" ] || fail "settings changed without a user change"
    [ ! -s "$tmp/host.out" ] || fail "the host printed: $(cat "$tmp/host.out")"
    # The web engine is started with the host's tuning (software painting needs no DMA-BUF
    # renderer; no 5 s memory pressure polling; the page's script interpreted, without compilers).
    web=$(pgrep -P "${pids[0]}" -f WebKitWebProcess | head -1)
    [ -n "$web" ] || fail "no web process below the host"
    for var in WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1 JSC_useJIT=0; do
      tr '\0' '\n' <"/proc/$web/environ" | grep -qx "$var" || fail "the web process lacks $var"
    done
    # No process of the tree loads a GL driver: the host, which draws nothing with GL, never
    # opens one (not even as the first GTK program on this display), and the web process, which
    # paints in software, opens its display on the display-only driver built beside the host.
    gl_driver='/dri/[^/]*_dri\.so$|/libLLVM'
    for pid in "${pids[0]}" "$web"; do
      if grep -qE "$gl_driver" "/proc/$pid/maps"; then
        fail "$(cat "/proc/$pid/comm") loaded a GL driver: $(grep -oE "$gl_driver" "/proc/$pid/maps" | head -1)"
      fi
    done
    driver=$(dirname "$bin")/onvela_display_egl.json
    tr '\0' '\n' <"/proc/$web/environ" | grep -qxF "__EGL_VENDOR_LIBRARY_FILENAMES=$driver" ||
      fail "the web process was not pointed at $driver"
    grep -qF "$(dirname "$bin")/libonvela_display_egl.so" "/proc/$web/maps" ||
      fail "the web process did not load the display-only driver"
    # ... and with the guard that keeps its page off the desktop's media players.
    guard=$(dirname "$bin")/libonvela_no_media_player.so
    tr '\0' '\n' <"/proc/$web/environ" | grep -qxF "LD_PRELOAD=$guard" ||
      fail "the web process does not start with $guard preloaded"
    grep -qF "$guard" "/proc/$web/maps" || fail "the web process did not load $guard"
    # The page's own faces are in before its first layout (it has been drawn offstage by now), so
    # the engine never falls back to the system's serif or bold faces, which would stay loaded.
    for pattern in serif sans-serif:bold; do
      face=$(fc-match -f '%{file}' "$pattern")
      [ -n "$face" ] || fail "fontconfig names no face for $pattern"
      if grep -qF "$face" "/proc/$web/maps"; then fail "the web process loaded $face ($pattern)"; fi
    done
    ;;
  second_launch)
    seed_onboarded
    start_host
    sleep 4
    assert_running
    [ -z "$(visible_windows)" ] || fail "a window is visible before the second launch"
    set +e
    timeout 10 "$bin" 2>"$tmp/second.err"
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "second launch exited with $status: $(cat "$tmp/second.err")"
    wait_visible 10 || fail "the second launch did not show the running copy's window"
    assert_running
    [ "$(visible_windows | wc -l)" -eq 1 ] || fail "more than one window is visible"
    # Before any tray event the first showing is centred on the 1280x800 screen.
    eval "$(xdotool getwindowgeometry --shell "$(visible_windows)")"
    [ "$WIDTH" -eq 420 ] && [ "$HEIGHT" -eq 660 ] || fail "window is ${WIDTH}x${HEIGHT}"
    [ "$X" -eq 430 ] && [ "$Y" -eq 70 ] || fail "window is at $X,$Y, not centred"
    ;;
  quit_launch)
    # `onvela --quit` with no copy running ends at once and starts nothing; with one running it
    # hands the quit over and the running copy ends by itself, with status 0.
    set +e
    timeout 10 "$bin" --quit 2>"$tmp/quit.err"
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "--quit alone exited with $status: $(cat "$tmp/quit.err")"
    [ -z "$(visible_windows)" ] || fail "--quit alone showed a window"
    ! pgrep -f WebKitWebProcess -P $$ >/dev/null || fail "--quit alone started the web engine"
    seed_onboarded
    start_host
    # The running copy answers a launch once it holds its name on the session bus.
    for _ in $(seq 100); do
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner app.onvela.app 2>/dev/null | grep -q true && break
      sleep 0.1
    done
    assert_running
    timeout 10 "$bin" --quit 2>"$tmp/quit.err" || fail "--quit exited with $?: $(cat "$tmp/quit.err")"
    for _ in $(seq 100); do kill -0 "${pids[0]}" 2>/dev/null || break; sleep 0.1; done
    ! kill -0 "${pids[0]}" 2>/dev/null || fail "the running copy did not end after --quit"
    wait "${pids[0]}" || fail "the running copy ended with $? after --quit: $(cat "$tmp/host.err")"
    ;;
  onboarding_shows_window)
    # A fresh data dir: the page loads its settings through the bridge, finds the user not
    # onboarded and shows the window itself (store.load and window.show over the real web view).
    start_host
    wait_visible 30 || fail "the page did not show the window for a new user"
    assert_running
    ;;
  screen_reader_reaches_the_page)
    # A hidden start draws the page offstage; the view then moves into the window, at the latest
    # when it is shown. A screen reader must find the page inside the shown window.
    seed_onboarded
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    pids+=("$!")
    a11y_bus_up() {
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true
    }
    for _ in $(seq 100); do a11y_bus_up && break; sleep 0.1; done
    a11y_bus_up || fail "the accessibility bus did not start"
    reader_tree() { timeout 10 /usr/bin/python3 "$here/a11y_tree.py" "$@" 2>/dev/null || true; }
    # Polled until a line holds $1, for $2 seconds at most; the tree is left in $tree.
    reader_waits_for() {
      local text=$1 until=$((SECONDS + $2))
      shift 2
      while :; do
        tree=$(reader_tree "$@")
        grep -qF "$text" <<<"$tree" && return 0
        [ "$SECONDS" -lt "$until" ] || return 1
        sleep 0.05
      done
    }
    NO_AT_BRIDGE='' start_host
    # On stage, the page's document sits below a frame of its own.
    reader_waits_for " document web: " 30 || fail "the page never reached the screen reader: $tree"
    assert_running
    [ -z "$(visible_windows)" ] || fail "a window is visible after a plain start"
    timeout 10 "$bin" 2>"$tmp/second.err" || fail "second launch: $(cat "$tmp/second.err")"
    wait_visible 10 || fail "the second launch did not show the window"
    reader_waits_for "push button: Re-check" 20 Onvela ||
      fail "the page's controls are out of reach in the shown window: $tree"
    grep -qF " document web: Onvela" <<<"$tree" || fail "no page document in the window: $tree"
    ;;
  bridge_round_trip)
    # The fixture page records every answer in the store file: the bridge, the store facility,
    # the secure app origin and the navigation policy seen through the real web view.
    seed_onboarded
    start_host
    for _ in $(seq 300); do
      grep -q '"stayed"' "$settings" 2>/dev/null && break
      sleep 0.1
    done
    assert_running
    node "$here/check_bridge.js" "$settings" || fail "bridge answers differ (see above)"
    ;;
  *)
    fail "unknown scenario"
    ;;
esac
echo "PASS [$scenario]"
