"""Serves objects with fixed properties under one well-known name, for the stand-in services.

serve() owns NAME on the system or session bus (the one DBUS_SYSTEM_BUS_ADDRESS or
DBUS_SESSION_BUS_ADDRESS names), answers org.freedesktop.DBus.Properties Get and GetAll from the
given values, prints "ready" on standard output once the name is owned, and runs until SIGTERM or
SIGINT. With hang=True it takes every call and never answers, as a service stuck in a loop does.
"""
import signal
import sys

from gi.repository import Gio, GLib

PROPERTIES = "org.freedesktop.DBus.Properties"


def interface_info(name, signature_by_property):
    """Introspection data of an interface with read-only properties of the given types."""
    props = "".join(
        f'<property name="{p}" type="{t}" access="read"/>' for p, t in signature_by_property.items()
    )
    xml = f'<node><interface name="{name}">{props}</interface></node>'
    return Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]


def serve(bus_type, name, objects, hang=False):
    """objects: [(path, interface name, {property: GLib.Variant})]."""
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(bus_type, None)
    held = []  # unanswered calls stay referenced, so GDBus does not answer them for us
    status = [0]
    owned = [False]

    def handler(values):
        def method_call(_conn, _sender, _path, interface, method, params, invocation):
            if hang:
                held.append(invocation)
            elif interface == PROPERTIES and method == "GetAll":
                invocation.return_value(GLib.Variant("(a{sv})", (values,)))
            elif interface == PROPERTIES and method == "Get" and params[1] in values:
                invocation.return_value(GLib.Variant("(v)", (values[params[1]],)))
            else:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs",
                                             f"{interface}.{method} {params} is not served here")
        return method_call

    for path, interface, values in objects:
        signatures = {p: v.get_type_string() for p, v in values.items()}
        # Without a property getter GDBus hands Get and GetAll to method_call.
        bus.register_object(path, interface_info(interface, signatures), handler(values), None, None)

    def acquired(*_):
        owned[0] = True
        print("ready", flush=True)

    def lost(*_):
        # Once owned, the name goes only with the bus: the service's time is over.
        if not owned[0]:
            print(f"{name} could not be owned", file=sys.stderr, flush=True)
            status[0] = 1
        loop.quit()

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    loop.run()
    sys.exit(status[0])
