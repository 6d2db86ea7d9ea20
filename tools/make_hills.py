#!/usr/bin/env python3
"""Writes the data of the terrain and sky worked through in the README, in
base/maps/hills/: heightmap.tga (the height map), grass.tga (the ground's
image, repeated across the terrain) and sky_px.tga ... sky_nz.tga (the six
sides of the sky box).

All are 24-bit uncompressed Targa images, top row first. The height map
is 129 x 129 pixels.
util_maketerrain reads a pixel's height as R + G + B (0 to 765), so each
height is spread over the three channels: a third in each, the remainder
going to blue first, then green. That keeps 766 levels instead of the 256
a grey image gives. The landscape is a valley between a few round hills
and a long ridge, lowest at the image's edges so the tiles sit in a bowl.

Usage: make_hills.py [folder]   (default: the game folder base/)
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


def heightmap():
    out = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            h = height(x / (SIZE - 1), y / (SIZE - 1))
            third, rest = divmod(h, 3)
            b = third + (1 if rest > 0 else 0)
            g = third + (1 if rest > 1 else 0)
            out += bytes((b, g, third))  # Targa keeps blue, green, red
    return out


def grass(size=64):
    """Mottled green; every pixel on its own, so the image tiles seamlessly."""
    out = bytearray()
    state = 12345
    for _ in range(size * size):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        k = 0.8 + 0.4 * ((state >> 8) & 255) / 255.0
        out += bytes((int(30 * k), int(120 * k), int(60 * k)))
    return out


# One colour per side of the sky (blue, green, red), so how a side's image
# is turned on its face does not matter: light blue around, deep blue above,
# haze below.
SKY = {
    "px": (235, 200, 160), "nx": (235, 200, 160), "py": (235, 200, 160), "ny": (235, 200, 160),
    "pz": (200, 130, 70), "nz": (150, 160, 150),
}


def sky(side, size=16):
    return bytes(SKY[side]) * (size * size)


def write_tga(path, width, height, pixels):
    # Image type 2 (true colour), 24 bits, descriptor 0x20: rows from the top.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0x20)
    with open(path, "wb") as f:
        f.write(header + pixels)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "base")
    out = os.path.join(folder, "maps", "hills")
    os.makedirs(out, exist_ok=True)
    write_tga(os.path.join(out, "heightmap.tga"), SIZE, SIZE, heightmap())
    write_tga(os.path.join(out, "grass.tga"), 64, 64, grass())
    for side in SKY:
        write_tga(os.path.join(out, "sky_%s.tga" % side), 16, 16, sky(side))


if __name__ == "__main__":
    main()
