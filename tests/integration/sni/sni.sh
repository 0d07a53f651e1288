#!/usr/bin/env bash
# One StatusNotifierItem scenario against a host binary, on a private Xvfb display with its own
# session bus, a stand-in StatusNotifierWatcher (watcher.py) and throwaway HOME/XDG dirs. item.py
# plays the panel: it reads the item's properties and calls its methods and menu.
#   sni.sh SCENARIO HOST_BINARY
# The host is built with tests/fixtures/tray_page, which records the host events it receives
# into settings.json and answers "run-preflight" with set_tray_state "not-ready".
# shellcheck disable=SC2154  # read_geometry sets the win_*, pop_* and icon_* figures
set -euo pipefail
scenario=$1 host=$2
here=$(cd "$(dirname "$0")" && pwd)
# python3-gi belongs to the system's interpreter.
py=/usr/bin/python3

source "$here/../private_session.sh"
in_private_session "$0" "$@"
fail() {
  echo "FAIL [$scenario]: $*" >&2
  [ -f "$work/host.log" ] && sed 's/^/  host: /' "$work/host.log" >&2
  exit 1
}

# An onboarded user: the window stays hidden at start. The meeting scenarios give the page one
# meeting: started 6 minutes ago (too late to bring the window up) and ending 15 s from now, or
# starting a minute from now (inside the 2 minutes' lead).
link=https://meet.google.com/abc-defg-hij
case $scenario in
  join) meeting=',"meeting":{"title":"Standup","link":"'$link'","startIn":-360000,"length":375000}' ;;
  meeting_due) meeting=',"meeting":{"title":"Standup","link":"'$link'","startIn":60000,"length":1800000}' ;;
  *) meeting= ;;
esac
new_user '{"settings":{"onboarded":true,"hotkey":"CmdOrCtrl+Shift+G","hotkeyEnabled":true'"$meeting"'}}'

# A stand-in default browser for https: it records each address it is handed.
opened=$work/browser-opened.txt
stand_in_browser() {
  local program=$work/stand-in-browser.sh
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$opened" >"$program"
  chmod +x "$program"
  mkdir -p "$XDG_DATA_HOME/applications"
  printf '[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n' \
    "$program" >"$XDG_DATA_HOME/applications/stand-in-browser.desktop"
  printf '[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
}

# start_watcher LOG: a new stand-in watcher, owning the name once LOG says "ready".
start_watcher() {
  $py "$here/watcher.py" "$1" &
  watcher_pid=$!
  pids+=("$watcher_pid")
  wait_for 10 grep -qx ready "$1" || fail "the stand-in watcher did not start"
}
registered() { grep -q " $service\$" "$1"; }  # registered LOG

start_host() {
  "$host" 2>"$work/host.log" &
  host_pid=$!
  pids+=("$host_pid")
  service=org.kde.StatusNotifierItem-$host_pid-1
}
logged() { grep -qF "$1" "$work/host.log"; }
has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

props() { $py "$here/item.py" props "$service"; }
prop() { props | $py -c 'import json,sys; print(json.dumps(json.load(sys.stdin)[sys.argv[1]], ensure_ascii=False))' "$1"; }
prop_is() { [ "$(prop "$1")" = "$2" ]; }
item() { $py "$here/item.py" "$@"; }
menu_path() { prop Menu | tr -d '"'; }

# The popover: visible, titled "Onvela" and at least its minimum width of 380 (GTK names the popup
# menu after the program too). Before its first showing it has no X window.
main_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Onvela$' 2>/dev/null); do
    read_geometry "$w" win_
    if [ "$win_w" -ge 380 ] && [ "$win_state" = IsViewable ]; then echo "$w"; return; fi
  done
}
window_shown() { [ -n "$(main_window)" ]; }
window_hidden() { ! window_shown; }
# A popup menu of the host: a visible window of class "onvela" narrower than the popover.
menu_shown() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^onvela$' 2>/dev/null); do
    read_geometry "$w" pop_
    if [ "$pop_w" -lt 380 ] && [ "$pop_state" = IsViewable ]; then return 0; fi
  done
  return 1
}

