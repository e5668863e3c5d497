"""Reads an xwd dump of a screen of depth 30 (red on top) and writes the picture as a PPM
of 8 bits a channel by the reader's rule, each channel's top 8 bits. Prints how many
channel values rounding ((v * 255 + 511) // 1023) would turn into something else: a screen
on which that is 0 cannot tell the two rules apart.
Usage: deep-xwd.py ROOT.xwd OUT.ppm"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
(header_size, _, pixmap_format, depth, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line, _,
 red_mask, green_mask, blue_mask, _, _, ncolors) = fields[:20]
if (pixmap_format, depth, bits_per_pixel, red_mask, green_mask, blue_mask) != (2, 30, 32, 0x3FF00000, 0xFFC00, 0x3FF):
    sys.exit("deep-xwd.py: not a ZPixmap dump of depth 30 with red on top: %r" % (fields[:20],))
start = header_size + ncolors * 12
order = "<" if byte_order == 0 else ">"
out = bytearray()
differ = 0
for y in range(height):
    row = struct.unpack_from("%s%dI" % (order, width), data, start + y * bytes_per_line)
    for word in row:
        for shift in (20, 10, 0):
            v = (word >> shift) & 0x3FF
            out.append(v >> 2)
            differ += (v * 255 + 511) // 1023 != v >> 2
with open(sys.argv[2], "wb") as ppm:
    ppm.write(b"P6\n%d %d\n255\n" % (width, height))
    ppm.write(out)
print(differ)
