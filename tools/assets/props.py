"""The static models: weapons, effects, props, the hall, the sky and the vehicles.

Each builder returns a Mesh in model space (Z-up, +X forward, the origin on the
ground under the model unless said otherwise). Material names are full names
below base/; an OBJ file names them relative to its own folder.
"""
import math

from .geom import add, sub, mul, dot, normalize, Random
from .meshes import Mesh, box, loft, ring, cylinder, uv_sphere, icosphere, smooth_triangles, face_normal

WEAPONS = "models/weapons/"
PROPS = "models/props/"
VEHICLES = "models/vehicles/"


# Weapons ------------------------------------------------------------------

# The launcher in the frame of the hand that holds it: origin in the rear grip,
# tube along +X above it. The infantry mesh places the same parts at its hand.
LAUNCHER_TUBE = (-0.385, 0.11)      # rear and front end along X
LAUNCHER_AXIS = (0.0, 0.01, 0.15)   # tube centre line (y, z used)
LAUNCHER_FRONT_GRIP = 0.06          # x of the front grip (the other hand)


def launcher_parts(weights=None):
    mat = WEAPONS + "launcher"
    m = Mesh()
    y, z = LAUNCHER_AXIS[1], LAUNCHER_AXIS[2]
    x0, x1 = LAUNCHER_TUBE
    rings = [ring((x, y, z), (1, 0, 0), r, r, 10) for x, r in
             ((x0, 0.058), (x0 + 0.03, 0.05), (x1 - 0.04, 0.05), (x1, 0.058))]
    loft(m, rings, mat, True, uv=("ring", (0.0, 0.0, 1.0, 0.5)), cap_uv=(0.5, 0.5, 1.0, 1.0),
         weights=[weights] * 4)
    grips = (0.0, 0.5, 0.5, 1.0)
    box(m, (-0.015, y - 0.02, -0.04), (0.015, y + 0.02, z - 0.035), mat, region=grips, weights=weights)
    fx = LAUNCHER_FRONT_GRIP
    box(m, (fx - 0.015, y - 0.02, -0.02), (fx + 0.015, y + 0.02, z - 0.035), mat, region=grips, weights=weights)
    # Sight on top, towards the eye.
    box(m, (-0.06, y + 0.01, z + 0.04), (0.0, y + 0.04, z + 0.075), mat, region=grips, weights=weights)
    return m


def launcher():
    return launcher_parts(), "rocket launcher, origin in the hand that holds it, firing along +X"


def rocket():
    mat = WEAPONS + "rocket"
    m = Mesh()
    rings = [ring((x, 0, 0), (1, 0, 0), r, r, 8, math.pi / 8) for x, r in
             ((-0.22, 0.03), (-0.2, 0.042), (-0.18, 0.05), (0.1, 0.05), (0.17, 0.035))]
    rings.append([(0.25, 0.0, 0.0)])
    loft(m, rings, mat, True, uv=("ring", (0.0, 0.0, 1.0, 0.75)), cap_uv=(0.0, 0.75, 0.25, 1.0))
    fins = (0.25, 0.75, 1.0, 1.0)
    box(m, (-0.2, 0.03, -0.004), (-0.09, 0.11, 0.004), mat, region=fins)
    box(m, (-0.2, -0.11, -0.004), (-0.09, -0.03, 0.004), mat, region=fins)
    box(m, (-0.2, -0.004, 0.03), (-0.09, 0.004, 0.11), mat, region=fins)
    box(m, (-0.2, -0.004, -0.11), (-0.09, 0.004, -0.03), mat, region=fins)
    return m, "rocket, centred on its origin, flying along +X"


# Effects ------------------------------------------------------------------

