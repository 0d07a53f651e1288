# shellcheck shell=bash disable=SC2154,SC2034,SC2054  # bench/run sets $out and $bench; callers read cmd;
# chromium's --window-size takes W,H
# Plumbing for the measurements: throwaway homes, launching under the measuring tool, samples and
# the end of every process the bench started. Sourced inside the private X display and bus.

tool=$out/benchtool
launched=()  # measuring tools running in the background; each ends its own process tree

record() { echo "$*" >>"$samples"; }
note() {
  log "$*"
  record "note.$1" "$*"
}

# value_of KEY FILE: the first value the measuring tool printed under KEY.
value_of() { awk -v k="$1" '$1 == k { print $2; exit }' "$2" 2>/dev/null; }

# cpu_ticks: busy and idle (with I/O wait) ticks of all CPUs so far.
cpu_ticks() { awk '/^cpu /{ print $2 + $3 + $4 + $7 + $8, $5 + $6 }' /proc/stat; }

# quiet_machine: returns once the CPUs have been nearly idle for half a second (5 s at most), so
# that a start is not timed while the previous program's processes are still ending.
quiet_machine() {
  sync
  local quiet=0 prev now
  prev=$(cpu_ticks)
  for _ in $(seq 20); do
    sleep 0.25
    now=$(cpu_ticks)
    if awk -v p="$prev" -v n="$now" 'BEGIN { split(p, a); split(n, b); busy = b[1] - a[1];
        idle = b[2] - a[2]; exit !(busy + idle > 0 && busy <= 0.15 * (busy + idle)) }'; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 2 ] && return 0
    else
      quiet=0
    fi
    prev=$now
  done
}

# wait_for_key KEY FILE SECONDS
wait_for_key() {
  local until=$((SECONDS + $3))
  until [ -n "$(value_of "$1" "$2")" ]; do
    [ $SECONDS -lt "$until" ] || return 1
    sleep 0.05
  done
}

# new_home: a fresh HOME with its own XDG data, config and cache dirs, as a first-time user has.
new_home() {
  local d
  d=$(mktemp -d "$BENCH_WORK/home.XXXXXX")
  mkdir -p "$d/home" "$d/data" "$d/config" "$d/cache"
  echo "$d"
}

# home_env DIR: sets `henv`, the environment of a process living in that home.
home_env() {
  henv=(HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache")
}

seed_onboarded() {
  mkdir -p "$1/data/app.onvela.app"
  echo '{"settings":{"onboarded":true}}' >"$1/data/app.onvela.app/settings.json"
}

# The three programs under comparison, by name: sets `cmd`. The window to wait for is the one
# titled "Onvela" / "Floor"; chromium's app window is its first big top-level window.
program() {
  case "$1" in
    onvela) cmd=(--name Onvela -- "$here/build/onvela") ;;
    floor) cmd=(--name Floor -- "$out/floor" show) ;;
    floor-hidden) cmd=(-- "$out/floor" hidden) ;;
    chromium)
      cmd=(-- /usr/bin/chromium --user-data-dir="$2/profile" --app="$origin/" --no-first-run
        --no-default-browser-check --disable-background-networking --disable-component-update
        --disable-sync --disable-gpu --disable-quic --no-sandbox --password-store=basic
        --window-size=420,660) ;;
  esac
}

# launch_held DIR ARGS...: the measuring tool in the background, holding the program until
# stop_held; its output goes to DIR/out. Sets `held` to the tool's pid.
launch_held() {
  local d=$1
  shift
  home_env "$d"
  env "${henv[@]}" "$tool" launch --hold "$@" >"$d/out" 2>"$d/err" &
  held=$!
  launched+=("$held")
}

stop_held() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local keep=() p
  for p in "${launched[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  launched=("${keep[@]+"${keep[@]}"}")
}

visible_onvela() { { xdotool search --onlyvisible --name '^Onvela$' 2>/dev/null || true; } | head -1; }

start_server() {
  node "$bench/serve.mjs" "$here/page/dist" "$BENCH_WORK/chromium-marks" >"$BENCH_WORK/origin" &
  launched+=("$!")
  local until=$((SECONDS + 20))
  until [ -s "$BENCH_WORK/origin" ]; do
    [ $SECONDS -lt $until ] || { echo "bench: the page server did not start" >&2; exit 1; }
    sleep 0.05
  done
  origin=$(head -1 "$BENCH_WORK/origin")
}

# On any exit: each measuring tool ends the tree below it; the page server ends by itself.
end_everything() {
  local p
  for p in "${launched[@]+"${launched[@]}"}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${launched[@]+"${launched[@]}"}"; do wait "$p" 2>/dev/null || true; done
}
