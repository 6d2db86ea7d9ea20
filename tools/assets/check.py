"""Self-check of the generated files, read back the way the game's readers read them.

OBJ: y and z swapped, t negated, each face a fan (1, c, c - 1). MD5 mesh: each
vertex placed by its first weight through its joint's bind matrix (w of the
quaternion rebuilt as -sqrt(1 - x^2 - y^2 - z^2)), "tri i a b c" stored as
(a, c, b). Stored triangles face the way (p1 - p0) x (p2 - p0) points.
"""
import re
import struct

from .geom import sub, cross, dot, length, mat_from_origin_quat, mat_concat, mat_point, quat_from_xyz


class CheckError(Exception):
    pass


def fail(name, message):
    raise CheckError("%s: %s" % (name, message))


# Readers ------------------------------------------------------------------

def read_obj(name, data):
    text = data.decode("ascii")
    folder = name.rsplit("/", 1)[0]
    pos, tex, nrm = [], [], []
    tris = []            # (positions, normals, material)
    material = None
    groups = set()
    for lineno, line in enumerate(re.split(r"\r\n|\r|\n", text), 1):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        cmd, args = words[0], words[1:]
        if cmd == "v":
            x, y, z = map(float, args[:3])
            pos.append((x, z, y))
        elif cmd == "vn":
            x, y, z = map(float, args[:3])
            nrm.append((x, z, y))
        elif cmd == "vt":
            tex.append((float(args[0]), -float(args[1])))
        elif cmd == "usemtl" and len(args) == 1:
            material = folder + "/" + args[0]
        elif cmd == "s" and len(args) == 1:
            groups.add(args[0])
        elif cmd in ("o", "g") and len(args) == 1:
            pass
        elif cmd == "f" and len(args) >= 3:
            if material is None:
                fail(name, "line %d: a face before any usemtl" % lineno)
            corners = []
            for w in args:
                parts = (w.split("/") + ["", ""])[:3]
                idx = []
                for part, pool in zip(parts, (pos, tex, nrm)):
                    i = int(part) if part else 0
                    i = i - 1 if i > 0 else len(pool) + i if i < 0 else None
                    if i is None or not 0 <= i < len(pool):
                        fail(name, "line %d: corner %s lacks a valid index" % (lineno, w))
                    idx.append(i)
                corners.append((pos[idx[0]], nrm[idx[2]]))
            for c in range(2, len(corners)):
                tri = (corners[0], corners[c], corners[c - 1])
                tris.append(([t[0] for t in tri], [t[1] for t in tri], material))
        else:
            fail(name, "line %d: the reader does not take %r" % (lineno, line))
    return tris, groups


def tokens(text):
    text = re.sub(r"//[^\n]*", "", text)
    return re.findall(r'"[^"]*"|[(){}]|[^\s(){}"]+', text)


class Tokens:
    def __init__(self, name, data):
        self.name = name
        self.t = tokens(data.decode("ascii"))
        self.i = 0

    def more(self):
        return self.i < len(self.t)

    def word(self):
        w = self.t[self.i]
        self.i += 1
        return w

    def expect(self, w):
        got = self.word()
        if got.lower() != w.lower():
            fail(self.name, "expected %s, found %s" % (w, got))

    def number(self):
        w = self.word()
        try:
            return float(w)
        except ValueError:
            fail(self.name, "expected a number, found %s" % w)

    def integer(self):
        return int(self.number())

    def string(self):
        w = self.word()
        if not (w.startswith('"') and w.endswith('"')):
            fail(self.name, "expected a string, found %s" % w)
        return w[1:-1]

    def vec(self, n):
        self.expect("(")
        v = tuple(self.number() for _ in range(n))
        self.expect(")")
        return v


