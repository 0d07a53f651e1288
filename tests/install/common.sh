# shellcheck shell=bash
# Helpers shared by the installation tests (sourced).

fail() {
  echo "FAIL [${test_name:-install}]: $*" >&2
  exit 1
}

# The regular files under $1, relative to it, sorted.
installed_files() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

# Fails unless the tree under $1 holds exactly the files of $2 (one relative path a line).
check_file_list() {
  local diff
  if ! diff=$(diff <(LC_ALL=C sort "$2") <(installed_files "$1")); then
    fail "installed files differ from $(basename "$2") (< expected, > installed):"$'\n'"$diff"
  fi
}

# The pixel width and height of a PNG, from its IHDR chunk.
png_size() {
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  echo "${w}x${h}"
}

# The value of KEY in the [Desktop Entry] group of a desktop file.
desktop_key() {
  awk -F= -v key="$2" '/^\[/{main = ($0 == "[Desktop Entry]")} main && $1 == key {sub(/^[^=]*=/, ""); print; exit}' "$1"
}
