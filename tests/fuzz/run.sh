#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (clang, ASan with leak checks, UBSan).
#   run.sh build <build-dir>                   configure and build tests/fuzz/project there
#   run.sh run <build-dir> <target> <seconds>  fuzz one target from its seed corpus
#   run.sh all <build-dir> <seconds>           build, then fuzz every target in turn
# New inputs libFuzzer finds are kept in <build-dir>/corpus/<target>; a crash, leak or broken
# invariant leaves its input in <build-dir>/artifacts/ and fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
targets=(bridge accelerator network_line)

build() {
  local dir=$1 cxx
  cxx=$(command -v clang++ || command -v clang++-14 || true)
  [ -n "$cxx" ] || { echo "clang++ is missing: run scripts/setup" >&2; exit 1; }
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$here/project" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE= >/dev/null
  fi
  cmake --build "$dir" -j 2
}

run() {
  local dir=$1 target=$2 seconds=$3 scratch status
  mkdir -p "$dir/corpus/$target" "$dir/artifacts"
  # The bridge target writes store files; keep them on a tmpfs and remove them afterwards.
  scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo /tmp )/onvela-fuzz.XXXXXX")
  set +e
  TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1 "$dir/${target}_fuzz" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$here/$target.dict" -artifact_prefix="$dir/artifacts/$target-" \
    "$dir/corpus/$target" "$here/corpus/$target" >"$scratch.log" 2>&1
  status=$?
  set -e
  rm -rf "$scratch"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$scratch.log"
    rm -f "$scratch.log"
    echo "FAIL fuzz $target (status $status): input kept under $dir/artifacts/" >&2
    exit 1
  fi
  local runs corpus
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch.log")
  corpus=$(find "$dir/corpus/$target" "$here/corpus/$target" -type f | wc -l)
  rm -f "$scratch.log"
  echo "PASS fuzz $target: $runs inputs in ${seconds}s, no crash, leak or broken invariant (corpus $corpus)"
}

case "${1:-}" in
  build) build "$2" ;;
  run) run "$2" "$3" "$4" ;;
  all)
    build "$2"
    for t in "${targets[@]}"; do run "$2" "$t" "$3"; done
    ;;
  *)
    echo "usage: $0 build DIR | run DIR TARGET SECONDS | all DIR SECONDS" >&2
    exit 2
    ;;
esac
