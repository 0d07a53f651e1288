#!/bin/bash
# Builds one of the Windows test programs with mingw-w64 and runs it under Wine on a private Xvfb
# display, in a private Wine prefix under the build directory.
# Usage: native.sh SRC_DIR WORK_DIR CASE
#   CASE: tray hotkey instance store runner network_path calendar_fetch
set -euo pipefail
src=$1 work=$2 case=$3
cxx=x86_64-w64-mingw32-g++-posix
for tool in "$cxx" wine wineserver xvfb-run; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/setup installs g++-mingw-w64-x86-64-posix, wine, wine64 and xvfb)"
    exit 77
  fi
done

here=$(cd "$(dirname "$0")" && pwd)
# The calendar servers' names and test CA hold only inside a private network, Wine's view included.
if [ "$case" = calendar_fetch ] && [ -z "${ONVELA_PRIVATE_NETWORK:-}" ]; then
  exec bash "$here/../media/private-network.sh" "$work/calendar_fetch/net" bash "$0" "$@"
fi
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
out="$work/$case"
mkdir -p "$out"

# Compiles SOURCES into NAME.exe, two compilers at a time (the machines have two cores).
build() {
  local name=$1
  shift
  rm -f "$out"/*.o
  printf '%s\n' "$@" | CXX="$cxx" SRC="$src" TESTS="$here" OUT="$out" xargs -P 2 -I{} sh -c \
    '"$CXX" -std=c++20 -O1 -g -Wall -Wextra -Werror -Wno-unknown-pragmas -DUNICODE -D_UNICODE \
       -I"$SRC" -I"$TESTS" -c "$1" -o "$OUT/$(basename "$1" .cpp).o"' _ {}
  "$cxx" -municode -static -static-libgcc -static-libstdc++ -o "$out/$name.exe" "$out"/*.o \
    -lshell32 -lole32 -luser32 -lgdi32 -ladvapi32 -lws2_32 -liphlpapi -lwlanapi -lwinhttp
  rm -f "$out"/*.o
}

case $case in
  tray)
    cmake -DICON_DIR="$src/tray/icons" -DOUTPUT="$out/tray_icons_data.cpp" \
      -P "$src/tray/embed_icons.cmake"
    build tray_test "$here/tray_test_win.cpp" "$src/tray/win32_tray_win.cpp" \
      "$src/tray/backends_win.cpp" "$src/tray/tray_state.cpp" "$src/tray/icons.cpp" \
      "$out/tray_icons_data.cpp" "$src/window/placement.cpp" "$src/common/win_text_win.cpp" \
      "$src/common/text.cpp"
    ;;
  hotkey)
    build hotkey_test "$here/hotkey_test_win.cpp" "$src/hotkey/register_hotkey_win.cpp" \
      "$src/hotkey/backends_win.cpp" "$src/hotkey/accelerator.cpp"
    ;;
  instance)
    build instance_test "$here/instance_test_win.cpp" "$src/shell/win32/single_instance_win.cpp"
    ;;
  store)
    build store_test "$here/store_test_win.cpp" "$src/store/files_win.cpp" \
      "$src/store/data_dir_win.cpp"
    ;;
  runner)
    # The system's portable and Windows files: the login item goes through the runner.
    system=()
    for f in "$src"/{common,powershell,probes,actions}/*.cpp; do
      case $f in *_linux.cpp | *_posix.cpp) ;; *) system+=("$f") ;; esac
    done
    build runner_test "$here/runner_test_win.cpp" "${system[@]}"
    # The stand-in sits beside the test program, where CreateProcessW looks first.
    build powershell "$here/powershell_stand_in_win.cpp"
    ;;
  network_path)
    # The portable burst with the Windows sockets and WLAN code, against a responder on the loopback
    # address that muddles its answers; Wine's sockets are this machine's.
    build network_path_test "$here/network_path_test_win.cpp" "$src/probes/call_path.cpp" \
      "$src/probes/udp_win.cpp" "$src/probes/wifi_win.cpp" "$src/common/text.cpp"
    /usr/bin/python3 "$here/../integration/stun_responder.py" 0 >"$out/responder.out" 2>&1 &
    responder=$!
    trap 'kill "$responder" 2>/dev/null || true' EXIT
    until grep -q '^ready ' "$out/responder.out"; do
      kill -0 "$responder" 2>/dev/null || { cat "$out/responder.out"; exit 1; }
      sleep 0.05
    done
    ONVELA_STUN_PORT=$(sed -n 's/^ready //p' "$out/responder.out")
    export ONVELA_STUN_PORT
    ;;
  calendar_fetch)
    # The portable rules with WinHTTP against the loopback feeds server; Wine checks certificates
    # against the host's bundle, where the private network adds its test CA.
    build calendar_fetch_test "$here/calendar_fetch_test_win.cpp" "$src/probes/calendar_fetch.cpp" \
      "$src/probes/calendar_fetch_win.cpp" "$src/common/text.cpp" "$src/common/win_text_win.cpp"
    net=$ONVELA_PRIVATE_NETWORK
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -subj "/CN=calendar.onvela.test" -addext "subjectAltName=DNS:calendar.onvela.test" \
      -keyout "$net/own.key" -out "$net/own.pem" >/dev/null 2>&1
    servers=()
    stop_servers() { kill "${servers[@]}" 2>/dev/null || true; }
    trap stop_servers EXIT
    for port in 443 8443; do
      cert=$net/probe; [ $port = 443 ] || cert=$net/own
      /usr/bin/python3 "$here/../integration/calendar_server.py" $port "$cert.pem" "$cert.key" \
        >"$out/server$port.out" 2>&1 &
      servers+=($!)
      until grep -q '^ready ' "$out/server$port.out"; do
        kill -0 "${servers[-1]}" 2>/dev/null || { cat "$out/server$port.out"; exit 1; }
        sleep 0.05
      done
    done
    ONVELA_CALENDAR_SECRET=t0p-s3cret-$RANDOM$RANDOM
    export ONVELA_CALENDAR_SECRET
    ;;
  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac

# One prefix for every case, made once; later starts take about a second.
(
  flock -w 300 9
  if [ ! -f "$WINEPREFIX/.primed" ]; then
    timeout 180 wine wineboot >/dev/null 2>&1 </dev/null || true
    timeout 60 wineserver -w >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.primed"
  fi
) 9>"$work/prefix.lock"

# Wine's own services outlive the program and would hold ctest's pipes: they get a file instead.
log="$out/$case.log"
status=0
(cd "$out" && timeout 180 xvfb-run -a -s "-screen 0 1280x800x24" \
  timeout 150 wine "$out/${case}_test.exe" >"$log" 2>&1 </dev/null) || status=$?
timeout 30 wineserver -k >/dev/null 2>&1 </dev/null || true
cat "$log"
exit "$status"
