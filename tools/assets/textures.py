"""Materials and their images.

Every material the models name, and the level editor's default preset, gets a
definition file "<name>.bkmaterial" and
the Targa images it points at. The images are painted from tileable noise so
that textures repeat without seams where the models wrap them.
"""
import math

from .geom import fbm, smoothstep
from .image import Image, mix, shade, ramp, edge


def _grain(fu, fv, cells, seed, octaves=3, cells_y=None):
    return fbm(fu, fv, cells, octaves, seed, cells_y)


# Infantry -----------------------------------------------------------------

# Regions of the infantry's image (fractions, top-left origin), shared with the mesh.
INFANTRY_REGIONS = {
    "torso": (0.0, 0.0, 0.5, 0.5),
    "legs": (0.5, 0.0, 0.75, 0.5),
    "arms": (0.75, 0.0, 1.0, 0.5),
    "head": (0.0, 0.5, 0.5, 0.75),
    "skin": (0.5, 0.5, 0.625, 0.625),
    "boots": (0.5, 0.625, 0.75, 0.75),
    "caps": (0.75, 0.5, 1.0, 0.75),
    "pack": (0.0, 0.75, 0.5, 1.0),
    "nozzle": (0.5, 0.75, 0.75, 1.0),
    "pads": (0.75, 0.75, 1.0, 1.0),
}

OLIVE = (92, 104, 66)
OLIVE_DARK = (58, 66, 44)
CAMO = ((0.0, (70, 82, 52)), (0.45, (96, 106, 70)), (0.55, (120, 112, 80)), (1.0, (84, 72, 54)))


def _camo(fu, fv, seed, cells=4):
    n = _grain(fu, fv, cells, seed, 3)
    c = ramp(CAMO, smoothstep((n - 0.35) * 3.3))
    return shade(c, 0.9 + 0.2 * _grain(fu, fv, 32, seed + 9, 1))


def infantry_image():
    img = Image(256, 256)
    r = INFANTRY_REGIONS

    def torso(fu, fv):
        c = _camo(fu, fv, 11)
        front = abs(fu - 0.5)
        if front < 0.17 and 0.08 < fv < 0.6:       # chest plate
            c = shade(OLIVE, 1.05 + 0.1 * _grain(fu, fv, 16, 3, 2))
            if front > 0.15 or fv < 0.1 or fv > 0.58:
                c = shade(OLIVE_DARK, 0.8)
        if 0.78 < fv < 0.86:                        # belt
            c = (62, 48, 34)
            if abs(fu - 0.5) < 0.03:
                c = (150, 140, 100)
        return c

    def legs(fu, fv):
        c = _camo(fu, fv, 21)
        if abs(fu - 0.5) < 0.14 and 0.42 < fv < 0.56:   # knee pads
            c = shade(OLIVE_DARK, 1.0 + 0.1 * _grain(fu, fv, 8, 5, 1))
        return c

    def arms(fu, fv):
        return _camo(fu, fv, 31)

    def head(fu, fv):
        c = shade(OLIVE, 0.95 + 0.12 * _grain(fu, fv, 8, 41, 2))
        if abs(fu - 0.5) < 0.2 and 0.38 < fv < 0.58:     # visor
            k = 1.0 - abs(fu - 0.5) * 2
            c = mix((20, 24, 30), (90, 140, 170), 0.25 + 0.5 * k * (1 - abs(fv - 0.44) * 4))
        if fv > 0.85:
            c = shade(c, 0.7)
        return c

    def skin(fu, fv):
        return shade((176, 132, 104), 0.95 + 0.1 * _grain(fu, fv, 4, 51, 1))

    def boots(fu, fv):
        return shade((40, 36, 32), 0.9 + 0.2 * _grain(fu, fv, 8, 61, 2))

    def caps(fu, fv):
        return shade(OLIVE_DARK, 0.9 + 0.1 * _grain(fu, fv, 8, 71, 1))

    def pack(fu, fv):
        c = shade((110, 114, 112), 0.85 + 0.2 * _grain(fu, fv, 8, 81, 3))
        if abs(fv - 0.2) < 0.06 and ((fu * 10) % 1.0) < 0.5:   # hazard band
            c = (190, 160, 40)
        if edge(fu - 0.5, 0.01) > 0.5:
            c = shade(c, 0.6)
        return c

    def nozzle(fu, fv):
        return mix((70, 70, 74), (24, 22, 20), fv)

    def pads(fu, fv):
        return shade(OLIVE, 0.8 + 0.2 * _grain(fu, fv, 4, 91, 2))

    for name, fn in (("torso", torso), ("legs", legs), ("arms", arms), ("head", head), ("skin", skin),
                     ("boots", boots), ("caps", caps), ("pack", pack), ("nozzle", nozzle), ("pads", pads)):
        img.paint(fn, r[name])
    return img


