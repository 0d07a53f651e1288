#!/usr/bin/env bash
# Builds the stand-in WebView2Loader.dll at DLL unless it is newer than its sources.
# Usage: build_dll.sh SOURCE_DIR SDK_DIR DLL
set -uo pipefail
src=$1 sdk=$2 dll=$3
here=$(cd "$(dirname "$0")" && pwd)
cxx=x86_64-w64-mingw32-g++-posix
# Built from the SDK's own header, so its vtables are the runtime's.
if [ ! -f "$dll" ] || [ "$here/webview2_loader.cpp" -nt "$dll" ] ||
   [ "$sdk/include/WebView2.h" -nt "$dll" ]; then
  "$cxx" -std=c++20 -O1 -Wall -Wextra -Werror -Wno-unknown-pragmas -DUNICODE -D_UNICODE \
    -I"$sdk/include" -I"$src/src/shell/win32/include" -shared -static -static-libgcc \
    -static-libstdc++ -o "$dll.tmp" "$here/webview2_loader.cpp" "$here/WebView2Loader.def" \
    -lole32 -lshlwapi -luser32 -luuid || { echo "FAIL: building the stand-in WebView2Loader.dll"; exit 1; }
  mv "$dll.tmp" "$dll"
fi
