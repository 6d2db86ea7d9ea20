"""Polygon meshes in model space and the primitives the models are made of.

A mesh is a list of faces; a face is a material, a smoothing group (-1 for a
flat face) and its corners, wound counter-clockwise seen from outside in the
Z-up model space, so that (p1 - p0) x (p2 - p0) points out of the solid.
A corner is (position, normal, (s, t), weights): s and t address the image
from its top-left corner, weights is the skinning of the corner or None.
The file writers turn this into each format's own conventions.
"""
import math

from .geom import add, sub, mul, dot, cross, normalize, basis, lerp


class Face:
    __slots__ = ("material", "group", "corners")

    def __init__(self, material, group, corners):
        self.material = material
        self.group = group
        self.corners = corners


class Mesh:
    def __init__(self):
        self.faces = []

    def add(self, material, group, corners):
        self.faces.append(Face(material, group, corners))

    def triangle_count(self):
        return sum(len(f.corners) - 2 for f in self.faces)

    def materials(self):
        seen = []
        for f in self.faces:
            if f.material not in seen:
                seen.append(f.material)
        return seen


def face_normal(points):
    """Newell's normal of a polygon: the outward direction for counter-clockwise corners."""
    n = (0.0, 0.0, 0.0)
    for i, p in enumerate(points):
        q = points[(i + 1) % len(points)]
        n = add(n, ((p[1] - q[1]) * (p[2] + q[2]), (p[2] - q[2]) * (p[0] + q[0]), (p[0] - q[0]) * (p[1] + q[1])))
    return normalize(n)


# Texture coordinates ------------------------------------------------------

def box_uv(p, n, scale):
    """World-aligned projection along the normal's dominant axis; image up is +Z on walls."""
    ax = max(range(3), key=lambda i: abs(n[i]))
    if ax == 2:
        s, t = p[0], -p[1] if n[2] > 0 else p[1]
    elif ax == 0:
        s, t = (p[1] if n[0] > 0 else -p[1]), -p[2]
    else:
        s, t = (-p[0] if n[1] > 0 else p[0]), -p[2]
    return (s * scale, t * scale)


def region_uv(region, fu, fv):
    u0, v0, u1, v1 = region
    return (lerp(u0, u1, fu), lerp(v0, v1, fv))


# Primitives ---------------------------------------------------------------

def box(mesh, mins, maxs, material, scale=0.25, divisions=(1, 1, 1), region=None, weights=None):
    """An axis-aligned box; each side is a grid of divisions along its two axes so
    that neighbouring sides meet at the same points (a watertight surface).
    With a region every side maps the whole region, else a world projection."""
    sides = [
        (0, +1, 1, 2), (0, -1, 1, 2),
        (1, +1, 0, 2), (1, -1, 0, 2),
        (2, +1, 0, 1), (2, -1, 0, 1),
    ]
    for axis, sign, a, b in sides:
        normal = [0.0, 0.0, 0.0]
        normal[axis] = float(sign)
        normal = tuple(normal)
        na, nb = divisions[a], divisions[b]
        for i in range(na):
            for j in range(nb):
                quad = []
                for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1)):
                    p = [0.0, 0.0, 0.0]
                    p[axis] = maxs[axis] if sign > 0 else mins[axis]
                    p[a] = lerp(mins[a], maxs[a], (i + di) / na)
                    p[b] = lerp(mins[b], maxs[b], (j + dj) / nb)
                    quad.append(tuple(p))
                if face_normal(quad)[axis] * sign < 0:
                    quad.reverse()
                if region is not None:
                    uvs = [_side_uv(q, normal, mins, maxs, region) for q in quad]
                else:
                    uvs = [box_uv(q, normal, scale) for q in quad]
                mesh.add(material, -1, [(q, normal, uv, weights) for q, uv in zip(quad, uvs)])


