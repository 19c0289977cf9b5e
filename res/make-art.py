#!/usr/bin/env python3
"""Draws the module's icon (vok.ico: 32x32 and 16x16) and the start dialog's
picture (vok.bmp), both with 16 colours, from the shapes below. Run it from any
folder; it writes next to itself. The outputs are committed, so the build does
not need Python."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The palette: index -> (r, g, b).
PAL = [
    (0x12, 0x3a, 0x4f),  # 0 deep teal: background
    (0x1c, 0x55, 0x70),  # 1 teal
    (0x2a, 0x75, 0x94),  # 2 light teal
    (0xe8, 0xb0, 0x4a),  # 3 amber: box front
    (0xc4, 0x8a, 0x2c),  # 4 dark amber: box side
    (0xf6, 0xd3, 0x86),  # 5 light amber: box lid
    (0xff, 0xff, 0xff),  # 6 white: arrow
    (0x0a, 0x24, 0x33),  # 7 shadow
    (0x6f, 0xc3, 0xdf),  # 8 sky
    (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0),
]


def canvas(w, h, c):
    return [[c] * w for _ in range(h)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(len(img), y1)):
        for x in range(max(0, x0), min(len(img[0]), x1)):
            img[y][x] = c


def box_with_arrow(img, cx, top, s):
    """A package seen from the front, an arrow pointing into it; s = unit."""
    w = 8 * s
    x0 = cx - w // 2
    lid = top + 6 * s
    # arrow: shaft and head above the box
    rect(img, cx - s, top, cx + s, top + 3 * s, 6)
    for i in range(3 * s):
        half = 3 * s - i
        rect(img, cx - half, top + 3 * s + i, cx + half, top + 3 * s + i + 1, 6)
    # lid, front, side shade, band
    rect(img, x0, lid, x0 + w, lid + s, 5)
    rect(img, x0, lid + s, x0 + w, lid + 6 * s, 3)
    rect(img, x0 + w - s, lid + s, x0 + w, lid + 6 * s, 4)
    rect(img, cx - s // 2 - (s > 1), lid, cx + s // 2 + 1, lid + 6 * s, 4)
    rect(img, x0 + s // 2, lid + 6 * s, x0 + w + s // 2, lid + 6 * s + max(1, s // 2), 7)


def bmp_rows(img):
    h, w = len(img), len(img[0])
    stride = ((w + 7) // 8) * 4
    out = b""
    for y in range(h - 1, -1, -1):  # bottom-up
        row = bytearray(stride)
        for x in range(w):
            row[x // 2] |= img[y][x] << (4 if x % 2 == 0 else 0)
        out += bytes(row)
    return out


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PAL)


def dib(img, icon=False):
    h, w = len(img), len(img[0])
    bits = bmp_rows(img)
    height = 2 * h if icon else h
    head = struct.pack("<IiiHHIIiiII", 40, w, height, 1, 4, 0, len(bits), 0, 0, 16, 16)
    data = head + palette_bytes() + bits
    if icon:  # an all-opaque AND mask
        mstride = ((w + 31) // 32) * 4
        data += bytes(mstride * h)
    return data


def picture():
    # Small, because every module carries it: the dialog centres it and fills
    # the rest of the control with its top-left colour.
    w, h = 48, 112
    img = canvas(w, h, 0)
    # a few bands of lighter teal, the box in the middle, a shadow line
    for i, c in enumerate((1, 2, 8)):
        rect(img, 0, 10 + 7 * i, w, 12 + 7 * i, c)
        rect(img, 0, h - 12 - 7 * i, w, h - 10 - 7 * i, c)
    box_with_arrow(img, w // 2, 34, 4)
    return img


def icon(size):
    img = canvas(size, size, 0)
    rect(img, 0, 0, size, size, 1)
    rect(img, 1, 1, size - 1, size - 1, 0)
    s = 2 if size == 16 else 3
    box_with_arrow(img, size // 2, 1 if size == 16 else 2, s) if size == 32 else box_with_arrow(img, 8, 0, 1)
    return img


def write_bmp(path, img):
    d = dib(img)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(d), 0, 0, 14 + 40 + 64) + d)


def write_ico(path, imgs):
    dibs = [dib(i, icon=True) for i in imgs]
    out = struct.pack("<HHH", 0, 1, len(imgs))
    offset = 6 + 16 * len(imgs)
    for img, d in zip(imgs, dibs):
        n = len(img)
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 16, 0, 1, 4, len(d), offset)
        offset += len(d)
    with open(path, "wb") as f:
        f.write(out + b"".join(dibs))


write_bmp(os.path.join(HERE, "vok.bmp"), picture())
write_ico(os.path.join(HERE, "vok.ico"), [icon(32), icon(16)])
