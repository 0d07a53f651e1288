#!/usr/bin/env bash
# The real host on a headless Wayland compositor, with GDK_BACKEND=wayland and a private session
# bus and throwaway HOME/XDG dirs.
#   run.sh SCENARIO HOST_BINARY
# weston: a compositor without the layer shell, where the popover is an ordinary toplevel; its
# scene graph (weston --debug) tells whether the window is mapped.
# sway: a wlroots compositor with the layer shell, where the popover is a layer surface pinned to a
# corner; wlroots refuses to run as root, so sway, the host and grim run as nobody.
set -euo pipefail
scenario=$1
host=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${ONVELA_WAYLAND_INNER:-}" ]; then
  work=$(mktemp -d /tmp/onvela-wayland.XXXXXX)
  cleanup() {
    pkill -KILL -f "$work/" 2>/dev/null || true
    local try
    for try in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && return 0; sleep 0.3; done
    rm -rf "$work" || true
  }
  trap cleanup EXIT
  # A copy nobody can run, whatever the permissions of the checkout's folders.
  cp "$host" "$work/onvela"
  cp "$here/run.sh" "$work/run.sh"
  mkdir -p "$work/run" "$work/home" "$work/data/app.onvela.app" "$work/config" "$work/cache"
  # An onboarded user: only the lack of a tray opens the window at start.
  echo '{"settings":{"onboarded":true,"hotkeyEnabled":false}}' >"$work/data/app.onvela.app/settings.json"
  chmod 700 "$work/run"
  chmod 755 "$work"
  runner=()
  if [ "$scenario" != weston_maps_the_window ]; then
    chown -R 65534:65534 "$work"
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  set +e
  ONVELA_WAYLAND_INNER=1 WORK="$work" timeout -k 5 80 "${runner[@]}" \
    dbus-run-session -- bash "$work/run.sh" "$scenario" "$work/onvela"
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    for log in compositor host; do
      [ -f "$work/$log.log" ] && { echo "---- $log log (last 20 lines)" >&2; tail -n 20 "$work/$log.log" >&2; }
    done
  fi
  exit "$status"
fi

# ---- inside the private bus, as the user the compositor needs ----
export XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/home XDG_DATA_HOME=$WORK/data
export XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache NO_AT_BRIDGE=1
unset DISPLAY
fail() { echo "FAIL [$scenario]: $*" >&2; exit 1; }
# wait_for SECONDS COMMAND...: retries the command until it succeeds.
wait_for() {
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.2
  done
}
host_says() { grep -qF "$1" "$WORK/host.log"; }
start_host() {
  GDK_BACKEND=wayland "$host" >"$WORK/host.log" 2>&1 &
  wait_for 20 host_says "onvela: Wayland desktop" || fail "the host did not start on Wayland"
}
second_launch() { GDK_BACKEND=wayland timeout 15 "$host" || fail "the second launch failed"; }

case $scenario in
  weston_maps_the_window)
    weston --backend=headless-backend.so --socket=onvela-wl --idle-time=0 --debug \
      --width=1280 --height=800 >"$WORK/compositor.log" 2>&1 &
    export WAYLAND_DISPLAY=onvela-wl
    wait_for 10 test -S "$XDG_RUNTIME_DIR/onvela-wl" || fail "weston did not start"
    scene() { timeout 3 weston-debug scene-graph 2>/dev/null; }
    popover_mapped() { scene | grep -q "top-level window 'Onvela' of onvela"; }
    wait_for 10 bash -c "timeout 3 weston-debug scene-graph 2>/dev/null | grep -q 'background for output'" ||
      fail "weston's desktop never drew"
    start_host
    # No tray and no hotkey on this desktop: the log says so, and the window opens at launch.
    host_says "tray: none; hotkey: none" || fail "the host chose a tray or hotkey weston cannot offer"
    host_says "the window opens at launch" || fail "the host did not say why the window opens"
    wait_for 15 popover_mapped || fail "the window was not mapped at launch"
    # 420 x 660, wherever weston put it: an ordinary toplevel cannot place itself.
    read -r x0 y0 x1 y1 < <(scene | grep -A1 "top-level window 'Onvela'" | tail -1 |
      sed -E 's/.*\((-?[0-9]+), (-?[0-9]+)\) -> \((-?[0-9]+), (-?[0-9]+)\).*/\1 \2 \3 \4/')
    [ $((x1 - x0)) = 420 ] && [ $((y1 - y0)) = 660 ] || fail "the window is $((x1 - x0)) x $((y1 - y0))"
    # The desktop shortcut's command toggles it through the running copy, which stays alone.
    GDK_BACKEND=wayland timeout 15 "$host" --toggle || fail "onvela --toggle failed"
    wait_for 15 bash -c "! timeout 3 weston-debug scene-graph 2>/dev/null | grep -q \"top-level window 'Onvela'\"" ||
      fail "--toggle did not hide the window"
    GDK_BACKEND=wayland timeout 15 "$host" --toggle || fail "onvela --toggle failed"
    wait_for 15 popover_mapped || fail "--toggle did not show the window again"
    [ "$(pgrep -c -f "^$host" || true)" = 1 ] || fail "more than one copy runs"
    ;;
  sway_layer_surface_at_the_corner)
    printf 'output HEADLESS-1 resolution 1280x800 bg #102030 solid_color\n' >"$WORK/sway.conf"
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      sway -c "$WORK/sway.conf" >"$WORK/compositor.log" 2>&1 &
    wait_for 10 bash -c 'ls "$XDG_RUNTIME_DIR"/wayland-* >/dev/null 2>&1' || fail "sway did not start"
    WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -n 1)")
    export WAYLAND_DISPLAY
    start_host
    # Where the popover must be: 420 x 660, 8 pixels in from the top-right corner.
    shot=$WORK/shot.ppm
    cat >"$WORK/pixels.py" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
pixels = parts[4]
def at(x, y):
    i = (y * w + x) * 3
    return tuple(pixels[i:i + 3])
background = (0x10, 0x20, 0x30)
inside = [(852 + 10, 8 + 10), (1272 - 10, 8 + 10), (852 + 10, 668 - 10), (1272 - 10, 668 - 10), (1062, 338)]
outside = [(852 - 4, 300), (1062, 668 + 4), (1276, 300), (1062, 3), (200, 600)]
bad = [p for p in inside if at(*p) == background] + [p for p in outside if at(*p) != background]
sys.exit(1 if bad else 0)
PY
    wait_for 20 bash -c "grim -t ppm '$shot' && python3 '$WORK/pixels.py' '$shot'" ||
      fail "the popover is not a 420 x 660 surface at the top-right corner"
    # A layer surface, not a window in sway's tiling tree.
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)
    export SWAYSOCK
    tree=$(swaymsg -t get_tree) || fail "sway's tree cannot be read"
    grep -q '"name": "HEADLESS-1"' <<<"$tree" || fail "sway's tree has no output"
    if grep -q '"name": "Onvela"' <<<"$tree"; then fail "the popover is a tiled window"; fi
    ;;
  *)
    fail "unknown scenario" ;;
esac
echo "PASS [$scenario]"
