#!/usr/bin/python3
"""A stand-in NetworkManager on the system bus (DBUS_SYSTEM_BUS_ADDRESS), connected over Wi-Fi.

  network_manager.py [--interface IF] [--strength N] [--ssid TEXT | --ssid-hex HEX]
                     [--no-primary] [--no-access-point] [--hang]

Owns org.freedesktop.NetworkManager and serves what a laptop on Wi-Fi shows: PrimaryConnection, an
active connection whose Devices hold an Ethernet device (eth0, no carrier) and the wireless device
IF (default wlan0), whose ActiveAccessPoint has Strength N (default 28) and Ssid TEXT (default
"Home 5G"; --ssid-hex gives raw bytes). --no-primary sets PrimaryConnection to "/", --no-access-point
the device's ActiveAccessPoint; --hang owns the name and never answers. Prints "ready" once the
name is owned; ends on SIGTERM.
"""
import argparse

from gi.repository import Gio, GLib

from bus_service import serve

NM = "org.freedesktop.NetworkManager"
ROOT = "/org/freedesktop/NetworkManager"
ACTIVE = ROOT + "/ActiveConnection/3"
WIRED = ROOT + "/Devices/1"
WIRELESS = ROOT + "/Devices/2"
POINT = ROOT + "/AccessPoint/17"

args = argparse.ArgumentParser(description=__doc__)
args.add_argument("--interface", default="wlan0")
args.add_argument("--strength", type=int, default=28)
ssid = args.add_mutually_exclusive_group()
ssid.add_argument("--ssid", default="Home 5G")
ssid.add_argument("--ssid-hex")
args.add_argument("--no-primary", action="store_true")
args.add_argument("--no-access-point", action="store_true")
args.add_argument("--hang", action="store_true")
a = args.parse_args()

ssid_bytes = bytes.fromhex(a.ssid_hex) if a.ssid_hex is not None else a.ssid.encode()


def device(interface):
    return {"Interface": GLib.Variant("s", interface), "DeviceType": GLib.Variant("u", 2)}


serve(Gio.BusType.SYSTEM, NM, [
    (ROOT, NM, {"PrimaryConnection": GLib.Variant("o", "/" if a.no_primary else ACTIVE),
                "Version": GLib.Variant("s", "1.42.4")}),
    (ACTIVE, NM + ".Connection.Active", {"Devices": GLib.Variant("ao", [WIRED, WIRELESS]),
                                         "Type": GLib.Variant("s", "802-11-wireless")}),
    (WIRED, NM + ".Device", device("eth0")),
    (WIRELESS, NM + ".Device", device(a.interface)),
    (WIRELESS, NM + ".Device.Wireless",
     {"ActiveAccessPoint": GLib.Variant("o", "/" if a.no_access_point else POINT)}),
    (POINT, NM + ".AccessPoint", {"Strength": GLib.Variant("y", a.strength),
                                  "Ssid": GLib.Variant("ay", ssid_bytes)}),
], hang=a.hang)
