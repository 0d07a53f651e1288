#!/usr/bin/python3
"""A desktop portal with only the GlobalShortcuts interface, for the hotkey scenarios.

  global_shortcuts_portal.py RECORD_FILE ANSWER

Owns org.freedesktop.portal.Desktop on the session bus and answers CreateSession, ListShortcuts
and BindShortcuts the way the portal does: the call returns a Request path made from the caller's
unique name and its handle_token, the outcome follows as that Request's Response signal.
ANSWER decides how the desktop behind it acts:
  accept, refuse, cancel  BindShortcuts binds the list, refuses or is cancelled; CreateSession
                          ignores its "shortcuts" option
  kde                     as KDE Plasma 5.27: CreateSession binds its "shortcuts" option;
                          BindShortcuts ignores its list, would open the desktop's settings
                          (recorded) and answers with what the session holds
  empty                   BindShortcuts succeeds with no shortcuts in its answer
  broken                  every CreateSession fails as a portal without a working backend does
  no_list                 as accept, on a portal that has no ListShortcuts
The control interface emits Activated and Deactivated on demand. Everything it saw goes to
RECORD_FILE as JSON.
"""
import json
import os
import sys
import time

from gi.repository import Gio, GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
CONTROL = "app.onvela.test.PortalControl"

NODE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
    </method>
  </interface>
  <interface name="app.onvela.test.PortalControl">
    <method name="Activate">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="shortcut_id" direction="in"/>
    </method>
  </interface>
</node>""")
SESSION_NODE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>""")
REQUEST_NODE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u" name="response"/><arg type="a{sv}" name="results"/></signal>
  </interface>
</node>""")
ANSWER_CODES = {"accept": 0, "cancel": 1, "refuse": 2, "kde": 0, "empty": 0, "broken": 2,
                "no_list": 0}


class Portal:
    def __init__(self, record_path, answer):
        self.record_path = record_path
        self.answer = answer
        self.record = {"registered": [], "sessions": {}, "binds": [], "lists": 0,
                       "settings_opened": 0, "opened": [], "closed": []}
        self.session_ids = {}  # path -> registration id, while open
        self.bus = None
        self.save()

    def save(self):
        tmp = self.record_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.record, f)
        os.replace(tmp, self.record_path)

    @staticmethod
    def caller_part(sender):
        return sender.lstrip(":").replace(".", "_")

    def request(self, sender, token, code, results):
        """Exports the Request and answers it once the call has returned."""
        path = f"{PORTAL_PATH}/request/{self.caller_part(sender)}/{token}"
        reg = self.bus.register_object(path, REQUEST_NODE.interfaces[0],
                                       lambda *a: a[-1].return_value(None), None, None)

        def respond():
            self.bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
            self.bus.unregister_object(reg)
            return GLib.SOURCE_REMOVE

        GLib.idle_add(respond)
        return path

    def on_call(self, conn, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if interface == "org.freedesktop.host.portal.Registry":
            self.record["registered"].append(args[0])
            self.save()
            return invocation.return_value(None)
        if interface == CONTROL:
            session, shortcut_id = args
            owner = self.record["sessions"].get(session, {}).get("owner")
            for signal in ("Activated", "Deactivated"):
                conn.emit_signal(owner, PORTAL_PATH, SHORTCUTS, signal,
                                 GLib.Variant("(osta{sv})",
                                              (session, shortcut_id, int(time.time() * 1000), {})))
            return invocation.return_value(None)
        options = args[-1]
        token = options.get("handle_token")
        if not isinstance(token, str):
            return invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument",
                                                "handle_token is required")
        if method == "CreateSession":
            if self.answer == "broken":
                return invocation.return_dbus_error(
                    "org.freedesktop.DBus.Error.UnknownInterface",
                    "No such interface “org.freedesktop.impl.portal.GlobalShortcuts”")
            session = (f"{PORTAL_PATH}/session/{self.caller_part(sender)}/"
                       f"{options.get('session_handle_token', 'session')}")
            if session in self.session_ids:
                return invocation.return_dbus_error("org.freedesktop.portal.Error.Failed",
                                                    "a session with this token is open")
            self.session_ids[session] = conn.register_object(
                session, SESSION_NODE.interfaces[0], self.on_session_call,
                lambda *a: GLib.Variant("u", 1), None)
            offered = [dict(props, id=sid) for sid, props in options.get("shortcuts", [])]
            self.record["sessions"][session] = {
                "owner": sender, "closed": False, "offered": offered,
                "bound": offered if self.answer == "kde" else []}
            self.record["opened"].append(session)
            self.save()
            results = {"session_handle": GLib.Variant("s", session)}
            return invocation.return_value(GLib.Variant("(o)", (self.request(sender, token, 0, results),)))
        session = args[0]
        known = self.record["sessions"].get(session)
        if not known or known["closed"] or known["owner"] != sender:
            return invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                                "no such session")
        if method == "ListShortcuts":
            if self.answer == "no_list":
                return invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod",
                                                    "No such method “ListShortcuts”")
            self.record["lists"] += 1
            self.save()
            results = {"shortcuts": self.described(known["bound"])}
            return invocation.return_value(GLib.Variant("(o)", (self.request(sender, token, 0, results),)))
        shortcuts = [dict(props, id=sid) for sid, props in args[1]]
        self.record["binds"].append({"session": session, "answer": self.answer, "shortcuts": shortcuts})
        results = {}
        if self.answer == "kde":
            self.record["settings_opened"] += 1
            results = {"shortcuts": self.described(known["bound"])}
        elif self.answer == "empty":
            results = {"shortcuts": self.described([])}
        elif self.answer in ("accept", "no_list"):
            known["bound"] = shortcuts
            results = {"shortcuts": self.described(shortcuts)}
        self.save()
        path = self.request(sender, token, ANSWER_CODES[self.answer], results)
        invocation.return_value(GLib.Variant("(o)", (path,)))

    @staticmethod
    def described(shortcuts):
        return GLib.Variant("a(sa{sv})", [
            (s["id"], {"description": GLib.Variant("s", s.get("description", "")),
                       "trigger_description": GLib.Variant("s", s.get("preferred_trigger", ""))})
            for s in shortcuts])

    def on_session_call(self, conn, sender, path, interface, method, params, invocation):
        if self.record["sessions"][path]["owner"] != sender:
            return invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "not yours")
        conn.unregister_object(self.session_ids.pop(path))
        self.record["sessions"][path]["bound"] = []
        self.record["closed"].append(path)
        self.record["sessions"][path]["closed"] = True
        self.save()
        invocation.return_value(None)

    def on_property(self, conn, sender, path, interface, name):
        return GLib.Variant("u", 1)

    def acquired(self, conn, name):
        self.bus = conn
        for interface in NODE.interfaces:
            conn.register_object(PORTAL_PATH, interface, self.on_call, self.on_property, None)


def main():
    record_path, answer = sys.argv[1], sys.argv[2]
    if answer not in ANSWER_CODES:
        sys.exit(f"unknown answer {answer!r}")
    portal = Portal(record_path, answer)
    loop = GLib.MainLoop()
    Gio.bus_own_name(Gio.BusType.SESSION, PORTAL_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                     portal.acquired, None, lambda *a: loop.quit())
    loop.run()
    sys.exit("lost the portal's name")


if __name__ == "__main__":
    main()
