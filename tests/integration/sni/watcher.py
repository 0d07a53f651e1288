#!/usr/bin/python3
"""A stand-in org.kde.StatusNotifierWatcher for the tray tests.

    watcher.py LOG

Owns the watcher's name on the session bus, writes "ready" to LOG once it does, and appends one
line "CALLER SERVICE" to LOG for every RegisterStatusNotifierItem it receives. Runs until killed.
"""
import signal
import sys

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>"""
NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"

log_path = sys.argv[1]
items = []


def log(line):
    with open(log_path, "a") as f:
        f.write(line + "\n")


def on_call(conn, sender, path, iface, method, args, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = args.unpack()
        items.append(service)
        log(f"{sender} {service}")
        conn.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
    invocation.return_value(None)


def on_property(conn, sender, path, iface, name):
    return {
        "RegisteredStatusNotifierItems": GLib.Variant("as", items),
        "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
        "ProtocolVersion": GLib.Variant("i", 0),
    }[name]


def on_bus(conn, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object(PATH, node.interfaces[0], on_call, on_property, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda conn, name: log("ready"), lambda conn, name: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