def explosion():
    mat = "models/effects/explosion"
    pts, tris = icosphere(2)
    rnd = Random(1709)
    bumps = []
    for _ in range(24):
        d = normalize((rnd.uniform(-1, 1), rnd.uniform(-1, 1), rnd.uniform(-1, 1)))
        bumps.append((d, rnd.uniform(0.2, 0.5)))
    out = []
    for p in pts:
        # Billows: each bump swells the ball around its direction.
        r = 0.85 + sum(a * max(0.0, dot(p, d)) ** 12 for d, a in bumps)
        out.append(mul(p, r * 1.2))

    def uvs(corners):
        # Longitude and latitude; corners across the seam keep one side's s.
        st = []
        for p in corners:
            d = normalize(p)
            st.append([math.atan2(d[1], d[0]) / (2 * math.pi) + 0.5, math.acos(max(-1.0, min(1.0, d[2]))) / math.pi])
        if max(s for s, _ in st) - min(s for s, _ in st) > 0.5:
            for c in st:
                if c[0] < 0.5:
                    c[0] += 1.0
        return [tuple(c) for c in st]
    m = Mesh()
    smooth_triangles(m, out, tris, mat, uvs)
    return m, "fireball around its origin"


# Props --------------------------------------------------------------------

def crate():
    m = Mesh()
    box(m, (-0.5, -0.5, 0.0), (0.5, 0.5, 1.0), PROPS + "crate", region=(0.0, 0.0, 1.0, 1.0))
    return m, "one-metre supply crate standing on its origin"


def spawnpad():
    mat = PROPS + "spawnpad"
    m = Mesh()
    rings = [ring((0, 0, z), (0, 0, 1), r, r, 24) for z, r in ((0.0, 0.8), (0.06, 0.8), (0.1, 0.72))]
    loft(m, rings, mat, True, uv=("box", 0.5), cap_uv=(0.0, 0.0, 1.0, 1.0))
    return m, "player spawn pad, its arrow pointing along +X"


def grass():
    mat = PROPS + "grass"
    m = Mesh()
    rnd = Random(4242)
    for _ in range(56):
        a, r = rnd.uniform(0, 2 * math.pi), 0.9 * math.sqrt(rnd.next())
        c = (r * math.cos(a), r * math.sin(a), -0.02)
        yaw = rnd.uniform(0, 2 * math.pi)
        side = (math.cos(yaw), math.sin(yaw), 0.0)
        depth = (-side[1], side[0], 0.0)
        w = rnd.uniform(0.025, 0.04)
        h = rnd.uniform(0.22, 0.38)  # below the infantry's step height: the blades are solid
        lean = rnd.uniform(0.04, 0.14)
        la = rnd.uniform(0, 2 * math.pi)
        base = [add(c, mul(side, w)), add(c, mul(side, -w)), add(c, mul(depth, 0.012))]
        tip = (c[0] + lean * math.cos(la), c[1] + lean * math.sin(la), h)
        _pyramid(m, mat, base, tip)
    return m, "tuft of grass blades around its origin"


def _pyramid(m, mat, base, tip):
    """Three-sided blade: the base triangle and three sides up to the tip."""
    centre = mul(add(add(add(base[0], base[1]), base[2]), tip), 0.25)
    faces = [(base[0], base[1], tip), (base[1], base[2], tip), (base[2], base[0], tip),
             (base[0], base[2], base[1])]
    for f in faces:
        n = face_normal(list(f))
        if dot(n, sub(mul(add(add(f[0], f[1]), f[2]), 1 / 3), centre)) < 0:
            f = (f[0], f[2], f[1])
            n = mul(n, -1.0)
        uv = {id(base[0]): (0.1, 1.0), id(base[1]): (0.9, 1.0), id(base[2]): (0.5, 1.0), id(tip): (0.5, 0.0)}
        m.add(mat, -1, [(p, n, uv[id(p)], None) for p in f])


# The hall -----------------------------------------------------------------

