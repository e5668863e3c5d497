#!/usr/bin/python3
# Writes the harnesses' seeds (HARNESS/corpus) and the inputs of the findings that issue 28
# reported and of later ones (HARNESS/findings), in the form each harness reads (Input.h):
# small valid inputs first, then each finding minimized. D-Bus messages are made by GLib's
# own writer of the wire format (Gio.DBusMessage.to_blob), which libdbus-1 reads back.
# Usage: seeds.py [FOLDER]   (FOLDER: tests/fuzz, the default)
import os
import struct
import sys
import zlib

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))


def write(harness, kind, name, data):
    folder = os.path.join(HERE, harness, kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def u8(v): return struct.pack("<B", v & 0xFF)
def u16(v): return struct.pack("<H", v & 0xFFFF)
def u32(v): return struct.pack("<I", v & 0xFFFFFFFF)
def i32(v): return struct.pack("<i", v)


def text(b):
    if isinstance(b, str):
        b = b.encode()
    assert len(b) < 256
    return u8(len(b)) + b


def blob(message):
    message.set_serial(7)
    return bytes(message.to_blob(Gio.DBusCapabilityFlags.NONE))


def reply(signature, value):
    call = Gio.DBusMessage.new_method_call("org.example", "/", "org.example", "Call")
    call.set_serial(6)
    answer = call.new_method_reply()
    answer.set_body(GLib.Variant(signature, value))
    return blob(answer)


def v(signature, value):
    return GLib.Variant(signature, value)


# ---- UTF-8 paths -------------------------------------------------------------------------
for name, path in [
    ("ascii", b"/home/user/Apps/kadrix/kadrix"),
    ("dots", b"/home/user/./a/../kadrix"),
    ("latin", "/home/jürgen/Programme/kadrix".encode()),
    ("cjk", "/home/用户/截图/kadrix".encode()),
    ("astral", "/home/user/\U0001F4F7/kadrix".encode()),
    ("empty", b""),
]:
    write("utf8_path", "corpus", name, path)
# Issue 28, findings 7 and 8: bytes that are not UTF-8, overlong forms of ".", "/" and NUL,
# and a surrogate's UTF-8 form.
for name, path in [
    ("ff-fe", b"/tmp/\xff\xfe/kadrix"),
    ("latin-1", b"/home/J\xfcrgen/kadrix"),
    ("overlong-dots", b"/tmp/\xc0\xae\xc0\xae/kadrix"),
    ("overlong-slash", b"/tmp/a\xc0\xafb/kadrix"),
    ("overlong-nul", b"/tmp/a\xc0\x80b/kadrix"),
    ("surrogate", b"/tmp/\xed\xb2\x80/kadrix"),
]:
    write("utf8_path", "findings", name, path)


# ---- The locale's values into the name ---------------------------------------------------
# codeset index (0 UTF-8, 1 ISO-8859-1, 2 EUC-JP, 3 KOI8-R, 4 ASCII), T_FMT, T_FMT_AMPM, AM,
# PM, hour (0..11), minute, second.
def locale(codeset, t_fmt, ampm_fmt, am, pm, hour=9, minute=7, second=4):
    return u8(codeset) + text(t_fmt) + text(ampm_fmt) + text(am) + text(pm) + u8(hour) + u8(minute) + u8(second)


for name, data in [
    ("en_US", locale(0, "%r", "%I:%M:%S %p", "AM", "PM")),
    ("de_DE", locale(0, "%T", "", "", "")),
    ("en_GB", locale(0, "%T", "%l:%M:%S %P %Z", "am", "pm", 0, 0, 0)),
    ("ja_JP.eucJP", locale(2, "%H時%M分%S秒".encode("euc_jp"), "%p%I時%M分%S秒".encode("euc_jp"),
                           "午前".encode("euc_jp"), "午後".encode("euc_jp"))),
    ("ko_KR", locale(0, "%H시 %M분 %S초", "%p %I시 %M분 %S초", "오전", "오후", 11, 59, 59)),
    ("zh_CN", locale(0, "%H时%M分%S秒", "%p %I时%M分%S秒", "上午", "下午")),
    ("ru_RU.KOI8-R", locale(3, "%T", "", "", "")),
    ("fr_CA", locale(0, "%H:%M:%S", "", "", "")),
    ("twelve-hour-no-designators", locale(0, "%I:%M:%S %p", "%I:%M:%S %p", "", "")),
    ("latin-1", locale(1, "%I.%M.%S %p", "%I.%M.%S %p", b"vorm.", b"nachm.")),
]:
    write("picture_name", "corpus", name, data)
# Issue 28, finding 6: designators that hold "/" or ":" or a tab, and equal ones.
for name, data in [
    ("slash", locale(0, "%r", "%I:%M:%S %p", "a/m", "p/m")),
    ("colon", locale(0, "%r", "%I:%M:%S %p", "a:m", "p:m")),
    ("tab", locale(0, "%r", "%I:%M:%S %p", "a\tm", "p\tm")),
    ("equal", locale(0, "%r", "%I:%M:%S %p", "x", "x", 1, 5, 0)),
    # Found by the harness: designators that differ only in a blank, which the name's trim
    # takes off, and two that decode to the same U+FFFD.
    ("blank", locale(0, "%r", "%I:%M:%S %p", "", " ", 0, 0, 0)),
    ("undecodable", locale(0, "%r", "%I:%M:%S %p", b"\xff", b"\xfe", 3, 0, 0)),
]:
    write("picture_name", "findings", name, data)


# ---- The portal's PNG --------------------------------------------------------------------
def png(width, height, colour, depth, rows, interlace=0, extra=b""):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    if interlace:
        # Adam7: each pass's pixels, row by row; a pass without pixels has no rows. 8-bit
        # RGB rows only.
        raw = b""
        for x0, y0, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                               (0, 1, 1, 2)]:
            columns = range(x0, width, dx)
            if not columns:
                continue
            for y in range(y0, height, dy):
                raw += b"\x00" + b"".join(rows[y][3 * x:3 * x + 3] for x in columns)
    else:
        raw = b"".join(b"\x00" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def rect(x, y, w, h, pad=0):
    return u8(0) + i32(x) + i32(y) + u16(w) + u16(h) + u8(pad)


# A crop placed by the layout: monitors as (layout x, y, width, height, pixels width, height).
def crop(monitors, primary, x, y, w, h):
    out = u8(1) + u8(len(monitors) - 1)
    for lx, ly, lw, lh, pw, ph in monitors:
        out += i32(lx) + i32(ly) + i32(lw) + i32(lh) + u16(pw) + u16(ph)
    return out + u8(primary) + i32(x) + i32(y) + u16(w) + u16(h) + u8(0)


rows_rgb = [b"".join(bytes([x * 60, y * 80, 30]) for x in range(4)) for y in range(3)]
rows_rgba16 = [b"".join(struct.pack(">HHHH", x * 9000, y * 9000, 300, 65535) for x in range(4)) for y in range(3)]
rows_grey2 = [bytes([0b00011011]) for _ in range(3)]
rows_palette = [bytes([0, 1, 2, 1]) for _ in range(3)]
plte = struct.pack(">I", 9) + b"PLTE" + bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])
plte += struct.pack(">I", zlib.crc32(b"PLTE" + bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])))
trns_body = bytes([128])
trns = struct.pack(">I", 1) + b"tRNS" + trns_body + struct.pack(">I", zlib.crc32(b"tRNS" + trns_body))
for name, data in [
    ("rgb-whole", rect(0, 0, 4, 3) + png(4, 3, 2, 8, rows_rgb)),
    ("rgb-inner", rect(1, 1, 2, 2, 1) + png(4, 3, 2, 8, rows_rgb)),
    ("rgba16", rect(0, 1, 4, 2) + png(4, 3, 6, 16, rows_rgba16)),
    ("grey2", rect(0, 0, 4, 3) + png(4, 3, 0, 2, rows_grey2)),
    ("palette-trns", rect(2, 0, 2, 3) + png(4, 3, 3, 8, rows_palette, extra=plte + trns)),
    ("interlaced", rect(1, 0, 3, 3) + png(4, 3, 2, 8, rows_rgb, interlace=1)),
    ("outside", rect(3, 2, 4, 3) + png(4, 3, 2, 8, rows_rgb)),
    ("truncated", rect(0, 0, 4, 3) + png(4, 3, 2, 8, rows_rgb)[:60]),
    # A primary at scale 1 (2x3 pixels) right of one at scale 2 in a 4x3 picture: its half
    # of the picture, and one where the picture holds it at twice its scale, resampled.
    ("crop-right", crop([(0, 0, 1, 3, 2, 6), (1, 0, 2, 3, 2, 3)], 1, 0, 0, 2, 3) + png(3, 3, 2, 8, [r[:9] for r in rows_rgb])),
    ("crop-resampled", crop([(0, 0, 1, 1, 2, 2), (1, 0, 1, 1, 1, 1)], 1, 0, 0, 1, 1) + png(4, 2, 2, 8, rows_rgb[:2])),
    ("crop-mismatched", crop([(0, 0, 4, 3, 4, 3)], 0, 0, 0, 4, 3) + png(4, 5, 2, 8, rows_rgb + rows_rgb[:2])),
]:
    write("png_file", "corpus", name, data)
