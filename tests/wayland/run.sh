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
    # Everything the session started carries WORK in its environment, the compositor included
    # (it outlives the session bus, which ends only its own children).
    local environ
    for environ in /proc/[0-9]*/environ; do
      grep -qzx "WORK=$work" "$environ" 2>/dev/null && kill -KILL "$(basename "$(dirname "$environ")")" 2>/dev/null
    done
    pkill -KILL -f "$work/" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && return 0; sleep 0.3; done
    rm -rf "$work" || true
  }
  trap cleanup EXIT
  # A copy nobody can run, whatever the permissions of the checkout's folders.
  cp "$host" "$work/onvela"
  # With the web process's display-only EGL driver beside it, as in the build and the package.
  cp "$(dirname "$host")/libonvela_display_egl.so" "$(dirname "$host")/onvela_display_egl.json" "$work/"
  cp "$here/run.sh" "$work/run.sh"
  cp "$here/../integration/sni/watcher.py" "$work/watcher.py"
  cp "$here/../integration/bare-session-bus.conf" "$work/bus.conf"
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
    dbus-run-session --config-file="$work/bus.conf" -- bash "$work/run.sh" "$scenario" "$work/onvela"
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
# The compositor, the host and the stand-ins end with this script, whatever its outcome.
trap 'pkill -TERM -P $$ 2>/dev/null; wait 2>/dev/null' EXIT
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
  host_pid=$!
  wait_for 20 host_says "onvela: Wayland desktop" || fail "the host did not start on Wayland"
}
second_launch() { GDK_BACKEND=wayland timeout 15 "$host" || fail "the second launch failed"; }

# sway with a plain background, headless, 1280 x 800.
start_sway() {
  printf 'output HEADLESS-1 resolution 1280x800 bg #102030 solid_color\n' >"$WORK/sway.conf"
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$WORK/sway.conf" >"$WORK/compositor.log" 2>&1 &
  wait_for 10 bash -c 'ls "$XDG_RUNTIME_DIR"/wayland-* >/dev/null 2>&1' || fail "sway did not start"
  WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -n 1)")
  export WAYLAND_DISPLAY
  cat >"$WORK/pixels.py" <<'PY'
# pixels.py SHOT X Y: the popover (420 x 660) covers exactly the box at X, Y of a 1280 x 800 shot
# whose background is #102030, judged at points just inside and just outside its edges. "none"
# for X checks that no popover shows at all.
import sys
data = open(sys.argv[1], "rb").read()
magic, w, h, maxval, pixels = data.split(maxsplit=4)
w, h = int(w), int(h)
def at(x, y):
    i = (y * w + x) * 3
    return tuple(pixels[i:i + 3])
background = (0x10, 0x20, 0x30)
if sys.argv[2] == "none":
    sys.exit(0 if all(at(x, y) == background for x in range(5, w, 50) for y in range(5, h, 50)) else 1)
