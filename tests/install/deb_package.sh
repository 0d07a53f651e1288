#!/usr/bin/env bash
# Builds the Debian package with cpack, checks its control fields, unpacks it into a temporary root
# (dpkg -x) and starts the unpacked executable the way its desktop entry does, under a private
# X server and session bus: it must stay up, show the installed icon, and leave no process behind.
# Usage: deb_package.sh <build-dir> <version>
set -euo pipefail
test_name=install.deb
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

# ---- inside the private display (re-entered below) ----
if [ -n "${ONVELA_DEB_INNER:-}" ]; then
  bin=$ONVELA_DEB_ROOT/usr/bin/onvela
  pid=""
  cleanup() { [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true; }
  trap cleanup EXIT
  onvela >"$ONVELA_DEB_TMP/host.out" 2>"$ONVELA_DEB_TMP/host.err" &  # Exec=onvela, through PATH
  pid=$!
  # A first start shows onboarding, so the window appears; the process must stay up meanwhile.
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Onvela$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "onvela exited: $(cat "$ONVELA_DEB_TMP/host.err")"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no Onvela window appeared"
  sleep 3
  kill -0 "$pid" 2>/dev/null || fail "onvela exited: $(cat "$ONVELA_DEB_TMP/host.err")"
  # Launch at login records the path the kernel reports for the process: the installed one.
  [ "$(readlink "/proc/$pid/exe")" = "$bin" ] || fail "running $(readlink "/proc/$pid/exe"), not $bin"
  # The installed host finds its display-only EGL driver, so the web process loads no GL driver.
  web=$(pgrep -P "$pid" -f WebKitWebProcess | head -1 || true)
  [ -n "$web" ] || fail "no web process below onvela"
  grep -qF "$ONVELA_DEB_ROOT/usr/lib/onvela/libonvela_display_egl.so" "/proc/$web/maps" ||
    fail "the web process did not load the packaged display-only EGL driver"
  grep -qF "$ONVELA_DEB_ROOT/usr/lib/onvela/libonvela_no_media_player.so" "/proc/$web/maps" ||
    fail "the web process did not load the packaged media player guard"
  if grep -qE '/dri/[^/]*_dri\.so$|/libLLVM' "/proc/$web/maps"; then
    fail "the web process loaded a GL driver"
  fi
  # The theme icon comes in several sizes; the embedded fallback is a single 128 x 128 image.
  icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' || true)
  grep -q 'Icon (16 x 16)' <<<"$icons" || fail "window icon is not the installed one: $icons"
  children=$(pgrep -P "$pid" || true)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  # The web view's helper processes end with their parent.
  for child in $children; do
    for _ in $(seq 50); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$child" 2>/dev/null; then
      kill -KILL "$child" 2>/dev/null || true
      fail "process $child outlived onvela"
    fi
  done
  exit 0
fi

# ---- outside: build, inspect and unpack the package ----
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
deb="$tmp/pkg/onvela_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$tmp/pkg")"

[ "$(dpkg-deb -f "$deb" Package)" = onvela ] || fail "package name is not onvela"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libkeybinder-3.0-0 libdbusmenu-glib4 libbrotli1 \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# Without a GStreamer plugin for the desktop's sound server the engine finds no microphone.
recommends=$(dpkg-deb -f "$deb" Recommends)
for plugin in gstreamer1.0-pipewire gstreamer1.0-pulseaudio; do
  grep -q "$plugin" <<<"$recommends" || fail "Recommends lacks $plugin: $recommends"
done

# Desktops without the calendar server install the package without it: its library is opened at run
# time, and the server is only suggested.
if grep -Eq "libecal|libedataserver|evolution-data-server" <<<"$depends$recommends"; then
  fail "the package pulls in the calendar server: $depends; $recommends"
fi
grep -q evolution-data-server <<<"$(dpkg-deb -f "$deb" Suggests)" || fail "Suggests lacks evolution-data-server"

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
check_file_list "$root/usr" "$here/files.txt"
[ -x "$root/usr/bin/onvela" ] || fail "usr/bin/onvela is missing or not executable"
[ "$(desktop_key "$root/usr/share/applications/app.onvela.app.desktop" Exec)" = onvela ] ||
  fail "the desktop entry does not start onvela"
if readelf -S "$root/usr/bin/onvela" | grep -q '\.debug_info'; then
  fail "the packaged executable still carries debug information"
fi

mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/run"
chmod 700 "$tmp/run"
env ONVELA_DEB_INNER=1 ONVELA_DEB_TMP="$tmp" ONVELA_DEB_ROOT="$root" \
  PATH="$root/usr/bin:$PATH" XDG_DATA_DIRS="$root/usr/share:/usr/share" \
  HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
  timeout -k 5 60 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- bash "$0" "$build" "$version"
echo "PASS [$test_name]"
