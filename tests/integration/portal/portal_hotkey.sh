#!/usr/bin/env bash
# One global hotkey scenario through the desktop portal, on a private Xvfb display and session bus
# with a tray host (trayer), a stand-in GlobalShortcuts portal and throwaway HOME/XDG dirs.
#   portal_hotkey.sh SCENARIO HOST_BINARY
# The host is built with tests/fixtures/tray_page, which records the hotkey's replies and the host
# events it receives into settings.json. Portal signals the host must ignore are followed by a
# tray menu action (seconds later): its event arriving alone proves the ignored ones did nothing.
set -euo pipefail
scenario=$1 host=$2
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../private_session.sh"
in_private_session "$0" "$@"
fail() {
  echo "FAIL [$scenario]: $*" >&2
  [ -f "$work/host.err" ] && sed 's/^/host: /' "$work/host.err" >&2
  [ -f "$work/portal.json" ] && echo "portal: $(cat "$work/portal.json")" >&2
  exit 1
}

# An onboarded user: the window stays hidden at start; the page registers the default hotkey and
# hands over "Alt+F5" whenever Settings… is chosen.
new_user '{"settings":{"onboarded":true,"hotkey":"CmdOrCtrl+Shift+G","hotkeyEnabled":true,"nextHotkey":"Alt+F5"}}'
record=$work/portal.json
# The hotkey's reply under KEY was an error naming the hotkey the way keybinder's does.
reply_refused() {
  [[ "$(setting "$1")" == "\"error: "*"the hotkey \\\"$2\\\" could not be registered; "* ]]
}
portal() { json_at "$record" "$1"; }
portal_is() { [ "$(portal "$1")" = "$2" ]; }

start_portal() {
  /usr/bin/python3 "$here/global_shortcuts_portal.py" "$record" "$1" &
  pids+=($!)
  wait_for 10 gdbus wait --session --timeout 1 org.freedesktop.portal.Desktop ||
    fail "the stand-in portal did not start"
}
control() {  # control METHOD ARGS...: the stand-in's control interface
  gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method "app.onvela.test.PortalControl.$1" "${@:2}" >/dev/null
}

start_host() {
  "$host" 2>"$work/host.err" &
  pids+=($!)
  wait_for 20 icon_embedded || fail "the tray icon did not embed"
}
host_said() { grep -q "$1" "$work/host.err"; }

icon=""
icon_embedded() {
  icon=$(xdotool search --classname '^onvela-tray$' | head -1)
  [ -n "$icon" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  icon_x=$X icon_y=$Y icon_w=$WIDTH icon_h=$HEIGHT
  [ "$icon_w" -gt 1 ] && [ "$icon_h" -gt 1 ]
}

# The popover: visible, named "Onvela" and at least its minimum width of 380 (the tray icon's
# window shares the name).
window_shown() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Onvela$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -ge 380 ] && return 0
  done
  return 1
}

# The tray menu's Settings… entry by keyboard (Down moves past the separator): the page gets
# "open-settings" and hands its next hotkey to the host.
choose_settings() {
  xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) click 3
  sleep 0.7
  for _ in 1 2 3; do xdotool key Down; sleep 0.1; done
  xdotool key Return
}

# The session of the latest bind, and its trigger.
bound_session() { portal "d['binds'][-1]['session']" | tr -d '"'; }
bound_trigger_is() { portal_is "d['binds'][-1]['shortcuts'][0]['preferred_trigger']" "\"$1\""; }

