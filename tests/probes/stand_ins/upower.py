#!/usr/bin/python3
"""A stand-in UPower daemon on the system bus (DBUS_SYSTEM_BUS_ADDRESS), with one battery.

  upower.py [--percent N] [--on-battery | --on-mains] [--minutes M] [--no-battery] [--hang]

Owns org.freedesktop.UPower and serves OnBattery on /org/freedesktop/UPower and the display
device (/org/freedesktop/UPower/devices/DisplayDevice) as UPower shows a laptop's battery: present,
of type Battery, at N percent (default 12), discharging on battery with M minutes left (default:
none known, TimeToEmpty 0), charging on mains. --no-battery shows a desktop computer instead;
--hang owns the name and never answers. Prints "ready" once the name is owned; ends on SIGTERM.

A program started with DBUS_SYSTEM_BUS_ADDRESS set to a private bus sees this battery:

  dbus-daemon --config-file=tests/probes/stand_ins/private-bus.conf \\
    --address=unix:path=$DIR/system_bus --nofork --print-address &   # prints the address
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=$DIR/system_bus \\
    /usr/bin/python3 tests/probes/stand_ins/upower.py --percent 12 --on-battery &   # "ready"
"""
import argparse

from gi.repository import Gio, GLib

from bus_service import serve

DISCHARGING, CHARGING, UNKNOWN = 2, 1, 0
BATTERY, NONE = 2, 0

args = argparse.ArgumentParser(description=__doc__)
args.add_argument("--percent", type=float, default=12.0)
mains = args.add_mutually_exclusive_group()
mains.add_argument("--on-battery", dest="on_battery", action="store_true", default=True)
mains.add_argument("--on-mains", dest="on_battery", action="store_false")
args.add_argument("--minutes", type=int, default=0)
args.add_argument("--no-battery", action="store_true")
args.add_argument("--hang", action="store_true")
a = args.parse_args()

if a.no_battery:
    device = {"Type": NONE, "IsPresent": False, "Percentage": 0.0, "State": UNKNOWN, "TimeToEmpty": 0}
    on_battery = False
else:
    device = {
        "Type": BATTERY,
        "IsPresent": True,
        "Percentage": a.percent,
        "State": DISCHARGING if a.on_battery else CHARGING,
        "TimeToEmpty": a.minutes * 60 if a.on_battery else 0,
    }
    on_battery = a.on_battery
signatures = {"Type": "u", "IsPresent": "b", "Percentage": "d", "State": "u", "TimeToEmpty": "x"}
device = {k: GLib.Variant(signatures[k], v) for k, v in device.items()}
daemon = {"OnBattery": GLib.Variant("b", on_battery), "DaemonVersion": GLib.Variant("s", "1.90.0")}

serve(Gio.BusType.SYSTEM, "org.freedesktop.UPower", [
    ("/org/freedesktop/UPower", "org.freedesktop.UPower", daemon),
    ("/org/freedesktop/UPower/devices/DisplayDevice", "org.freedesktop.UPower.Device", device),
], hang=a.hang)
