#!/usr/bin/env python3
"""Writes base/maps/hills/heightmap.tga, the height map of the terrain
worked through in the README.

The image is 129 x 129 pixels, 24-bit uncompressed Targa, top row first.
util_maketerrain reads a pixel's height as R + G + B (0 to 765), so each
height is spread over the three channels: a third in each, the remainder
going to blue first, then green. That keeps 766 levels instead of the 256
a grey image gives. The landscape is a valley between a few round hills
and a long ridge, lowest at the image's edges so the tiles sit in a bowl.

Usage: make_heightmap.py [folder]   (default: the game folder base/)
"""
import math
import os
import struct
import sys

SIZE = 129  # two tiles of 64 in each direction, sharing their border samples

# (centre x, centre y, radius, height), in fractions of the image and of 765.
HILLS = [
    (0.28, 0.30, 0.18, 0.75),
    (0.70, 0.25, 0.14, 0.55),
    (0.62, 0.72, 0.22, 0.90),
    (0.22, 0.78, 0.10, 0.35),
]


def height(u, v):
    h = 0.08
    for cx, cy, r, top in HILLS:
        d2 = ((u - cx) ** 2 + (v - cy) ** 2) / (r * r)
        h += top * math.exp(-d2)
    # A ridge running across the middle, with a gentle wave along it.
    ridge = abs(v - 0.5 - 0.06 * math.sin(u * 2.0 * math.pi))
    h += 0.25 * max(0.0, 1.0 - ridge / 0.08)
    # Sink the border so the outer samples lie lowest.
    edge = min(u, v, 1.0 - u, 1.0 - v)
    h *= min(1.0, edge / 0.12)
    return max(0, min(765, int(round(h * 765 / 1.3))))


def pixels():
    out = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            h = height(x / (SIZE - 1), y / (SIZE - 1))
            third, rest = divmod(h, 3)
            b = third + (1 if rest > 0 else 0)
            g = third + (1 if rest > 1 else 0)
            out += bytes((b, g, third))  # Targa keeps blue, green, red
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "base")
    path = os.path.join(folder, "maps", "hills", "heightmap.tga")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Image type 2 (true colour), 24 bits, descriptor 0x20: rows from the top.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 24, 0x20)
    with open(path, "wb") as f:
        f.write(header + pixels())


if __name__ == "__main__":
    main()
