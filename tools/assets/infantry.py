"""The infantry: skeleton, skinned mesh and its 23 animations.

The body stands on its origin facing +X with a rocket launcher on its right
shoulder, inside the box (-0.25, -0.25, 0)-(0.25, 0.25, 1.8). Every joint's bind
rotation is the identity, so each animation rotates joints about model axes:
+Y rotations pitch a part forward and down, +X rotations swing it to the left
(+Y), +Z rotations turn it to the left.

The game plays a legs animation over all joints, then "pitchangle" and the
torso animations over it without the all-joints flag: those two kinds move only
joints above the pelvis, and the torso ones leave the spine, chest and neck to
"pitchangle" so that the body keeps following the view while firing. The body
bends by part of the view's pitch only: the eyes ("viewpoint") then stay close
to where they are, whatever the view.
"""
import math

from .geom import (add, sub, mul, normalize, lerp3, smoothstep, quat_axis_angle, quat_mul, QUAT_IDENTITY,
                   mat_from_origin_quat, mat_concat, mat_point)
from .meshes import Mesh, box, loft, ring, transform
from .formats import Skeleton
from .textures import INFANTRY_REGIONS as R
from . import props

MATERIAL = "models/infantry/infantry"
PREFIX = "models/infantry/"
MESH = PREFIX + "infantry.md5mesh"

HAND_R = (0.14, -0.17, 1.38)
HAND_L = (0.20, -0.13, 1.40)

JOINTS = [
    ("root", None, (0.0, 0.0, 0.0)),
    ("pelvis", "root", (0.0, 0.0, 0.95)),
    ("spine", "pelvis", (0.0, 0.0, 1.08)),
    ("chest", "spine", (0.0, 0.0, 1.28)),
    ("neck", "chest", (0.0, 0.0, 1.48)),
    ("head", "neck", (0.0, 0.0, 1.56)),
    ("viewpoint", "head", (0.09, 0.0, 1.68)),
    ("cam", "head", (0.0, 0.0, 1.70)),
    ("shoulder_l", "chest", (0.0, 0.16, 1.40)),
    ("elbow_l", "shoulder_l", (0.16, 0.06, 1.20)),
    ("hand_l", "elbow_l", HAND_L),
    ("shoulder_r", "chest", (0.0, -0.16, 1.40)),
    ("elbow_r", "shoulder_r", (0.02, -0.195, 1.16)),
    ("TAG_RIGHTHAND", "elbow_r", HAND_R),
    ("TAG_MUZZLE", "TAG_RIGHTHAND", (HAND_R[0] + props.LAUNCHER_TUBE[1], HAND_R[1] + props.LAUNCHER_AXIS[1],
                                     HAND_R[2] + props.LAUNCHER_AXIS[2])),
    ("hip_l", "pelvis", (0.0, 0.085, 0.90)),
    ("knee_l", "hip_l", (0.012, 0.085, 0.49)),
    ("ankle_l", "knee_l", (0.0, 0.085, 0.10)),
    ("hip_r", "pelvis", (0.0, -0.085, 0.90)),
    ("knee_r", "hip_r", (0.012, -0.085, 0.49)),
    ("ankle_r", "knee_r", (0.0, -0.085, 0.10)),
]

SKELETON = Skeleton(JOINTS)
J = {name: i for i, name in enumerate(SKELETON.names)}

# Joints the overlaid animations may set.
UPPER_BODY = {n for n in SKELETON.names if n in ("spine", "chest", "neck", "head", "viewpoint", "cam", "shoulder_l",
                                                 "elbow_l", "hand_l", "shoulder_r", "elbow_r", "TAG_RIGHTHAND",
                                                 "TAG_MUZZLE")}
PITCH_JOINTS = ("spine", "chest", "neck")
TORSO_JOINTS = ("head", "shoulder_l", "elbow_l", "hand_l", "shoulder_r", "elbow_r", "TAG_RIGHTHAND")


def W(name):
    return [(J[name], 1.0)]


def W2(a, b):
    return [(J[a], 0.5), (J[b], 0.5)]


# Mesh ---------------------------------------------------------------------

def _vertical(mesh, rings, region, smooth=True, cap=True):
    """A tube up the Z axis: rings of (x, y, z, depth radius, width radius, weights)."""
    pts = [ring((x, y, z), (0, 0, 1), rx, ry, 8, math.pi) if rx > 0 else [(x, y, z)]
           for x, y, z, rx, ry, _ in rings]
    loft(mesh, pts, MATERIAL, smooth, uv=("ring", region), cap_uv=R["caps"] if cap else None,
         weights=[w for *_, w in rings])


