#!/usr/bin/python3
# A stand-in for KWin's screenshot interface (org.kde.KWin.ScreenShot2) on a private session
# bus. CaptureScreen answers at once with the picture's description, as KWin does, and a
# thread then writes the picture into the caller's pipe: a QImage of format 5 (ARGB32, in
# memory blue, green, red, alpha), rows of width * 4 bytes. Each call goes to LOG as
# "CaptureScreen NAME", and when the writing ends, "wrote N" (bytes) and how it ended.
#
# Usage: kwin.py LOG PICTURE.ppm [MODE]
#   whole  (default) the picture, then the pipe closed
#   on     the picture, then bytes without end, until the reader closes its end (at most
#          512 MiB past the picture, so that a reader that keeps them cannot take the
#          machine's memory)
#   huge   a description of 16384x16384 pixels (a gigabyte), the picture's bytes, and the
#          pipe held open, as a KWin that stopped writing
# Prints "ready" once it owns its name on the bus DBUS_SESSION_BUS_ADDRESS names.
import os
import sys
import threading

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

log_path, picture_path = sys.argv[1:3]
mode = sys.argv[3] if len(sys.argv) > 3 else "whole"
if mode not in ("whole", "on", "huge"):
    sys.exit("kwin.py: no mode %s" % mode)
ON_AT_MOST = 512 << 20


def record(line):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", path
    width, height = int(fields[1]), int(fields[2])
    rgb = fields[4][: width * height * 3]
    bgra = bytearray(width * height * 4)
    bgra[0::4], bgra[1::4], bgra[2::4] = rgb[2::3], rgb[1::3], rgb[0::3]
    bgra[3::4] = b"\xff" * (width * height)
    return width, height, bytes(bgra)


width, height, pixels = read_ppm(picture_path)
held = []


def write(fd):
    os.set_blocking(fd, True)
    wrote = 0
    ending = "closed"
    try:
        view = memoryview(pixels)
        while view:
            n = os.write(fd, view)
            wrote += n
            view = view[n:]
        if mode == "on":
            chunk = bytes(65536)
            while wrote < len(pixels) + ON_AT_MOST:
                wrote += os.write(fd, chunk)
            ending = "stopped at its bound"
    except BrokenPipeError:
        ending = "the reader closed the pipe"
    if mode == "huge":
        held.append(fd)
        ending = "held open"
    else:
        os.close(fd)
    record("wrote %d, %s" % (wrote, ending))


class ScreenShot(dbus.service.Object):
    @dbus.service.method("org.kde.KWin.ScreenShot2", in_signature="sa{sv}h", out_signature="a{sv}")
    def CaptureScreen(self, name, options, pipe):
        record("CaptureScreen %s" % name)
        fd = pipe.take()
        w, h = (16384, 16384) if mode == "huge" else (width, height)
        threading.Thread(target=write, args=(fd,), daemon=True).start()
        return dbus.Dictionary({"type": "raw", "format": dbus.UInt32(5), "width": dbus.UInt32(w),
                                "height": dbus.UInt32(h), "stride": dbus.UInt32(w * 4), "scale": 1.0,
                                "screen": name}, signature="sv")


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
shot = ScreenShot(bus, "/org/kde/KWin/ScreenShot2")
name = dbus.service.BusName("org.kde.KWin", bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
