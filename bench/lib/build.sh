# shellcheck shell=bash disable=SC2154  # $here, $bench and $out come from bench/run
# Builds what the bench needs, each only when its sources changed. Sourced by bench/run, which sets
# $here (the repo), $bench (bench/) and $out (build/bench/).

# needs TARGET SOURCE...: true when TARGET is missing or older than a source.
needs() {
  local target=$1 source
  shift
  [ -e "$target" ] || return 0
  for source in "$@"; do [ "$source" -nt "$target" ] && return 0; done
  return 1
}

build_tools() {
  mkdir -p "$out"
  if needs "$out/benchtool" "$bench"/tools/benchtool.cpp "$bench"/tools/proctree.*; then
    log "building the measuring tool"
    g++ -std=c++20 -O2 -Wall -Wextra -o "$out/benchtool" "$bench/tools/benchtool.cpp" \
      "$bench/tools/proctree.cpp" -lX11 -lXdamage
  fi
  if needs "$out/floor" "$bench/tools/floor.cpp"; then
    log "building the floor (bare GTK + WebKitGTK window)"
    # shellcheck disable=SC2046  # pkg-config prints several words on purpose
    g++ -std=c++20 -O2 -Wall -Wextra -o "$out/floor" "$bench/tools/floor.cpp" \
      $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
  fi
}

# The built page plus the start-up timeline and the bridge timing, which run before the page's own
# script.
stage_bench_page() {
  local staged=$out/page.next page=$out/page
  rm -rf "$staged"
  cp -r "$here/page/dist" "$staged"
  mkdir "$staged/bench"
  cp "$bench"/pages/{timeline,host-helpers,bridge-timing}.js "$staged/bench/"
  local tag='<script src="/bench/NAME.js"></script>' tags=""
  for name in timeline host-helpers bridge-timing; do tags+=${tag/NAME/$name}; done
  sed -i "s|<head>|<head>${tags}|" "$staged/index.html"
  grep -q 'bench/bridge-timing.js' "$staged/index.html" || { echo "bench: no <head> in index.html" >&2; exit 1; }
  # Replace the embedded copy only when it changed, so an unchanged page costs no rebuild.
  if diff -r -q "$staged" "$page" >/dev/null 2>&1; then
    rm -rf "$staged"
  else
    rm -rf "$page"
    mv "$staged" "$page"
  fi
}

# A second host executable, built like the product but embedding the bench page.
build_bench_host() {
  stage_bench_page
  local dir=$out/host blog=$out/host-build.log
  log "building the bench host (embeds the bench page; the first build takes a few minutes)"
  if ! { cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
           -DONVELA_PAGE_DIST="$out/page" &&
         cmake --build "$dir" --target onvela -j 2; } >"$blog" 2>&1; then
    tail -n 30 "$blog" >&2
    echo "bench: the bench host did not build (log: $blog)" >&2
    exit 1
  fi
}
