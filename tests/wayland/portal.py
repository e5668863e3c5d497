#!/usr/bin/python3
# A stand-in for the desktop portal on a private session bus: org.freedesktop.portal.Desktop
# with the Screenshot interface and, when asked, the host registry of xdg-desktop-portal
# 1.20. It keeps the registry's rules: an id is taken only as a connection's first call to
# the portal, and once. Every call it gets goes to LOG, one line each, in the order they
# come; a screenshot names the application id the portal holds for its caller ("" when
# none), as a real portal would look it up for its permission.
#
# With store=..., it also stands in for the permission store (xdg-permission-store), whose
# screenshot answers the portal keeps; with mutter=..., for GNOME's display configuration.
#
# With impostor, another peer on the bus answers each screenshot first, at the request path
# the portal will answer on, in a signal addressed to the caller alone (which passes every
# match rule): it names decoy.png beside FOLDER, a file of the test's that must survive.
#
# Usage: portal.py LOG PICTURE FOLDER [registry | registry=refuse] [response=N] [store=...]
#                  [mutter=X,Y,WxH@SCALE,WxH@SCALE] [picture=PNG] [impostor] [nul]
#   PICTURE  the PNG each screenshot hands out, copied into FOLDER under a new name (with a
#            blank and a '%', which its URI must escape)
#   registry          offer org.freedesktop.host.portal.Registry and take the id
#   registry=refuse   offer it and refuse every id, as a portal without the entry does
#   response=N        answer every screenshot with response N (no picture) instead of 0
#   store=ID:ANSWER,...  the store's screenshot table, one answer (yes, no, ask) an id, the
#                     empty id standing for programs without one; "store=" alone: no table,
#                     which the store answers with NotFound. Lookups are logged.
#   mutter=X,Y,WxH@SCALE,WxH@SCALE  two logical monitors, one at the layout's origin and
#                     one at X,Y, each with its mode and scale, in the logical layout mode;
#                     the second is primary, unless the first's mode is marked "*"
#   picture=PNG       hand out this picture in PICTURE's place
#   impostor          another connection answers first, naming FOLDER/../decoy.png
#   nul               the URI names the picture's file with "%00.jpg" after it, as a file
#                     name that C cuts short at the NUL
# Prints "ready" once it owns its name on the bus DBUS_SESSION_BUS_ADDRESS names.
import os
import shutil
import sys
import urllib.parse

import dbus
import dbus.bus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REQUEST = "org.freedesktop.portal.Request"

log_path, picture, folder = sys.argv[1:4]
options = dict(arg.partition("=")[::2] for arg in sys.argv[4:])
picture = options.get("picture", picture)
registry = "registry" in options
refuse = options.get("registry") == "refuse"
response = int(options.get("response", "0"))
store = options.get("store")
mutter = options.get("mutter")
impostor = "impostor" in options
nul = "nul" in options


def record(line):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        # Callers that have made a portal call, with the id registered for them ("" when none).
        self.apps = {}
        self.shots = 0

    def call_made(self, sender):
        return self.apps.setdefault(sender, "")

    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Screenshot(self, parent_window, opts, sender):
        app = self.call_made(sender)
        token = str(opts.get("handle_token", ""))
        record("Screenshot app=%s interactive=%s" % (app, bool(opts.get("interactive", False))))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        if impostor:
            decoy = os.path.join(os.path.dirname(os.path.abspath(folder)), "decoy.png")
            signal = dbus.lowlevel.SignalMessage(path, REQUEST, "Response")
            signal.set_destination(sender)
            signal.append(dbus.UInt32(0), dbus.Dictionary({"uri": "file://" + urllib.parse.quote(decoy)},
                                                          signature="sv"), signature="ua{sv}")
            impostor_bus.send_message(signal)
            impostor_bus.flush()
        GLib.idle_add(self.answer, path)
        return dbus.ObjectPath(path)

    def answer(self, path):
        request = Request(self.bus, path)
        results = {}
        if response == 0:
            self.shots += 1
            file = "%s/Screenshot %d 100%%.png" % (folder, self.shots)
            shutil.copyfile(picture, file)
            results["uri"] = dbus.String("file://" + urllib.parse.quote(file) + ("%00.jpg" if nul else ""))
        request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        request.remove_from_connection()
        return False