def _limb(mesh, a, b, ra, rb, weights, region):
    """A rigid segment from a to b, reaching a little past both ends."""
    d = normalize(sub(b, a))
    a = sub(a, mul(d, ra * 0.6))
    b = add(b, mul(d, rb * 0.4))
    rings = [ring(a, d, ra, ra, 8), ring(lerp3(a, b, 0.5), d, (ra + rb) * 0.55, (ra + rb) * 0.55, 8),
             ring(b, d, rb, rb, 8)]
    loft(mesh, rings, MATERIAL, True, uv=("ring", region), cap_uv=R["caps"], weights=[weights] * 3)


def body_mesh():
    m = Mesh()
    # Torso from the hips to the shoulders.
    _vertical(m, [
        (0.0, 0.0, 0.84, 0.10, 0.165, W("pelvis")),
        (0.0, 0.0, 0.98, 0.095, 0.15, W("pelvis")),
        (0.0, 0.0, 1.08, 0.09, 0.14, W2("pelvis", "spine")),
        (0.005, 0.0, 1.18, 0.10, 0.15, W("spine")),
        (0.01, 0.0, 1.28, 0.115, 0.16, W2("spine", "chest")),
        (0.0, 0.0, 1.40, 0.11, 0.17, W("chest")),
        (0.0, 0.0, 1.47, 0.07, 0.12, W("chest")),
    ], R["torso"])
    # Neck and helmeted head.
    _vertical(m, [
        (0.0, 0.0, 1.44, 0.055, 0.055, W("chest")),
        (0.0, 0.0, 1.50, 0.052, 0.052, W("neck")),
        (0.0, 0.0, 1.58, 0.05, 0.05, W("head")),
    ], R["skin"])
    _vertical(m, [
        (0.01, 0.0, 1.55, 0.06, 0.055, W("head")),
        (0.01, 0.0, 1.585, 0.09, 0.08, W("head")),
        (0.01, 0.0, 1.63, 0.105, 0.092, W("head")),
        (0.01, 0.0, 1.70, 0.108, 0.095, W("head")),
        (0.005, 0.0, 1.75, 0.095, 0.085, W("head")),
        (0.0, 0.0, 1.785, 0.06, 0.055, W("head")),
        (0.0, 0.0, 1.797, 0.0, 0.0, W("head")),
    ], R["head"])
    # Legs, bending at the knees.
    for side in ("l", "r"):
        y = 0.085 if side == "l" else -0.085
        hip, knee, ankle = "hip_" + side, "knee_" + side, "ankle_" + side
        _vertical(m, [
            (0.0, y, 0.10, 0.05, 0.048, W(ankle)),
            (0.008, y, 0.28, 0.062, 0.058, W(knee)),
            (0.014, y, 0.49, 0.064, 0.06, W2(hip, knee)),
            (0.01, y, 0.68, 0.078, 0.072, W(hip)),
            (0.0, y, 0.93, 0.082, 0.076, W(hip)),
        ], R["legs"])
        box(m, (-0.05, y - 0.045, 0.0), (0.15, y + 0.045, 0.12), MATERIAL, region=R["boots"], weights=W(ankle))
    # Arms: rigid upper arms and forearms holding the launcher.
    for side, hand in (("l", HAND_L), ("r", HAND_R)):
        shoulder = SKELETON.origins[J["shoulder_" + side]]
        elbow = SKELETON.origins[J["elbow_" + side]]
        _limb(m, shoulder, elbow, 0.056, 0.047, W("shoulder_" + side), R["arms"])
        _limb(m, elbow, hand, 0.047, 0.04, W("elbow_" + side), R["arms"])
        hand_joint = "hand_l" if side == "l" else "TAG_RIGHTHAND"
        box(m, sub(hand, (0.035, 0.022, 0.04)), add(hand, (0.035, 0.022, 0.04)), MATERIAL, region=R["boots"],
            weights=W(hand_joint))
        sy = 1 if side == "l" else -1
        lo, hi = sorted((0.12 * sy, 0.21 * sy))
        box(m, (-0.07, lo, 1.40), (0.07, hi, 1.465), MATERIAL, region=R["pads"], weights=W("chest"))
    # Jet pack on the back with its two nozzles.
    box(m, (-0.235, -0.12, 1.05), (-0.10, 0.12, 1.42), MATERIAL, region=R["pack"], weights=W("chest"))
    for y in (-0.06, 0.06):
        loft(m, [ring((-0.17, y, 0.98), (0, 0, 1), 0.045, 0.045, 8), ring((-0.17, y, 1.06), (0, 0, 1), 0.035, 0.035, 8)],
             MATERIAL, True, uv=("ring", R["nozzle"]), cap_uv=R["nozzle"], weights=[W("chest")] * 2)
    return m


