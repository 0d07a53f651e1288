#!/usr/bin/env bash
# One MSI case in a Wine prefix of its own, on a private Xvfb display, its server ended after.
# Usage: run.sh SOURCE_DIR MSI WORK_DIR CASE   (CASE: tables install_and_remove upgrade)
set -uo pipefail
src=$1 msi=$2 work=$3 case=$4
here=$(cd "$(dirname "$0")" && pwd)
for tool in wixl msiinfo msibuild python3; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "FAIL: $tool is not installed (scripts/setup installs wixl and msitools)"; exit 1; }
done
dir="$work/$case"
rm -rf "$dir"
mkdir -p "$dir"
if [ "$case" = tables ]; then
  exec python3 "$here/msi_test.py" "$src" "$msi" "$dir" tables
fi
for tool in wine wineserver Xvfb x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "SKIPPED: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
sdk=$("$src/scripts/windows-sdk") || { echo "SKIPPED: the WebView2 SDK could not be restored"; exit 77; }
bash "$src/tests/windows/webview_stand_in/build_dll.sh" "$src" "$sdk" "$work/WebView2Loader.dll" ||
  exit 1

# Start menu entries stay in the prefix: Wine's menu builder would copy them into $HOME.
export WINEPREFIX="$dir/prefix" WINEDEBUG=-all \
  WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml=;winemenubuilder.exe=d"
# shellcheck source=tests/windows/private_display.sh
source "$here/../private_display.sh"
private_display "$dir/display" || exit 1
trap 'timeout 30 wineserver -k >/dev/null 2>&1 </dev/null; kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
timeout 180 wine wineboot >/dev/null 2>&1 </dev/null || { echo "FAIL: wineboot in $WINEPREFIX"; exit 1; }
timeout 60 wineserver -w >/dev/null 2>&1 </dev/null
# Wine's own services outlive the programs and would hold ctest's pipes: they get a file instead.
status=0
timeout 400 python3 "$here/msi_test.py" "$src" "$msi" "$dir" "$case" "$work/WebView2Loader.dll" \
  </dev/null >"$dir/$case.log" 2>&1 || status=$?
cat "$dir/$case.log"
exit "$status"
