#!/usr/bin/env bash
# One tray or hotkey scenario against a host binary, on a private Xvfb display with a session bus,
# a tray host (trayer) and throwaway HOME/XDG dirs.
#   tray_hotkey.sh SCENARIO HOST_BINARY X11_HELPER
# The host is either the real one or one built with tests/fixtures/tray_page, which records the
# hotkey's reply and the host events it receives into settings.json.
# shellcheck disable=SC2154  # read_geometry sets the win_*, menu_* and icon_* figures
set -euo pipefail
scenario=$1 host=$2 helper=$3

source "$(dirname "$0")/private_session.sh"
in_private_session "$0" "$@"
fail() { echo "FAIL [$scenario]: $*" >&2; exit 1; }

# An onboarded user: the window stays hidden at start; the page registers the default hotkey.
new_user '{"settings":{"onboarded":true,"hotkey":"CmdOrCtrl+Shift+G","hotkeyEnabled":true}}'
shortcut_failed() { [[ "$(setting shortcut)" == '"error: '* ]]; }

start_host() {
  "$host" &
  host_pid=$!
  pids+=("$host_pid")
}

icon=""
icon_embedded() {
  icon=$(xdotool search --classname '^onvela-tray$' | head -1)
  [ -n "$icon" ] || return 1
  read_geometry "$icon" icon_
  [ "$icon_w" -gt 1 ] && [ "$icon_h" -gt 1 ] && [ "$icon_state" = IsViewable ]
}

# The popover: class "onvela" and at least its minimum width of 380 (the menu, its
# tooltips and GTK's client-leader window share the class). Before its first showing it has
# no X window at all, which counts as hidden.
main_window() {
  local w
  for w in $(xdotool search --classname '^onvela$' 2>/dev/null); do
    read_geometry "$w" win_
    if [ "$win_w" -ge 380 ]; then echo "$w"; return; fi
  done
}
window_shown() {
  local w; w=$(main_window); [ -n "$w" ] || return 1
  read_geometry "$w" win_
  [ "$win_state" = IsViewable ]
}
window_hidden() { ! window_shown; }

click_icon() {
  xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) click "$1"
}

icon_colour() {  # green, red-orange, amber or other
  local r g b; read -r r g b < <("$helper" colour "$icon")
  if [ "$g" -gt $((r + 60)) ] && [ "$g" -gt "$b" ]; then echo green
  elif [ "$r" -gt 200 ] && [ "$g" -lt 140 ]; then echo red-orange
  elif [ "$r" -gt 200 ] && [ "$g" -ge 140 ] && [ "$b" -lt 100 ]; then echo amber
  else echo "other($r,$g,$b)"; fi
}
icon_is() { [ "$(icon_colour)" = "$1" ]; }

press_hotkey_and_look() {
  xdotool key ctrl+shift+g
  sleep 1
  window_shown
}

# The tray menu on screen: a window of the popover's class, narrower than the popover and taller
# than a tooltip. GTK takes the keyboard for a menu before it maps it, so it then takes keys.
menu_shown() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^onvela$' 2>/dev/null); do
    read_geometry "$w" menu_
    [ "$menu_w" -lt 380 ] && [ "$menu_h" -ge 60 ] && [ "$menu_state" = IsViewable ] && return 0
  done
  return 1
}

# Menu items by keyboard: Down moves past the separator, so quit is the fourth item.
choose_menu_item() {
  click_icon 3
  wait_for 10 menu_shown || fail "a right click on the icon opened no menu"
  window_hidden || fail "a right click must leave the popover hidden"
  local i; for ((i = 0; i < $1; i++)); do xdotool key Down; sleep 0.1; done
  xdotool key Return
}

