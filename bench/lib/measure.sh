# shellcheck shell=bash disable=SC2154  # $bench, $here and the samples' names come from bench/run
# The figures. Sourced by bench/run inside the private X display and bus; each function appends
# "key value..." samples for report.mjs.
# shellcheck source=bench/lib/common.sh
source "$bench/lib/common.sh"

# Where the Close button sits in the 420 px window: right of the 30 px title strip.
close_x=394 close_y=15

measure_bundle() {
  log "bundle sizes"
  node "$bench/bundle.mjs" "$here/page/dist" "$here/build/onvela" >>"$samples"
}

# One start: exec → window mapped, and the tree's PSS 5 s after exec; the program then ends.
start_once() {
  local name=$1 counted=$2 d mapped pss
  d=$(new_home)
  program "$name" "$d"
  home_env "$d"
  : >"$BENCH_WORK/chromium-marks"
  quiet_machine
  env "${henv[@]}" "$tool" launch --min 100 --pss-at 5000 --timeout 30 "${cmd[@]}" \
    >"$d/out" 2>"$d/err" || true
  mapped=$(value_of mapped_ms "$d/out")
  pss=$(value_of pss_kb "$d/out")
  if [ -z "$mapped" ] || [ "$mapped" = none ]; then
    note "startup_$name" "start-up: no $name window within 30 s; $(tail -n 3 "$d/err" | tr '\n' ' ')"
  elif [ "$counted" = 1 ]; then
    record "startup.$name" "$mapped"
    case "$name" in
      onvela) record pss.onvela_first "$pss" ;;
      floor)
        record pss.floor_visible "$pss"
        local exec_ms
        exec_ms=$(value_of exec_epoch_ms "$d/out")
        record timeline.floor "$(awk -v e="$exec_ms" -v n="$(value_of navigation_epoch_ms "$d/out")" \
          -v f="$(value_of firstScript_epoch_ms "$d/out")" -v m="$mapped" \
          'BEGIN { printf "%.1f %.1f %.1f", n - e, f - e, m }')"
        ;;
      chromium)
        record pss.chromium "$pss"
        local first
        first=$(value_of first_script_epoch_ms "$BENCH_WORK/chromium-marks")
        [ -z "$first" ] || record timeline.chromium "$(awk -v e="$(value_of exec_epoch_ms "$d/out")" \
          -v f="$first" 'BEGIN { printf "%.1f", f - e }')"
        ;;
    esac
  fi
  rm -rf "$d"
}

# Rounds of the three programs in turn (the order rotates); round 0 warms caches and is not counted.
measure_start_up() {
  local programs=(onvela floor chromium) round i
  for round in $(seq 0 "$runs"); do
    log "start-up and memory round $round of $runs$([ "$round" = 0 ] && echo ' (warm-up)')"
    for i in 0 1 2; do
      start_once "${programs[$(((i + round) % 3))]}" "$([ "$round" -gt 0 ] && echo 1 || echo 0)"
    done
  done
}

floor_hidden_once() {
  local d
  d=$(new_home)
  program floor-hidden "$d"
  home_env "$d"
  env "${henv[@]}" "$tool" launch --pss-at 5000 "${cmd[@]}" >"$d/out" 2>"$d/err" || true
  record pss.floor_hidden "$(value_of pss_kb "$d/out")"
  rm -rf "$d"
}

# press_hotkey DIR: presses the default hotkey and prints the ms until the window is mapped and
# until it first shows the page ("none" when it never does; nothing at all when it was never
# mapped); tries again twice, a second apart.
press_hotkey() {
  local key
  for _ in 1 2 3; do
    "$tool" launch --name Onvela --min 100 --timeout 5 --painted --trigger -- xdotool key ctrl+shift+g \
      >"$1/key" 2>/dev/null || true
    key=$(value_of mapped_ms "$1/key")
    if [ -n "$key" ] && [ "$key" != none ]; then
      echo "$key $(value_of painted_ms "$1/key")"
      return
    fi
    [ -n "$(visible_onvela)" ] && return  # mapped before the watch began: no figure, but shown
    sleep 1
  done
}

# record_hotkey SUFFIX "MAPPED PAINTED": the two hotkey figures, when there are any.
record_hotkey() {
  local mapped painted
  read -r mapped painted <<<"$2"
  record "hotkey.visible$1" "$mapped"
  if [ -n "$painted" ] && [ "$painted" != none ]; then
    record "hotkey.painted$1" "$painted"
  else
    note "painted$1" "hotkey: the window showed no page within 5 s of the hotkey"
  fi
}

# An onboarded user: hidden start (PSS at 5 s), the hotkey shows the window and runs the check
# (time to the window, PSS 2 s in). The last round goes on to the idle figure.
onvela_check_once() {
  local last=$1 d key
  d=$(new_home)
  seed_onboarded "$d"
  launch_held "$d" --pss-at 5000 -- "$here/build/onvela"
  local host=$held
  if ! wait_for_key pss_kb "$d/out" 30; then
    note memory "memory: the host did not run: $(tail -n 3 "$d/err" | tr '\n' ' ')"
    stop_held "$host"
    return
  fi
  record pss.onvela_hidden "$(value_of pss_kb "$d/out")"
  [ -z "$(visible_onvela)" ] || note hidden "memory: an onboarded start showed its window"
  key=$(press_hotkey "$d")
  if [ -z "$key" ]; then
    note hotkey "memory: ctrl+shift+g did not show the window; no check ran"
  else
    record_hotkey "" "$key"
    sleep 2
    record pss.onvela_check "$("$tool" pss "$host")"
  fi
  [ "$last" = 1 ] && measure_idle "$host"
  stop_held "$host"
  rm -rf "$d"
}