start_tray_host
case $scenario in
  accepted)
    start_portal accept
    start_host
    wait_for 20 setting_is shortcut '"ok"' || fail "the page's hotkey reply: $(setting shortcut)"
    host_said "hotkey: portal" || fail "the host did not choose the portal"
    portal_is "d['registered']" '["app.onvela.app"]' || fail "the app id was not registered first"
    portal_is "d['binds'][-1]['shortcuts']" \
      '[{"description": "Show Onvela and run a check", "id": "onvela-show", "preferred_trigger": "CTRL+SHIFT+g"}]' ||
      fail "bound: $(portal "d['binds']")"
    window_shown && fail "the window must start hidden"
    control Activate "$(bound_session)" onvela-show
    wait_for 10 window_shown || fail "Activated did not show the window"
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    ;;
  refused | cancelled)
    answer=refuse; [ "$scenario" = cancelled ] && answer=cancel
    start_portal $answer
    start_host
    wait_for 20 reply_refused shortcut CmdOrCtrl+Shift+G || fail "the page's hotkey reply: $(setting shortcut)"
    portal_is "d['binds'][-1]['answer']" "\"$answer\"" || fail "bound: $(portal "d['binds']")"
    control Activate "$(bound_session)" onvela-show
    choose_settings
    wait_for 10 setting_is events '["open-settings"]' || fail "events: $(setting events)"
    wait_for 20 reply_refused rebound Alt+F5 || fail "the page's second hotkey reply: $(setting rebound)"
    ;;
  no_portal)
    start_host
    wait_for 20 setting_is shortcut '"ok"' || fail "the page's hotkey reply: $(setting shortcut)"
    host_said "hotkey: keybinder" || fail "the host did not fall back to keybinder"
    window_shown && fail "the window must start hidden"
    xdotool key ctrl+shift+g
    wait_for 10 window_shown || fail "the X11 hotkey did not show the window"
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    ;;
  rebind)
    start_portal accept
    start_host
    wait_for 20 setting_is shortcut '"ok"' || fail "the page's hotkey reply: $(setting shortcut)"
    first=$(bound_session)
    choose_settings
    wait_for 20 setting_is rebound '"ok"' || fail "the page's second hotkey reply: $(setting rebound)"
    bound_trigger_is ALT+F5 || fail "bound: $(portal "d['binds']")"
    second=$(bound_session)
    [ "$second" != "$first" ] || fail "the new hotkey was bound in the old session"
    portal_is "d['closed']" "[\"$first\"]" || fail "the old session stayed open: $(portal "d['closed']")"
    # The old binding, and another shortcut id in the new session: neither may do anything.
    control Activate "$first" onvela-show
    control Activate "$second" another-shortcut
    # The same hotkey again: its session (same token, same path) is closed before it is reopened.
    choose_settings
    wait_for 10 setting_is events '["open-settings", "open-settings"]' || fail "events: $(setting events)"
    wait_for 20 portal_is "len(d['binds'])" 3 || fail "the second Settings… did not rebind"
    wait_for 20 bound_trigger_is ALT+F5 || fail "bound: $(portal "d['binds']")"
    portal_is "[d['opened'], d['closed']]" "[[\"$first\", \"$second\", \"$second\"], [\"$first\", \"$second\"]]" ||
      fail "sessions opened and closed: $(portal "[d['opened'], d['closed']]")"
    control Activate "$second" onvela-show
    wait_for 10 setting_is events '["open-settings", "open-settings", "run-preflight"]' ||
      fail "events: $(setting events)"
    ;;
  plasma)
    # KDE Plasma binds what CreateSession offers and answers BindShortcuts by opening its settings:
    # the hotkey is bound without BindShortcuts, and a press works.
    start_portal kde
    start_host
    wait_for 20 setting_is shortcut '"ok"' || fail "the page's hotkey reply: $(setting shortcut)"
    portal_is "d['settings_opened']" 0 || fail "BindShortcuts was called: $(portal "d['binds']")"
    portal_is "d['lists']" 1 || fail "the session's shortcuts were not listed once"
    session=$(portal "d['opened'][-1]" | tr -d '"')
    [[ "$session" == */onvela_CTRL_2bSHIFT_2bg ]] || fail "the session token is not the trigger's: $session"
    portal_is "d['sessions']['$session']['offered']" \
      '[{"description": "Show Onvela and run a check", "id": "onvela-show", "preferred_trigger": "CTRL+SHIFT+g"}]' ||
      fail "offered: $(portal "d['sessions']")"
    control Activate "$session" onvela-show
    wait_for 10 window_shown || fail "Activated did not show the window"
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    ;;
  portal_without_listing)
    # A portal that cannot list a session's shortcuts is asked to bind them.
    start_portal no_list
    start_host
    wait_for 20 setting_is shortcut '"ok"' || fail "the page's hotkey reply: $(setting shortcut)"
    portal_is "d['binds'][-1]['shortcuts'][0]['preferred_trigger']" '"CTRL+SHIFT+g"' || fail "bound: $(portal "d['binds']")"
    control Activate "$(bound_session)" onvela-show
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    ;;
  answer_without_ours)
    start_portal empty
    start_host
    wait_for 20 reply_refused shortcut CmdOrCtrl+Shift+G || fail "the page's hotkey reply: $(setting shortcut)"
    wait_for 10 host_said 'onvela --toggle' || fail "the log names no way around it"
    ;;
  broken_portal_x11)
    # A portal that advertises GlobalShortcuts but cannot create a session: the X11 grab takes over.
    start_portal broken
    start_host
    wait_for 20 setting_is shortcut '"ok"' || fail "the page's hotkey reply: $(setting shortcut)"
    host_said "hotkey: portal" || fail "the host did not try the portal first"
    [ "$(grep -c 'using the X11 key grab instead' "$work/host.err")" = 1 ] || fail "no single fallback line"
    xdotool key ctrl+shift+g
    wait_for 10 window_shown || fail "the X11 hotkey did not show the window"
    wait_for 10 setting_is events '["run-preflight"]' || fail "events: $(setting events)"
    ;;
  *) fail "unknown scenario" ;;
esac
echo "ok [$scenario]"
