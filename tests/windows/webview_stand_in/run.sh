#!/usr/bin/env bash
# Runs one web view scenario: build-win/onvela.exe under Wine on a private Xvfb display, with the
# stand-in WebView2Loader.dll built here beside a copy of it (never in build-win/, where the zip is
# packed). Usage: run.sh SOURCE_DIR PAGE_DIST WORK_DIR SCENARIO
# A missing tool is one SKIPPED line and status 77.
set -uo pipefail
src=$1 page=$2 work=$3 scenario=$4
here=$(cd "$(dirname "$0")" && pwd)
cxx=x86_64-w64-mingw32-g++-posix
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in "$cxx" wine wineserver Xvfb python3 node; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool is not installed (scripts/setup installs g++-mingw-w64-x86-64-posix, wine, wine64, xvfb, python3 and nodejs)"
done
exe="$src/build-win/onvela.exe"
[ -f "$exe" ] || { echo "FAIL: $exe is missing (the windows.build test makes it)"; exit 1; }
sdk=$("$src/scripts/windows-sdk") || skip "the WebView2 SDK could not be restored from NuGet"

mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
dll="$work/WebView2Loader.dll"
# One scenario at a time in the prefix, whoever runs them: each ends with `wineserver -k`, which
# would end another's program too.
exec 9>"$work/prefix.lock"
flock -w 300 9 || { echo "FAIL: the Wine prefix $WINEPREFIX stayed busy"; exit 1; }
bash "$here/build_dll.sh" "$src" "$sdk" "$dll" 9>&- || exit 1
# A prefix of our own, made once; later starts take about a second. Nothing Wine starts may hold
# the lock (fd 9) past this script.
if [ ! -f "$WINEPREFIX/.primed" ]; then
  timeout 180 wine wineboot >/dev/null 2>&1 </dev/null 9>&- || true
  timeout 60 wineserver -w >/dev/null 2>&1 </dev/null 9>&- || true
  touch "$WINEPREFIX/.primed"
fi

# shellcheck source=tests/windows/private_display.sh
source "$here/../private_display.sh"
private_display "$work/$scenario.display" || exit 1
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT

# Wine's own services outlive the program and would hold ctest's pipes: they get a file instead.
status=0
timeout 300 python3 "$here/drive.py" "$exe" "$dll" "$page" "$work" "$scenario" </dev/null \
  >"$work/$scenario.log" 2>&1 9>&- || status=$?
timeout 30 wineserver -k >/dev/null 2>&1 </dev/null 9>&- || true
cat "$work/$scenario.log"
exit "$status"