def weapon_mesh():
    parts = props.launcher_parts(W("TAG_RIGHTHAND"))
    return transform(parts, lambda p: add(p, HAND_R), lambda n: n)


def meshes():
    return [(MATERIAL, body_mesh()), (props.WEAPONS + "launcher", weapon_mesh())]


# Animations ---------------------------------------------------------------

def Y(deg):
    return quat_axis_angle((0, 1, 0), deg)


def X(deg):
    return quat_axis_angle((1, 0, 0), deg)


def Z(deg):
    return quat_axis_angle((0, 0, 1), deg)


def _legs(pose, side, hip=0.0, knee=0.0, ankle=0.0, spread=0.0):
    """Sagittal hip, knee and ankle angles (negative hip swings the thigh forward)
    and a sideways spread (positive moves the foot outwards)."""
    outward = spread if side == "l" else -spread
    pose["hip_" + side] = (quat_mul(X(outward), Y(hip)), None)
    pose["knee_" + side] = (Y(knee), None)
    pose["ankle_" + side] = (quat_mul(X(-outward), Y(ankle)), None)


def _pelvis(pose, dz=0.0, dx=0.0):
    pose["pelvis"] = (QUAT_IDENTITY, (dx, 0.0, dz))


def stand(s):
    p = {}
    _pelvis(p, dz=-0.008 * (0.5 - 0.5 * math.cos(2 * math.pi * s)))
    return p


def run(s, amplitude=40.0, knee=75.0, bob=0.04, backward=False):
    phase = -s if backward else s
    p = {}
    for side, offset in (("l", 0.0), ("r", 0.5)):
        a = 2 * math.pi * (phase + offset)
        hip = -amplitude * math.sin(a)
        k = 8 + knee * max(0.0, math.cos(a)) ** 1.5
        _legs(p, side, hip, k, -(hip + k) * 0.6)
    _pelvis(p, dz=-bob * (0.5 + 0.5 * math.cos(4 * math.pi * phase)))
    return p


def strafe(s, left, spread=22.0, knee=55.0):
    """Side steps: the leading leg lifts and opens, then the other lifts and closes up."""
    lead, trail = ("l", "r") if left else ("r", "l")
    a = 2 * math.pi * s
    opening = 0.5 - 0.5 * math.cos(a)
    p = {}
    k_lead = knee * max(0.0, math.sin(a))
    k_trail = knee * max(0.0, -math.sin(a))
    _legs(p, lead, -0.3 * k_lead, k_lead, -0.5 * k_lead, spread * opening)
    _legs(p, trail, -0.3 * k_trail, k_trail, -0.5 * k_trail, spread * 0.4 * opening)
    _pelvis(p, dz=-0.03 * opening)
    return p


CROUCH = dict(hip=-75.0, knee=115.0, ankle=-40.0, drop=-0.40)


def crouch(s, swing=0.0, side_swing=0.0, backward=False):
    p = {}
    phase = -s if backward else s
    for side, offset in (("l", 0.0), ("r", 0.5)):
        a = 2 * math.pi * (phase + offset)
        hip = CROUCH["hip"] - swing * math.sin(a)
        k = CROUCH["knee"] + swing * 0.8 * max(0.0, math.cos(a))
        spread = side_swing * (0.5 - 0.5 * math.cos(a)) if (side == "l") == (side_swing > 0) else 0.0
        _legs(p, side, hip, k, -(hip + k), abs(spread))
    _pelvis(p, dz=CROUCH["drop"] - 0.015 * (0.5 + 0.5 * math.cos(4 * math.pi * s)))
    return p


