#!/usr/bin/python3
"""A desktop notification server (org.freedesktop.Notifications) on the test's own bus.
Prints {"ready": true}, then one JSON line per Notify call with what it received; runs
until killed. Runs with Debian's python3 (python3-dbus, python3-gi)."""
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next = 0

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.next += 1
        print(json.dumps({"notify": {
            "appName": str(app_name), "replacesId": int(replaces_id), "appIcon": str(app_icon),
            "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
            "hints": sorted(str(k) for k in hints), "expireTimeout": int(expire_timeout)}}), flush=True)
        return dbus.UInt32(self.next)

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test", "tests", "1", "1.2")

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        pass


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
Server(bus)
name = dbus.service.BusName(IFACE, bus, do_not_queue=True)  # released when collected
print(json.dumps({"ready": True}), flush=True)
GLib.MainLoop().run()
