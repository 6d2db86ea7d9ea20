#!/usr/bin/env python3
"""Writes the menus' pictures: base/menu/ul.tga, ur.tga, lr.tga, ll.tga (the
frame corners, 64 x 64) and base/menu/main_logo.tga (the game's name, 256 x 128).

All are uncompressed 32-bit Targa files (image type 2) with an alpha channel,
rows stored top first (attribute bits 0x28). The menus draw the corners at
50 x 50 and the logo at 138 x 81, so strokes are thick enough to survive the
scaling, and nothing touches the image edges, where the texture's repeat wrap
would blend in the opposite edge. Run from anywhere; an optional argument
names another output folder (the tests compare its files with the shipped ones).
"""
import os
import struct
import sys

CORNER = 64
LOGO_W, LOGO_H = 256, 128

AMBER = (255, 176, 48)
DEEP = (150, 64, 16)
OUTLINE = (40, 16, 4)

# 5 x 7 blocky glyphs, row 0 at the top; lowercase letters sit on the same baseline.
GLYPHS = {
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
}


def blank(width, height):
    return [[(0, 0, 0, 0)] * width for _ in range(height)]


def fill(image, x0, y0, x1, y1, colour):
    for y in range(max(y0, 0), min(y1, len(image))):
        row = image[y]
        for x in range(max(x0, 0), min(x1, len(row))):
            row[x] = colour


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def corner_ul():
    """The upper-left corner: an L of two outlined bars that fade out towards their far ends, and a stud."""
    image = blank(CORNER, CORNER)
    first, last = 3, CORNER - 4  # the bars' outline spans these rows and columns
    for along in range(first, last + 1):
        alpha = 255 if along < 40 else int(255 * (last + 1 - along) / (last + 1 - 40))
        for across in range(first, 14):
            if across in (first, 13) or along == first:
                colour = OUTLINE
            else:
                colour = mix(AMBER, DEEP, (across - 4) / 8.0)
            image[across][along] = colour + (alpha,)  # the top bar
            image[along][across] = colour + (alpha,)  # the left bar
    fill(image, 6, 6, 11, 11, (255, 236, 160, 255))
    return image


def mirror_x(image):
    return [list(reversed(row)) for row in image]


def mirror_y(image):
    return [list(row) for row in reversed(image)]


def logo():
    """The name in blocky letters of 6 x 7 pixel cells, shaded top to bottom, with a drop shadow and a bar below."""
    image = blank(LOGO_W, LOGO_H)
    text = "Brasmok"
    cw, ch = 6, 7
    columns = len(text) * 6 - 1
    left = (LOGO_W - columns * cw) // 2
    top = (LOGO_H - (7 * ch + 14 + 9)) // 2
    height = 7 * ch

    def cells(offset, colour_at):
        for i, letter in enumerate(text):
            for row, bits in enumerate(GLYPHS[letter]):
                for col, bit in enumerate(bits):
                    if bit != "#":
                        continue
                    x = left + (i * 6 + col) * cw + offset
                    y = top + row * ch + offset
                    for yy in range(y, y + ch):
                        fill(image, x, yy, x + cw, yy + 1, colour_at(yy))

    cells(3, lambda y: OUTLINE + (255,))
    cells(0, lambda y: mix((255, 236, 120), (230, 96, 24), (y - top) / float(height)) + (255,))
    bar = top + height + 14
    fill(image, left - 1, bar - 1, left + columns * cw + 4, bar + 9, OUTLINE + (255,))
    for x in range(left, left + columns * cw):
        fill(image, x, bar, x + 1, bar + 6, mix(DEEP, AMBER, abs((x - left) / float(columns * cw) - 0.5) * -2 + 1) + (255,))
    return image


def targa(image):
    height = len(image)
    width = len(image[0])
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    pixels = bytearray()
    for row in image:
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    return header + bytes(pixels)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "base")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "menu")
    os.makedirs(out, exist_ok=True)
    ul = corner_ul()
    files = {
        "ul.tga": ul,
        "ur.tga": mirror_x(ul),
        "lr.tga": mirror_y(mirror_x(ul)),
        "ll.tga": mirror_y(ul),
        "main_logo.tga": logo(),
    }
    for name, image in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(targa(image))


if __name__ == "__main__":
    main()
