#!/usr/bin/env python3
"""Writes the particle effects' images into base/effects/ (or into the
game folder given as the only argument).

Particles are drawn additively, the image times each corner's colour, so
black adds nothing and the shape lies in the brightness; alpha carries the
same shape for blends that read it.

  dot.tga              explosion particles: a round spot, bright in the
                       middle, fading to black at its rim
  raindrop.tga         a rain drop's beam quad: a streak soft across s,
                       brightest at t = 0 (the falling drop's lower,
                       leading end) and fading toward its tail
  rainsplash_ring.tga  a splash ring on the floor: a thin bright circle

All are uncompressed 32-bit Targa files with the top row first, sides
powers of two.
"""
import math
import os
import struct
import sys

DOT_SIZE = 32
DROP_WIDTH = 8
DROP_HEIGHT = 32
RING_SIZE = 64
RING_RADIUS = 0.8
RING_HALFWIDTH = 0.08


def targa(width, height, pixel):
    """Type 2, 32 bits, rows stored top first; pixel(x, y) gives (r, g, b, a)."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            body += bytes((b, g, r, a))
    return header + bytes(body)


def grey(value):
    v = max(0, min(255, int(round(255 * value))))
    return (v, v, v, v)


def centred(i, n):
    """Pixel centre i of n as a coordinate in -1..1."""
    return (i + 0.5) / n * 2 - 1


def dot(x, y):
    r = math.hypot(centred(x, DOT_SIZE), centred(y, DOT_SIZE))
    return grey(max(0.0, 1 - r) ** 2)


def drop(x, y):
    across = 1 - abs(centred(x, DROP_WIDTH))
    along = 1 - y / (DROP_HEIGHT - 1)
    return grey(across * (0.3 + 0.7 * along))


def ring(x, y):
    r = math.hypot(centred(x, RING_SIZE), centred(y, RING_SIZE))
    return grey(max(0.0, 1 - abs(r - RING_RADIUS) / RING_HALFWIDTH))


def images():
    yield "dot.tga", targa(DOT_SIZE, DOT_SIZE, dot)
    yield "raindrop.tga", targa(DROP_WIDTH, DROP_HEIGHT, drop)
    yield "rainsplash_ring.tga", targa(RING_SIZE, RING_SIZE, ring)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    base = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "base")
    folder = os.path.join(base, "effects")
    os.makedirs(folder, exist_ok=True)
    for name, data in images():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print("wrote %s" % os.path.join(folder, "dot.tga, raindrop.tga, rainsplash_ring.tga"))


if __name__ == "__main__":
    main()
