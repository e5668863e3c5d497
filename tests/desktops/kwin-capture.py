#!/usr/bin/python3
# The test's own reader of a Plasma screen: KWin's ScreenShot2.CaptureScreen on one output
# at its native resolution, written as a binary PPM. Independent of kadrix's reader (Python's
# D-Bus binding, its own conversion), so that kadrix's picture can be compared with it. KWin
# grants the call only through a desktop entry whose Exec is this interpreter.
# Refuses pictures that are not opaque: their colours would depend on an alpha rule.
# Usage: kwin-capture.py SCREEN OUT.ppm
import os
import sys

import dbus

screen, out = sys.argv[1], sys.argv[2]
bus = dbus.SessionBus()
shot = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"), "org.kde.KWin.ScreenShot2")
read_end, write_end = os.pipe()
if screen == "-":
    meta = shot.CaptureWorkspace({"native-resolution": True}, dbus.types.UnixFd(write_end), timeout=10)
else:
    meta = shot.CaptureScreen(screen, {"native-resolution": True}, dbus.types.UnixFd(write_end), timeout=10)
os.close(write_end)
data = bytearray()
while True:
    chunk = os.read(read_end, 1 << 20)
    if not chunk:
        break
    data += chunk
fmt, width, height, stride = (int(meta[k]) for k in ("format", "width", "height", "stride"))
# Byte positions of red, green, blue, alpha in a pixel: QImage's 32-bit formats.
order = {4: (2, 1, 0, 3), 5: (2, 1, 0, 3), 6: (2, 1, 0, 3), 16: (0, 1, 2, 3), 17: (0, 1, 2, 3), 18: (0, 1, 2, 3)}
if fmt not in order:
    sys.exit(f"kwin-capture.py: QImage format {fmt}")
if len(data) < (height - 1) * stride + width * 4:
    sys.exit(f"kwin-capture.py: {len(data)} bytes for {width}x{height}, stride {stride}")
r, g, b, a = order[fmt]
pixels = bytearray(width * height * 3)
for y in range(height):
    row = data[y * stride:y * stride + width * 4]
    if screen != "-" and fmt not in (4, 16) and row[a::4] != b"\xff" * width:
        sys.exit(f"kwin-capture.py: row {y} is not opaque")
    pixels[y * width * 3 + 0:(y + 1) * width * 3:3] = row[r::4]
    pixels[y * width * 3 + 1:(y + 1) * width * 3:3] = row[g::4]
    pixels[y * width * 3 + 2:(y + 1) * width * 3:3] = row[b::4]
with open(out, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
