#!/usr/bin/env python3
"""Writes the game's models, animations, materials and images below base/.

Every "Model" of gamedefs/entities.csv and every "model" key of maps/*.ent is
generated here: OBJ files for the static models, the infantry's MD5 mesh with
its 23 MD5 animations (AnimationPrefix + name + ".md5anim"), a material file
"<name>.bkmaterial" for every material the models use, and the Targa images
those name. Before anything is written the files are read back as the game's
readers read them and checked: closed solids facing outwards, normals that
agree with the winding, bounds, joint names and animation joint counts.

    tools/make_assets.py              write into base/
    tools/make_assets.py --out DIR    write into DIR instead (the test compares)
"""
import argparse
import csv
import glob
import os
import re
import sys

sys.dont_write_bytecode = True   # runs from the test too: leave no caches in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from assets import check, formats, infantry, props, textures  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BASE = os.path.join(ROOT, "base")
INFANTRY_BOX = ((-0.25, -0.25, 0.0), (0.25, 0.25, 1.8))
MAX_TRIANGLES = 1000
MAX_INFANTRY_TRIANGLES = 2000


def game_names():
    """The models the classes and the levels name, and the infantry rows."""
    with open(os.path.join(BASE, "gamedefs", "entities.csv"), newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    models = [r["Model"] for r in rows if r.get("Model")]
    for path in sorted(glob.glob(os.path.join(BASE, "maps", "*.ent"))):
        with open(path) as f:
            models += re.findall(r'^\s*"model"[ \t]+"([^"]+)"', f.read(), re.M)
    infantry_rows = [r for r in rows if r.get("Class") == "infantry"]
    return sorted(set(models)), infantry_rows


def build():
    files = {}
    for name, fn in props.MODELS.items():
        mesh, comment = fn()
        files[name] = formats.write_obj(name, mesh, comment)
    meshes = infantry.meshes()
    files[infantry.MESH] = formats.write_md5mesh(
        infantry.SKELETON, meshes, "%s: infantry facing +X, launcher on the right shoulder" % infantry.MESH)
    flags = {}
    for anim, (count, rate, loops, _, joints) in infantry.ANIMATIONS.items():
        frames = infantry.frames(anim)
        bounds = [infantry.skinned_bounds(fr, meshes) for fr in frames]
        owned = None if joints is None else {infantry.J[j] for j in joints}
        name = infantry.PREFIX + anim + ".md5anim"
        files[name], flags[anim] = formats.write_md5anim(
            infantry.SKELETON, frames, rate, bounds, owned,
            "%s: infantry %s%s" % (name, anim, ", looping" if loops else ""))
    for material, m in textures.materials().items():
        files[material + ".bkmaterial"] = formats.write_material(material + ": " + m["comment"], m["statements"])
        for image_name, paint in m["images"].items():
            files[image_name] = formats.write_tga(paint())
    return files


def self_check(files, wanted_models, infantry_rows):
    report = []
    for name in wanted_models:
        if name not in files:
            check.fail(name, "named by the game but not generated")
    materials_used = set()
    for name in sorted(n for n in files if n.endswith(".obj")):
        tris, groups = check.read_obj(name, files[name])
        positions = [t[0] for t in tris]
        pieces = check.closed_solids(name, positions, inside=name in props.INSIDE)
        check.normals_agree(name, positions, [t[1] for t in tris])
        if len(tris) > MAX_TRIANGLES:
            check.fail(name, "%d triangles" % len(tris))
        mats = sorted({t[2] for t in tris})
        materials_used.update(mats)
        lo, hi = check.bounds([p for t in positions for p in t])
        if name in props.GROUNDED and abs(lo[2]) > 1e-6:
            check.fail(name, "should stand on its origin, its lowest point is at z = %g" % lo[2])
        report.append("%-40s %4d triangles, %2d solids, bounds %s %s, groups %s, %s" % (
            name, len(tris), pieces, _v(lo), _v(hi), "/".join(sorted(groups)), " ".join(mats)))

    # The infantry mesh and its animations.
    for row in infantry_rows:
        if row["Model"] != infantry.MESH or row["AnimationPrefix"] != infantry.PREFIX:
            check.fail(row["CodeName"], "names %s / %s, not the generated infantry" % (row["Model"],
                                                                                      row["AnimationPrefix"]))
    joints, meshes = check.read_md5mesh(infantry.MESH, files[infantry.MESH])
    names = [j[0] for j in joints]
    tags = {"TAG_MUZZLE", "cam", "viewpoint"}
    for row in infantry_rows:
        tags.update(row["I%dB" % i] for i in range(10) if row.get("I%dB" % i))
    for tag in sorted(tags):
        if tag not in names:
            check.fail(infantry.MESH, "no joint %s" % tag)
    count = 0
    points = []
    for mesh in meshes:
        materials_used.add(mesh["shader"])
        tris = [tuple(mesh["positions"][i] for i in t) for t in mesh["tris"]]
        check.closed_solids(infantry.MESH + " " + mesh["shader"], tris)
        count += len(tris)
        points += mesh["positions"]
    lo, hi = check.bounds(points)
    check.inside_box(infantry.MESH, lo, hi, *INFANTRY_BOX)
    if count > MAX_INFANTRY_TRIANGLES:
        check.fail(infantry.MESH, "%d triangles" % count)
    eye = _origin(joints[names.index("viewpoint")][2])
    head = [p for mesh in meshes for p, ws in zip(mesh["positions"], mesh["skin"])
            if ws[0][0] == names.index("head")]
    hlo, hhi = check.bounds(head)
    if not all(hlo[i] < eye[i] < hhi[i] for i in range(3)) or eye[0] <= 0.5 * (hlo[0] + hhi[0]):
        check.fail(infantry.MESH, "viewpoint %s is not at the front of the head" % (eye,))
    report.append("%-40s %4d triangles, bounds %s %s, %d joints, shaders %s" % (
        infantry.MESH, count, _v(lo), _v(hi), len(joints), " ".join(m["shader"] for m in meshes)))

    upper = {i for i, name in enumerate(names) if _descends(joints, i, names.index("spine"))}
    for anim, (_, _, loops, _, owned) in infantry.ANIMATIONS.items():
        name = infantry.PREFIX + anim + ".md5anim"
        a = check.read_md5anim(name, files[name])
        if [(h[0], h[1]) for h in a["hierarchy"]] != [(j[0], j[1]) for j in joints]:
            check.fail(name, "joints differ from the mesh's")
        moved = {j for j, h in enumerate(a["hierarchy"]) if h[2]}
        if owned is not None and not moved <= upper:
            check.fail(name, "an overlay moves joints below the spine")
        report.append("%-40s %3d frames at %s fps, %2d joints moved" % (
            name, a["numframes"], formats.num(a["framerate"]), len(moved)))
        if anim == "pitchangle":
            # Frame k stands for the view pitch 90 - 180 k / frames: down first, level half-way, then up.
            heights = [_forward(check.anim_pose(a, f)[names.index("head")])[2] for f in range(a["numframes"])]
            if not (heights[0] < -0.8 and heights[-1] > 0.8 and abs(heights[a["numframes"] // 2]) < 1e-3
                    and all(x < y for x, y in zip(heights, heights[1:]))):
                check.fail(name, "does not turn the head from down through level to up")
        if anim.startswith("legs_run"):
            reach = 0.0
            for ankle in (names.index("ankle_l"), names.index("ankle_r")):
                travel = [_origin(check.anim_pose(a, f)[ankle]) for f in range(a["numframes"])]
                tlo, thi = check.bounds(travel)
                reach = max(reach, max(thi[i] - tlo[i] for i in range(3)))
            if reach < 0.15:
                check.fail(name, "the feet hardly move")

    for material in sorted(materials_used):
        file = material + ".bkmaterial"
        if file not in files:
            check.fail(material, "used by a model but has no material file")
        for image in check.material_images(file, files[file]):
            if image not in files:
                check.fail(file, "names the missing image %s" % image)
    for name in sorted(n for n in files if n.endswith(".tga")):
        check.targa(name, files[name])
    report.append("materials: " + " ".join(sorted(materials_used)))
    return report


def _v(p):
    return "(%s)" % " ".join(formats.num(x, 2) for x in p)


def _origin(m):
    return (m[3], m[7], m[11])


def _forward(m):
    return (m[0], m[4], m[8])


def _descends(joints, j, ancestor):
    while j >= 0:
        if j == ancestor:
            return True
        j = joints[j][1]
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=BASE, help="game folder to write into (default: base/)")
    parser.add_argument("--quiet", action="store_true", help="print nothing but errors")
    args = parser.parse_args()
    wanted, infantry_rows = game_names()
    files = build()
    try:
        report = self_check(files, wanted, infantry_rows)
    except check.CheckError as e:
        sys.exit("make_assets.py: %s" % e)
    for name, data in sorted(files.items()):
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if not args.quiet:
        print("\n".join(report))
        print("wrote %d files below %s" % (len(files), os.path.relpath(args.out, ROOT)))


if __name__ == "__main__":
    main()