# menu_starts_with TEXT: the menu's layout, as item.py prints it, begins with TEXT.
menu_starts_with() { [[ "$(item layout "$service" "$(menu_path)")" == "$1"* ]]; }

# A registered item whose page is up (it answered the hotkey), the window still hidden.
start_registered() {
  start_watcher "$work/watcher1.log"
  start_host
  wait_for 20 registered "$work/watcher1.log" || fail "the watcher got no registration of $service"
  wait_for 20 setting_is shortcut '"ok"' || fail "the page did not start"
  window_hidden || fail "the window must start hidden"
}

case $scenario in
  join)
    stand_in_browser
    start_registered
    wait_for 10 menu_starts_with '[["standard", "Join Standup"], ["standard", "Show Onvela"]' ||
      fail "the menu does not start with the join item: $(item layout "$service" "$(menu_path)")"
    item click "$service" "$(menu_path)" "Join Standup"
    wait_for 10 grep -qxF "$link" "$opened" || fail "the browser got: $(cat "$opened" 2>/dev/null)"
    window_hidden || fail "a meeting that started 6 minutes ago brought the window up"
    # Past the meeting's end the item is gone, and the menu is the one of every day.
    expected='[["standard", "Show Onvela"], ["standard", "Run Preflight"], ["standard", "Settings…"], ["separator", ""], ["standard", "Quit Onvela"]]'
    wait_for 30 menu_starts_with "$expected" || fail "after the end: $(item layout "$service" "$(menu_path)")"
    setting_is events '["meetings-changed"]' || fail "events: $(setting events)"
    ;;
  meeting_due)
    start_watcher "$work/watcher1.log"
    start_host
    # Inside the lead time at once: the window comes up by itself, as the hotkey brings it.
    wait_for 20 window_shown || fail "the window did not come up before the meeting"
    wait_for 10 setting_is events '["meetings-changed", "run-preflight", "meeting-due"]' ||
      fail "events: $(setting events)"
    ;;
  properties)
    start_registered
    logged "tray: sni" || fail "the host did not choose the item"
    [ "$(grep -c " $service\$" "$work/watcher1.log")" = 1 ] || fail "registered more than once"
    expected='{"Id": "onvela-tray", "Title": "Onvela", "Status": "Active", "Category": "ApplicationStatus", "ItemIsMenu": false, "ToolTip": "Onvela: pre-call readiness", "Colour": "green"}'
    got=$(props | $py -c '
import json, sys
p = json.load(sys.stdin)
print(json.dumps({k: p[k] for k in ("Id", "Title", "Status", "Category", "ItemIsMenu", "ToolTip", "Colour")}, ensure_ascii=False))')
    [ "$got" = "$expected" ] || fail "properties: $got"
    [[ "$(menu_path)" == /?* ]] || fail "no menu path: $(prop Menu)"
    pixmaps=$(prop Pixmaps)
    [[ "$pixmaps" == "[["* && "$pixmaps" != *false* ]] || fail "pixmaps: $pixmaps"
    ;;
  activate)
    start_registered
    item call "$service" Activate 1100 780
    wait_for 10 window_shown || fail "Activate did not show the window"
    read_geometry "$(main_window)" win_
    # Placement: directly above the point, centred on it as far as the screen allows (1100 is
    # less than half the window's width from the right edge, so it ends flush with the edge).
    [ "$win_x" -eq $((1280 - win_w)) ] || fail "window x $win_x (width $win_w) not flush with the right edge"
    [ "$win_y" -eq $((780 - win_h)) ] || fail "window y $win_y (height $win_h) not directly above 780"
    item call "$service" Activate 1100 780
    wait_for 10 window_hidden || fail "a second Activate did not hide the window"
    # A click at the top of a side: beside the point, whole on screen.
    item call "$service" Activate 1270 60
    wait_for 10 window_shown || fail "Activate did not show the window again"
    read_geometry "$(main_window)" win_
    [ "$win_x" -ge 0 ] && [ $((win_x + win_w)) -le 1280 ] && [ "$win_y" -ge 0 ] && [ $((win_y + win_h)) -le 800 ] ||
      fail "window at $win_x,$win_y ($win_w x $win_h) leaves the screen"
    [ $((win_x + win_w)) -le 1270 ] || [ "$win_y" -gt 60 ] || fail "window at $win_x,$win_y covers the click"
    ;;
  menu)
    start_registered
    expected='[["standard", "Show Onvela"], ["standard", "Run Preflight"], ["standard", "Settings…"], ["separator", ""], ["standard", "Quit Onvela"]]'
    got=$(item layout "$service" "$(menu_path)")
    [ "$got" = "$expected" ] || fail "menu layout: $got"
    # Panels refresh on the item's signals.
    gdbus monitor --session --dest "$service" --object-path /StatusNotifierItem >"$work/signals" &
    pids+=($!)
    wait_for 10 grep -q "Monitoring signals" "$work/signals" || fail "gdbus monitor did not start"
    item click "$service" "$(menu_path)" "Run Preflight"
    wait_for 10 window_shown || fail "Run Preflight did not show the window"
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    # The page answers with set_tray_state "not-ready": tooltip and icon follow.
    wait_for 10 prop_is ToolTip '"Onvela: one thing to fix"' || fail "tooltip: $(prop ToolTip)"
    wait_for 10 prop_is Colour '"red-orange"' || fail "icon: $(prop Colour)"
    wait_for 10 grep -q "StatusNotifierItem.NewToolTip" "$work/signals" || fail "no NewToolTip"
    wait_for 10 grep -q "StatusNotifierItem.NewIcon" "$work/signals" || fail "no NewIcon"
    item click "$service" "$(menu_path)" "Quit Onvela"
    status=0
    timeout 10 tail --pid="$host_pid" -f /dev/null || fail "Quit did not end the process"
    wait "$host_pid" || status=$?
    [ "$status" -eq 0 ] || fail "Quit ended with status $status"
    ! has_owner "$service" || fail "the item's name outlived the host"
    ;;
  context_menu)
    # For hosts that do not show the exported menu: the same menu, at the pointer.
    start_registered
    xdotool mousemove 600 400
    item call "$service" ContextMenu 600 400
    wait_for 10 menu_shown || fail "ContextMenu showed no menu"
    # Its corner at the pointer, give or take the menu's own margin.
    ((pop_x >= 600 && pop_x <= 608 && pop_y >= 400 && pop_y <= 408)) ||
      fail "menu at $pop_x,$pop_y, not at the pointer"
    window_hidden || fail "ContextMenu must leave the window hidden"
    # Its second entry is "Run Preflight" ("Show Onvela" comes first).
    xdotool key Down Down Return
    wait_for 10 window_shown || fail "Run Preflight did not show the window"
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    ;;
  watcher_restart)
    start_registered
    kill "$watcher_pid"
    wait_for 10 logged "no StatusNotifierWatcher" || fail "the host did not see the watcher go"
    start_watcher "$work/watcher2.log"
    wait_for 20 registered "$work/watcher2.log" || fail "no registration with the new watcher"
    prop_is Status '"Active"' || fail "the item is gone: $(prop Status)"
    ;;
  no_watcher)
    start_tray_host
    start_host
    wait_for 20 logged "onvela: X11 desktop; tray: xembed;" || fail "the host did not choose xembed"
    wait_for 20 xdotool search --onlyvisible --classname '^onvela-tray$' || fail "the icon did not embed"
    ! has_owner "$service" || fail "an item was exported without a watcher"
    ;;
  *) fail "unknown scenario" ;;
esac
echo "ok [$scenario]"
