#!/usr/bin/python3
"""A desktop panel on the test's own session bus, for the tray tests.

  tray_panel.py watcher            owns org.kde.StatusNotifierWatcher; prints one JSON line
                                   per event: {"ready"}, {"registered": service},
                                   {"signal": name, "sender", "args"}; runs until killed
  tray_panel.py dump SERVICE       prints the item's properties and its menu layout
  tray_panel.py group SERVICE      prints GetGroupProperties of every item
  tray_panel.py click SERVICE ID   sends the menu's "clicked" event for item ID
  tray_panel.py call SERVICE METHOD X Y    Activate, SecondaryActivate or ContextMenu

Runs with Debian's python3 (python3-dbus, python3-gi).
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
WATCHER = "org.kde.StatusNotifierWatcher"


def plain(v):
    """dbus values as JSON values; byte arrays as lists of numbers."""
    if isinstance(v, dbus.Array) and v.signature == "y":
        return [int(b) for b in v]
    if isinstance(v, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dbus.Dictionary):
        return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Int16, dbus.UInt16, dbus.Byte)):
        return int(v)
    if isinstance(v, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(v)
    return v


def out(obj):
    print(json.dumps(obj), flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append(str(service))
        out({"registered": str(service), "sender": str(sender)})
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return self.GetAll(iface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


def watcher():
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    Watcher(bus)
    # The item's and the menu's change signals, as a panel follows them.
    for iface in (ITEM, MENU):
        bus.add_signal_receiver(
            lambda *args, member=None, sender=None: out({"signal": member, "sender": sender, "args": plain(args)}),
            dbus_interface=iface, member_keyword="member", sender_keyword="sender")
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)  # released when collected
    out({"ready": True})
    GLib.MainLoop().run()


def item(service):
    bus = dbus.SessionBus()
    return bus, bus.get_object(service, "/StatusNotifierItem")


def main(argv):
    cmd = argv[1]
    if cmd == "watcher":
        return watcher()
    bus, obj = item(argv[2])
    props = obj.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
    menu = bus.get_object(argv[2], props["Menu"])
    if cmd == "dump":
        revision, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        menu_props = menu.GetAll(MENU, dbus_interface=dbus.PROPERTIES_IFACE)
        out({"props": plain(props), "menuProps": plain(menu_props), "revision": int(revision), "layout": plain(layout)})
    elif cmd == "group":
        out(plain(menu.GetGroupProperties(dbus.Array([], signature="i"), dbus.Array([], signature="s"),
                                          dbus_interface=MENU)))
    elif cmd == "click":
        menu.AboutToShow(dbus.Int32(0), dbus_interface=MENU)
        try:
            menu.Event(dbus.Int32(int(argv[3])), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                       dbus_interface=MENU)
            out({"ok": True})
        except dbus.DBusException as e:
            out({"error": e.get_dbus_name()})
    elif cmd == "call":
        getattr(obj, argv[3])(dbus.Int32(int(argv[4])), dbus.Int32(int(argv[5])), dbus_interface=ITEM)
        out({"ok": True})
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
