#!/usr/bin/python3
"""A running instance of an earlier build on the test's own bus: it owns the single-instance
name of the identifier given and serves only the text form of the hand-over,
ExecuteCallback(as argv, s cwd). Prints {"ready": true}, then one JSON line per call;
runs until killed.

  text_instance.py IDENTIFIER
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.framework.SingleInstance"
identifier = sys.argv[1]


class Instance(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature="ass", out_signature="")
    def ExecuteCallback(self, argv, cwd):
        print(json.dumps({"argv": [str(a) for a in argv], "cwd": str(cwd)}), flush=True)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
path = "/" + identifier.replace(".", "/").replace("-", "_") + "/SingleInstance"
Instance(bus, path)
name = dbus.service.BusName(identifier.replace("-", "_") + ".SingleInstance", bus, do_not_queue=True)
print(json.dumps({"ready": True}), flush=True)
GLib.MainLoop().run()