# Issue 29's CI run: an interlaced picture read only in part kept its earlier passes' rows
# below the rectangle too, past the end of the rows kept. Many such rows, so that libpng's
# writes meet a redzone.
rows_tall = [b"".join(bytes([x * 15, y * 4, 30]) for x in range(16)) for y in range(64)]
write("png_file", "findings", "interlaced-rows-below", rect(0, 0, 16, 2) + png(16, 64, 2, 8, rows_tall, interlace=1))
# Issue 29's CI run, fuzzed longer: a text chunk that claims two gigabytes, which libpng
# held in memory before reading it (past libFuzzer's limit for one allocation).
text_claim = struct.pack(">I", 0x7FFFFFFF) + b"iTXt" + b"Comment\x00\x00\x00\x00\x00words"
write("png_file", "findings", "huge-text-chunk", rect(0, 0, 4, 3) + png(4, 3, 2, 8, rows_rgb, extra=text_claim))


# ---- KWin's answer and pipe ----------------------------------------------------------------
def kwin(format_, width, height, stride, area, pipe):
    answer = reply("(a{sv})", ({"type": v("s", "raw"), "format": v("u", format_), "width": v("u", width),
                                "height": v("u", height), "stride": v("u", stride), "scale": v("d", 1.0),
                                "screen": v("s", "DP-1")},))
    return u32(len(answer)) + answer + i32(area[0]) + i32(area[1]) + u16(area[2]) + u16(area[3]) + pipe


