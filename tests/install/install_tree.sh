#!/usr/bin/env bash
# Installs the build into a temporary prefix (DESTDIR) and checks what lands there: the file list,
# the desktop entry and metainfo against their validators, and the icon sizes.
# Usage: install_tree.sh <build-dir> <version>
set -euo pipefail
test_name=install.tree
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=/opt/onvela-test  # any prefix, not only the default one, must be honoured
DESTDIR="$tmp/root" cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  fail "cmake --install failed: $(cat "$tmp/install.log")"
root="$tmp/root$prefix"

check_file_list "$root" "$here/files.txt"
cmp -s "$root/bin/onvela" "$build/onvela" || fail "bin/onvela is not the built executable"
[ -x "$root/bin/onvela" ] || fail "bin/onvela is not executable"

entry="$root/share/applications/app.onvela.app.desktop"
metainfo="$root/share/metainfo/app.onvela.app.metainfo.xml"
desktop-file-validate "$entry" || fail "desktop-file-validate rejected the desktop entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejected the metainfo"
# The tree as a whole: the metainfo's launchable must name the installed desktop entry.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejected the installed tree"

# The desktop finds the program on PATH and the icon in the theme by these names.
while read -r key want; do
  got=$(desktop_key "$entry" "$key")
  [ "$got" = "$want" ] || fail "desktop entry $key is '$got', expected '$want'"
done <<'KEYS'
Type Application
Name Onvela
Exec onvela
Icon app.onvela.app
Terminal false
KEYS
[ -n "$(desktop_key "$entry" Comment)" ] || fail "desktop entry has no Comment"

grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
  fail "metainfo has no dated release $version"
grep -q '<launchable type="desktop-id">app.onvela.app.desktop</launchable>' "$metainfo" ||
  fail "metainfo does not launch app.onvela.app.desktop"

for png in "$root"/share/icons/hicolor/*x*/apps/app.onvela.app.png; do
  dir=$(basename "$(dirname "$(dirname "$png")")")
  size=$(png_size "$png")
  [ "$size" = "$dir" ] || fail "$dir icon is $size pixels"
done
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/app.onvela.app.svg" ||
  fail "the scalable icon is not an SVG"
echo "PASS [$test_name]"
