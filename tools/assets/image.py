"""RGBA images painted pixel by pixel, rows from the top."""
from .geom import lerp


class Image:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height * 4)

    def paint(self, fn, region=(0.0, 0.0, 1.0, 1.0)):
        """Calls fn(fu, fv) for each pixel centre of region (fractions of the image),
        fu and fv running 0..1 across the region; fn returns (r, g, b) or (r, g, b, a)
        as floats in 0..255."""
        x0, y0 = int(round(region[0] * self.width)), int(round(region[1] * self.height))
        x1, y1 = int(round(region[2] * self.width)), int(round(region[3] * self.height))
        w, h = x1 - x0, y1 - y0
        px = self.pixels
        for y in range(y0, y1):
            fv = (y - y0 + 0.5) / h
            row = (y * self.width) * 4
            for x in range(x0, x1):
                c = fn((x - x0 + 0.5) / w, fv)
                i = row + x * 4
                px[i] = _byte(c[0])
                px[i + 1] = _byte(c[1])
                px[i + 2] = _byte(c[2])
                px[i + 3] = _byte(c[3]) if len(c) > 3 else 255


def _byte(v):
    v = int(v + 0.5)
    return 0 if v < 0 else 255 if v > 255 else v


def mix(a, b, t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return tuple(lerp(x, y, t) for x, y in zip(a, b))


def shade(c, k):
    return tuple(v * k for v in c)


def ramp(stops, t):
    """Colour at t of a gradient through (position, colour) stops."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0))
    return stops[-1][1]


def edge(d, width):
    """1 inside a line of the given half-width around d = 0, fading over one more width."""
    d = abs(d)
    if d <= width:
        return 1.0
    if d >= 2 * width:
        return 0.0
    return 1.0 - (d - width) / width
