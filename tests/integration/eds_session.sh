# shellcheck shell=bash
# Sourced: Evolution Data Server on a session bus of the caller's own. The source registry and the
# calendar factory are started by bus activation and inherit the bus daemon's environment, so the
# throwaway HOME and XDG dirs are exported before the bus starts, or the factory would write into
# the real user's ~/.local/share/evolution.

# in_eds_session [BUS_CONFIG] -- SCRIPT ARGS...: runs the script again, once, with its own HOME
# and XDG dirs ($eds_home, removed at exit) on a new session bus (its BUS_CONFIG, if given), in
# private process and mount namespaces.
in_eds_session() {
  [ -n "${ONVELA_EDS_SESSION:-}" ] && return 0
  local config=()
  [ "$1" != -- ] && config=(--config-file="$1") && shift
  shift
  local t
  for t in dbus-run-session unshare; do
    command -v "$t" >/dev/null || { echo "FAIL: $t is missing"; exit 1; }
  done
  [ -x /usr/libexec/evolution-source-registry ] ||
    { echo "FAIL: evolution-data-server is missing (scripts/setup installs it)"; exit 1; }
  eds_home=$(mktemp -d)
  export ONVELA_EDS_SESSION=1 HOME=$eds_home/home XDG_DATA_HOME=$eds_home/data
  export XDG_CONFIG_HOME=$eds_home/config XDG_CACHE_HOME=$eds_home/cache
  export XDG_RUNTIME_DIR=$eds_home/run
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  local status=0
  # In a process namespace of its own: whatever the bus activated ends with it. A mount namespace
  # comes with it, for a case that hides files.
  unshare --mount --pid --fork --mount-proc \
    timeout -k 5 80 dbus-run-session "${config[@]}" -- bash "$@" || status=$?
  rm -rf "$eds_home"
  exit "$status"
}
