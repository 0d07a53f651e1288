# shellcheck shell=bash
# A display of our own: Xvfb picks a free number itself (-displayfd), so tests running at the same
# time never share one. Sourced; private_display FILE starts it, sets `xvfb` to its pid and exports
# DISPLAY, or prints a FAIL line and returns 1. The caller ends it.
private_display() {
  local display_file=$1
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 </dev/null 9>&- &
  xvfb=$!
  for _ in $(seq 200); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$display_file" ] || { echo "FAIL: Xvfb did not start"; return 1; }
  DISPLAY=":$(head -1 "$display_file")"
  export DISPLAY
}