def hall():
    """Open-topped arena: a floor slab sunk into four walls, corner pillars and low cover.
    Parts overlap instead of touching so that every part stays a closed solid of its own."""
    floor, wall = "models/rooms/hall_floor", "models/rooms/hall_wall"
    m = Mesh()
    box(m, (-20.2, -20.2, -0.5), (20.2, 20.2, 0.0), floor, divisions=(4, 4, 1))
    for sx in (-1, 1):
        x0, x1 = (20.0, 21.0) if sx > 0 else (-21.0, -20.0)
        box(m, (x0, -21.5, -1.0), (x1, 21.5, 5.0), wall, divisions=(1, 4, 1))
    for sy in (-1, 1):
        y0, y1 = (20.0, 21.0) if sy > 0 else (-21.0, -20.0)
        box(m, (-20.0, y0, -1.0), (20.0, y1, 5.0), wall, divisions=(4, 1, 1))
    for sx in (-1, 1):
        for sy in (-1, 1):
            lo = (17.5 if sx > 0 else -20.5, 17.5 if sy > 0 else -20.5, -0.2)
            box(m, lo, (lo[0] + 3.0, lo[1] + 3.0, 7.0), wall)
    for cx, cy, along_x in ((12, 12, True), (-12, -12, True), (12, -12, False), (-12, 12, False)):
        hx, hy = (1.5, 0.3) if along_x else (0.3, 1.5)
        box(m, (cx - hx, cy - hy, -0.2), (cx + hx, cy + hy, 1.2), wall)
    return m, "arena of 40 by 40 metres around its origin, floor at z = 0, open to the sky"


def sky():
    m = Mesh()
    uv_sphere(m, (0, 0, 0), 1.0, 16, 8, "models/sky/sky", inside=True)
    return m, "unit sky sphere seen from inside (scaled up by the level)"


# Vehicles -----------------------------------------------------------------

def _hull_ring(x, w, zb, zt, c):
    """Chamfered rectangle across +X, counter-clockwise about it."""
    return [(x, y, z) for y, z in ((w, zb + c), (w, zt - c), (w - c, zt), (-w + c, zt),
                                   (-w, zt - c), (-w, zb + c), (-w + c, zb), (w - c, zb))]


def _stadium_ring(y, length, radius, zc, steps=4):
    """Track outline in the XZ plane across +Y (counter-clockwise about it)."""
    pts = []
    for end, a0 in ((length, 0.0), (-length, math.pi)):
        for k in range(steps + 1):
            a = a0 + math.pi * k / steps
            pts.append((end + radius * math.sin(a), y, zc + radius * math.cos(a)))
    return pts


def apc():
    mat, tyre = VEHICLES + "apc", VEHICLES + "tracks"
    m = Mesh()
    loft(m, [_hull_ring(-3.0, 1.2, 0.7, 1.7, 0.25), _hull_ring(-2.8, 1.3, 0.5, 2.0, 0.3),
             _hull_ring(2.0, 1.3, 0.5, 2.0, 0.3), _hull_ring(3.0, 1.2, 0.7, 1.4, 0.25)], mat, False)
    for x in (-2.0, 0.0, 2.0):
        for sy in (-1, 1):
            cylinder(m, (x, 1.0 * sy, 0.55), (x, 1.45 * sy, 0.55), 0.55, 12, tyre, cap_uv=(0.0, 0.5, 0.5, 1.0),
                     uv=("ring", (0.0, 0.0, 1.0, 0.5)))
    box(m, (-0.6, -0.5, 1.95), (0.4, 0.5, 2.45), mat, scale=0.5)
    cylinder(m, (0.3, 0.0, 2.25), (1.7, 0.0, 2.25), 0.06, 8, mat)
    return m, "wheeled armoured carrier facing +X"


