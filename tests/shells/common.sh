# shellcheck shell=bash
# Sourced by the desktop-shell tests (tests/shells/*/): each test runs a real desktop shell in its
# own session bus, runtime dir and throwaway user dirs under one work folder, $work. Every process
# of the session carries ONVELA_SHELL_SESSION=$work in its environment (the bus passes it on to the
# services it starts, the compositor to Xwayland), which is how the test finds and ends them all,
# also those the bus or a shell component left behind when they were orphaned.

# ctest's SKIP_RETURN_CODE for these tests.
readonly SHELL_SKIP=77

# need_packages PATH=PACKAGE...: when a path (a file, or a command on PATH) is missing, prints one
# line naming the Debian package and exits as skipped.
need_packages() {
  local pair
  for pair in "$@"; do
    local path=${pair%%=*} package=${pair#*=}
    if [ "${path#/}" != "$path" ]; then
      [ -e "$path" ] && continue
    else
      command -v "$path" >/dev/null 2>&1 && continue
    fi
    echo "SKIP: the Debian package $package is not installed ($path is missing)"
    exit "$SHELL_SKIP"
  done
}

# new_shell_work PREFIX: a fresh $work with home, config, data, cache, run (mode 700) and logs.
new_shell_work() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  mkdir -p "$work"/{home,config,data,cache,run,logs}
  chmod 700 "$work/run"
}

# use_shell_dirs: the session's user dirs, exported, and the marker its processes inherit.
use_shell_dirs() {
  export ONVELA_SHELL_SESSION=$work
  export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SYSTEM_BUS_ADDRESS SESSION_MANAGER
}

# session_pids [NAME]: the running processes that belong to $work's session (only those whose
# command line mentions NAME, if given), never the calling shell.
# shellcheck disable=SC2120  # NAME is optional
session_pids() {
  local files=(/proc/[0-9]*/environ) file pid
  if [ -n "${1:-}" ]; then
    files=()
    for pid in $(pgrep -f -- "$1"); do files+=("/proc/$pid/environ"); done
    [ ${#files[@]} -gt 0 ] || return 0
  fi
  for file in $(grep -lzxF "ONVELA_SHELL_SESSION=$work" "${files[@]}" 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || echo "$pid"
  done
}

# end_session_processes: TERM, then KILL after a bounded wait, each of the session's processes.
# Call it from outside the session (a process without the marker), or it ends its own caller.
end_session_processes() {
  local pids
  pids=$(session_pids)
  [ -z "$pids" ] && return 0
  kill -TERM $pids 2>/dev/null || true
  for _ in $(seq 1 25); do
    pids=$(session_pids)
    [ -z "$pids" ] && return 0
    sleep 0.2
  done
  kill -KILL $pids 2>/dev/null || true
  for _ in $(seq 1 25); do
    [ -z "$(session_pids)" ] && return 0
    sleep 0.2
  done
  echo "warning: processes of the session survived KILL: $(session_pids | tr '\n' ' ')" >&2
}

# remove_shell_work: the work folder, once its last writer is gone.
remove_shell_work() {
  for _ in $(seq 1 10); do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.3
  done
  rm -rf "$work" || true
}

# wait_for SECONDS COMMAND...: retries the command until it succeeds; false when time runs out.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.3
  done
}

# log_tails [LINES]: the end of every log in $work/logs, for a failure message.
log_tails() {
  local log
  for log in "$work"/logs/*.log; do
    [ -s "$log" ] || continue
    echo "---- $(basename "$log") (last ${1:-15} lines)"
    tail -n "${1:-15}" "$log"
  done
}

# bus_has NAME: the name has an owner on the session bus.
bus_has() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# json_at FILE PYTHON_EXPRESSION_OF_d: the value as compact JSON (system python: no extra modules).
json_at() {
  /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(eval(sys.argv[2]), sort_keys=True))' \
    "$1" "$2" 2>/dev/null
}
