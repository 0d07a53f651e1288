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
mkdir -p "$out"
objects=""
for f in "$main" "$@"; do
  o="$out/$(basename "$f" .cpp).o"
  "$cxx" -std=c++20 -Wall -Wextra -Werror -I"$src" -c "$f" -o "$o"
  objects="$objects $o"
done
# shellcheck disable=SC2086
"$cxx" -static -o "$out/probes_smoke.exe" $objects -lshell32
echo "cross-compiled $# probe files and linked $out/probes_smoke.exe"
