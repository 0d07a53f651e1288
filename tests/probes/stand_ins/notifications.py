#!/usr/bin/python3
"""A stand-in notification server on the session bus (DBUS_SESSION_BUS_ADDRESS).

  notifications.py [--inhibited true|false] [--hang]

Owns org.freedesktop.Notifications at /org/freedesktop/Notifications. With --inhibited it offers
the Inhibited property (as KDE Plasma's server does) with that value; without it the property is
not there (as with GNOME Shell's server). --hang owns the name and never answers. Prints "ready"
once the name is owned.
"""
import argparse

from gi.repository import Gio, GLib

from bus_service import serve

args = argparse.ArgumentParser(description=__doc__)
args.add_argument("--inhibited", choices=["true", "false"])
args.add_argument("--hang", action="store_true")
a = args.parse_args()

values = {}
if a.inhibited is not None:
    values["Inhibited"] = GLib.Variant("b", a.inhibited == "true")
serve(Gio.BusType.SESSION, "org.freedesktop.Notifications",
      [("/org/freedesktop/Notifications", "org.freedesktop.Notifications", values)], hang=a.hang)