start_tray_host
case $scenario in
  tray_click)
    start_host
    wait_for 20 icon_embedded || fail "the tray icon did not embed"
    wait_for 10 icon_is green || fail "start-up icon is $(icon_colour), not green"
    wait_for 20 setting_is shortcut '"ok"' || fail "the page did not start"
    window_hidden || fail "the window must start hidden"
    click_icon 1
    wait_for 10 window_shown || fail "a left click did not show the window"
    read_geometry "$(main_window)" win_
    [ "$win_x" -eq $((icon_x + icon_w / 2 - win_w / 2)) ] || fail "window x $win_x not centred on the icon"
    [ "$win_y" -eq $((icon_y - win_h)) ] || fail "window y $win_y not directly above the icon ($icon_y)"
    sleep 0.5
    click_icon 1
    wait_for 10 window_hidden || fail "a second left click did not hide the window"
    ;;
  menu_run)
    start_host
    wait_for 20 icon_embedded || fail "the tray icon did not embed"
    wait_for 20 setting_is shortcut '"ok"' || fail "the page did not register the hotkey: $(setting shortcut)"
    choose_menu_item 1
    wait_for 10 window_shown || fail "Run Preflight did not show the window"
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    wait_for 10 icon_is red-orange || fail "set_tray_state not-ready left the icon $(icon_colour)"
    ;;
  menu_settings)
    start_host
    wait_for 20 icon_embedded || fail "the tray icon did not embed"
    wait_for 20 setting_is shortcut '"ok"' || fail "the page did not start"
    choose_menu_item 3
    wait_for 10 window_shown || fail "Settings… did not show the window"
    wait_for 10 setting_is events '["open-settings"]' || fail "events: $(setting events)"
    wait_for 10 icon_is amber || fail "set_tray_state ready-with-notes left the icon $(icon_colour)"
    ;;
  menu_quit)
    start_host
    wait_for 20 icon_embedded || fail "the tray icon did not embed"
    choose_menu_item 4
    status=0
    timeout 10 tail --pid="$host_pid" -f /dev/null || fail "Quit did not end the process"
    wait "$host_pid" || status=$?
    [ "$status" -eq 0 ] || fail "Quit ended with status $status"
    [ -z "$(xdotool search --classname '^onvela-tray$' 2>/dev/null)" ] || fail "the icon stayed"
    ;;
  hotkey)
    start_host
    wait_for 20 icon_embedded || fail "the tray icon did not embed"
    wait_for 20 setting_is shortcut '"ok"' || fail "the page did not register the hotkey: $(setting shortcut)"
    window_hidden || fail "the window must start hidden"
    xdotool key ctrl+shift+g
    wait_for 10 window_shown || fail "the hotkey did not show the window"
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    # Pressed again while shown: the window stays and a new run is asked for.
    xdotool key ctrl+shift+g
    wait_for 10 setting_is events '["run-preflight", "run-preflight"]' || fail "events: $(setting events)"
    window_shown || fail "a second press must not hide the window"
    ;;
  hotkey_real_page)
    # The shipped page registers the stored hotkey by itself once its settings load.
    start_host
    wait_for 20 icon_embedded || fail "the tray icon did not embed"
    sleep 3
    window_hidden || fail "the window must start hidden"
    # Its settings load takes a moment; press until the hotkey is there.
    wait_for 40 press_hotkey_and_look || fail "the default hotkey did not show the window"
    ;;
  hotkey_taken)
    "$helper" grab ctrl+shift+g >"$work/grab.out" &
    pids+=($!)
    wait_for 5 grep -q grabbed "$work/grab.out" || fail "the helper could not grab ctrl+shift+g"
    start_host
    wait_for 20 icon_embedded || fail "the tray icon did not embed"
    wait_for 20 shortcut_failed ||
      fail "set_global_shortcut must fail while another client holds the combination: $(setting shortcut)"
    xdotool key ctrl+shift+g
    # The press was real and went to the program holding the combination, not to Onvela.
    wait_for 10 grep -q pressed "$work/grab.out" || fail "the press never reached the program holding it"
    window_hidden || fail "the window must stay hidden"
    setting_is events null || fail "no event may reach the page: $(setting events)"
    ;;
  *) fail "unknown scenario" ;;
esac
echo "ok [$scenario]"