def read_md5mesh(name, data):
    tk = Tokens(name, data)
    joints, meshes = [], []
    num_joints = num_meshes = None
    while tk.more():
        w = tk.word().lower()
        if w == "md5version":
            if tk.integer() != 10:
                fail(name, "not version 10")
        elif w == "commandline":
            tk.word()
        elif w == "numjoints":
            num_joints = tk.integer()
        elif w == "nummeshes":
            num_meshes = tk.integer()
        elif w == "joints":
            tk.expect("{")
            while tk.t[tk.i] != "}":
                jn = tk.string()
                parent = tk.integer()
                origin, q = tk.vec(3), tk.vec(3)
                if parent >= len(joints):
                    fail(name, "joint %s before its parent" % jn)
                joints.append((jn, parent, mat_from_origin_quat(origin, quat_from_xyz(*q))))
            tk.word()
            if len(joints) != num_joints:
                fail(name, "numJoints %s but %d joints" % (num_joints, len(joints)))
        elif w == "mesh":
            tk.expect("{")
            shader, verts, tris, weights = None, [], [], []
            nv = nt = nw = 0
            while True:
                s = tk.word().lower()
                if s == "}":
                    break
                if s == "shader":
                    shader = tk.string()
                elif s == "numverts":
                    nv = tk.integer()
                elif s == "vert":
                    i = tk.integer()
                    if i != len(verts) or i >= nv:
                        fail(name, "vert %d out of order" % i)
                    st = tk.vec(2)
                    verts.append((st, tk.integer(), tk.integer()))
                elif s == "numtris":
                    nt = tk.integer()
                elif s == "tri":
                    i = tk.integer()
                    a, b, c = tk.integer(), tk.integer(), tk.integer()
                    if i >= nt or max(a, b, c) >= nv:
                        fail(name, "tri %d out of range" % i)
                    tris.append((a, c, b))
                elif s == "numweights":
                    nw = tk.integer()
                elif s == "weight":
                    i = tk.integer()
                    j, bias = tk.integer(), tk.number()
                    p = tk.vec(3)
                    if i != len(weights) or i >= nw or not 0 <= j < len(joints):
                        fail(name, "weight %d out of range" % i)
                    weights.append((j, bias, p))
                else:
                    fail(name, "unexpected %s in a mesh" % s)
            if len(verts) != nv or len(tris) != nt or len(weights) != nw:
                fail(name, "counts differ from the lines in mesh %s" % shader)
            positions, skin = [], []
            for i, (st, start, count) in enumerate(verts):
                if count < 1 or start + count > nw:
                    fail(name, "vertex %d has no weights in range" % i)
                ws = weights[start:start + count]
                total = sum(b for _, b, _ in ws)
                if abs(total - 1) > 0.001:
                    fail(name, "weights of vertex %d sum to %f" % (i, total))
                j, _, p = ws[0]
                positions.append(mat_point(joints[j][2], p))
                skin.append(ws)
            meshes.append({"shader": shader, "positions": positions, "tris": tris, "skin": skin})
        else:
            fail(name, "unexpected %s at the top level" % w)
    if len(meshes) != num_meshes:
        fail(name, "numMeshes %s but %d meshes" % (num_meshes, len(meshes)))
    return joints, meshes


def read_md5anim(name, data):
    tk = Tokens(name, data)
    a = {"hierarchy": [], "bounds": [], "baseframe": [], "frames": {}}
    counts = {}
    while tk.more():
        w = tk.word().lower()
        if w == "md5version":
            if tk.integer() != 10:
                fail(name, "not version 10")
        elif w == "commandline":
            tk.word()
        elif w in ("numframes", "numjoints", "numanimatedcomponents"):
            if w in counts:
                fail(name, "%s given twice" % w)
            counts[w] = tk.integer()
        elif w == "framerate":
            counts[w] = tk.number()
        elif w == "hierarchy":
            tk.expect("{")
            while tk.t[tk.i] != "}":
                jn = tk.string()
                parent, flags, first = tk.integer(), tk.integer(), tk.integer()
                if parent >= len(a["hierarchy"]) or not 0 <= flags <= 63 or \
                        first + bin(flags).count("1") > counts["numanimatedcomponents"]:
                    fail(name, "bad hierarchy entry %s" % jn)
                a["hierarchy"].append((jn, parent, flags, first))
            tk.word()
        elif w == "bounds":
            tk.expect("{")
            while tk.t[tk.i] != "}":
                a["bounds"].append((tk.vec(3), tk.vec(3)))
            tk.word()
        elif w == "baseframe":
            tk.expect("{")
            while tk.t[tk.i] != "}":
                a["baseframe"].append(tk.vec(3) + tk.vec(3))
            tk.word()
        elif w == "frame":
            n = tk.integer()
            if not a["baseframe"] or not 0 <= n < counts["numframes"] or n in a["frames"]:
                fail(name, "frame %d out of place" % n)
            tk.expect("{")
            values = []
            while tk.t[tk.i] != "}":
                values.append(tk.number())
            tk.word()
            if len(values) != counts["numanimatedcomponents"]:
                fail(name, "frame %d holds %d values" % (n, len(values)))
            a["frames"][n] = values
        else:
            fail(name, "unexpected %s" % w)
    nj, nf = counts.get("numjoints"), counts.get("numframes")
    if not nj or not nf or counts.get("framerate", 0) <= 0:
        fail(name, "counts or frame rate missing")
    if len(a["hierarchy"]) != nj or len(a["baseframe"]) != nj or len(a["bounds"]) != nf or len(a["frames"]) != nf:
        fail(name, "blocks do not match the counts")
    a.update(counts)
    return a


