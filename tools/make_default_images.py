#!/usr/bin/env python3
"""Writes the engine's default images into base/engine/ (or into the game
folder given as the only argument).

Materials put them in every slot their files leave empty, and lights that
name no cube filter use the cube map "engine/default":

  default.tga         colour: a grey checker, so a missing image shows
  default_norm.tga    normal map: the flat normal (128, 128, 255)
  default_gloss.tga   gloss: a faint uniform sheen
  default_glow.tga    glow: black, no light of its own
  default_px.tga ... default_nz.tga   the cube filter: six white sides
  fogblend.tga        fog by distance / fog distance along the row: the fog's
                      colour, and in alpha how much of it (solid from 1 on,
                      since the view clamps the texture)

All are uncompressed Targa files with the top row first, 24-bit but the
fog's 32-bit; sides and sizes are powers of two.
"""
import os
import struct
import sys

CHECKER_SIZE = 64
CHECKER_SQUARE = 8
CHECKER_COLORS = ((176, 176, 176), (112, 112, 112))
SOLID_SIZE = 8
CUBE_SIDES = ("px", "nx", "py", "ny", "pz", "nz")
FOG_WIDTH = 256
FOG_COLOR = (150, 160, 175)


def targa(width, height, pixel, bits=24):
    """Type 2, rows stored top first; pixel(x, y) gives (r, g, b) or, at 32 bits, (r, g, b, a)."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, bits, 0x20 | (8 if bits == 32 else 0))
    body = bytearray()
    for y in range(height):
        for x in range(width):
            p = pixel(x, y)
            body += bytes((p[2], p[1], p[0]) + tuple(p[3:]))
    return header + bytes(body)


def checker(x, y):
    return CHECKER_COLORS[(x // CHECKER_SQUARE + y // CHECKER_SQUARE) % 2]


def solid(color):
    return lambda x, y: color


def fog(x, y):
    t = x / (FOG_WIDTH - 1)
    return FOG_COLOR + (int(round(255 * t * t)),)


def images():
    yield "default.tga", targa(CHECKER_SIZE, CHECKER_SIZE, checker)
    yield "default_norm.tga", targa(SOLID_SIZE, SOLID_SIZE, solid((128, 128, 255)))
    yield "default_gloss.tga", targa(SOLID_SIZE, SOLID_SIZE, solid((32, 32, 32)))
    yield "default_glow.tga", targa(SOLID_SIZE, SOLID_SIZE, solid((0, 0, 0)))
    for side in CUBE_SIDES:
        yield "default_%s.tga" % side, targa(SOLID_SIZE, SOLID_SIZE, solid((255, 255, 255)))
    yield "fogblend.tga", targa(FOG_WIDTH, 1, fog, bits=32)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    base = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "base")
    folder = os.path.join(base, "engine")
    os.makedirs(folder, exist_ok=True)
    for name, data in images():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print("wrote %s" % os.path.join(folder, "default*.tga, fogblend.tga"))


if __name__ == "__main__":
    main()
