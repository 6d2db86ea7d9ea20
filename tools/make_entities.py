#!/usr/bin/env python3
"""Writes base/gamedefs/entities.csv, the entity-class spreadsheet.

The spreadsheet is tab-separated with the column names in its first row;
the row number of a class is its class number on the network, so classes
are only ever appended. Edit the class list below and run this script from
anywhere; the game reads the written file, not this one.

Units: metres, seconds, degrees. Ammunition regeneration is per world frame
(60 frames per second by default). ArmorType: 0 unarmoured, 1 infantry,
2 light vehicle, 3 heavy vehicle; Damage0 to Damage9 are what a shot deals
to each armour type.
"""
import os
import sys

# Every column the game knows, in the order the file lists them.
COLUMNS = (
    ["CodeName", "EnglishName", "Class", "Model", "AnimationPrefix", "Price", "Mass",
     "Health", "FuelMax", "FuelRegen", "JetPackFuel", "Heal", "PainRecover", "ArmorType",
     "Placeable", "Respawn", "PlayerClass", "ItemClass", "ItemCategory", "WNum"]
    + [w + f for f in ["Max", "Regen", "ClipName", "Projectile", "Shots", "Spread", "Refire", "Reload"]
       for w in ["1", "2"]]
    + ["LifeTime", "ImpactDelay", "StepHeight", "JumpVelocity", "Gravity", "Speed", "TopSpeed",
       "Acceleration", "Friction", "StopSpeed", "AirSpeed", "AirAcceleration", "AirFriction",
       "AirStopSpeed", "HoverThrust", "HoverAltitude", "JetUp", "JetMove", "JumpFlight",
       "CrouchShield", "ExplosionCodeName"]
    + ["Damage%d" % i for i in range(10)]
    + ["Force", "DamageRadius", "Shake", "ShakeRadius", "Editor"]
    + ["I%d%s" % (i, k) for k in "BSQC" for i in range(10)]
    + ["Holdable"]
    + ["C%02d" % i for i in range(10)]
)

INFANTRY = {
    "Class": "infantry",
    "Model": "models/infantry/infantry.md5mesh",
    "AnimationPrefix": "models/infantry/",
    "Mass": 80,
    "Health": 100,
    "FuelMax": 100,
    "FuelRegen": 15,
    "JetPackFuel": 100,
    "PainRecover": 25,
    "ArmorType": 1,
    "PlayerClass": "player",
    "StepHeight": 0.4,
    "JumpVelocity": 4.5,
    "Gravity": 1,
    "Speed": 6,
    "JetUp": 14,
    "JetMove": 3,
}

VEHICLE = {"Placeable": "TRUE", "ArmorType": 3}