# The portal of xdg-desktop-portal 1.20 and later, which also names the callers that register.
class RegistryPortal(Portal):
    @dbus.service.method("org.freedesktop.host.portal.Registry", in_signature="sa{sv}", out_signature="",
                         sender_keyword="sender")
    def Register(self, app_id, opts, sender):
        if sender in self.apps:
            record("Register %s refused: too late" % app_id)
            raise dbus.exceptions.DBusException("Connection already associated with an application ID",
                                                name="org.freedesktop.portal.Error.Failed")
        if refuse:
            record("Register %s refused" % app_id)
            raise dbus.exceptions.DBusException("Could not register app ID: App info not found for '%s'" % app_id,
                                                name="org.freedesktop.portal.Error.Failed")
        self.apps[sender] = str(app_id)
        record("Register %s" % app_id)


class PermissionStore(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/impl/portal/PermissionStore")
        self.table = dict(item.split(":", 1) for item in store.split(",")) if store else None

    @dbus.service.method("org.freedesktop.impl.portal.PermissionStore", in_signature="ss",
                         out_signature="a{sas}v")
    def Lookup(self, table, entry):
        record("Lookup %s %s" % (table, entry))
        if self.table is None or (table, entry) != ("screenshot", "screenshot"):
            raise dbus.exceptions.DBusException("No entry for %s" % entry,
                                                name="org.freedesktop.portal.Error.NotFound")
        permissions = {app: dbus.Array([answer], signature="s") for app, answer in self.table.items()}
        return (dbus.Dictionary(permissions, signature="sas"), dbus.Byte(0, variant_level=1))


class DisplayConfig(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/gnome/Mutter/DisplayConfig")
        x, y, first, second = mutter.split(",")
        self.places = [(0, 0), (int(x), int(y))]
        self.primary = 0 if first.startswith("*") else 1
        self.monitors = []
        for monitor in (first.lstrip("*"), second):
            size, _, scale = monitor.partition("@")
            width, height = (int(n) for n in size.split("x"))
            self.monitors.append((width, height, float(scale)))

    @dbus.service.method("org.gnome.Mutter.DisplayConfig", in_signature="",
                         out_signature="ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}")
    def GetCurrentState(self):
        record("GetCurrentState")
        monitors = []
        logical = []
        for n, ((x, y), (width, height, scale)) in enumerate(zip(self.places, self.monitors)):
            connector = ("Virtual-%d" % (n + 1), "MetaVendor", "MetaVirtualMonitor", "0x00")
            current = dbus.Dictionary({"is-current": dbus.Boolean(True, variant_level=1)}, signature="sv")
            mode = ("%dx%d@60" % (width, height), width, height, 60.0, scale, dbus.Array([scale], signature="d"),
                    current)
            monitors.append((connector, dbus.Array([mode], signature="(siiddada{sv})"),
                             dbus.Dictionary({}, signature="sv")))
            logical.append((x, y, scale, dbus.UInt32(0), n == self.primary, [connector],
                            dbus.Dictionary({}, signature="sv")))
        properties = dbus.Dictionary({"layout-mode": dbus.UInt32(1, variant_level=1)}, signature="sv")
        return (dbus.UInt32(1), dbus.Array(monitors, signature="((ssss)a(siiddada{sv})a{sv})"),
                dbus.Array(logical, signature="(iiduba(ssss)a{sv})"), properties)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
if impostor:
    impostor_bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
portal = RegistryPortal(bus) if registry else Portal(bus)
name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
if store is not None:
    permission_store = PermissionStore(bus)
    store_name = dbus.service.BusName("org.freedesktop.impl.portal.PermissionStore", bus, do_not_queue=True)
if mutter is not None:
    display_config = DisplayConfig(bus)
    mutter_name = dbus.service.BusName("org.gnome.Mutter.DisplayConfig", bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