def _side_uv(p, n, mins, maxs, region):
    ax = max(range(3), key=lambda i: abs(n[i]))
    if ax == 2:
        fu = (p[0] - mins[0]) / (maxs[0] - mins[0])
        fv = (maxs[1] - p[1]) / (maxs[1] - mins[1]) if n[2] > 0 else (p[1] - mins[1]) / (maxs[1] - mins[1])
    elif ax == 0:
        fu = (p[1] - mins[1]) / (maxs[1] - mins[1])
        if n[0] < 0:
            fu = 1 - fu
        fv = (maxs[2] - p[2]) / (maxs[2] - mins[2])
    else:
        fu = (maxs[0] - p[0]) / (maxs[0] - mins[0])
        if n[1] < 0:
            fu = 1 - fu
        fv = (maxs[2] - p[2]) / (maxs[2] - mins[2])
    return region_uv(region, fu, fv)


def ring(center, axis, radius_u, radius_v, sides, phase=0.0):
    """Points around center, counter-clockwise about axis; the first lies at phase
    radians from the basis' first vector (for a vertical axis that is +X)."""
    u, v = basis(normalize(axis))
    pts = []
    for j in range(sides):
        a = phase + 2 * math.pi * j / sides
        pts.append(add(center, add(mul(u, radius_u * math.cos(a)), mul(v, radius_v * math.sin(a)))))
    return pts


def loft(mesh, rings, material, smooth, group=0, uv=("box", 0.5), cap_uv=None, caps=(True, True),
         weights=None):
    """A closed tube through rings of equal point count (each counter-clockwise about
    the direction from the first ring to the last). A ring of a single point is an
    apex. smooth shares averaged normals in the smoothing group, otherwise every
    quad is flat. uv is ("box", scale) or ("ring", region): around the ring from
    its first point, along the rings from top (last ring) to bottom (first).
    weights gives each ring's skinning (one entry per ring) or None."""
    n = len(rings)
    k = max(len(r) for r in rings)
    grid = [r if len(r) == k else [r[0]] * k for r in rings]
    apex = [len(r) == 1 for r in rings]
    wts = weights or [None] * n

    def quad_points(i, j):
        j2 = (j + 1) % k
        return [grid[i][j], grid[i][j2], grid[i + 1][j2], grid[i + 1][j]]

    # Averaged normals per grid point for smooth tubes.
    normals = {}
    if smooth:
        for i in range(n - 1):
            for j in range(k):
                q = quad_points(i, j)
                fn = face_normal(_distinct(q))
                for (di, dj) in ((0, 0), (0, 1), (1, 1), (1, 0)):
                    key = (i + di, (j + dj) % k)
                    normals[key] = add(normals.get(key, (0.0, 0.0, 0.0)), fn)
        for key in normals:
            normals[key] = normalize(normals[key])
        for i in range(n):
            if apex[i]:
                # The apex normal points along the tube's end.
                d = sub(grid[i][0], _centroid(grid[1 if i == 0 else n - 2]))
                for j in range(k):
                    normals[(i, j)] = normalize(d)

    def side_uv(i, j, p, nrm):
        if uv[0] == "ring":
            return region_uv(uv[1], j / k, 1 - i / (n - 1))
        return box_uv(p, nrm, uv[1])

    for i in range(n - 1):
        for j in range(k):
            pts = quad_points(i, j)
            idx = [(i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j)]
            fn = face_normal(_distinct(pts))
            corners = []
            for (ci, cj), p in zip(idx, pts):
                nrm = normals[(ci, cj % k)] if smooth else fn
                uvp = side_uv(ci, cj if not apex[ci] else j + 0.5, p, nrm if smooth else fn)
                corners.append((p, nrm, uvp, wts[ci]))
            if apex[i]:
                corners = [corners[0], corners[2], corners[3]]
            elif apex[i + 1]:
                corners = [corners[0], corners[1], corners[2]]
            mesh.add(material, group if smooth else -1, corners)

    for end, flip in ((0, True), (n - 1, False)):
        if apex[end] or not caps[0 if end == 0 else 1]:
            continue
        pts = list(grid[end])
        if flip:
            pts = [pts[0]] + pts[1:][::-1]
        fn = face_normal(pts)
        if cap_uv is None:
            uvs = [box_uv(p, fn, uv[1] if uv[0] == "box" else 1.0) for p in pts]
        else:
            uvs = _cap_uvs(pts, fn, cap_uv)
        mesh.add(material, -1, [(p, fn, t, wts[end]) for p, t in zip(pts, uvs)])


