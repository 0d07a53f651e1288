#!/usr/bin/env bash
# Onvela in a real GNOME Shell 43 session, headless: gnome-shell as the Wayland display server on a
# virtual 1280 x 800 monitor (with its Xwayland in x11 mode), the AppIndicator extension as the
# StatusNotifierWatcher and top-bar tray, the desktop portal with its GNOME backend, all on a
# private session bus, a private stand-in system bus and throwaway user dirs.
# Onvela is the host built with the tray fixture page, which records the hotkey's reply, the host
# events and its visibility changes into settings.json. What the test does goes through real input
# (Clutter's virtual pointer and keyboard) and the shell's own interfaces; what it checks is read
# back from the shell's screenshots, its D-Bus state and its window list (org.gnome.Shell.Eval,
# which a small test extension opens by putting the shell in unsafe mode).
#   gnome.sh SCENARIO MODE HOST ICON_DIR
# MODE is wayland (Onvela with GDK_BACKEND=wayland) or x11 (through the shell's Xwayland).
set -euo pipefail
scenario=$1 mode=$2 host=$3 icons=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common.sh"

if [ -z "${ONVELA_GNOME_INNER:-}" ]; then
  need_packages gnome-shell=gnome-shell gdbus=libglib2.0-bin dbus-run-session=dbus-daemon \
    dbus-daemon=dbus-daemon dbus-update-activation-environment=dbus-bin /usr/bin/python3=python3 \
    /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com=gnome-shell-extension-appindicator \
    /usr/libexec/xdg-desktop-portal=xdg-desktop-portal \
    /usr/libexec/xdg-desktop-portal-gnome=xdg-desktop-portal-gnome
  [ "$mode" = x11 ] && need_packages Xwayland=xwayland

  new_shell_work onvela-gnome
  trap 'end_session_processes; remove_shell_work' EXIT
  if [ "$mode" = x11 ]; then
    # Mutter refuses to start Xwayland unless the X socket folder is world-writable and sticky, as
    # the system normally leaves it; one it creates itself comes out with the umask's bits.
    if [ ! -d /tmp/.X11-unix ]; then
      mkdir -m 1777 /tmp/.X11-unix
    elif [ "$(stat -c %a /tmp/.X11-unix)" != 1777 ] && [ -O /tmp/.X11-unix ]; then
      chmod 1777 /tmp/.X11-unix
    fi
  fi
  set +e
  # The bus passes these dirs on to every service it starts (the accessibility bus, the portal's
  # helpers), so none of them reaches into the real user's dirs.
  (
    use_shell_dirs
    export NO_AT_BRIDGE=1 XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
    export XDG_SESSION_TYPE=wayland GSETTINGS_BACKEND=keyfile XDG_DESKTOP_PORTAL_DIR=$work/portals
    exec env ONVELA_GNOME_INNER=1 WORK="$work" timeout -k 10 150 \
      dbus-run-session -- bash "$0" "$@" 3>&2 4>&1 >>"$work/logs/bus.log" 2>&1
  )
  status=$?
  set -e
  [ "$status" = 124 ] && echo "FAIL [$scenario/$mode]: timed out"
  if [ "$status" != 0 ]; then
    echo "logs of the session:"
    log_tails 25
  fi
  exit "$status"
fi

# ---- inside the private session bus ----
work=$WORK
# The bus daemon and what it starts log into bus.log; this script speaks to the test.
exec 1>&4 2>&3 3>&- 4>&-
logs=$work/logs
py=/usr/bin/python3
fail() {
  echo "FAIL [$scenario/$mode]: $*" >&2
  # The AppIndicator extension drops an item whose set-up went wrong, and says so only here.
  grep -F "Ubuntu-AppIndicators-WARNING" "$logs/gnome-shell.log" 2>/dev/null | head -n 3 >&2 || true
  exit 1
}