def begin_jump(s):
    t = smoothstep(s)
    p = {}
    _legs(p, "l", -45 * t, 80 * t, 25 * t - 20 * (1 - t) * s)
    _legs(p, "r", -30 * t, 65 * t, 25 * t)
    _pelvis(p, dz=-0.05 * math.sin(math.pi * min(1.0, s * 2)))
    return p


def begin_fall(s):
    t = smoothstep(s)
    p = {}
    _legs(p, "l", -25 * t, 35 * t, 20 * t, 8 * t)
    _legs(p, "r", 10 * t, 55 * t, 25 * t, 8 * t)
    return p


def free_fall(s):
    w = math.sin(2 * math.pi * s)
    p = {}
    _legs(p, "l", -25 + 10 * w, 35 - 10 * w, 20, 8)
    _legs(p, "r", 10 - 10 * w, 55 + 10 * w, 25, 8)
    return p


def land(s):
    t = 1.0 - smoothstep(s)
    p = {}
    for side in ("l", "r"):
        _legs(p, side, -50 * t, 90 * t, -40 * t)
    _pelvis(p, dz=-0.22 * t)
    return p


def die(s):
    """Knees give, then the body topples backwards and lies on its back."""
    buckle = smoothstep(s / 0.3) * (1 - smoothstep((s - 0.45) / 0.35))
    fall = smoothstep((s - 0.12) / 0.6) ** 1.5
    p = {"root": (Y(-90 * fall), (0.0, 0.0, 0.14 * fall))}
    for side in ("l", "r"):
        _legs(p, side, -35 * buckle, 60 * buckle, -25 * buckle)
    _pelvis(p, dz=-0.12 * buckle)
    p["spine"] = (Y(10 * buckle - 8 * fall), None)
    p["neck"] = (Y(-20 * fall), None)
    p["head"] = (Z(25 * smoothstep((s - 0.7) / 0.3)), None)
    p["shoulder_l"] = (X(70 * fall), None)
    p["shoulder_r"] = (X(-45 * fall), None)
    p["elbow_l"] = (Y(-20 * fall), None)
    return p


PITCH_FRAMES = 36


PITCH_SHARES = (("spine", 0.2), ("chest", 0.3), ("neck", 0.15))


def pitch(k):
    """Frame k of "pitchangle" for the view pitch 90 - 180 k / PITCH_FRAMES degrees
    (90 looks straight down): the launcher tips by half of it, the head by 65%."""
    angle = 90.0 - 180.0 * k / PITCH_FRAMES
    return {joint: (Y(share * angle), None) for joint, share in PITCH_SHARES}


def _arms(p, lift=0.0, back=0.0, head=0.0):
    """Both shoulders turn about their common axis: the arms and the launcher move
    as one piece (positive lift raises the muzzle) and slide back by back metres."""
    for side in ("l", "r"):
        p["shoulder_" + side] = (Y(-lift), (-back, 0.0, 0.0))
    if head:
        p["head"] = (Y(-head), None)


def _kick(s, at, rise=0.08, decay=0.5):
    if s < at:
        return 0.0
    if s < at + rise:
        return (s - at) / rise
    return 1.0 - smoothstep((s - at - rise) / decay)


def fire_primary(s):
    p = {}
    k = _kick(s, 0.0, 0.1, 0.8)
    _arms(p, lift=14 * k, back=0.025 * k, head=3 * k)
    return p


def fire_secondary(s):
    p = {}
    k = max(_kick(s, a, 0.05, 0.3) for a in (0.0, 0.3, 0.6))
    _arms(p, lift=10 * k, back=0.02 * k, head=2 * k)
    return p


def reload(s, rounds):
    """The muzzle dips, the free hand fetches a rocket from behind and loads it."""
    p = {}
    dip = smoothstep(s / 0.15) * (1 - smoothstep((s - 0.85) / 0.15))
    _arms(p, lift=-28 * dip)
    reach = 0.0
    for r in range(rounds):
        a, b = 0.18 + r * 0.66 / rounds, 0.18 + (r + 1) * 0.66 / rounds
        if a <= s <= b:
            reach = math.sin(math.pi * (s - a) / (b - a))
    q, pos = p["shoulder_l"]
    p["shoulder_l"] = (quat_mul(Z(35 * reach), quat_mul(Y(40 * reach), q)), pos)
    p["elbow_l"] = (Y(-35 * reach), None)
    p["hand_l"] = (X(30 * reach), None)
    return p


