#!/usr/bin/env bash
# Fails when a process started by this test run is still alive: compositors, bus daemons, web
# engine helpers, sound servers, Wine. `make test` gives every test the same ONVELA_TEST_RUN value,
# which every process they start inherits; those still alive after a grace period are listed and
# ended, so the machine is clean for what comes next.
set -uo pipefail
run=${ONVELA_TEST_RUN:-}
if [ -z "$run" ]; then
  echo "not under make test (ONVELA_TEST_RUN unset): nothing to compare against"
  exit 77
fi

# This script and the processes running the tests (ctest, make and their shells) carry the marker too.
ancestors=" "
pid=$$
while [ "$pid" -gt 1 ] 2>/dev/null; do
  ancestors+="$pid "
  pid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null) || break
done

strays() {
  local environ p
  for environ in /proc/[0-9]*/environ; do
    p=${environ#/proc/}; p=${p%/environ}
    [[ "$ancestors" == *" $p "* ]] && continue
    # Children of this script (the pipeline below) are not strays either.
    [ "$(awk '{print $4}' "/proc/$p/stat" 2>/dev/null)" = $$ ] && continue
    grep -qzx "ONVELA_TEST_RUN=$run" "$environ" 2>/dev/null && echo "$p"
  done
}

# Helpers may take a moment to notice their session has gone (wineserver waits a few seconds).
until=$((SECONDS + 30))
left=$(strays)
while [ -n "$left" ] && [ $SECONDS -lt $until ]; do
  sleep 0.5
  left=$(strays)
done
[ -z "$left" ] && { echo "no process outlived the tests"; exit 0; }

echo "processes started by the tests are still running:" >&2
for p in $left; do
  printf '  %s %s\n' "$p" "$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -c1-200)" >&2
done
kill -KILL $left 2>/dev/null
exit 1