# shell_eval JS: the value of JS in the shell (a string result without its JSON quotes).
shell_eval() {
  local js=${1//\\/\\\\} out
  js=${js//\'/\\\'}
  out=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "'$js'" 2>&1) || return 1
  case $out in
    "(true, '"*) ;;
    *) echo "$out" >&2; return 1 ;;
  esac
  out=${out#"(true, '"}
  out=${out%"')"}
  out=${out#\"}
  printf '%s\n' "${out%\"}"
}
eval_is() { [ "$(shell_eval "$1")" = "$2" ]; }

# shoot NAME: a screenshot of the whole screen into $work/NAME.png, through the shell.
shoot() {
  rm -f "$work/$1.png"
  gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
    --method org.gnome.Shell.Screenshot.Screenshot false false "$work/$1.png" >/dev/null &&
    [ -s "$work/$1.png" ]
}

# Real input through Clutter's virtual devices, made once per session inside the shell.
readonly make_devices='const C = imports.gi.Clutter;
  if (!globalThis.onvelaInput) {
    const seat = C.get_default_backend().get_default_seat();
    globalThis.onvelaInput = {
      pointer: seat.create_virtual_device(C.InputDeviceType.POINTER_DEVICE),
      keyboard: seat.create_virtual_device(C.InputDeviceType.KEYBOARD_DEVICE),
    };
  }
  let t = imports.gi.GLib.get_monotonic_time();'
# click X Y: the pointer moves to X, Y and the left button goes down and up there.
click() {
  shell_eval "$make_devices
    const p = globalThis.onvelaInput.pointer;
    p.notify_absolute_motion(t, $1, $2);
    p.notify_button(t += 1000, C.BUTTON_PRIMARY, C.ButtonState.PRESSED);
    p.notify_button(t += 1000, C.BUTTON_PRIMARY, C.ButtonState.RELEASED);
    \"done\"" >/dev/null || fail "the virtual pointer did not click at $1,$2"
}
# keys CODE...: the keys (evdev codes) go down in order, then up in reverse order.
keys() {
  local list
  list=$(IFS=,; echo "$*")
  shell_eval "$make_devices
    const k = globalThis.onvelaInput.keyboard;
    for (const code of [$list]) k.notify_key(t += 1000, code, C.KeyState.PRESSED);
    for (const code of [$list].reverse()) k.notify_key(t += 1000, code, C.KeyState.RELEASED);
    \"done\"" >/dev/null || fail "the virtual keyboard did not press $*"
}
readonly KEY_ESC=1 KEY_LEFTCTRL=29 KEY_LEFTSHIFT=42 KEY_G=34

# ---- the desktop ----
start_desktop() {
  # A stand-in system bus: the shell asks logind and friends there at start and copes without them.
  cat >"$work/system-bus.conf" <<EOF
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$work/system-bus.conf" --nofork >"$logs/system-bus.log" 2>&1 &
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system_bus
  wait_for 10 test -S "$work/system_bus" || fail "the stand-in system bus did not start"

  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'EOF'
[org/gnome/shell]
enabled-extensions=['ubuntu-appindicators@ubuntu.com', 'onvela-test@onvela.app']
disable-user-extensions=false
welcome-dialog-last-shown-version='99'

[org/gnome/desktop/interface]
enable-animations=false
EOF
  local extension=$XDG_DATA_HOME/gnome-shell/extensions/onvela-test@onvela.app
  mkdir -p "$extension"
  echo '{"uuid": "onvela-test@onvela.app", "name": "Onvela test access", "description": "Opens Eval and Screenshot to the test", "shell-version": ["43"]}' \
    >"$extension/metadata.json"
  cat >"$extension/extension.js" <<'EOF'
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() {}
EOF
  # The portal as GNOME ships it; with every installed backend in view it would take KDE's for
  # what GNOME's lacks.
  mkdir -p "$work/portals"
  cp /usr/share/xdg-desktop-portal/portals/{gnome,gtk}.portal "$work/portals/"

  local x11=(--no-x11)
  [ "$mode" = x11 ] && x11=()
  gnome-shell --headless --wayland --virtual-monitor 1280x800 --wayland-display onvela-gnome \
    "${x11[@]}" >"$logs/gnome-shell.log" 2>&1 &
  export WAYLAND_DISPLAY=onvela-gnome
  wait_for 60 bus_has org.gnome.Shell || fail "gnome-shell is not on the bus"
  wait_for 60 eval_is 'String(global.context.unsafe_mode && !Main.layoutManager._startingUp)' true ||
    fail "the shell never finished starting, or its Eval stays closed (the test extension did not run)"
  # It starts in the overview when no window is open; the desktop is what Onvela meets.
  wait_for 20 eval_is 'Main.overview.hide(); String(Main.overview.visible)' false ||
    fail "the overview did not close"
  dbus-update-activation-environment WAYLAND_DISPLAY DBUS_SYSTEM_BUS_ADDRESS
  if [ "$mode" = x11 ]; then
    wait_for 30 eval_is 'String(!!imports.gi.GLib.getenv("DISPLAY"))' true || fail "the shell runs no Xwayland"
    DISPLAY=$(shell_eval 'imports.gi.GLib.getenv("DISPLAY")')
    XAUTHORITY=$(shell_eval 'imports.gi.GLib.getenv("XAUTHORITY") || ""')
    export DISPLAY
    if [ -n "$XAUTHORITY" ]; then export XAUTHORITY; else unset XAUTHORITY; fi
    dbus-update-activation-environment DISPLAY XAUTHORITY
    echo "the shell's X display: $DISPLAY"
  fi
  wait_for 30 bus_has org.kde.StatusNotifierWatcher || fail "the AppIndicator extension runs no StatusNotifierWatcher"

  /usr/libexec/xdg-desktop-portal-gnome >"$logs/portal-gnome.log" 2>&1 &
  wait_for 30 bus_has org.freedesktop.impl.portal.desktop.gnome || fail "the GNOME portal backend is not on the bus"
  /usr/libexec/xdg-desktop-portal >"$logs/portal.log" 2>&1 &
  wait_for 30 bus_has org.freedesktop.portal.Desktop || fail "xdg-desktop-portal is not on the bus"
  shoot desktop || fail "the shell took no screenshot"
}

# ---- Onvela ----
settings=$XDG_DATA_HOME/app.onvela.app/settings.json
onvela_pid=

# start_onvela: Onvela as an onboarded user with the hotkey on, on this mode's display, returning
# once its page has loaded and has the hotkey's reply.
start_onvela() {
  mkdir -p "$(dirname "$settings")"
  echo '{"settings":{"onboarded":true,"hotkey":"CmdOrCtrl+Shift+G","hotkeyEnabled":true}}' >"$settings"
  GDK_BACKEND=$mode "$host" >"$logs/onvela.log" 2>&1 &
  onvela_pid=$!
  wait_for 40 recorded shortcut || fail "Onvela's page never loaded or never heard back about the hotkey"
  grep -F "tray:" "$logs/onvela.log"
}
# toggle: `onvela --toggle`, as a desktop shortcut runs it: a second launch that hands over and ends.
toggle() {
  GDK_BACKEND=$mode timeout 20 "$host" --toggle >>"$logs/toggle.log" 2>&1 ||
    fail "onvela --toggle failed: $(tail -n 3 "$logs/toggle.log")"
}

record() { json_at "$settings" "d.get('$1')"; }
recorded() { [ "$(record "$1")" != null ] && [ -n "$(record "$1")" ]; }
visibility_count() { json_at "$settings" "len(d.get('visibility') or [])"; }
last_visibility_is() { [ "$(json_at "$settings" "(d.get('visibility') or [''])[-1]")" = "\"$1\"" ]; }
# shown_after COUNT: the page turned visible after its COUNT-th visibility change.
shown_after() { [ "$(visibility_count)" -gt "$1" ] && last_visibility_is visible; }
hidden_after() { [ "$(visibility_count)" -gt "$1" ] && last_visibility_is hidden; }

# window_state: what the shell's window list says of Onvela's window: "absent", or its client
# (wayland, x11), "mapped" or "unmapped", and "focused" when it has the keyboard.
window_state() {
  shell_eval 'const ws = global.get_window_actors().filter(a => a.meta_window.get_title() === "Onvela");
    ws.length === 0 ? "absent" : ws.map(a => {
      const w = a.meta_window;
      return [w.get_client_type() === imports.gi.Meta.WindowClientType.X11 ? "x11" : "wayland",
              a.mapped && a.visible && !w.minimized && w.showing_on_its_workspace() ? "mapped" : "unmapped",
              global.display.focus_window === w ? "focused" : "unfocused"].join(" ");
    }).join(", ")'
}
window_is() { [ "$(window_state)" = "$1" ]; }
window_gone() { case $(window_state) in absent | *unmapped*) return 0 ;; *) return 1 ;; esac; }