def picture_bytes(width, height, stride):
    return (height - 1) * stride + width * 4


for name, (fmt, w, h, s, area) in {
    "rgb32": (4, 2, 2, 8, (0, 0, 2, 2)),
    "premultiplied-padded": (6, 3, 2, 16, (1, 0, 2, 2)),
    "rgba8888-clipped": (17, 2, 3, 8, (1, 1, 4, 4)),
}.items():
    pipe = bytes((i * 37 + 11) & 0xFF for i in range(picture_bytes(w, h, s)))
    write("kwin_picture", "corpus", name, kwin(fmt, w, h, s, area, pipe))
write("kwin_picture", "corpus", "short", kwin(5, 4, 4, 16, (0, 0, 4, 4), bytes(20)))
# Issue 28, finding 4: metadata that claims a picture of 4 GiB, and KWin writing on past the
# picture it described.
write("kwin_picture", "findings", "huge-claim", kwin(4, 16384, 65536, 65536, (0, 0, 4, 4), bytes(64)))
write("kwin_picture", "findings", "writing-on", kwin(4, 1, 1, 4, (0, 0, 1, 1), bytes(4 + 70000)))


# ---- The portal's Response ---------------------------------------------------------------
def response(code, results):
    signal = Gio.DBusMessage.new_signal("/org/freedesktop/portal/desktop/request/1_42/kadrix7_1",
                                        "org.freedesktop.portal.Request", "Response")
    signal.set_sender(":1.7")
    signal.set_body(GLib.Variant("(ua{sv})", (code, results)))
    return blob(signal)


for name, data in [
    ("picture", response(0, {"uri": v("s", "file:///home/user/Pictures/Screenshot.png")})),
    ("escaped", response(0, {"uri": v("s", "file:///home/user/Bilder/Bildschirmfoto%20vom%202026.png")})),
    ("host", response(0, {"uri": v("s", "file://localhost/tmp/shot.png")})),
    ("cancelled", response(1, {})),
    ("ended", response(2, {})),
    ("no-uri", response(0, {"other": v("s", "x")})),
    ("uri-not-text", response(0, {"uri": v("u", 3)})),
    ("not-file", response(0, {"uri": v("s", "https://example.org/shot.png")})),
]:
    write("portal_response", "corpus", name, data)
# Issue 28, finding 5: a %00 that cuts the path short where it is opened and unlinked.
write("portal_response", "findings", "nul",
      response(0, {"uri": v("s", "file:///home/user/.config/autostart/x.desktop%00/Pictures/shot.png")}))


# ---- The permission store ----------------------------------------------------------------
for name, data in [
    ("yes-no", reply("(a{sas}v)", ({"": ["yes"], "io.github.kadrix.Kadrix": ["no"]}, v("y", 0)))),
    ("empty", reply("(a{sas}v)", ({}, v("y", 0)))),
    ("no-values", reply("(a{sas}v)", ({"io.github.kadrix.Kadrix": []}, v("s", "")))),
    ("other-words", reply("(a{sas}v)", ({"": ["ask", "yes"], "org.other.App": ["yes"]}, v("y", 0)))),
    ("wrong-kind", reply("(a{sv}v)", ({"": v("s", "yes")}, v("y", 0)))),
]:
    write("permission_store", "corpus", name, data)


