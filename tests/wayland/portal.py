#!/usr/bin/python3
# A stand-in for the desktop portal on a private session bus: org.freedesktop.portal.Desktop
# with the Screenshot interface and, when asked, the host registry of xdg-desktop-portal
# 1.20. It keeps the registry's rules: an id is taken only as a connection's first call to
# the portal, and once. Every call it gets goes to LOG, one line each, in the order they
# come; a screenshot names the application id the portal holds for its caller ("" when
# none), as a real portal would look it up for its permission.
#
# Usage: portal.py LOG PICTURE FOLDER [registry | registry=refuse] [response=N]
#   PICTURE  the PNG each screenshot hands out, copied into FOLDER under a new name (with a
#            blank and a '%', which its URI must escape)
#   registry          offer org.freedesktop.host.portal.Registry and take the id
#   registry=refuse   offer it and refuse every id, as a portal without the entry does
#   response=N        answer every screenshot with response N (no picture) instead of 0
# Prints "ready" once it owns its name on the bus DBUS_SESSION_BUS_ADDRESS names.
import shutil
import sys
import urllib.parse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REQUEST = "org.freedesktop.portal.Request"

log_path, picture, folder = sys.argv[1:4]
options = dict(arg.partition("=")[::2] for arg in sys.argv[4:])
registry = "registry" in options
refuse = options.get("registry") == "refuse"
response = int(options.get("response", "0"))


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
        GLib.idle_add(self.answer, path)
        return dbus.ObjectPath(path)

    def answer(self, path):
        request = Request(self.bus, path)
        results = {}
        if response == 0:
            self.shots += 1
            file = "%s/Screenshot %d 100%%.png" % (folder, self.shots)
            shutil.copyfile(picture, file)
            results["uri"] = dbus.String("file://" + urllib.parse.quote(file))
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


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
portal = RegistryPortal(bus) if registry else Portal(bus)
name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
