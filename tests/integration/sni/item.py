#!/usr/bin/python3
"""Talks to the tray's StatusNotifierItem the way a panel does.

    item.py props SERVICE              the item's properties as JSON
    item.py call SERVICE METHOD X Y    Activate, SecondaryActivate or ContextMenu at a point
    item.py layout SERVICE MENU_PATH   the menu's top-level entries as JSON [type, label]
    item.py click SERVICE MENU_PATH LABEL   sends "clicked" to the entry with that label
"""
import json
import sys

from gi.repository import Gio, GLib

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(service, path, iface, method, args, reply=None):
    return bus.call_sync(service, path, iface, method, args,
                         GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def colour(width, height, argb):
    """The average of the opaque pixels, named like the XEmbed test names the icon's colour."""
    opaque = [argb[i + 1:i + 4] for i in range(0, len(argb), 4) if argb[i] > 200]
    if not opaque:
        return "transparent"
    r, g, b = (sum(p[k] for p in opaque) // len(opaque) for k in range(3))
    if g > r + 60 and g > b:
        return "green"
    if r > 200 and g < 140:
        return "red-orange"
    if r > 200 and g >= 140 and b < 100:
        return "amber"
    return f"other({r},{g},{b})"


def props(service):
    (p,) = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                GLib.Variant("(s)", (ITEM,)), "(a{sv})")
    pixmaps = p.get("IconPixmap", [])
    largest = max(pixmaps, key=lambda m: m[0]) if pixmaps else None
    return {
        "Id": p.get("Id"), "Title": p.get("Title"), "Status": p.get("Status"),
        "Category": p.get("Category"), "ItemIsMenu": p.get("ItemIsMenu"), "Menu": p.get("Menu"),
        "ToolTip": p["ToolTip"][2] if "ToolTip" in p else None, "IconName": p.get("IconName"),
        # Each pixmap must hold width * height ARGB32 pixels.
        "Pixmaps": [[w, h, len(data) == w * h * 4] for w, h, data in pixmaps],
        "Colour": colour(*largest) if largest else None,
    }


def layout(service, path):
    (_, (_, _, children)) = call(service, path, MENU, "GetLayout",
                                 GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    # A panel leaves out the entries the menu marks invisible.
    return [[c[0], c[1].get("type", "standard"), c[1].get("label", "")] for c in children
            if c[1].get("visible", True)]


cmd, service = sys.argv[1], sys.argv[2]
if cmd == "props":
    print(json.dumps(props(service), ensure_ascii=False))
elif cmd == "call":
    call(service, "/StatusNotifierItem", ITEM, sys.argv[3],
         GLib.Variant("(ii)", (int(sys.argv[4]), int(sys.argv[5]))))
elif cmd == "layout":
    print(json.dumps([e[1:] for e in layout(service, sys.argv[3])], ensure_ascii=False))
elif cmd == "click":
    ids = [e[0] for e in layout(service, sys.argv[3]) if e[2] == sys.argv[4]]
    if len(ids) != 1:
        sys.exit(f"no single entry labelled {sys.argv[4]!r}")
    call(service, sys.argv[3], MENU, "Event",
         GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))
else:
    sys.exit(f"unknown command {cmd}")
