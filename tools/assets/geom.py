"""Vectors, quaternions, 4x4 matrices and deterministic noise for the asset generators.

Model space is Z-up with +X forward and +Y left. Matrices are row-major lists of
16 floats applied to column vectors, quaternions are (x, y, z, w): the same
conventions the engine's matrix library uses.
"""
import math


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def length(a):
    return math.sqrt(dot(a, a))


def normalize(a):
    n = length(a)
    return (a[0] / n, a[1] / n, a[2] / n) if n > 0 else (0.0, 0.0, 0.0)


def lerp(a, b, t):
    return a + (b - a) * t


def lerp3(a, b, t):
    return (lerp(a[0], b[0], t), lerp(a[1], b[1], t), lerp(a[2], b[2], t))


def smoothstep(t):
    t = min(1.0, max(0.0, t))
    return t * t * (3 - 2 * t)


def basis(axis):
    """Two unit vectors u, v across the unit axis with u x v = axis."""
    ref = (0.0, 0.0, 1.0) if abs(axis[2]) < 0.9 else (1.0, 0.0, 0.0)
    u = normalize(sub(ref, mul(axis, dot(ref, axis))))
    return u, cross(axis, u)


# Quaternions --------------------------------------------------------------

QUAT_IDENTITY = (0.0, 0.0, 0.0, 1.0)


def quat_axis_angle(axis, degrees):
    axis = normalize(axis)
    h = math.radians(degrees) * 0.5
    s = math.sin(h)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(h))


def quat_mul(a, b):
    """The rotation b followed by a."""
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def quat_euler(y=0.0, x=0.0, z=0.0):
    """Rotation about Z by z, then X by x, then Y by y (degrees), applied to the Y rotation first."""
    q = quat_axis_angle((0, 1, 0), y)
    if x:
        q = quat_mul(quat_axis_angle((1, 0, 0), x), q)
    if z:
        q = quat_mul(quat_axis_angle((0, 0, 1), z), q)
    return q


def quat_stored(q):
    """The sign of q whose w is not positive: files keep x, y, z and rebuild w <= 0."""
    n = math.sqrt(sum(c * c for c in q))
    q = tuple(c / n for c in q)
    return tuple(-c for c in q) if q[3] > 0 else q


def quat_from_xyz(x, y, z):
    r = 1.0 - x * x - y * y - z * z
    return (x, y, z, -math.sqrt(r) if r > 0 else 0.0)


# Matrices -----------------------------------------------------------------

def mat_from_origin_quat(origin, q):
    x, y, z, w = q
    return [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), origin[0],
            2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), origin[1],
            2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), origin[2],
            0.0, 0.0, 0.0, 1.0]


def mat_concat(a, b):
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


def mat_point(m, p):
    return (m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3],
            m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
            m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11])


def mat_vector(m, p):
    return (m[0] * p[0] + m[1] * p[1] + m[2] * p[2],
            m[4] * p[0] + m[5] * p[1] + m[6] * p[2],
            m[8] * p[0] + m[9] * p[1] + m[10] * p[2])


def mat_invert_rigid(m):
    r = [m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]]
    t = (m[3], m[7], m[11])
    o = (-(r[0] * t[0] + r[1] * t[1] + r[2] * t[2]),
         -(r[3] * t[0] + r[4] * t[1] + r[5] * t[2]),
         -(r[6] * t[0] + r[7] * t[1] + r[8] * t[2]))
    return [r[0], r[1], r[2], o[0], r[3], r[4], r[5], o[1], r[6], r[7], r[8], o[2], 0.0, 0.0, 0.0, 1.0]


# Noise --------------------------------------------------------------------

def hash01(x, y, seed):
    """A repeatable value in [0, 1) for integer lattice point (x, y)."""
    h = (x * 374761393 + y * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return h / 4294967296.0


def value_noise(x, y, period_x, period_y, seed):
    """Smooth lattice noise in [0, 1) that repeats every period_x by period_y cells."""
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    x0, x1 = ix % period_x, (ix + 1) % period_x
    y0, y1 = iy % period_y, (iy + 1) % period_y
    a = hash01(x0, y0, seed)
    b = hash01(x1, y0, seed)
    c = hash01(x0, y1, seed)
    d = hash01(x1, y1, seed)
    return lerp(lerp(a, b, fx), lerp(c, d, fx), fy)


def fbm(u, v, cells, octaves, seed, cells_y=None):
    """Tileable fractal noise over the unit square in [0, 1)."""
    cells_y = cells if cells_y is None else cells_y
    total, amplitude, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        f = 1 << o
        total += amplitude * value_noise(u * cells * f, v * cells_y * f, cells * f, cells_y * f, seed + o)
        norm += amplitude
        amplitude *= 0.5
    return total / norm


class Random:
    """A small repeatable generator (the same sequence on every machine)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 4294967296.0

    def uniform(self, a, b):
        return a + (b - a) * self.next()