def pain(s, amount):
    p = {}
    k = _kick(s, 0.0, 0.15, 0.85)
    _arms(p, lift=12 * amount * k)
    p["head"] = (quat_mul(Z(12 * amount * k), Y(-30 * amount * k)), None)
    return p


def torso_idle(s):
    p = {}
    _arms(p, lift=1.5 * math.sin(2 * math.pi * s))
    p["head"] = (Z(4 * math.sin(2 * math.pi * s)), None)
    return p


# name: (frames, frames per second, loops, pose of a position s, joints it sets or None for all)
ANIMATIONS = {
    "pitchangle": (PITCH_FRAMES, 36, False, None, PITCH_JOINTS),
    "die": (30, 24, False, die, None),
    "legs_beginfall": (10, 24, False, begin_fall, None),
    "legs_beginjump": (8, 24, False, begin_jump, None),
    "legs_freefall": (24, 24, True, free_fall, None),
    "legs_land": (9, 24, False, land, None),
    "legs_runbackward": (14, 24, True, lambda s: run(s, 30.0, 60.0, 0.03, backward=True), None),
    "legs_runforward": (12, 24, True, run, None),
    "legs_runleft": (12, 24, True, lambda s: strafe(s, True), None),
    "legs_runright": (12, 24, True, lambda s: strafe(s, False), None),
    "legs_stand": (24, 12, True, stand, None),
    "legs_crouchbackward": (20, 24, True, lambda s: crouch(s, 15.0, backward=True), None),
    "legs_crouchforward": (20, 24, True, lambda s: crouch(s, 18.0), None),
    "legs_crouchleft": (20, 24, True, lambda s: crouch(s, 6.0, 14.0), None),
    "legs_crouchright": (20, 24, True, lambda s: crouch(s, 6.0, -14.0), None),
    "legs_crouch": (24, 12, True, crouch, None),
    "torso_idle": (48, 24, True, torso_idle, TORSO_JOINTS),
    "torso_fireprimary": (12, 24, False, fire_primary, TORSO_JOINTS),
    "torso_firesecondary": (18, 24, False, fire_secondary, TORSO_JOINTS),
    "torso_reloadprimary": (36, 24, False, lambda s: reload(s, 1), TORSO_JOINTS),
    "torso_reloadsecondary": (48, 24, False, lambda s: reload(s, 3), TORSO_JOINTS),
    "torso_painsevere": (14, 24, False, lambda s: pain(s, 1.6), TORSO_JOINTS),
    "torso_pain": (10, 24, False, lambda s: pain(s, 0.8), TORSO_JOINTS),
}


def frames(name):
    """Per frame, per joint (position, rotation) relative to the parent."""
    count, rate, loops, fn, _ = ANIMATIONS[name]
    sk = SKELETON
    rest = []
    for j in range(len(sk.names)):
        parent = sk.parents[j]
        rest.append(sub(sk.origins[j], sk.origins[parent]) if parent >= 0 else sk.origins[j])
    out = []
    for k in range(count):
        if fn is None:
            pose = pitch(k)
        else:
            # Looping animations wrap from the last frame to the first; the others end on their last frame.
            pose = fn(k / count if loops else k / (count - 1))
        frame = []
        for j, name_j in enumerate(sk.names):
            q, offset = pose.get(name_j, (QUAT_IDENTITY, None))
            pos = add(rest[j], offset) if offset else rest[j]
            frame.append((pos, q))
        out.append(frame)
    return out


def absolute_pose(frame):
    sk = SKELETON
    mats = []
    for j, (pos, q) in enumerate(frame):
        m = mat_from_origin_quat(pos, q)
        mats.append(mat_concat(mats[sk.parents[j]], m) if sk.parents[j] >= 0 else m)
    return mats


def skinned_bounds(frame, mesh_list):
    pose = absolute_pose(frame)
    skin = [mat_concat(pose[j], SKELETON.inverse[j]) for j in range(len(pose))]
    lo, hi = [1e9] * 3, [-1e9] * 3
    for _, mesh in mesh_list:
        for f in mesh.faces:
            for p, _, _, w in f.corners:
                q = (0.0, 0.0, 0.0)
                for j, b in w:
                    q = add(q, mul(mat_point(skin[j], p), b))
                for i in range(3):
                    lo[i] = min(lo[i], q[i])
                    hi[i] = max(hi[i], q[i])
    return tuple(lo), tuple(hi)
