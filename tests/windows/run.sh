#!/usr/bin/env bash
# The Windows build, checked from Linux. Usage: run.sh build|wine|msi SOURCE_DIR PAGE_DIST [CASE]
#   build  cross-compiles build-win/ (the exe, the zip, the MSI, the unit tests) and checks what
#          Windows will load: imports, resources, the zip's contents and the embedded page.
#   wine   runs what that build made under Wine: the app without a WebView2 runtime (it must end
#          with status 101) and the portable unit tests.
#   msi    installs, upgrades and removes that build's MSI under Wine (msi/run.sh CASE).
# A missing tool is one SKIPPED line and status 77. The build writes build-win/stage.stamp: "built"
# with the source commit, the time and the exe's and MSI's checksums only once everything passed;
# the later stages test nothing else, so a skipped or failed build is never followed by testing an
# old exe.
set -uo pipefail
mode=$1 src=$2 page=$3 case=${4:-}
out="$src/build-win"
stamp="$out/stage.stamp"
triple=x86_64-w64-mingw32
stage_state() { mkdir -p "$out" && printf '%s\n' "$@" >"$stamp"; }
skip() {
  [ "$mode" = build ] && stage_state "state=skipped"
  echo "SKIPPED: $*"
  exit 77
}
fail() { echo "FAIL: $*"; exit 1; }

build() {
  stage_state "state=failed"  # until the last check has passed
  command -v $triple-g++-posix >/dev/null || skip "$triple-g++-posix is not installed (g++-mingw-w64-x86-64-posix)"
  command -v dotnet >/dev/null || skip "dotnet is not installed: the WebView2 SDK comes from NuGet through it"
  command -v python3 >/dev/null || skip "python3 is not installed (the icon and the zip check use it)"
  sdk=$("$src/scripts/windows-sdk") || skip "the WebView2 SDK could not be restored from NuGet"
  cmake --no-warn-unused-cli -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DONVELA_WEBVIEW2_DIR="$sdk" -DONVELA_PAGE_DIST="$page" >/dev/null ||
    fail "configuring build-win"
  cmake --build "$out" -j 2 --target onvela_zip onvela_msi onvela_headless onvela_win_unit_tests onvela_probes_tests \
    >"$out/build.log" 2>&1 || { tail -30 "$out/build.log"; fail "building build-win"; }
  exe="$out/onvela.exe"

  # x64, and only DLLs every Windows 10 has, plus the loader that ships beside the exe.
  $triple-objdump -f "$exe" | grep -q 'file format pei-x86-64' || fail "onvela.exe is not x64"
  imports=$($triple-objdump -p "$exe")
  system='kernel32|user32|gdi32|shell32|shlwapi|ole32|oleaut32|advapi32|comctl32|msvcrt|ws2_32|iphlpapi|wlanapi|winhttp|dwmapi|version|uxtheme|crypt32|bcrypt'
  dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$imports")
  bad=$(grep -viE "^($system)\.dll$|^WebView2Loader\.dll$" <<<"$dlls")
  [ -z "$bad" ] || fail "onvela.exe imports DLLs that are not part of Windows: $bad"
  grep -qx 'WebView2Loader.dll' <<<"$dlls" || fail "onvela.exe does not load WebView2Loader.dll"
  # Functions Wine 8 (and older Windows 10) lack are looked up at run time, never imported.
  for fn in GetDpiForWindow CalculatePopupWindowPosition Shell_NotifyIconGetRect; do
    ! grep -qw "$fn" <<<"$imports" || fail "onvela.exe imports $fn"
  done
  # Whoever double-clicks the exe without the runtime is told in a box; the exe reads no switch
  # that would send the text elsewhere.
  grep -qw MessageBoxW <<<"$imports" || fail "onvela.exe has no message box for a missing runtime"

  rc=$($triple-windres -i "$exe" -O rc) || fail "cannot read the resources of onvela.exe"
  grep -q 'RT_GROUP_ICON' <<<"$rc" || fail "onvela.exe has no icon"
  manifest=$(sed -n '/RT_MANIFEST/,/^END/p' <<<"$rc")
  for want in PerMonitorV2 Microsoft.Windows.Common-Controls 'version=""6.0.0.0""'; do
    grep -q "$want" <<<"$manifest" || fail "the manifest lacks $want"
  done

  python3 - "$out" "$page" <<'PY' || exit 1
import pathlib, sys, zipfile
out, page = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
zips = list(out.glob("Onvela-*-win-x64.zip"))
if len(zips) != 1:
    sys.exit(f"FAIL: expected one Onvela-VERSION-win-x64.zip in build-win, found {zips}")
with zipfile.ZipFile(zips[0]) as z:
    names = sorted(z.namelist())
    if names != ["WebView2Loader.dll", "onvela.exe"]:
        sys.exit(f"FAIL: the zip holds {names}")
    for name in names:
        if z.read(name) != (out / name).read_bytes():
            sys.exit(f"FAIL: the zip's {name} is not the built one")
# The page's files are stored as they are: each one's bytes are in the exe.
exe = (out / "onvela.exe").read_bytes()
missing = [str(f.relative_to(page)) for f in page.rglob("*") if f.is_file() and f.read_bytes() not in exe]
if missing:
    sys.exit(f"FAIL: onvela.exe does not embed {missing}")
print(f"{zips[0].name}: {names}; the page's files are embedded")
PY
  echo "build-win: onvela.exe imports $(tr '\n' ' ' <<<"$dlls")"
  msi=$(ls "$out"/Onvela-*-x64.msi 2>/dev/null)
  [ "$(wc -w <<<"$msi")" = 1 ] || fail "expected one Onvela-VERSION-x64.msi in build-win, found: $msi"
  stage_state "state=built" "commit=$(git -C "$src" describe --always --dirty 2>/dev/null || echo unknown)" \
    "time=$(date -u +%Y-%m-%dT%H:%M:%SZ)" "exe=$(sha256sum <"$exe" | cut -d' ' -f1)" \
    "msi=$(sha256sum <"$msi" | cut -d' ' -f1)"
}

