#!/bin/sh
# Compiles the portable and Windows probe files with mingw-w64 and links a small program with them.
# Usage: win_cross_compile.sh SRC_DIR OUT_DIR MAIN.cpp SOURCE...
set -eu
cxx=x86_64-w64-mingw32-g++-posix
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "SKIPPED: $cxx is not installed (Debian package g++-mingw-w64-x86-64-posix; scripts/setup installs it)"
  exit 77
fi
src=$1 out=$2 main=$3
shift 3
rm -rf "$out"
mkdir -p "$out"
# Two compilers at a time: the machines that run this have two cores.
for f in "$main" "$@"; do printf '%s\n' "$f"; done |
  CXX="$cxx" SRC="$src" OUT="$out" xargs -P 2 -I{} sh -c \
    '"$CXX" -std=c++20 -Wall -Wextra -Werror -I"$SRC" -c "$1" -o "$OUT/$(basename "$1" .cpp).o"' _ {}
"$cxx" -o "$out/probes_smoke.exe" "$out"/*.o -lshell32 -lole32 -lws2_32 -liphlpapi -lwlanapi -lwinhttp
echo "cross-compiled $(($# + 1)) files and linked $out/probes_smoke.exe"