# ---- Mutter's DisplayConfig --------------------------------------------------------------
def mode(id_, w, h, current=True, preferred=True):
    props = {}
    if current:
        props["is-current"] = v("b", True)
    if preferred:
        props["is-preferred"] = v("b", True)
    return (id_, w, h, 60.0, 1.0, [1.0, 1.5, 2.0], props)


def monitor(connector, modes):
    return ((connector, "Vendor", "Product", "0001"), modes, {"display-name": v("s", connector)})


def logical(x, y, scale, primary, connector):
    return (x, y, scale, 0, primary, [(connector, "Vendor", "Product", "0001")], {})


STATE = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"
for name, data in [
    ("one", reply(STATE, (1, [monitor("eDP-1", [mode("1920x1080@60", 1920, 1080)])],
                          [logical(0, 0, 1.0, True, "eDP-1")], {"layout-mode": v("u", 1)}))),
    ("two-scaled", reply(STATE, (2, [monitor("eDP-1", [mode("2880x1800@60", 2880, 1800)]),
                                     monitor("DP-1", [mode("1920x1080@60", 1920, 1080),
                                                      mode("1280x720@60", 1280, 720, False, False)])],
                                 [logical(0, 0, 2.0, False, "eDP-1"), logical(1440, 0, 1.0, True, "DP-1")],
                                 {"layout-mode": v("u", 2), "supports-changing-layout-mode": v("b", True)}))),
    ("no-primary", reply(STATE, (3, [monitor("eDP-1", [mode("1920x1080@60", 1920, 1080)])],
                                 [logical(0, 0, 1.0, False, "eDP-1")], {}))),
    ("negative", reply(STATE, (4, [monitor("HDMI-1", [mode("2400x1350@60", 2400, 1350)]),
                                   monitor("eDP-1", [mode("1920x1080@60", 1920, 1080)])],
                               [logical(-1920, -1080, 1.25, True, "HDMI-1"), logical(0, 0, 1.0, False, "eDP-1")],
                               {"layout-mode": v("u", 1)}))),
    ("wrong-kind", reply("(ua(iiduba(ssss)a{sv})a{sv})", (5, [(0, 0, 1.0, 0, True, [], {})], {}))),
]:
    write("display_config", "corpus", name, i32(3840) + i32(1800) + data)


# ---- The Wayland compositor's events -----------------------------------------------------
SHM, SCREENCOPY, IMAGE_COPY, OUTPUT_SOURCES, XDG = 1, 2, 4, 8, 16
XRGB8888, ARGB8888, XBGR8888, ABGR8888 = 1, 0, 0x34324258, 0x34324241
XRGB2101010, RGB565 = 0x30335258, 0x36314752


def output(w, h, x=0, y=0, transform=0, scale=1, version=4, name="DP-1", logical=None):
    lx, ly, lw, lh = logical or (x, y, w, h)
    return (i32(x) + i32(y) + u8(transform) + i32(w) + i32(h) + u8(1 | 2) + i32(scale) + u8(version - 1) + text(name)
            + i32(lx) + i32(ly) + i32(lw) + i32(lh))


def events(*items):
    out = u8(len(items))
    for kind, *args in items:
        args = list(args) + [0] * (4 - len(args))
        out += u8(kind) + b"".join(u32(a) for a in args)
    return out


def wayland(globals_, outputs, description, copy, pixels=b"", target=(0, 0, 0, 0, 0), screencopy=3):
    kind, x, y, w, h = target
    return (u8(globals_) + u8(screencopy - 1) + u8(len(outputs)) + b"".join(outputs)
            + u8(kind) + i32(x) + i32(y) + u16(w) + u16(h) + events(*description) + events(*copy) + pixels)


