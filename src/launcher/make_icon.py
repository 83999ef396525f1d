#!/usr/bin/env python3
"""Draws the application icon (a globe with its graticule) and writes tav.ico.

Run from anywhere:  python3 src/launcher/make_icon.py [output.ico]
The result is committed, so the build never runs this; rerun it only to
change the artwork. Standard library only.

Images, in this order: 32x32 and 16x16 at 4 bpp; 48x48, 32x32 and 16x16 at
8 bpp; 256x256 (PNG), 128x128, 48x48, 32x32 and 16x16 at 32 bpp.
"""
import math
import os
import struct
import sys
import zlib

IMAGES = [(32, 4), (16, 4), (48, 8), (32, 8), (16, 8),
          (256, 32), (128, 32), (48, 32), (32, 32), (16, 32)]

OCEAN_DARK = (14, 62, 140)
OCEAN_LIGHT = (72, 160, 230)
GRID = (226, 242, 255)
RIM = (8, 36, 92)
LIGHT = (-0.45, -0.55, 0.70)  # from the upper left, towards the viewer
TILT = math.radians(-20.0)    # north pole leans towards the viewer
SPIN = math.radians(18.0)


def _normalise(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


LIGHT = _normalise(LIGHT)


def _mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def _globe_sample(px, py, size):
    """Colour of the globe at (px, py) in pixels, or None outside it."""
    radius = size * 0.46
    cx = cy = size / 2.0
    x = (px - cx) / radius
    y = (py - cy) / radius
    r2 = x * x + y * y
    if r2 > 1.0:
        return None
    z = math.sqrt(1.0 - r2)
    shade = max(0.0, x * LIGHT[0] + y * LIGHT[1] + z * LIGHT[2])
    colour = _mix(OCEAN_DARK, OCEAN_LIGHT, shade ** 0.8)

    # Rotate the view point into globe coordinates (y up on the globe).
    gy = -y
    ty = gy * math.cos(TILT) - z * math.sin(TILT)
    tz = gy * math.sin(TILT) + z * math.cos(TILT)
    lat = math.asin(max(-1.0, min(1.0, ty)))
    lon = math.atan2(x, tz) + SPIN

    # Fewer, bolder lines on small images so they stay readable.
    step = math.radians(30.0 if size >= 48 else 45.0)
    width = max(0.55, size / 96.0) / radius  # half width, in globe radii
    d_par = abs(lat - round(lat / step) * step)
    d_mer = abs(lon - round(lon / step) * step) * math.cos(lat)
    # Lines foreshorten towards the rim like the sphere under them.
    on_grid = min(d_par, d_mer) * max(z, 0.35) < width * max(z, 0.35) ** 0.5
    if on_grid:
        colour = _mix(colour, GRID, 0.55 + 0.35 * shade)

    rim_width = max(1.0, size / 40.0) / radius
    if math.sqrt(r2) > 1.0 - rim_width:
        colour = RIM
    return colour


def render(size):
    """RGBA rows (floats 0..255, alpha 0..1), anti-aliased by supersampling."""
    ss = 8 if size <= 48 else 4
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(ss):
                for sx in range(ss):
                    c = _globe_sample(px + (sx + 0.5) / ss, py + (sy + 0.5) / ss, size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row.append((acc[0] / hits, acc[1] / hits, acc[2] / hits, hits / (ss * ss)))
            else:
                row.append((0.0, 0.0, 0.0, 0.0))
        rows.append(row)
    return rows


def _to_bytes(c):
    return tuple(max(0, min(255, int(round(v)))) for v in c[:3])


def median_cut(colours, count):
    """Palette of at most count colours for the given RGB tuples."""
    boxes = [list(colours)]
    while len(boxes) < count:
        best, best_range, best_axis = None, 0, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for axis in range(3):
                values = [c[axis] for c in box]
                spread = max(values) - min(values)
                if spread > best_range:
                    best, best_range, best_axis = i, spread, axis
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda c: c[best_axis])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    palette = []
    for box in boxes:
        palette.append(tuple(int(round(sum(c[i] for c in box) / len(box))) for i in range(3)))
    return palette


def _nearest(palette, c):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][k] - c[k]) ** 2 for k in range(3)))


def _and_mask(rows, size):
    """1 bpp transparency mask, bottom-up, rows padded to 32 bits."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] < 0.5:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def _bitmap_header(size, bpp, image_bytes, colours):
    return struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0,
                       image_bytes, 0, 0, colours, 0)


def dib_paletted(rows, size, bpp):
    entries = 1 << bpp
    opaque = [_to_bytes(px) for row in rows for px in row if px[3] >= 0.5]
    palette = median_cut(opaque, entries)
    palette += [(0, 0, 0)] * (entries - len(palette))
    cache = {}
    stride = ((size * bpp + 31) // 32) * 4
    xor = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, px in enumerate(row):
            index = 0
            if px[3] >= 0.5:
                c = _to_bytes(px)
                if c not in cache:
                    cache[c] = _nearest(palette, c)
                index = cache[c]
            if bpp == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += line
    mask = _and_mask(rows, size)
    header = _bitmap_header(size, bpp, len(xor) + len(mask), entries if bpp == 4 else 0)
    quads = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    return header + quads + bytes(xor) + mask


def dib_32(rows, size):
    xor = bytearray()
    for row in reversed(rows):
        for px in row:
            r, g, b = _to_bytes(px)
            xor += bytes((b, g, r, int(round(px[3] * 255))))
    mask = _and_mask(rows, size)
    return _bitmap_header(size, 32, len(xor) + len(mask), 0) + bytes(xor) + mask


def png_rgba(rows, size):
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for px in row:
            raw += bytes(_to_bytes(px)) + bytes((int(round(px[3] * 255)),))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    ihdr = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def build_icon():
    cache = {}
    images = []
    for size, bpp in IMAGES:
        if size not in cache:
            cache[size] = render(size)
        rows = cache[size]
        if size == 256:
            data = png_rgba(rows, size)
        elif bpp == 32:
            data = dib_32(rows, size)
        else:
            data = dib_paletted(rows, size, bpp)
        images.append((size, bpp, data))

    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 16 if bpp == 4 else 0, 0, 1, bpp,
                           len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'tav.ico')
    with open(target, 'wb') as f:
        f.write(build_icon())
    print('wrote', target)


if __name__ == '__main__':
    main()
