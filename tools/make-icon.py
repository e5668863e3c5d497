#!/usr/bin/env python3
"""Draws the program icon, a viewfinder, and writes it as resources/kadrix.ico.

One 48x48 image at 32 bits per pixel, stored as a BMP (not PNG) so that every Windows
version can read it. The .ico is committed; run this only to change the drawing:

    python3 tools/make-icon.py [output.ico]

The same drawing at other sizes, as PNG files for the Linux desktop's icon theme (the
build makes these into its own tree):

    python3 tools/make-icon.py --png SIZE output.png
"""

import math
import os
import struct
import sys
import zlib

SIZE = 48
SUPERSAMPLE = 4  # per axis, for anti-aliased edges

BRACKET_RGB = (0x1E, 0x88, 0xE5)
DOT_RGB = (0xE5, 0x39, 0x35)

# Corner brackets: the centre line of a stroke that runs along a rounded square, kept only
# near the corners. Given for the top-left corner; the others are its mirror images.
STROKE_HALF = 2.25
EDGE = 5.0         # centre line's distance from the image border
RADIUS = 8.0       # centre line's corner radius
ARM_END = 16.0     # where each straight arm stops, measured from the border
DOT_CENTRE = SIZE / 2
DOT_RADIUS = 5.5


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def bracket_distance(x, y):
    # The four brackets are symmetric, so fold the point onto the top-left one.
    x = min(x, SIZE - x)
    y = min(y, SIZE - y)
    c = EDGE + RADIUS
    d = min(segment_distance(x, y, EDGE, c, EDGE, ARM_END),
            segment_distance(x, y, c, EDGE, ARM_END, EDGE))
    if x <= c and y <= c:
        d = min(d, abs(math.hypot(x - c, y - c) - RADIUS))
    return d


def coverage(inside, i, j, scale):
    """Share of pixel (i, j) inside the shape; scale maps pixels to the 48-unit design."""
    n = 0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            if inside((i + (sx + 0.5) / SUPERSAMPLE) * scale, (j + (sy + 0.5) / SUPERSAMPLE) * scale):
                n += 1
    return n / (SUPERSAMPLE * SUPERSAMPLE)


def over(top_rgb, top_a, bottom_rgb, bottom_a):
    """Straight-alpha "over"; the .ico format keeps colours unpremultiplied."""
    a = top_a + bottom_a * (1 - top_a)
    if a == 0:
        return (0, 0, 0), 0.0
    rgb = tuple((t * top_a + b * bottom_a * (1 - top_a)) / a
                for t, b in zip(top_rgb, bottom_rgb))
    return rgb, a


def render(size=SIZE):
    """Rows top to bottom of the icon drawn size pixels wide, each pixel (r, g, b, a) in 0..255."""
    scale = SIZE / size
    in_bracket = lambda x, y: bracket_distance(x, y) <= STROKE_HALF
    in_dot = lambda x, y: math.hypot(x - DOT_CENTRE, y - DOT_CENTRE) <= DOT_RADIUS
    rows = []
    for j in range(size):
        row = []
        for i in range(size):
            rgb, a = over(DOT_RGB, coverage(in_dot, i, j, scale),
                          BRACKET_RGB, coverage(in_bracket, i, j, scale))
            row.append(tuple(round(c) for c in rgb) + (round(a * 255),))
        rows.append(row)
    return rows


def ico_bytes(rows):
    # BMP rows go bottom-up; the AND mask follows the colours, one bit a pixel, rows
    # padded to 32 bits. The mask marks fully transparent pixels for old renderers.
    xor = bytearray()
    mask = bytearray()
    mask_stride = (SIZE + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i, (r, g, b, a) in enumerate(row):
            xor += bytes((b, g, r, a))
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits

    # BITMAPINFOHEADER: the height counts both the colour image and the mask.
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask

    icondir = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 32, len(image),
                        len(icondir) + 16)
    return icondir + entry + image


def png_bytes(rows):
    """8-bit RGBA, straight alpha, every row with filter type 0."""
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))

    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main():
    args = sys.argv[1:]
    if args[:1] == ['--png']:
        if len(args) != 3 or not args[1].isdigit() or int(args[1]) < 1:
            sys.exit('usage: make-icon.py --png SIZE output.png')
        data = png_bytes(render(int(args[1])))
        out = args[2]
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        out = args[0] if args else os.path.join(here, '..', 'resources', 'kadrix.ico')
        data = ico_bytes(render())
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