x0, y0 = int(sys.argv[2]), int(sys.argv[3])
x1, y1 = x0 + 420, y0 + 660
inside = [(x0 + 10, y0 + 10), (x1 - 10, y0 + 10), (x0 + 10, y1 - 10), (x1 - 10, y1 - 10), ((x0 + x1) // 2, (y0 + y1) // 2)]
outside = [(x0 - 4, (y0 + y1) // 2), (x1 + 3, (y0 + y1) // 2), ((x0 + x1) // 2, y0 - 4), ((x0 + x1) // 2, y1 + 3)]
outside = [(x, y) for x, y in outside if 0 <= x < w and 0 <= y < h]
bad = [p for p in inside if at(*p) == background] + [p for p in outside if at(*p) != background]
sys.exit(1 if bad else 0)
PY
}
popover_at() { grim -t ppm "$WORK/shot.ppm" && /usr/bin/python3 "$WORK/pixels.py" "$WORK/shot.ppm" "$@"; }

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
    # A compositor without the layer shell is not worth a warning at every start.
    if grep -qi 'layer.shell' "$WORK/host.log"; then fail "the host warned about the layer shell"; fi
    wait_for 15 popover_mapped || fail "the window was not mapped at launch"
    # 420 x 660, wherever weston put it: an ordinary toplevel cannot place itself.
    read -r x0 y0 x1 y1 < <(scene | grep -A1 "top-level window 'Onvela'" | tail -1 |
      sed -E 's/.*\((-?[0-9]+), (-?[0-9]+)\) -> \((-?[0-9]+), (-?[0-9]+)\).*/\1 \2 \3 \4/')
    [ $((x1 - x0)) = 420 ] && [ $((y1 - y0)) = 660 ] || fail "the window is $((x1 - x0)) x $((y1 - y0))"
    # The page's web process runs on Wayland on the display-only EGL driver built beside the host.
    web=$(pgrep -P "$host_pid" -f WebKitWebProcess | head -1)
    [ -n "$web" ] || fail "no web process below the host"
    wait_for 10 grep -qF "$(dirname "$host")/libonvela_display_egl.so" "/proc/$web/maps" ||
      fail "the web process did not load the display-only driver"
    if grep -qE '/dri/[^/]*_dri\.so$|/libLLVM' "/proc/$web/maps"; then
      fail "the web process loaded a GL driver"
    fi
    if host_says "web process ended"; then fail "the web process ended: $(cat "$WORK/host.log")"; fi
    # The desktop shortcut's command toggles it through the running copy, which stays alone.
    GDK_BACKEND=wayland timeout 15 "$host" --toggle || fail "onvela --toggle failed"
    wait_for 15 bash -c "! timeout 3 weston-debug scene-graph 2>/dev/null | grep -q \"top-level window 'Onvela'\"" ||
      fail "--toggle did not hide the window"
    GDK_BACKEND=wayland timeout 15 "$host" --toggle || fail "onvela --toggle failed"
    wait_for 15 popover_mapped || fail "--toggle did not show the window again"
    [ "$(pgrep -c -f "^$host" || true)" = 1 ] || fail "more than one copy runs"
    ;;
  sway_layer_surface_at_the_corner)
    start_sway
    start_host
    # Where the popover must be: 420 x 660, 8 pixels in from the top-right corner.
    wait_for 20 popover_at 852 8 || fail "the popover is not a 420 x 660 surface at the top-right corner"
    # A layer surface, not a window in sway's tiling tree.
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)
    export SWAYSOCK
    tree=$(swaymsg -t get_tree) || fail "sway's tree cannot be read"
    grep -q '"name": "HEADLESS-1"' <<<"$tree" || fail "sway's tree has no output"
    if grep -q '"name": "Onvela"' <<<"$tree"; then fail "the popover is a tiled window"; fi
    ;;
  sway_layer_surface_follows_the_tray_click)
    # A bar's tray (a StatusNotifierWatcher) on sway: clicks arrive as Activate(x, y).
    /usr/bin/python3 "$WORK/watcher.py" "$WORK/watcher.log" &
    wait_for 10 grep -q ready "$WORK/watcher.log" || fail "the stand-in watcher did not start"
    start_sway
    start_host
    host_says "tray: sni" || fail "the host did not choose the StatusNotifierItem"
    item=org.kde.StatusNotifierItem-$(pgrep -f -n "^$host")-1
    activate() {
      gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
        --method org.kde.StatusNotifierItem.Activate "$1" "$2" >/dev/null
    }
    wait_for 10 popover_at none || fail "the window was shown at start although a tray is there"
    wait_for 10 activate 20 780 || fail "the item does not answer Activate"
    # Beside the bottom panel the click came from, off the click: 2 x 19 + 8 pixels up.
    wait_for 20 popover_at 8 94 || fail "a click at the bottom left did not pin the popover above it"
    activate 20 780
    wait_for 10 popover_at none || fail "a second click did not hide the popover"
    activate 1270 790
    wait_for 20 popover_at 852 114 || fail "a click at the bottom right did not pin the popover above it"
    ;;
  *)
    fail "unknown scenario" ;;
esac
echo "PASS [$scenario]"