# Screencopy's events: description 0 buffer, 1 linux_dmabuf, 2 buffer_done, 3 failed; copy 0
# flags, 1 damage, 2 ready, 3 failed. Image copy's: description 0 buffer_size, 1 shm_format,
# 2 dmabuf_device, 3 dmabuf_format, 4 done, 5 stopped; copy 0 transform, 1 damage,
# 2 presentation_time, 3 ready, 4 failed, 5 buffer_size, 6 shm_format, 7 done.
picture = bytes((i * 29 + 3) & 0xFF for i in range(4 * 3 * 4))
wlr = SHM | SCREENCOPY | XDG
ext = SHM | IMAGE_COPY | OUTPUT_SOURCES | XDG
for name, data in [
    ("screencopy-direct", wayland(wlr, [output(4, 3)], [(0, XRGB8888, 4, 3, 16), (2,)], [(0, 0), (2,)], picture)),
    ("screencopy-y-invert", wayland(wlr, [output(4, 3)], [(0, XRGB8888, 4, 3, 16), (2,)], [(0, 1), (1, 0, 0, 4, 3), (2,)],
                                    picture, target=(1, 0, 0, 0, 0))),
    ("screencopy-v1-abgr", wayland(wlr, [output(4, 3)], [(0, ABGR8888, 4, 3, 20)], [(2,)], picture + bytes(12),
                                   screencopy=1)),
    ("screencopy-padded-crop", wayland(wlr, [output(4, 3)], [(1, 0x34325241, 4, 3), (0, XBGR8888, 4, 3, 24), (2,)],
                                       [(2,)], picture + bytes(24), target=(2, 1, 1, 2, 2))),
    ("image-copy", wayland(ext, [output(4, 3)], [(0, 4, 3), (1, XBGR8888), (1, XRGB8888), (4,)],
                           [(0, 0), (1, 0, 0, 4, 3), (2, 0, 5), (3,)], picture)),
    ("image-copy-deep-turned", wayland(ext, [output(4, 3, transform=1), output(2, 2, x=3, name="DP-2")],
                                       [(2, 7), (3, XRGB2101010), (0, 4, 3), (1, XRGB2101010), (4,)], [(3,)], picture,
                                       target=(1, 0, 0, 0, 0))),
    ("two-outputs-scaled", wayland(wlr, [output(3840, 2160, scale=2, logical=(0, 0, 1920, 1080)),
                                         output(4, 3, x=1920, name="HDMI-A-1", version=3)],
                                   [(0, XRGB8888, 3840, 2160, 15360), (2,)], [(2,)], b"",
                                   target=(2, 1000, 500, 16, 16))),
    ("copy-failed", wayland(wlr, [output(4, 3)], [(0, XRGB8888, 4, 3, 16), (2,)], [(3,)])),
    ("session-stopped", wayland(ext, [output(4, 3)], [(5,)], [])),
    ("unreadable-format", wayland(wlr, [output(4, 3)], [(0, RGB565, 4, 3, 8), (2,)], [(2,)])),
    ("no-copy", wayland(SHM | XDG, [output(4, 3)], [], [])),
    ("no-output", wayland(wlr, [], [], [])),
]:
    write("wayland_copy", "corpus", name, data)
# Issue 28, finding 1: an output mode of 1073741825x1, whose stride wraps in int; through both
# protocols.
huge = 1073741825
write("wayland_copy", "findings", "huge-mode-image-copy",
      wayland(ext, [output(huge, 1)], [(0, huge, 1), (1, XBGR8888), (4,)], [(3,)], target=(2, 0, 0, 4, 1)))
write("wayland_copy", "findings", "huge-mode-screencopy",
      wayland(wlr, [output(huge, 1)], [(0, XBGR8888, huge, 1, 4), (2,)], [(2,)], target=(2, 0, 0, 4, 1)))
# Finding 2: new buffer constraints after ready, in the same read as ready: a buffer of
# 2x2 read as one of 268435456x2.
write("wayland_copy", "findings", "constraints-after-ready",
      wayland(ext, [output(2, 2)], [(0, 2, 2), (1, XBGR8888), (4,)], [(3,), (5, 0x10000000, 2), (7,)],
              bytes(16), target=(1, 0, 0, 0, 0)))
# Found by the harness once the sizes were 64 bits: a rectangle that lies wholly right of
# the output (as BitBlt may ask for one), whose clip is empty but whose offset is still
# taken as left * 4 in int.
write("wayland_copy", "findings", "rectangle-off-the-output",
      wayland(wlr, [output(4, 3)], [(0, XRGB8888, 4, 3, 16), (2,)], [(2,)], picture, target=(2, 763511295, 0, 4, 1)))
# Found by the harness: a compositor that offers a copy but no wl_shm, whose missing global
# the copy's buffer is made on.
write("wayland_copy", "findings", "no-shm",
      wayland(SCREENCOPY | XDG, [output(4, 3)], [(0, XRGB8888, 4, 3, 16), (2,)], [(2,)], picture))
write("wayland_copy", "findings", "no-shm-image-copy",
      wayland(IMAGE_COPY | OUTPUT_SOURCES | XDG, [output(4, 3)], [(0, 4, 3), (1, XRGB8888), (4,)], [(3,)], picture))