# Weapons ------------------------------------------------------------------

def launcher_image():
    img = Image(128, 128)

    def tube(fu, fv):
        # fv runs from the muzzle (0) to the rear (1).
        c = shade((88, 98, 62), 0.9 + 0.15 * _grain(fu, fv, 8, 101, 3))
        if fv < 0.08 or fv > 0.92:
            c = (46, 48, 44)
        elif 0.2 < fv < 0.24 or 0.7 < fv < 0.74:
            c = (52, 56, 40)
        elif 0.45 < fv < 0.5:
            c = (196, 164, 48)
        return c

    def metal(fu, fv):
        return shade((62, 64, 66), 0.85 + 0.25 * _grain(fu, fv, 8, 103, 2))

    def muzzle(fu, fv):
        d = math.hypot(fu - 0.5, fv - 0.5) * 2
        return (14, 12, 12) if d < 0.8 else (70, 72, 70)

    img.paint(tube, (0.0, 0.0, 1.0, 0.5))
    img.paint(metal, (0.0, 0.5, 0.5, 1.0))
    img.paint(muzzle, (0.5, 0.5, 1.0, 1.0))
    return img


def rocket_image():
    img = Image(64, 64)

    def body(fu, fv):
        # fv runs from the nose (0) to the tail (1).
        c = shade((214, 214, 206), 0.92 + 0.08 * _grain(fu, fv, 4, 111, 2))
        if 0.12 < fv < 0.26:
            c = (190, 40, 30)
        if fv > 0.9:
            c = (70, 66, 60)
        return c

    img.paint(body, (0.0, 0.0, 1.0, 0.75))
    img.paint(lambda fu, fv: (30, 28, 26), (0.0, 0.75, 0.25, 1.0))
    img.paint(lambda fu, fv: shade((80, 82, 84), 0.9 + 0.2 * _grain(fu, fv, 4, 113, 1)), (0.25, 0.75, 1.0, 1.0))
    return img


# Effects ------------------------------------------------------------------

FIRE = ((0.0, (60, 10, 4)), (0.35, (180, 50, 10)), (0.6, (250, 140, 30)), (0.85, (255, 220, 110)),
        (1.0, (255, 250, 220)))


def _fire(fu, fv):
    n = _grain(fu, fv, 4, 121, 4)
    return smoothstep((n - 0.25) * 2.0)


def explosion_image():
    img = Image(128, 128)
    img.paint(lambda fu, fv: ramp(FIRE, _fire(fu, fv)))
    return img


def explosion_glow():
    img = Image(128, 128)
    img.paint(lambda fu, fv: ramp(FIRE, min(1.0, _fire(fu, fv) * 1.2 + 0.1)))
    return img


# Props --------------------------------------------------------------------

WOOD = ((0.0, (120, 84, 48)), (0.5, (158, 116, 70)), (1.0, (136, 98, 58)))


def _crate_height(fu, fv):
    """0 in the grooves, 1 on the frame; the planks lie between."""
    border = 0.1
    if fu < border or fu > 1 - border or fv < border or fv > 1 - border:
        return 1.0
    if abs((fu - fv)) < 0.06:                  # diagonal brace
        return 0.9
    plank = (fv - border) / (1 - 2 * border) * 4
    return 0.2 if (plank % 1.0) < 0.04 else 0.6


def crate_image():
    img = Image(128, 128)

    def paint(fu, fv):
        h = _crate_height(fu, fv)
        grain = _grain(fu * 0.25, fv, 2, 131, 3, cells_y=24)
        c = ramp(WOOD, grain)
        if h >= 0.9:
            c = shade(c, 0.72)
        elif h < 0.3:
            c = shade(c, 0.45)
        if 0.4 < fu < 0.6 and 0.44 < fv < 0.56 and h < 0.9:   # stencilled mark
            c = mix(c, (40, 40, 36), 0.7)
        return c
    img.paint(paint)
    return img


def crate_bump():
    img = Image(128, 128)
    img.paint(lambda fu, fv: (255 * (0.2 + 0.6 * _crate_height(fu, fv)),) * 3)
    return img


def spawnpad_image():
    img = Image(128, 128)

    def paint(fu, fv):
        x, y = fu * 2 - 1, 1 - fv * 2
        d = math.hypot(x, y)
        c = shade((96, 100, 106), 0.85 + 0.2 * _grain(fu, fv, 8, 141, 2))
        if 0.72 < d < 0.84:
            c = (40, 200, 220)
        elif _arrow(x, y):
            c = (220, 230, 235)
        elif d > 0.95:
            c = shade(c, 0.7)
        return c
    img.paint(paint)
    return img


