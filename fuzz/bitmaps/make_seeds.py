#!/usr/bin/env python3
# Writes the seed corpus of fuzz_bitmaps into corpus/: small Windows bitmaps of every depth and
# header the loader meets (core and information headers, colour tables, run-length coding, bit
# fields, top-down rows), the editor's preview bitmap, and a few broken ones.
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def bmp(width, height, bits, pixels, palette=b"", compression=0, header=40, masks=b""):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, abs(height), 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression,
                           len(pixels), 2835, 2835, len(palette) // 4, 0)
        info += masks
        info += b"\0" * (header - len(info)) if header > len(info) else b""
    offset = 14 + len(info) + len(palette)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def rows(width, height, bits, value):
    stride = ((width * bits + 31) // 32) * 4
    return bytes([value & 0xFF]) * stride * abs(height)


def grey(n):
    return b"".join(bytes([i * 255 // max(n - 1, 1)] * 3 + [0]) for i in range(n))


seeds = {
    "1bit": bmp(16, 16, 1, rows(16, 16, 1, 0xAA), grey(2)),
    "4bit": bmp(16, 16, 4, rows(16, 16, 4, 0x1F), grey(16)),
    "8bit": bmp(16, 16, 8, rows(16, 16, 8, 7), grey(256)),
    "16bit-bitfields": bmp(8, 8, 16, rows(8, 8, 16, 0x3C), b"", 3, 40,
                           struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
    "24bit": bmp(16, 16, 24, rows(16, 16, 24, 0x80)),
    "32bit": bmp(8, 8, 32, rows(8, 8, 32, 0x40)),
    "24bit-top-down": bmp(4, -4, 24, rows(4, 4, 24, 0x11)),
    "core-header-8bit": bmp(4, 4, 8, rows(4, 4, 8, 1), b"".join(bytes([i, i, i]) for i in range(256)), 0, 12),
    "v5-header-32bit": bmp(4, 4, 32, rows(4, 4, 32, 0x77), b"", 3, 124,
                           struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
    # Runs of 4 pixels, a literal run, a delta, end of line and end of bitmap.
    "rle8": bmp(8, 4, 8, bytes([4, 1, 0, 3, 2, 3, 4, 0, 0, 2, 1, 1, 0, 0, 8, 5, 0, 1]), grey(256), 1),
    "rle4": bmp(8, 4, 4, bytes([4, 0x12, 0, 4, 0x34, 0x56, 0, 0, 8, 0x77, 0, 1]), grey(16), 2),
    "claims-huge": bmp(30000, 30000, 24, rows(4, 4, 24, 0)),
    "truncated": bmp(16, 16, 24, rows(16, 16, 24, 0x80))[:100],
    "bad-offset": b"BM" + struct.pack("<IHHI", 200, 0, 0, 0xFFFFFF00) + bmp(2, 2, 24, rows(2, 2, 24, 1))[14:],
    "not-bmp": b"BA\0\0garbage",
}
# The editor's own preview bitmap, as shipped.
with open(os.path.join(os.path.dirname(OUT), "..", "..", "assets", "ORVADEX.BMP"), "rb") as f:
    seeds["orvadex-preview"] = f.read()
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