def _distinct(points):
    out = []
    for p in points:
        if not out or p != out[-1]:
            out.append(p)
    if len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out


def _centroid(points):
    c = (0.0, 0.0, 0.0)
    for p in points:
        c = add(c, p)
    return mul(c, 1.0 / len(points))


def _cap_uvs(pts, fn, region):
    u, v = basis(fn)
    c = _centroid(pts)
    coords = [(dot(sub(p, c), u), dot(sub(p, c), v)) for p in pts]
    extent = max(max(abs(a), abs(b)) for a, b in coords) or 1.0
    return [region_uv(region, 0.5 + 0.5 * a / extent, 0.5 - 0.5 * b / extent) for a, b in coords]


def cylinder(mesh, start, end, radius, sides, material, smooth=True, uv=("box", 0.5), cap_uv=None,
             radius_end=None, phase=0.0, weights=None):
    axis = normalize(sub(end, start))
    r1 = radius if radius_end is None else radius_end
    rings = [ring(start, axis, radius, radius, sides, phase), ring(end, axis, r1, r1, sides, phase)]
    loft(mesh, rings, material, smooth, uv=uv, cap_uv=cap_uv, weights=weights and [weights, weights])


def uv_sphere(mesh, center, radius, segments, stacks, material, inside=False, group=0):
    """A latitude-longitude sphere; s runs once around from +X, t from the top pole
    down. inside faces the centre (for a sky seen from within)."""
    def corner(i, j, s):
        lat = math.pi * i / stacks
        lon = 2 * math.pi * (j % segments) / segments
        d = (math.sin(lat) * math.cos(lon), math.sin(lat) * math.sin(lon), math.cos(lat))
        if i == 0:
            d = (0.0, 0.0, 1.0)
        elif i == stacks:
            d = (0.0, 0.0, -1.0)
        return (add(center, mul(d, radius)), mul(d, -1.0) if inside else d, (s, i / stacks), None)

    for i in range(stacks):
        for j in range(segments):
            mid = (j + 0.5) / segments
            # Counter-clockwise seen from outside: down the meridian, then east.
            if i == 0:
                corners = [corner(0, j, mid), corner(1, j, j / segments), corner(1, j + 1, (j + 1) / segments)]
            elif i == stacks - 1:
                corners = [corner(i, j, j / segments), corner(i + 1, j, mid), corner(i, j + 1, (j + 1) / segments)]
            else:
                corners = [corner(i, j, j / segments), corner(i + 1, j, j / segments),
                           corner(i + 1, j + 1, (j + 1) / segments), corner(i, j + 1, (j + 1) / segments)]
            if inside:
                corners = [corners[0]] + corners[1:][::-1]
            mesh.add(material, group, corners)


def icosphere(subdivisions):
    """Unit icosphere: (points, triangles) with counter-clockwise outward triangles."""
    t = (1 + math.sqrt(5)) / 2
    pts = [normalize(p) for p in [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
                                  (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]]
    tris = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
            (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5),
            (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        cache = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in cache:
                cache[key] = len(pts)
                pts.append(normalize(mul(add(pts[a], pts[b]), 0.5)))
            return cache[key]
        new = []
        for a, b, c in tris:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            new += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        tris = new
    return pts, tris


def smooth_triangles(mesh, points, tris, material, uvfunc, group=0):
    """A closed triangle mesh with area-weighted vertex normals."""
    normals = [(0.0, 0.0, 0.0)] * len(points)
    for a, b, c in tris:
        n = cross(sub(points[b], points[a]), sub(points[c], points[a]))
        for i in (a, b, c):
            normals[i] = add(normals[i], n)
    normals = [normalize(n) for n in normals]
    for a, b, c in tris:
        uvs = uvfunc([points[a], points[b], points[c]])
        mesh.add(material, group, [(points[i], normals[i], uv, None) for i, uv in zip((a, b, c), uvs)])


def transform(mesh, fn_point, fn_vector):
    """A copy of mesh with every position and normal mapped."""
    out = Mesh()
    for f in mesh.faces:
        out.add(f.material, f.group,
                [(fn_point(p), normalize(fn_vector(n)), uv, w) for p, n, uv, w in f.corners])
    return out