def _arrow(x, y):
    """An arrow pointing along +x (the pad's facing) in the unit disc."""
    return (-0.45 < x < 0.1 and abs(y) < 0.09) or (0.1 <= x < 0.5 and abs(y) < (0.5 - x) * 0.8)


def spawnpad_glow():
    img = Image(128, 128)

    def paint(fu, fv):
        x, y = fu * 2 - 1, 1 - fv * 2
        d = math.hypot(x, y)
        if 0.72 < d < 0.84:
            return (40, 200, 220)
        return (60, 70, 72) if _arrow(x, y) else (0, 0, 0)
    img.paint(paint)
    return img


def grass_image():
    img = Image(64, 64)
    img.paint(lambda fu, fv: shade(mix((160, 190, 70), (40, 80, 24), fv),
                                   0.85 + 0.3 * _grain(fu, fv, 8, 151, 1)))
    return img


# The hall -----------------------------------------------------------------

def _floor_height(fu, fv):
    # Two by two panels per image (two metres each), grooves between them.
    gu, gv = (fu * 2) % 1.0, (fv * 2) % 1.0
    groove = min(gu, 1 - gu, gv, 1 - gv)
    return 0.1 if groove < 0.02 else 0.7 + 0.2 * _grain(fu, fv, 8, 161, 2)


def hall_floor_image():
    img = Image(128, 128)

    def paint(fu, fv):
        h = _floor_height(fu, fv)
        stain = _grain(fu, fv, 4, 163, 3)
        c = shade((132, 130, 124), 0.8 + 0.3 * stain)
        if h < 0.2:
            c = (54, 54, 52)
        return c
    img.paint(paint)
    return img


def hall_floor_bump():
    img = Image(128, 128)
    img.paint(lambda fu, fv: (255 * _floor_height(fu, fv),) * 3)
    return img


def _wall_height(fu, fv):
    gv = (fv * 4) % 1.0                          # a panel seam every metre
    gu = (fu * 2) % 1.0
    if gv < 0.04 or gu < 0.02:
        return 0.1
    return 0.75 + 0.15 * _grain(fu, fv, 8, 171, 2)


def hall_wall_image():
    img = Image(128, 128)

    def paint(fu, fv):
        h = _wall_height(fu, fv)
        c = shade((150, 146, 134), 0.8 + 0.3 * _grain(fu, fv, 4, 173, 3))
        if 0.9 < fv < 0.96 and ((fu * 8 + fv * 4) % 1.0) < 0.5:   # hazard stripe near the floor
            c = (180, 150, 40)
        if h < 0.2:
            c = shade(c, 0.45)
        return c
    img.paint(paint)
    return img


def hall_wall_bump():
    img = Image(128, 128)
    img.paint(lambda fu, fv: (255 * _wall_height(fu, fv),) * 3)
    return img


def sky_image():
    img = Image(256, 128)

    def paint(fu, fv):
        # fv: 0 at the zenith, 0.5 at the horizon, 1 straight down.
        if fv < 0.5:
            k = fv * 2
            c = mix((36, 78, 158), (176, 200, 224), k ** 1.6)
            cloud = _grain(fu, fv, 8, 181, 4, cells_y=4)
            amount = smoothstep((cloud - 0.48) * 5) * smoothstep((k - 0.2) * 2.5) * 0.85
            c = mix(c, (236, 238, 240), amount)
        else:
            k = (fv - 0.5) * 2
            c = mix((150, 160, 170), (70, 72, 76), smoothstep(k * 4))
        return c
    img.paint(paint)
    return img


# Vehicles -----------------------------------------------------------------

def _panels(fu, fv, base, seed):
    c = shade(base, 0.82 + 0.3 * _grain(fu, fv, 4, seed, 3))
    gu, gv = (fu * 4) % 1.0, (fv * 4) % 1.0
    if min(gu, 1 - gu) < 0.015 or min(gv, 1 - gv) < 0.015:
        c = shade(c, 0.55)
    elif min(gu, 1 - gu) < 0.05 and min(gv, 1 - gv) < 0.05:
        c = shade(c, 0.75)                         # rivet heads at the panel corners
    return c


def vehicle_image(base, seed, camo=None):
    img = Image(128, 128)

    def paint(fu, fv):
        c = _panels(fu, fv, base, seed)
        if camo:
            n = _grain(fu, fv, 3, seed + 1, 3)
            if n > 0.55:
                c = shade(camo, (c[0] / base[0]))
        return c
    img.paint(paint)
    return img


