#!/usr/bin/env python3
"""Draws the application icon (a blue rounded square with three list lines) and writes the
PNG sizes, icon.ico and icon.icns beside this script. Run by hand when the icon changes."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BLUE = (0x2F, 0x6F, 0xDE, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def pixel(x, y):
    """Colour at (x, y) of a 256x256 design."""
    r = 40
    inside = 16 <= x < 240 and 16 <= y < 240
    for cx, cy in ((56, 56), (199, 56), (56, 199), (199, 199)):
        if (x < 56 if cx == 56 else x > 199) and (y < 56 if cy == 56 else y > 199):
            inside = inside and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if not inside:
        return CLEAR
    for top, right in ((72, 192), (120, 192), (168, 160)):
        if 64 <= x < right and top <= y < top + 24:
            return WHITE
    return BLUE


def render(size):
    scale = 256 / size
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            # 4x4 supersampling keeps the small sizes smooth.
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    p = pixel(int((x + (sx + 0.5) / 4) * scale), int((y + (sy + 0.5) / 4) * scale))
                    for i in range(4):
                        acc[i] += p[i]
            row += bytes(v // 16 for v in acc)
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


pngs = {size: render(size) for size in (32, 128, 256)}
write("32x32.png", pngs[32])
write("128x128.png", pngs[128])
write("128x128@2x.png", pngs[256])

# ICO with PNG entries.
entries, offset = b"", 6 + 16 * len(pngs)
for size, data in pngs.items():
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
write("icon.ico", struct.pack("<HHH", 0, 1, len(pngs)) + entries + b"".join(pngs.values()))

# ICNS with PNG entries: ic07 is 128x128, ic08 256x256, ic13 is 128x128@2x.
body = b"".join(kind + struct.pack(">I", len(data) + 8) + data
                for kind, data in ((b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic13", pngs[256])))
write("icon.icns", b"icns" + struct.pack(">I", len(body) + 8) + body)