# shows_window COUNT: the page turned visible after its COUNT-th visibility change, and the shell
# lists Onvela's window mapped with the keyboard on it.
shows_window() {
  wait_for 20 shown_after "$1" || fail "Onvela's page did not turn visible (visibility: $(record visibility))"
  wait_for 20 window_is "$mode mapped focused" ||
    fail "the shell does not list Onvela's window mapped and focused: $(window_state)"
}
hides_window() {
  wait_for 20 hidden_after "$1" || fail "Onvela's page did not turn hidden (visibility: $(record visibility))"
  wait_for 20 window_gone || fail "the shell still lists Onvela's window mapped: $(window_state)"
}

registered_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems
}
bus_call() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "$@"; }
# item_registered: the watcher lists an item served by Onvela's process, whether it registered by
# its bus name or by its object path; item_bus is the unique bus name serving it and indicator
# the extension's button for it in the shell's top bar.
item_registered() {
  local entry name pid
  for entry in $(registered_items | grep -oE "'[^']+'" | tr -d "'"); do
    name=${entry%%[@/]*}
    pid=$(bus_call org.freedesktop.DBus.GetConnectionUnixProcessID "$name" | sed -nE 's/.*uint32 ([0-9]+).*/\1/p')
    [ "$pid" = "$onvela_pid" ] || continue
    item_bus=$(bus_call org.freedesktop.DBus.GetNameOwner "$name" | sed -nE "s/.*'(.*)'.*/\1/p")
    indicator="Object.values(Main.panel.statusArea).find(i => i && i._indicator && i._indicator.busName === \"$item_bus\")"
    return 0
  done
  return 1
}
# find_icon: icon_{x,y,w,h} of Onvela's button in the top bar, from the shell's own layout.
find_icon() {
  local box
  box=$(shell_eval "const b = $indicator; const [x, y] = b.get_transformed_position();
    const [w, h] = b.get_transformed_size(); b.visible && w > 0 ? [x, y, w, h].join(\" \") : \"\"") &&
    [ -n "$box" ] || return 1
  read -r icon_x icon_y icon_w icon_h <<<"$box"
}
# icon_drawn STATE: a new screenshot shows the icon image STATE at the button, where the desktop
# before Onvela had none.
icon_drawn() {
  find_icon && shoot tray && $py "$here/icon.py" drawn "$work/desktop.png" "$work/tray.png" \
    "$icon_x" "$icon_y" "$icon_w" "$icon_h" "$icons" "$1" >"$work/icon.why"
}

# tray_icon_shown: the item is registered with the extension's watcher and its icon is drawn
# in the top bar.
tray_icon_shown() {
  wait_for 30 item_registered ||
    fail "the item never registered with org.kde.StatusNotifierWatcher: $(registered_items)"
  wait_for 30 find_icon || fail "the top bar has no button for the item"
  wait_for 30 icon_drawn neutral || fail "Onvela's icon is not drawn at its button $icon_x,$icon_y ${icon_w}x$icon_h: $(cat "$work/icon.why")"
  echo "tray icon at $icon_x,$icon_y ${icon_w}x$icon_h"
}

# menu_entry LABEL: entry_{x,y}, the middle of the entry LABEL of the open menu, once the menu
# takes input. Its box drops every pointer event until its opening animation has ended (one frame
# or more after it counts as open), so a click that comes sooner is lost.
menu_entry() {
  local at
  at=$(shell_eval "const m = $indicator.menu;
    const ready = m.isOpen && m._boxPointer && m._boxPointer._muteInput === false;
    const e = ready ? m._getMenuItems().find(i => i.label && i.label.text === \"$1\") : null;
    const [x, y] = e ? e.get_transformed_position() : [0, 0];
    const [w, h] = e ? e.get_transformed_size() : [0, 0];
    w > 0 ? [Math.round(x + w / 2), Math.round(y + h / 2)].join(\" \") : \"\"") &&
    [ -n "$at" ] || return 1
  read -r entry_x entry_y <<<"$at"
}
menu_labels() { shell_eval "$indicator.menu._getMenuItems().map(i => i.label ? i.label.text : \"-\").join(\"|\")"; }
menu_state() {
  shell_eval "const m = $indicator.menu; const b = m._boxPointer;
    \"open: \" + m.isOpen + \", input muted: \" + (b ? b._muteInput : \"no box\") + \", entries: \" +
      m._getMenuItems().map(i => i.label ? i.label.text : \"-\").join(\"|\")"
}

# show_from_menu: a left click on the icon opens Onvela's menu, and a click on "Show Onvela" shows
# the window.
show_from_menu() {
  local count
  count=$(visibility_count)
  # The extension reads the item's menu over D-Bus after the item appears; until it has, a click
  # on the icon opens nothing.
  wait_for 30 eval_is "String($indicator.menu._getMenuItems().some(i => i.label && i.label.text === \"Show Onvela\"))" true ||
    fail "the shell never got Onvela's menu (entries: $(menu_labels))"
  click $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2))
  wait_for 20 menu_entry "Show Onvela" ||
    fail "a left click on the icon opened no menu with \"Show Onvela\" that takes input ($(menu_state))"
  click "$entry_x" "$entry_y"
  shows_window "$count"
}

# escape_hides: Escape, pressed right after a show, hides the window: the keyboard reached it.
escape_hides() {
  local count
  count=$(visibility_count)
  keys $KEY_ESC
  hides_window "$count"
}

# ---- scenarios ----

# The item with the extension's watcher and its icon in the top bar; a real left click opens
# Onvela's own menu, whose "Show Onvela" shows the window; Escape hides it again.
scenario_tray_menu() {
  start_onvela
  grep -qF "tray: sni" "$logs/onvela.log" || fail "Onvela did not take the StatusNotifierItem tray"
  tray_icon_shown
  show_from_menu
  escape_hides
}

# GNOME 43 offers no way to register a global hotkey on Wayland: Onvela says so and names the
# command to bind instead, and that command shows the window (starting a check, which the icon
# mirrors) and hides it again. Its stderr carries no complaint about the layer shell, which GNOME
# does not offer.
scenario_toggle_command() {
  start_onvela
  grep -qF "hotkey: none" "$logs/onvela.log" || fail "Onvela claims a hotkey facility: $(grep -F tray: "$logs/onvela.log")"
  grep -F "no global hotkey" "$logs/onvela.log" | grep -qF 'onvela --toggle' ||
    fail "Onvela's log does not name \`onvela --toggle\` as the way around the missing hotkey"
  record shortcut | grep -qF 'onvela --toggle' ||
    fail "the page's hotkey reply does not name \`onvela --toggle\`: $(record shortcut)"
  tray_icon_shown
  local count
  count=$(visibility_count)
  toggle
  shows_window "$count"
  [ "$(record events)" = '["run-preflight"]' ] || fail "--toggle did not start one check: $(record events)"
  wait_for 30 icon_drawn not-ready || fail "the icon does not show the check's verdict: $(cat "$work/icon.why")"
  count=$(visibility_count)
  toggle
  hides_window "$count"
  kill -0 "$onvela_pid" 2>/dev/null || fail "the running Onvela ended"
  if grep -iE 'layer[ _-]?shell' "$logs/onvela.log" >"$work/layer.txt"; then
    fail "Onvela warned about the layer shell on GNOME: $(head -n 3 "$work/layer.txt")"
  fi
}

# Through Xwayland Onvela takes the key grab: its tray and menu work as on Wayland, and a real
# Ctrl+Shift+G reaches it while one of its X11 windows has the keyboard, not while a Wayland
# surface has it (with Onvela hidden, the shell's own).
scenario_tray_menu_hotkey() {
  start_onvela
  grep -qF "tray: sni; hotkey: keybinder" "$logs/onvela.log" ||
    fail "Onvela did not take the StatusNotifierItem tray and the key grab: $(grep -F tray: "$logs/onvela.log")"
  [ "$(record shortcut)" = '"ok"' ] || fail "the key grab was refused: $(record shortcut)"
  tray_icon_shown
  show_from_menu
  escape_hides
  # Nothing of Onvela's has the keyboard: this press must not reach it, which the single check
  # recorded after the next press shows.
  keys $KEY_LEFTCTRL $KEY_LEFTSHIFT $KEY_G
  show_from_menu
  local count
  count=$(visibility_count)
  keys $KEY_LEFTCTRL $KEY_LEFTSHIFT $KEY_G
  wait_for 20 recorded events || fail "Ctrl+Shift+G with Onvela's window focused did not reach it"
  [ "$(record events)" = '["run-preflight"]' ] ||
    fail "Ctrl+Shift+G reached Onvela while it had no keyboard focus (events: $(record events))"
  wait_for 30 icon_drawn not-ready || fail "the icon does not show the check's verdict: $(cat "$work/icon.why")"
  # The hotkey shows the window and checks afresh; it does not hide it.
  [ "$(visibility_count)" = "$count" ] && window_is "x11 mapped focused" ||
    fail "Ctrl+Shift+G hid the shown window (visibility: $(record visibility); window: $(window_state))"
}

case "$scenario/$mode" in
  tray_menu/wayland | toggle_command/wayland | tray_menu_hotkey/x11) ;;
  *) fail "unknown scenario" ;;
esac
start_desktop
"scenario_$scenario"
echo "PASS [$scenario/$mode]"
