#!/usr/bin/env bash
# Onvela in a real KDE Plasma 5.27 session, headless: KWin on a virtual 1280 x 800 output with its
# Xwayland, kded5 (the StatusNotifierWatcher), plasmashell with its panel and system tray, the
# desktop portal with its KDE backend, all in a private session bus and throwaway user dirs.
# Onvela runs with its real page, whose opaque popover shows in screenshots, or as the host built
# with the tray fixture page, which records the hotkey's reply, the host events and its
# visibility changes into settings.json. What the test does goes through the
# shell's own interfaces and real input (KWin's fake-input device); what it checks is read back
# from screenshots and from the shell's D-Bus state.
#   kde.sh SCENARIO MODE ONVELA FIXTURE INPUT_TOOL ICON_DIR
# MODE is wayland (Onvela with GDK_BACKEND=wayland) or x11 (through the shell's Xwayland).
# ONVELA is the real host and page; FIXTURE the same host with the tray fixture page.
# INPUT_TOOL is onvela_kde_input (fake_input.c); ICON_DIR holds the tray icon images.
set -euo pipefail
scenario=$1 mode=$2 onvela=$3 fixture=$4 input=$5 icons=$6
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common.sh"
libexec=/usr/lib/$(uname -m)-linux-gnu/libexec

# The inner run's status when the desktop itself did not come up: the outer run tries once more.
readonly SESSION_DID_NOT_START=75