measure_memory_and_idle() {
  local r
  for r in $(seq 1 "$memory_runs"); do
    log "hidden memory, hotkey check round $r of $memory_runs"
    floor_hidden_once
    onvela_check_once "$([ "$r" = "$memory_runs" ] && echo 1 || echo 0)"
  done
}

# The host after its check, hidden with its own Close button, against the hidden floor over the
# same window of time (CPU time is per process, so running both at once is fair). It then stays
# hidden, alone, until hide_seconds after the Close button: its PSS then, and the hotkey once more.
measure_idle() {
  local host=$1 fd wid closed
  sleep 4  # the check's last verdict (the 2.5 s noise window) is in
  fd=$(new_home)
  program floor-hidden "$fd"
  launch_held "$fd" "${cmd[@]}"
  local floor=$held
  wid=$(visible_onvela)
  [ -n "$wid" ] && xdotool mousemove --window "$wid" "$close_x" "$close_y" click 1
  for _ in $(seq 30); do [ -z "$(visible_onvela)" ] && break; sleep 0.1; done
  [ -z "$(visible_onvela)" ] || note close "idle: the Close button did not hide the window"
  closed=$SECONDS
  xdotool mousemove 0 0
  sleep 10  # the last frames and the check's leftovers (garbage collection) are done by then
  log "idle CPU over ${idle_seconds} s"
  local used
  used=$("$tool" idle "$idle_seconds" "$host" "$floor")
  record idle.onvela "$(sed -n 1p <<<"$used")"
  record idle.floor "$(sed -n 2p <<<"$used")"
  stop_held "$floor"
  rm -rf "$fd"
  local rest=$((closed + hide_seconds - SECONDS))
  log "hidden until ${hide_seconds} s after the Close button (${rest} s more)"
  [ "$rest" -le 0 ] || sleep "$rest"
  record pss.onvela_long_hidden "$("$tool" pss "$host") $((SECONDS - closed))"
  local d
  d=$(new_home)
  local key
  key=$(press_hotkey "$d")
  if [ -z "$key" ]; then
    note hotkey_long "memory: after the long hide ctrl+shift+g did not show the window"
  else
    record_hotkey _long "$key"
  fi
  rm -rf "$d"
}

# The bench host's page times 1000 awaited calls per command and saves the report to bench.json.
# Hidden (an onboarded user) is the bridge's own cost; shown (a first-time user on onboarding,
# whose start-up marks go to timeline.json) it shares the web view with the page's animation.
# The floor's hidden page times 1000 calls to a handler that answers at once.
bridge_host_once() {
  local r=$1 kind=$2 d report
  d=$(new_home)
  [ "$kind" = hidden ] && seed_onboarded "$d"
  launch_held "$d" --name Onvela --min 100 --timeout 30 -- "$out/host/onvela"
  report=$d/data/app.onvela.app/bench.json
  for _ in $(seq 600); do grep -q '"report"' "$report" 2>/dev/null && break; sleep 0.1; done
  stop_held "$held"
  local prefix=bridge.onvela
  [ "$kind" = shown ] && prefix=bridge.shown
  node "$bench/bridge-samples.mjs" "$prefix" "$r" "$report" >>"$samples" ||
    note "bridge_$kind" "bridge: no report from the bench host ($kind): $(tail -n 3 "$d/err" | tr '\n' ' ')"
  if [ "$kind" = shown ]; then
    node "$bench/timeline-samples.mjs" "$(value_of exec_epoch_ms "$d/out")" \
      "$(value_of mapped_ms "$d/out")" "$d/data/app.onvela.app/timeline.json" >>"$samples" ||
      note timeline "start-up: no timeline from the bench host"
  fi
  rm -rf "$d"
}

measure_bridge() {
  local r d
  for r in 1 2 3; do
    log "bridge round $r of 3"
    bridge_host_once "$r" hidden
    bridge_host_once "$r" shown
    d=$(new_home)
    home_env "$d"
    env "${henv[@]}" "$tool" launch --wait --timeout 60 -- "$out/floor" bridge \
      "$bench/pages/bridge-timing.js" >"$d/out" 2>"$d/err" || true
    node "$bench/bridge-samples.mjs" bridge.floor "$r" "$d/out" >>"$samples" ||
      note bridge_floor "bridge: no report from the floor: $(tail -n 3 "$d/err" | tr '\n' ' ')"
    rm -rf "$d"
  done
}

measure_verdict() {
  log "time to verdict in chromium ($verdict_runs runs + 1 warm-up)"
  node "$bench/verdict.mjs" "$here/page/dist" "$verdict_runs" >>"$samples" ||
    note verdict "time to verdict: the browser harness failed"
}