def tracks_image():
    img = Image(64, 64)

    def paint(fu, fv):
        c = shade((44, 42, 40), 0.85 + 0.3 * _grain(fu, fv, 4, 191, 2))
        if (fu * 8) % 1.0 < 0.3:                  # tread bars
            c = shade(c, 1.5)
        return c
    img.paint(paint)
    return img


# The level editor ---------------------------------------------------------

def editor_test_image():
    # Grey quarter tiles with darker seams: shows where a surface lies and how it is stretched.
    img = Image(64, 64)

    def paint(fu, fv):
        gu, gv = (fu * 4) % 1.0, (fv * 4) % 1.0
        tile = 150 if (int(fu * 4) + int(fv * 4)) % 2 else 128
        c = (tile, tile, tile)
        if min(gu, 1 - gu, gv, 1 - gv) < 0.04:
            c = (72, 72, 72)
        return c
    img.paint(paint)
    return img


# Materials ----------------------------------------------------------------

def _material(comment, images, statements):
    return {"comment": comment, "images": images, "statements": statements}


def materials():
    """Every material by name: its comment, images by file name and statements."""
    out = {}

    def simple(name, comment, image, extra=(), power="24", specular="0.3 0.3 0.3"):
        images = {name + ".tga": image}
        statements = ["texture color " + name + ".tga"]
        for kind, file, img, arg in extra:
            images[file] = img
            statements.append("texture %s %s%s" % (kind, file, " " + arg if arg else ""))
        statements += ["uniform SpecularPower " + power, "uniform SpecularColor " + specular]
        out[name] = _material(comment, images, statements)

    simple("models/infantry/infantry", "Infantry: uniform, armour, helmet and jet pack on one image.",
           infantry_image, power="16", specular="0.25 0.25 0.25")
    simple("models/weapons/launcher", "Rocket launcher: tube, grips and muzzle.", launcher_image,
           power="32", specular="0.5 0.5 0.5")
    simple("models/weapons/rocket", "Rocket: painted body, nozzle and fins.", rocket_image,
           power="32", specular="0.6 0.6 0.6")
    simple("models/effects/explosion", "Fireball: lit by itself through its glow image.", explosion_image,
           extra=[("glow", "models/effects/explosion_glow.tga", explosion_glow, "")],
           specular="0 0 0")
    out["models/effects/explosion"]["statements"].append("uniform GlowColor 2 2 2")
    simple("models/props/crate", "Wooden supply crate.", crate_image,
           extra=[("bump", "models/props/crate_bump.tga", crate_bump, "2")], power="12", specular="0.15 0.15 0.15")
    simple("models/props/spawnpad", "Spawn pad with its glowing ring.", spawnpad_image,
           extra=[("glow", "models/props/spawnpad_glow.tga", spawnpad_glow, "")], power="48",
           specular="0.6 0.6 0.6")
    simple("models/props/grass", "Grass blades, dark at the root.", grass_image, specular="0.05 0.05 0.05")
    simple("models/rooms/hall_floor", "Hall floor: concrete panels, two metres each.", hall_floor_image,
           extra=[("bump", "models/rooms/hall_floor_bump.tga", hall_floor_bump, "3")], power="16",
           specular="0.2 0.2 0.2")
    simple("models/rooms/hall_wall", "Hall walls, pillars and cover: metre-high panels.", hall_wall_image,
           extra=[("bump", "models/rooms/hall_wall_bump.tga", hall_wall_bump, "3")], power="16",
           specular="0.2 0.2 0.2")
    simple("models/sky/sky", "Sky sphere, drawn unlit: zenith at the top of the image, horizon at half height.",
           sky_image, specular="0 0 0")
    simple("models/vehicles/apc", "Armoured carrier: sand-coloured plates.",
           lambda: vehicle_image((168, 150, 108), 201, (120, 104, 74)), power="32", specular="0.4 0.4 0.4")
    simple("models/vehicles/tank", "Tank: olive plates with dark camouflage.",
           lambda: vehicle_image((96, 108, 70), 211, (52, 58, 40)), power="32", specular="0.4 0.4 0.4")
    simple("models/vehicles/dropship", "Dropship: grey-blue plates.",
           lambda: vehicle_image((120, 130, 146), 221), power="48", specular="0.6 0.6 0.6")
    simple("models/vehicles/turret", "Turret: dark grey plates with tan blotches.",
           lambda: vehicle_image((84, 86, 90), 231, (128, 116, 90)), power="32", specular="0.5 0.5 0.5")
    simple("models/vehicles/tracks", "Tracks and tyres: rubber with tread bars.", tracks_image,
           power="8", specular="0.05 0.05 0.05")
    simple("textures/test", "The level editor's default material preset: grey tiles, a quarter image each.",
           editor_test_image, power="16", specular="0.1 0.1 0.1")
    return out