if [ -z "${ONVELA_KDE_INNER:-}" ]; then
  need_packages kwin_wayland=kwin-wayland plasmashell=plasma-workspace kded5=kded5 \
    Xwayland=xwayland spectacle=kde-spectacle kglobalaccel5=libkf5globalaccel-bin \
    /usr/share/plasma/shells/org.kde.plasma.desktop=plasma-desktop \
    /usr/libexec/xdg-desktop-portal=xdg-desktop-portal \
    "$libexec/xdg-desktop-portal-kde=xdg-desktop-portal-kde" \
    "$libexec/kactivitymanagerd=kactivitymanagerd" \
    "/usr/lib/$(uname -m)-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so=qtwayland5" \
    gdbus=libglib2.0-bin dbus-run-session=dbus
  # The input tool is built only where the fake-input protocol's XML is installed.
  if [ ! -x "$input" ]; then
    echo "SKIP: the Debian package plasma-wayland-protocols is not installed (no fake-input client)"
    exit "$SHELL_SKIP"
  fi
  /usr/bin/python3 -c 'import gi; gi.require_version("GdkPixbuf", "2.0")' 2>/dev/null || {
    echo "SKIP: the Debian package gir1.2-gdkpixbuf-2.0 is not installed"
    exit "$SHELL_SKIP"
  }

  new_shell_work onvela-kde
  trap 'end_session_processes; remove_shell_work' EXIT
  # The installed kwin_wayland carries a file capability this container may not grant: a plain
  # copy runs the same compositor without it.
  cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
  status=0
  for attempt in 1 2; do
    set +e
    # The session's dirs are set before the bus starts, so that what it starts on demand (the
    # document portal, the accessibility bus) stays inside them too.
    (
      use_shell_dirs
      exec env ONVELA_KDE_INNER=1 WORK="$work" \
        timeout -k 10 200 dbus-run-session -- bash "$0" "$@" 3>&1 4>&2 >>"$work/logs/bus.log" 2>&1
    )
    status=$?
    set -e
    end_session_processes
    [ "$status" = "$SESSION_DID_NOT_START" ] && [ "$attempt" = 1 ] || break
    echo "the KDE session did not come up; its logs, then one more try:"
    log_tails 10
    rm -rf "${work:?}"/{home,config,data,cache,run,logs}
    mkdir -p "$work"/{home,config,data,cache,run,logs}
    chmod 700 "$work/run"
  done
  [ "$status" = 124 ] && echo "FAIL [$scenario/$mode]: timed out"
  if [ "$status" != 0 ]; then
    echo "logs of the session:"
    log_tails 25
    # ONVELA_SHELL_SHOTS=DIR keeps a failed test's screenshots for a look.
    if [ -n "${ONVELA_SHELL_SHOTS:-}" ]; then
      mkdir -p "$ONVELA_SHELL_SHOTS/kde-$scenario-$mode"
      cp "$work"/*.png "$ONVELA_SHELL_SHOTS/kde-$scenario-$mode/" 2>/dev/null || true
    fi
  fi
  exit "$status"
fi

# ---- inside the private bus ----
work=$WORK
# The bus daemon and the services it starts write into bus.log; this script speaks to the test.
exec 1>&3 2>&4 3>&- 4>&-
logs=$work/logs
use_shell_dirs
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE XDG_SESSION_TYPE=wayland
export KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 QT_QPA_PLATFORM=wayland NO_AT_BRIDGE=1
py=/usr/bin/python3
fail() {
  echo "FAIL [$scenario/$mode]: $*" >&2
  exit 1
}
not_started() {
  echo "the desktop did not start: $*" >&2
  exit "$SESSION_DID_NOT_START"
}
# shoot NAME: a full-screen screenshot into $work/NAME.png, through KWin's screenshot interface.
shoot() {
  rm -f "$work/$1.png"
  timeout 30 spectacle -b -n -f -o "$work/$1.png" >>"$logs/spectacle.log" 2>&1 && [ -s "$work/$1.png" ]
}
shot() { $py "$here/shot.py" "$@"; }
press() { "$input" "$@" >>"$logs/input.log" 2>&1 || fail "the fake-input client failed: $(tail -n 2 "$logs/input.log")"; }
plasma_script() {
  gdbus call --session --dest org.kde.plasmashell --object-path /PlasmaShell \
    --method org.kde.PlasmaShell.evaluateScript "$1"
}

# ---- the desktop ----
start_desktop() {
  printf '[General]\nCheckUpdates=false\n' >"$XDG_CONFIG_HOME/kded5rc"
  # KWin starts this once Xwayland runs, with the X display and Xauthority its clients get.
  cat >"$work/xenv.sh" <<EOF
#!/bin/sh
printf 'DISPLAY=%s\nXAUTHORITY=%s\n' "\$DISPLAY" "\$XAUTHORITY" >"$work/xenv.part" && mv "$work/xenv.part" "$work/xenv"
EOF
  chmod +x "$work/xenv.sh"
  # Without this KWin offers its fake-input device only to programs that a desktop file names.
  KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "$work/kwin_wayland" --virtual --width 1280 --height 800 \
    --socket onvela-kde --xwayland --no-lockscreen "$work/xenv.sh" >"$logs/kwin.log" 2>&1 &
  wait_for 40 test -S "$XDG_RUNTIME_DIR/onvela-kde" || not_started "kwin_wayland made no socket"
  export WAYLAND_DISPLAY=onvela-kde
  wait_for 40 test -s "$work/xenv" || not_started "KWin's Xwayland did not start"
  DISPLAY=$(sed -n 's/^DISPLAY=//p' "$work/xenv")
  XAUTHORITY=$(sed -n 's/^XAUTHORITY=//p' "$work/xenv")
  [ -n "$DISPLAY" ] || not_started "KWin gave its clients no X display"
  # As in a Plasma session: every later program sees both displays.
  export DISPLAY
  if [ -n "$XAUTHORITY" ]; then export XAUTHORITY; else unset XAUTHORITY; fi

  "$libexec/kactivitymanagerd" >"$logs/kactivitymanagerd.log" 2>&1 &
  wait_for 30 bus_has org.kde.ActivityManager || not_started "kactivitymanagerd is not on the bus"
  kded5 >"$logs/kded5.log" 2>&1 &
  wait_for 40 bus_has org.kde.StatusNotifierWatcher || not_started "kded5 runs no StatusNotifierWatcher"
  plasmashell --no-respawn >"$logs/plasmashell.log" 2>&1 &
  wait_for 60 bus_has org.kde.plasmashell || not_started "plasmashell is not on the bus"
  wait_for 60 tray_host_registered || not_started "Plasma's system tray never registered with the watcher"
  "$libexec/xdg-desktop-portal-kde" >"$logs/portal-kde.log" 2>&1 &
  wait_for 30 bus_has org.freedesktop.impl.portal.desktop.kde || not_started "the KDE portal backend is not on the bus"
  /usr/libexec/xdg-desktop-portal >"$logs/portal.log" 2>&1 &
  wait_for 30 bus_has org.freedesktop.portal.Desktop || not_started "xdg-desktop-portal is not on the bus"

  # A plain dark wallpaper, so that what Onvela draws stands out in a screenshot.
  wait_for 30 plasma_script "var d = desktops()[0]; d.wallpaperPlugin = 'org.kde.color';
    d.currentConfigGroup = ['Wallpaper', 'org.kde.color', 'General']; d.writeConfig('Color', '#203040');" ||
    not_started "Plasma took no script"
  read_panel
  wait_for 60 screen_settled || not_started "the screen never settled: $(tail -n 3 "$logs/spectacle.log")"
  cp "$work/settled.png" "$work/desktop.png"
}

tray_host_registered() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
    IsStatusNotifierHostRegistered | grep -q true
}

# screen_settled: two screenshots in a row are identical; the later one is $work/settled.png.
screen_settled() {
  shoot settled-a && sleep 0.5 && shoot settled && shot same "$work/settled-a.png" "$work/settled.png"
}

# read_panel: panel_{x0,y0,x1,y1} (end exclusive) and panel_edge from Plasma's own layout: the
# band along the screen edge the first panel sits on, as thick as the panel.
read_panel() {
  local out
  out=$(plasma_script "var p = panels()[0]; var g = screenGeometry(p.screen);
    print(p.location + ' ' + p.height + ' ' + g.x + ' ' + g.y + ' ' + g.width + ' ' + g.height);") ||
    not_started "Plasma's panel layout cannot be read"
  read -r panel_edge thickness sx sy sw sh < <(sed -E "s/^\('(.*)',\)$/\1/" <<<"$out" | tr -d '\\n' | tail -c 200)
  case $panel_edge in
    bottom) panel_x0=$sx panel_y0=$((sy + sh - thickness)) panel_x1=$((sx + sw)) panel_y1=$((sy + sh)) ;;
    top) panel_x0=$sx panel_y0=$sy panel_x1=$((sx + sw)) panel_y1=$((sy + thickness)) ;;
    left) panel_x0=$sx panel_y0=$sy panel_x1=$((sx + thickness)) panel_y1=$((sy + sh)) ;;
    right) panel_x0=$((sx + sw - thickness)) panel_y0=$sy panel_x1=$((sx + sw)) panel_y1=$((sy + sh)) ;;
    *) not_started "Plasma described its panel as: $out" ;;
  esac
  screen_x0=$sx screen_y0=$sy screen_x1=$((sx + sw)) screen_y1=$((sy + sh))
  echo "panel: $panel_edge edge, $panel_x0,$panel_y0-$panel_x1,$panel_y1 on screen $screen_x0,$screen_y0-$screen_x1,$screen_y1"
}

# ---- Onvela ----
settings=$XDG_DATA_HOME/app.onvela.app/settings.json
onvela_pid=

# launch BINARY: Onvela (the real page or the fixture) as an onboarded user with the hotkey on,
# on this mode's display, with a fresh settings file unless one is kept.
launch() {
  mkdir -p "$(dirname "$settings")"
  [ -f "$settings" ] ||
    echo '{"settings":{"onboarded":true,"hotkey":"CmdOrCtrl+Shift+G","hotkeyEnabled":true}}' >"$settings"
  local backend=wayland
  [ "$mode" = x11 ] && backend=x11
  echo "---- $(date +%T) $(basename "$1")" >>"$logs/onvela.log"
  GDK_BACKEND=$backend "$1" >>"$logs/onvela.log" 2>&1 &
  onvela_pid=$!
}

# start_fixture: the fixture page, once it has the hotkey's reply (it records it when loaded).
start_fixture() {
  launch "$fixture"
  wait_for 40 recorded shortcut || fail "the fixture page never loaded or never heard back about the hotkey"
  grep -F "tray:" "$logs/onvela.log" | tail -n 1
}

# start_real: the real page, once its icon is in the tray. Its popover is opaque, so screenshots
# show where the host put it (the fixture's page draws nothing on the transparent window).
start_real() {
  launch "$onvela"
  tray_icon_shown
  grep -F "tray:" "$logs/onvela.log" | tail -n 1
}

stop_onvela() {
  kill "$onvela_pid" 2>/dev/null || true
  local until=$((SECONDS + 20))
  while kill -0 "$onvela_pid" 2>/dev/null; do
    [ $SECONDS -lt $until ] || fail "Onvela did not end on TERM"
    sleep 0.2
  done
}

record() { json_at "$settings" "d.get('$1')"; }
recorded() { [ "$(record "$1")" != null ] && [ -n "$(record "$1")" ]; }
visibility_count() { json_at "$settings" "len(d.get('visibility') or [])"; }
# shown_after COUNT / hidden_after COUNT: the page's visibility changed since its COUNT-th change,
# last to visible / hidden.
shown_after() {
  [ "$(visibility_count)" -gt "$1" ] && [ "$(json_at "$settings" "d['visibility'][-1]")" = '"visible"' ]
}
hidden_after() {
  [ "$(visibility_count)" -gt "$1" ] && [ "$(json_at "$settings" "d['visibility'][-1]")" = '"hidden"' ]
}
has_event() { json_at "$settings" "d.get('events') or []" | grep -qF "\"$1\""; }

registered_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems
}
item_registered() { registered_items | grep -qF "org.kde.StatusNotifierItem-$onvela_pid-"; }

# find_icon: icon_{x0,y0,x1,y1} and its middle icon_x, icon_y: where the tray icon appeared in
# the panel since the desktop was first shot.
find_icon() {
  local found
  # Under the pointer Plasma draws the icon lighter, with a tooltip.
  press move $(((screen_x0 + screen_x1) / 2)) $(((screen_y0 + screen_y1) / 2))
  shoot tray || return 1
  found=$(shot icon "$work/desktop.png" "$work/tray.png" "$panel_x0" "$panel_y0" "$panel_x1" "$panel_y1" \
    "$icons"/*.png 2>"$work/icon.why") || return 1
  read -r icon_x0 icon_y0 icon_x1 icon_y1 <<<"$found"
  icon_x=$(((icon_x0 + icon_x1) / 2)) icon_y=$(((icon_y0 + icon_y1) / 2))
}

# tray_icon_shown: the item is registered with Plasma's watcher and its icon is in the panel.
tray_icon_shown() {
  wait_for 40 item_registered ||
    fail "the item never registered with org.kde.StatusNotifierWatcher, which has: $(registered_items)"
  wait_for 40 find_icon || fail "the tray icon is not in the panel: $(cat "$work/icon.why" 2>/dev/null)"
  echo "tray icon at $icon_x0,$icon_y0-$icon_x1,$icon_y1"
}

# click_icon [BUTTON]: a real click on the tray icon where the panel draws it now (an entry that
# comes into the tray beside it moves it), after a screenshot of the screen as it is just before
# (before.png, with the pointer away from the icon, which Plasma draws lighter under it), so that
# what else comes and goes on the screen is not taken for what the click did.
click_icon() {
  wait_for 20 find_icon || fail "the tray icon is no longer in the panel: $(cat "$work/icon.why" 2>/dev/null)"
  press move $(((screen_x0 + screen_x1) / 2)) $(((screen_y0 + screen_y1) / 2))
  wait_for 30 shoot before || fail "spectacle took no screenshot: $(tail -n 3 "$logs/spectacle.log")"
  press move "$icon_x" "$icon_y" click "${1:-left}"
}

# popover_in NAME [BEFORE]: pop_{x0,y0,x1,y1} of the popover in the screenshot NAME, as it differs
# from BEFORE (before.png unless named): a new rectangle of the popover's whole size, 420 x 660
# (kMainWindow in src/app/app.h), so one cut off by the screen's edge, or another program's window,
# does not count.
popover_in() {
  local found
  found=$(shot popover "$work/${2:-before}.png" "$work/$1.png" 2>"$work/popover.why") || return 1
  read -r pop_x0 pop_y0 pop_x1 pop_y1 <<<"$found"
  [ $((pop_x1 - pop_x0)) = 420 ] && [ $((pop_y1 - pop_y0)) = 660 ] && return 0
  echo "what is new at $pop_x0,$pop_y0-$pop_x1,$pop_y1 is $((pop_x1 - pop_x0)) x $((pop_y1 - pop_y0)), not the whole 420 x 660 popover" >"$work/popover.why"
  return 1
}
popover_box() { shoot "$1" && popover_in "$@"; }
no_popover() { shoot "$1" && ! popover_in "$@"; }

# popover_placed [CLICK_X CLICK_Y]: the whole popover shows in a screenshot, so wholly on the
# screen, clear of the panel and of the point that was clicked.
popover_placed() {
  wait_for 30 popover_box shown || fail "no whole popover in the screenshot: $(cat "$work/popover.why")"
  echo "popover at $pop_x0,$pop_y0-$pop_x1,$pop_y1"
  if [ "$pop_x0" -lt "$panel_x1" ] && [ "$panel_x0" -lt "$pop_x1" ] &&
    [ "$pop_y0" -lt "$panel_y1" ] && [ "$panel_y0" -lt "$pop_y1" ]; then
    fail "the popover $pop_x0,$pop_y0-$pop_x1,$pop_y1 covers the panel $panel_x0,$panel_y0-$panel_x1,$panel_y1"
  fi
  if [ $# = 2 ] && [ "$1" -ge "$pop_x0" ] && [ "$1" -lt "$pop_x1" ] &&
    [ "$2" -ge "$pop_y0" ] && [ "$2" -lt "$pop_y1" ]; then
    fail "the popover $pop_x0,$pop_y0-$pop_x1,$pop_y1 covers the click at $1,$2"
  fi
}

# menu_open: a menu with Onvela's four entries (Show Onvela, Run Preflight, Settings…, Quit
# Onvela) stands in a new screenshot; entry_{x,y} is the middle of its first entry.
menu_open() {
  local found mx0 my0 mx1 my1 entries
  shoot menu || return 1
  found=$(shot menu "$work/before.png" "$work/menu.png" 2>"$work/menu.why") || return 1
  read -r mx0 my0 mx1 my1 entry_x entry_y entries <<<"$found"
  menu_box="$mx0,$my0-$mx1,$my1"
  [ "$entries" = 4 ] || { echo "the menu at $menu_box has $entries entries, not Onvela's 4" >"$work/menu.why"; return 1; }
}

# first_menu_label: the label of the first entry of the menu the item offers Plasma over dbusmenu,
# the one Plasma draws at the top.
first_menu_label() {
  $py - "org.kde.StatusNotifierItem-$onvela_pid-1" <<'PY'
import sys
from gi.repository import Gio, GLib
bus, item = Gio.bus_get_sync(Gio.BusType.SESSION), sys.argv[1]
def call(path, iface, method, args, reply):
    return bus.call_sync(item, path, iface, method, args, GLib.VariantType(reply), 0, 5000, None).unpack()
menu = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
_, (_, _, children) = call(menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, 1, [])),
                           "(u(ia{sv}av))")
labels = [props.get("label", "") for _, props, _ in children if props.get("visible", True)]
print(labels[0] if labels else "")
PY
}

# shortcut_held [QT_KEY]: kglobalaccel has a component that binds Onvela's shortcut to the key
# (Qt's code; Ctrl+Shift+G by default); held_by is that component's name. The portal names it after the portal session (with the app
# id in front where the portal knows one; Debian 12's passes none for programs outside a sandbox).
shortcut_held() {
  held_by=$($py - "${1:-$((0x04000000 | 0x02000000 | 0x47))}" <<'PY'
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(path, iface, method, args=None, reply=None):
    return bus.call_sync("org.kde.kglobalaccel", path, iface, method, args,
                         GLib.VariantType(reply) if reply else None, 0, 5000, None).unpack()
wanted = int(sys.argv[1])
for path in call("/kglobalaccel", "org.kde.KGlobalAccel", "allComponents", reply="(ao)")[0]:
    name = call(path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.kglobalaccel.Component", "uniqueName")), "(v)")[0]
    infos = call(path, "org.kde.kglobalaccel.Component", "allShortcutInfos", reply="(a(ssssssaiai))")[0]
    # (name, friendly name, component, its friendly name, context, its friendly name, keys, defaults)
    if any(info[0] == "onvela-show" and wanted in info[6] for info in infos):
        print(name)
PY
  )
  [ -n "$held_by" ]
}

# fixture_start_opens_no_settings: start_fixture, watching until the page has the hotkey's reply
# that the desktop never opens its shortcut settings (kcmshell5) on Onvela's behalf.
fixture_start_opens_no_settings() {
  launch "$fixture"
  local until=$((SECONDS + 60)) pids
  while true; do
    pids=$(session_pids kcmshell5)
    [ -z "$pids" ] || fail "the desktop opened its shortcut settings while Onvela started: $(
      for pid in $pids; do tr '\0' ' ' <"/proc/$pid/cmdline"; done)"
    recorded shortcut && return 0
    [ $SECONDS -lt $until ] || fail "the fixture page never heard back about the hotkey"
    sleep 0.2
  done
}

# ---- scenarios ----

# The real page. The item is registered with Plasma's watcher and its icon drawn in the panel; a
# real right click on it opens Onvela's menu, and clicking its first entry, "Show Onvela", shows
# the popover, wholly on screen and clear of the panel.
scenario_tray_menu() {
  start_real
  no_popover at-start desktop || fail "a popover shows before anything asked for it"
  click_icon right
  wait_for 30 menu_open || fail "a right click on the icon opened no menu of Onvela's: $(cat "$work/menu.why")"
  echo "menu at $menu_box, first entry at $entry_x,$entry_y"
  [ "$(first_menu_label)" = "Show Onvela" ] || fail "the menu's first entry is \"$(first_menu_label)\", not Show Onvela"
  press move "$entry_x" "$entry_y" click left
  popover_placed
}

# A real left click on the icon shows the popover (the real page, whose popover a screenshot
# shows) clear of the click and the panel and wholly on screen; a second click hides it. Then the
# fixture page: the same clicks show and hide it, and Escape right after a click showed it hides
# it: the keyboard went to the popover without a click into it.
scenario_popover() {
  start_real
  click_icon
  popover_placed "$icon_x" "$icon_y"
  press click left
  wait_for 20 no_popover hidden || fail "a second click on the icon left the popover on screen"
  stop_onvela
  rm -f "$settings"

  start_fixture
  tray_icon_shown
  local count step
  for step in shown hidden shown; do
    count=$(visibility_count)
    click_icon
    wait_for 20 "${step}_after" "$count" ||
      fail "a click on the icon did not leave the popover $step (visibility: $(record visibility))"
  done
  count=$(visibility_count)
  press key 1
  wait_for 20 hidden_after "$count" ||
    fail "Escape did not hide the popover a click had just shown (visibility: $(record visibility))"
}

# The fixture page. Ctrl+Shift+G, held by the desktop's shortcut daemon for Onvela, shows the
# popover and runs a check when pressed on a real keyboard, at the first start and again when
# Onvela starts anew with the same home; the desktop's shortcut settings never open on the way.
scenario_hotkey() {
  local start count
  for start in first second; do
    if [ "$start" = second ]; then
      stop_onvela
      # The same home and settings; only what the first page recorded goes.
      json_at "$settings" "{'settings': d['settings']}" >"$settings.new" && mv "$settings.new" "$settings"
    fi
    fixture_start_opens_no_settings
    [ "$(record shortcut)" = '"ok"' ] || fail "at the $start start the hotkey's reply is $(record shortcut)"
    wait_for 20 shortcut_held || fail "after the $start start kglobalaccel holds no Ctrl+Shift+G for Onvela"
    echo "$start start: kglobalaccel's component $held_by holds Ctrl+Shift+G"
    count=$(visibility_count)
    press key 29+42+34
    wait_for 20 has_event run-preflight ||
      fail "Ctrl+Shift+G did not reach Onvela after the $start start (events: $(record events))"
    wait_for 20 shown_after "$count" || fail "Ctrl+Shift+G did not show Onvela (visibility: $(record visibility))"
    [ -z "$(session_pids kcmshell5)" ] || fail "the desktop opened its shortcut settings after the $start start"
  done
  # A hotkey changed in Onvela's settings is the one Plasma binds at the next start, and a real
  # press of it works.
  stop_onvela
  json_at "$settings" "{'settings': dict(d['settings'], hotkey='Alt+F5')}" >"$settings.new" &&
    mv "$settings.new" "$settings"
  fixture_start_opens_no_settings
  [ "$(record shortcut)" = '"ok"' ] || fail "with Alt+F5 the hotkey's reply is $(record shortcut)"
  # Qt's code for Alt+F5: AltModifier | Key_F5.
  wait_for 20 shortcut_held $((0x08000000 | 0x01000034)) || fail "kglobalaccel holds no Alt+F5 for Onvela"
  echo "changed hotkey: kglobalaccel's component $held_by holds Alt+F5"
  count=$(visibility_count)
  press key 56+63
  wait_for 20 has_event run-preflight || fail "Alt+F5 did not reach Onvela (events: $(record events))"
  wait_for 20 shown_after "$count" || fail "Alt+F5 did not show Onvela (visibility: $(record visibility))"
}

case "$scenario" in
  tray_menu | hotkey | popover) ;;
  *) fail "unknown scenario" ;;
esac
start_desktop
"scenario_$scenario"
echo "PASS [$scenario/$mode]"
