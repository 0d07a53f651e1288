#!/usr/bin/env bash
# This computer's calendar reader (local_calendars_main.cpp) against Evolution Data Server in a
# session of the test's own, or without the server or without its client library.
# Usage: local_calendars.sh CASE TOOL
#   CASE: meetings_and_not recurrences live_and_counted no_server no_library
set -euo pipefail
case=$1 tool=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=eds_session.sh
. "$here/eds_session.sh"

case $case in
  no_server)
    # A bus that activates nothing: no source registry answers.
    in_eds_session "$here/bare-session-bus.conf" -- "$0" "$@"
    ;;
  no_library)
    # The client library is there on this machine; the session's mount namespace hides it.
    in_eds_session -- "$0" "$@"
    found=0
    for f in /usr/lib/*/libecal-2.0.so.2*; do
      [ -f "$f" ] || continue
      mount --bind /dev/null "$f"
      found=1
    done
    [ $found = 1 ] || { echo "FAIL: libecal-2.0 is not installed (scripts/setup installs it)"; exit 1; }
    ;;
  *)
    in_eds_session -- "$0" "$@"
    ;;
esac
exec /usr/bin/python3 "$here/local_calendars.py" "$case" "$tool"
