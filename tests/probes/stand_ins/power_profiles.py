#!/usr/bin/python3
"""A stand-in power profile daemon on the system bus (DBUS_SYSTEM_BUS_ADDRESS).

  power_profiles.py PROFILE [--old-name] [--degraded REASON]

Owns org.freedesktop.UPower.PowerProfiles and serves /org/freedesktop/UPower/PowerProfiles, or
with --old-name owns net.hadess.PowerProfiles at /net/hadess/PowerProfiles as earlier releases
do, with ActiveProfile PROFILE ("power-saver", "balanced", "performance") and
PerformanceDegraded REASON (default: empty). Prints "ready" once the name is owned.
"""
import argparse

from gi.repository import Gio, GLib

from bus_service import serve

args = argparse.ArgumentParser(description=__doc__)
args.add_argument("profile")
args.add_argument("--old-name", action="store_true")
args.add_argument("--degraded", default="")
a = args.parse_args()

name, path = (("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles") if a.old_name else
              ("org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"))
serve(Gio.BusType.SYSTEM, name, [(path, name, {
    "ActiveProfile": GLib.Variant("s", a.profile),
    "PerformanceDegraded": GLib.Variant("s", a.degraded),
})])