# What the stamp says about KEY.
stamp_value() { sed -n "s/^$1=//p" "$stamp" 2>/dev/null; }

# The wine stage runs only what windows.build has just made and checked.
check_stamp() {
  case $(stamp_value state) in
    built) ;;
    failed) fail "windows.build failed; nothing of build-win is tested" ;;
    *) skip "windows.build did not build this tree (skipped, or not run)" ;;
  esac
  [ -f "$out/onvela.exe" ] && [ "$(sha256sum <"$out/onvela.exe" | cut -d' ' -f1)" = "$(stamp_value exe)" ] ||
    fail "build-win/onvela.exe is not the one windows.build made and checked; run windows.build again"
  echo "testing the build of $(stamp_value commit) made at $(stamp_value time)"
}

wine_run() {
  command -v wine >/dev/null || skip "wine is not installed (Debian packages wine wine64)"
  check_stamp
  export WINEPREFIX="$out/wineprefix" WINEDLLOVERRIDES="winedbg.exe=d" WINEDEBUG=-all
  # A prefix of our own, primed once; its server ends with this test, so ctest's pipes close.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 wine wineboot >/dev/null 2>&1 || fail "wineboot could not prime $WINEPREFIX"
  fi
  trap 'timeout 30 wineserver -k >/dev/null 2>&1' EXIT
  status=0

  # No WebView2 runtime exists for Wine: the program must say what to install and end with 101.
  # onvela_headless.exe is onvela.exe with the message box's text on stderr, as a box would wait
  # for a click here.
  timeout 120 wine "$out/onvela_headless.exe" >"$out/runtime.out" 2>"$out/runtime.err"
  code=$?
  box=$(grep '^message box: ' "$out/runtime.err")
  if [ $code -ne 101 ] ||
     ! grep -q 'Microsoft Edge WebView2 Runtime' <<<"$box" ||
     ! grep -q 'https://developer.microsoft.com/microsoft-edge/webview2/' <<<"$box" ||
     ! grep -q '^error while running Onvela: .*WebView2 Runtime' "$out/runtime.err"; then
    cat "$out/runtime.err"
    echo "FAIL: without the WebView2 runtime onvela_headless.exe ended with $code"
    status=1
  else
    echo "no WebView2 runtime: status 101, $box"
  fi

  for t in "$out/onvela_win_unit_tests.exe" "$out/tests/probes/onvela_probes_tests.exe"; do
    timeout 300 wine "$t" --gtest_brief=1 >"$out/$(basename "$t").log" 2>&1
    code=$?
    if [ $code -ne 0 ] || ! grep -q '\[  PASSED  \]' "$out/$(basename "$t").log"; then
      cat "$out/$(basename "$t").log"
      echo "FAIL: $(basename "$t") under Wine ended with $code"
      status=1
    else
      echo "$(basename "$t") under Wine: $(grep '\[  PASSED  \]' "$out/$(basename "$t").log")"
    fi
  done
  return $status
}

# The MSI that windows.build made, installed under Wine.
msi_run() {
  check_stamp
  msi=$(ls "$out"/Onvela-*-x64.msi 2>/dev/null)
  [ -f "$msi" ] && [ "$(sha256sum <"$msi" | cut -d' ' -f1)" = "$(stamp_value msi)" ] ||
    fail "build-win's MSI is not the one windows.build made; run windows.build again"
  exec bash "$(dirname "$0")/msi/run.sh" "$src" "$msi" "$out/msi-tests" "$case"
}

case $mode in
  build) build ;;
  wine) wine_run ;;
  msi) msi_run ;;
  *) echo "usage: run.sh build|wine|msi SOURCE_DIR PAGE_DIST [CASE]"; exit 2 ;;
esac