CLASSES = [
    # Player bodies.
    {"CodeName": "spectator", "EnglishName": "Spectator", "Class": "spectator",
     "Speed": 10, "PlayerClass": "player"},
    {"CodeName": "editor", "EnglishName": "Level editor", "Class": "spectator",
     "Speed": 16, "PlayerClass": "player", "Editor": "TRUE"},
    dict(INFANTRY, CodeName="player", EnglishName="Infantry",
         I0B="TAG_RIGHTHAND", I0Q=1, I0C="launcher"),
    # The body a player holding the launcher takes on; ItemClass keeps it out of "changeclass".
    dict(INFANTRY, CodeName="player_launcher", EnglishName="Infantry with launcher",
         ItemClass="launcher",
         **{"1Projectile": "rocket", "1Shots": 1, "1Spread": 0.01, "1Refire": 0.8, "1Reload": 1.5,
            "2Projectile": "rocket", "2Shots": 3, "2Spread": 0.08, "2Refire": 1.2, "2Reload": 2}),
    # Weapons and what they fire.
    {"CodeName": "launcher", "EnglishName": "Rocket launcher", "Class": "item",
     "Model": "models/weapons/launcher.obj", "ItemCategory": "weapon", "WNum": 1, "Holdable": "TRUE",
     "1Max": 20, "1Regen": 0.02, "2Max": 6, "2Regen": 0.005, "C00": "player_launcher"},
    {"CodeName": "rocket", "EnglishName": "Rocket", "Class": "projectile",
     "Model": "models/weapons/rocket.obj", "LifeTime": 6, "ImpactDelay": 0.05, "Gravity": 0.1,
     "Speed": 40, "Friction": 4, "StopSpeed": 2, "AirFriction": 0, "AirStopSpeed": 0.5,
     "ExplosionCodeName": "rocket_explosion", "Damage0": 60, "Damage1": 40, "Damage2": 25,
     "Damage3": 15, "Force": 40, "Shake": 0.2},
    {"CodeName": "rocket_explosion", "EnglishName": "Rocket explosion", "Class": "explosion",
     "Model": "models/effects/explosion.obj", "LifeTime": 0.6, "Damage0": 80, "Damage1": 60,
     "Damage2": 35, "Damage3": 20, "Force": 400, "DamageRadius": 4, "Shake": 1, "ShakeRadius": 10},
    # Records the server keeps per team and per player slot.
    {"CodeName": "teaminformation", "EnglishName": "Team information", "Class": "teaminformation"},
    {"CodeName": "playerinformation", "EnglishName": "Player information", "Class": "playerinformation"},
    # What mappers place.
    {"CodeName": "spawnplayer", "EnglishName": "Player spawn pad", "Class": "spawnpad",
     "Model": "models/props/spawnpad.obj", "Placeable": "TRUE"},
    {"CodeName": "light", "EnglishName": "Light", "Class": "light", "Placeable": "TRUE"},
    {"CodeName": "room", "EnglishName": "Room", "Class": "room",
     "Model": "models/rooms/hall.obj", "Placeable": "TRUE"},
    {"CodeName": "model", "EnglishName": "Prop", "Class": "model",
     "Model": "models/props/crate.obj", "Placeable": "TRUE"},
    {"CodeName": "model_sky", "EnglishName": "Sky", "Class": "model_sky",
     "Model": "models/sky/sky.obj", "Placeable": "TRUE"},
    {"CodeName": "model_noshadow", "EnglishName": "Prop without shadow", "Class": "model_noshadow",
     "Model": "models/props/grass.obj", "Placeable": "TRUE"},
    {"CodeName": "gravitysphere", "EnglishName": "Gravity sphere", "Class": "gravitysphere",
     "Placeable": "TRUE"},
    {"CodeName": "pickup_launcher", "EnglishName": "Launcher pickup", "Class": "pickup",
     "Model": "models/weapons/launcher.obj", "Placeable": "TRUE", "Respawn": 30},
    dict(VEHICLE, CodeName="apc", EnglishName="Armoured personnel carrier", Class="vehicle_apc",
         Model="models/vehicles/apc.obj", Mass=12000, Health=600, ArmorType=2),
    dict(VEHICLE, CodeName="tank", EnglishName="Tank", Class="vehicle_tank",
         Model="models/vehicles/tank.obj", Mass=40000, Health=1200),
    dict(VEHICLE, CodeName="dropship", EnglishName="Dropship", Class="vehicle_dropship",
         Model="models/vehicles/dropship.obj", Mass=20000, Health=800, ArmorType=2,
         HoverThrust=20, HoverAltitude=6),
    dict(VEHICLE, CodeName="turret", EnglishName="Turret", Class="vehicle_turret",
         Model="models/vehicles/turret.obj", Mass=3000, Health=400),
    # The level editor's first entity presets name this spawn pad.
    {"CodeName": "spawninfantry", "EnglishName": "Infantry spawn pad", "Class": "spawnpad",
     "Model": "models/props/spawnpad.obj", "Placeable": "TRUE"},
]


def cell(value):
    text = str(value)
    if "\t" in text or "\n" in text or "\r" in text:
        sys.exit("make_entities.py: a cell may hold no tab or line break: %r" % text)
    return text


def main():
    for c in CLASSES:
        unknown = [k for k in c if k not in COLUMNS]
        if unknown:
            sys.exit("make_entities.py: %s: unknown columns %s" % (c["CodeName"], ", ".join(unknown)))
    used = [name for name in COLUMNS if any(name in c for c in CLASSES)]
    lines = ["\t".join(used)]
    for c in CLASSES:
        lines.append("\t".join(cell(c.get(name, "")) for name in used))
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    path = os.path.join(root, "base", "gamedefs", "entities.csv")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %s (%d classes, %d columns)" % (os.path.relpath(path, root), len(CLASSES), len(used)))


if __name__ == "__main__":
    main()