def tank():
    mat, tracks = VEHICLES + "tank", VEHICLES + "tracks"
    m = Mesh()
    loft(m, [_hull_ring(-3.2, 1.5, 0.6, 1.3, 0.15), _hull_ring(-3.0, 1.6, 0.5, 1.5, 0.2),
             _hull_ring(2.8, 1.6, 0.5, 1.5, 0.2), _hull_ring(3.4, 1.5, 0.7, 1.2, 0.2)], mat, False)
    for y0, y1 in ((1.1, 1.8), (-1.8, -1.1)):
        loft(m, [_stadium_ring(y0, 2.8, 0.5, 0.5), _stadium_ring(y1, 2.8, 0.5, 0.5)], tracks, False,
             uv=("box", 1.0))
    loft(m, [ring((-0.3, 0, z), (0, 0, 1), rx, ry, 8, math.pi / 8) for z, rx, ry in
             ((1.45, 1.3, 1.1), (2.2, 1.1, 0.95), (2.35, 0.9, 0.8))], mat, False)
    cylinder(m, (0.7, 0.0, 1.9), (4.5, 0.0, 1.9), 0.11, 10, mat)
    cylinder(m, (4.3, 0.0, 1.9), (4.65, 0.0, 1.9), 0.16, 10, mat)
    return m, "battle tank facing +X"


def dropship():
    mat = VEHICLES + "dropship"
    m = Mesh()
    rings = [ring((x, 0, z), (1, 0, 0), rz, ry, 8, math.pi / 8) for x, z, rz, ry in
             ((-4.5, 2.1, 0.5, 0.6), (-3.5, 2.0, 0.9, 1.0), (1.5, 2.0, 1.0, 1.1), (3.5, 1.9, 0.75, 0.8),
              (4.8, 1.7, 0.3, 0.3))]
    rings.append([(5.1, 0.0, 1.65)])
    loft(m, rings, mat, False)
    box(m, (-1.2, -4.0, 1.9), (0.6, 4.0, 2.1), mat, scale=0.5)
    for sy in (-1, 1):
        cylinder(m, (-1.8, 4.0 * sy, 2.0), (1.2, 4.0 * sy, 2.0), 0.45, 10, mat, radius_end=0.35)
        box(m, (-2.5, 0.9 * sy - 0.075, 0.0), (2.5, 0.9 * sy + 0.075, 0.12), mat, scale=0.5)
        for x in (-1.5, 1.5):
            box(m, (x - 0.06, 0.9 * sy - 0.05, 0.1), (x + 0.06, 0.9 * sy + 0.05, 1.4), mat, scale=0.5)
    box(m, (-4.4, -0.06, 2.4), (-3.4, 0.06, 3.6), mat, scale=0.5)
    return m, "dropship on its skids facing +X"


def turret():
    mat = VEHICLES + "turret"
    m = Mesh()
    loft(m, [ring((0, 0, z), (0, 0, 1), r, r, 8, math.pi / 8) for z, r in ((0.0, 1.0), (0.3, 0.9), (1.25, 0.6))],
         mat, False)
    box(m, (-0.7, -0.6, 1.2), (0.6, 0.6, 2.1), mat, scale=0.5)
    for sy in (-1, 1):
        cylinder(m, (0.5, 0.3 * sy, 1.7), (2.2, 0.3 * sy, 1.7), 0.07, 8, mat)
    box(m, (-0.3, -0.15, 2.05), (0.1, 0.15, 2.3), mat, scale=0.5)
    return m, "gun turret facing +X"


# Every static model by its name below base/.
MODELS = {
    "models/weapons/launcher.obj": launcher,
    "models/weapons/rocket.obj": rocket,
    "models/effects/explosion.obj": explosion,
    "models/props/spawnpad.obj": spawnpad,
    "models/props/crate.obj": crate,
    "models/props/grass.obj": grass,
    "models/rooms/hall.obj": hall,
    "models/sky/sky.obj": sky,
    "models/vehicles/apc.obj": apc,
    "models/vehicles/tank.obj": tank,
    "models/vehicles/dropship.obj": dropship,
    "models/vehicles/turret.obj": turret,
}

# Models seen from inside: their faces point at the centre.
INSIDE = {"models/sky/sky.obj"}

# Models that stand on their origin: their lowest point is at z = 0.
GROUNDED = {"models/props/crate.obj", "models/props/spawnpad.obj", "models/vehicles/apc.obj",
            "models/vehicles/tank.obj", "models/vehicles/dropship.obj", "models/vehicles/turret.obj"}