def anim_pose(anim, frame):
    """Absolute joint matrices of one frame, every joint evaluated."""
    values = anim["frames"][frame]
    mats = []
    for j, (_, parent, flags, first) in enumerate(anim["hierarchy"]):
        c = list(anim["baseframe"][j])
        k = first
        for b in range(6):
            if flags & (1 << b):
                c[b] = values[k]
                k += 1
        m = mat_from_origin_quat(c[:3], quat_from_xyz(*c[3:]))
        mats.append(mat_concat(mats[parent], m) if parent >= 0 else m)
    return mats


# Checks -------------------------------------------------------------------

def closed_solids(name, tris, inside=False):
    """Every edge is met once in each direction, and each connected piece encloses
    positive volume (negative for models seen from inside)."""
    edges = {}
    for t, (p0, p1, p2) in enumerate(tris):
        area = length(cross(sub(p1, p0), sub(p2, p0)))
        if area < 1e-10:
            fail(name, "degenerate triangle %s" % ((p0, p1, p2),))
        for a, b in ((p0, p1), (p1, p2), (p2, p0)):
            if (a, b) in edges:
                fail(name, "edge %s-%s is used twice in one direction" % (a, b))
            edges[(a, b)] = t
    parent = list(range(len(tris)))

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i
    for (a, b), t in edges.items():
        other = edges.get((b, a))
        if other is None:
            fail(name, "edge %s-%s is open" % (a, b))
        parent[find(t)] = find(other)
    volume = {}
    for t, (p0, p1, p2) in enumerate(tris):
        r = find(t)
        volume[r] = volume.get(r, 0.0) + dot(p0, cross(p1, p2)) / 6
    for v in volume.values():
        if (v > 0) == inside or abs(v) < 1e-9:
            fail(name, "a closed piece faces %s (volume %g)" % ("outwards" if inside else "inwards", v))
    return len(volume)


def normals_agree(name, tris, normals):
    for (p0, p1, p2), ns in zip(tris, normals):
        fn = cross(sub(p1, p0), sub(p2, p0))
        for n in ns:
            if dot(fn, n) <= 0:
                fail(name, "a vertex normal %s points away from its face %s" % (n, (p0, p1, p2)))


def bounds(points):
    lo = tuple(min(p[i] for p in points) for i in range(3))
    hi = tuple(max(p[i] for p in points) for i in range(3))
    return lo, hi


def inside_box(name, lo, hi, box_lo, box_hi):
    for i in range(3):
        if lo[i] < box_lo[i] - 1e-6 or hi[i] > box_hi[i] + 1e-6:
            fail(name, "bounds %s-%s leave %s-%s" % (lo, hi, box_lo, box_hi))


def targa(name, data):
    if len(data) < 18:
        fail(name, "too short")
    id_len, cmap, kind, _, _, _, _, _, w, h, bits, attr = struct.unpack("<BBBHHBHHHHBB", data[:18])
    if kind != 2 or bits != 32 or attr & 0x10 or id_len or cmap:
        fail(name, "not an uncompressed 32-bit Targa")
    if w & (w - 1) or h & (h - 1) or not 0 < w <= 4096 or not 0 < h <= 4096:
        fail(name, "size %dx%d is not a power of two" % (w, h))
    if len(data) != 18 + w * h * 4:
        fail(name, "pixel data of the wrong size")


def material_images(name, data):
    """Image files a material file names (color, bump, glow ... rows)."""
    out = []
    for line in data.decode("ascii").splitlines():
        words = re.sub(r"//.*", "", line).split()
        if len(words) >= 3 and words[0].lower() == "texture" and words[1].lower() != "flags":
            out.append(words[2])
            if words[1].lower() == "bump" and not re.fullmatch(r"-?\d+(\.\d+)?", words[3] if len(words) > 3 else ""):
                fail(name, "bump without its intensity")
        elif words and words[0].lower() == "uniform":
            for v in words[2:]:
                if not re.fullmatch(r"-?\d+(\.\d+)?", v):
                    fail(name, "%s is not a number the material reader takes" % v)
        elif words and words[0].lower() != "texture":
            fail(name, "unknown statement %s" % line)
    return out
