#!/usr/bin/env bash
# The tree's format and lint checks. Usage: lint.sh clang-format|shellcheck|python SOURCE_DIR
# - clang-format: every C and C++ file is as .clang-format formats it
# - shell scripts: every one passes shellcheck at warning level (.shellcheckrc)
# - python: every Python helper passes pyflakes
set -euo pipefail
mode=$1
cd "$2"

tracked() { git ls-files -- "$@" 2>/dev/null || find . -path ./page/node_modules -prune -o -path './build*' -prune -o -type f -print; }

case $mode in
  clang-format)
    mapfile -t files < <(tracked '*.cpp' '*.h' '*.c' | grep -E '\.(cpp|h|c)$')
    clang-format --dry-run --Werror "${files[@]}" || {
      echo "FAIL: run clang-format -i on the files above"
      exit 1
    }
    ;;
  shellcheck)
    # Scripts by name, and the ones without an extension by their first line.
    mapfile -t files < <(tracked '*.sh' | grep -E '\.sh$'
      tracked | grep -vE '\.[A-Za-z0-9]+$' | while read -r f; do
        head -c 64 "$f" 2>/dev/null | head -1 | grep -qE '^#!.*\b(ba)?sh\b' && echo "$f"
      done)
    shellcheck -S warning -f gcc "${files[@]}"
    ;;
  python)
    mapfile -t files < <(tracked '*.py' | grep -E '\.py$')
    /usr/bin/python3 -m pyflakes "${files[@]}"
    ;;
  *)
    echo "unknown check $mode" >&2
    exit 2
    ;;
esac
echo "${#files[@]} files pass $mode"
