#!/usr/bin/env python3
"""Writes the demo game's text data: the scene chain, the battle map and the
test map, the entity types, weapons and sprites they use, the infobar layouts,
and the catalogues that name them. Run from anywhere:
python3 tools/make_demo_game.py

Models come from make_demo_models (a test tool of the build), pictures from
make_demo_data.py and make_demo_textures.py, sounds from make_demo_sounds.py."""

import os

from make_demo_data import INFOBAR_PANELS, ROOT

DATA = os.path.join(ROOT, "data")


def write(relative, lines, crlf=False):
    path = os.path.join(DATA, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        end = "\r\n" if crlf else "\n"
        out.write((end.join(lines) + end).encode("ascii"))


def keys(values, prefix=""):
    return ["%s%s = %s" % (prefix, k, v) for k, v in values]


# Entity types. 1 is the projectile type (it dies when it hits), 70 a timed
# effect, 71 an effect that lives until its animation ends.
TYPES = {
    "1": [("identifier", "Bolt"), ("initial_health", 1), ("max_speed", 0), ("initial_shield", 0)],
    "70": [("identifier", "Shield flash"), ("initial_health", 1), ("initial_shield", 0)],
    "71": [("identifier", "Explosion"), ("initial_health", 1), ("initial_shield", 0)],
    "10": [("identifier", "Vek fighter"), ("initial_health", 100), ("initial_shield", 100), ("max_speed", 100),
           ("acceleration", 40), ("shield_modulus", 50), ("health_regen_modulus", 1), ("shield_regen_modulus", 5),
           ("shield_sprite", "shieldflash"), ("explosion_sprite", "explosion"), ("sound_shields_down", "shields_down"),
           ("no_weapons", 2), ("weapon_0", 1), ("weapon_1", 2),
           # Both guns fire from the nose, clear of the fighter's own hull.
           ("hardpoint_0_x", 0), ("hardpoint_0_y", 0), ("hardpoint_0_z", 24),
           ("hardpoint_1_x", 0), ("hardpoint_1_y", 2), ("hardpoint_1_z", 24)],
    "20": [("identifier", "Raider cruiser"), ("initial_health", 100), ("initial_shield", 60), ("max_speed", 30),
           ("acceleration", 5), ("shield_modulus", 40), ("health_regen_modulus", 0), ("shield_regen_modulus", 0),
           ("shield_sprite", "shieldflash"), ("explosion_sprite", "explosion"), ("no_weapons", 0)],
}

WEAPONS = {
    "1": [("identifier", "Laser cannon"), ("type", 0), ("sound_launch_projectile", "laser"), ("initial_ammo", 40),
          ("reload_time", 1), ("keyboard_id", 1), ("associated_hardpoint", 0), ("projectile_sprite", "bolt"),
          ("damage_per_hit", 50)],
    "2": [("identifier", "Beam lance"), ("type", 1), ("initial_ammo", 1), ("reload_time", 3), ("keyboard_id", 2),
          ("associated_hardpoint", 1), ("beam_picture", "beam"), ("beam_end_picture", "beamend"),
          ("damage_per_second", 60), ("beam_existlength", 1.5)],
}

SPRITES = {
    "bolt": [("identifier", "Bolt"), ("width", 3), ("type_id", 1)],
    "shieldflash": [("identifier", "Shield flash"), ("width", 0), ("type_id", 70), ("non_solid", 1)],
    "explosion": [("identifier", "Explosion"), ("width", 0), ("type_id", 71), ("non_solid", 1)],
}


def entity(values):
    """An entity's keys: a model of team 0 without a controller unless the values say otherwise."""
    merged = dict([("entity_type", 0), ("team_id", 0), ("player_type", 0)])
    merged.update(values)
    return list(merged.items())


def battle_map(player_health=None):
    """The player's fighter faces two raider cruisers in one sector."""
    player = entity([("link", "fighter.v3d"), ("type_id", 10), ("team_id", 1), ("player_type", 1),
                     ("x", 0), ("y", 0), ("z", 0), ("front_d_z", 1)])
    if player_health is not None:
        player.append(("health", player_health))
    cruisers = [
        entity([("link", "cruiser.v3d"), ("type_id", 20), ("team_id", 2), ("x", 0), ("y", 0), ("z", 260),
                ("front_d_z", -1)]),
        entity([("link", "cruiser.v3d"), ("type_id", 20), ("team_id", 2), ("x", 0), ("y", 0), ("z", 420),
                ("front_d_x", 1)]),
    ]
    lines = ["# The battle: destroy both raider cruisers.",
             "map_type = 0", "music = battle",
             "mixing_start = 1", "mixing_end = 4", "mixing_likeliness = 5",
             "skybox = 1"] + ["skybox_%d_texture = sky%d" % (i, i) for i in range(6)] + [
        "no_events = 2",
        "event_0_type = 1", "event_0_param_a = 2",   # the raiders' team is gone: won
        "event_1_type = 2",                           # the player's fighter is lost
        "no_sectors = 1", "camera_sector = 0", "camera_entity = 0",
        "sector_0_r = 40", "sector_0_g = 40", "sector_0_b = 60",
        "sector_0_no_entitys = %d" % (1 + len(cruisers)), "sector_0_no_spotlights = 1", "sector_0_no_portals = 0",
        "sector_0_spotlight_0_x = 0", "sector_0_spotlight_0_y = 200", "sector_0_spotlight_0_z = 300",
        "sector_0_spotlight_0_r = 255", "sector_0_spotlight_0_g = 240", "sector_0_spotlight_0_b = 220",
        "sector_0_spotlight_0_coverance = 90", "sector_0_spotlight_0_brightness = 1",
    ]
    for e, values in enumerate([player] + cruisers):
        lines += keys(values, "sector_0_entity_%d_" % e)
    return lines


def briefing(mission, background):
    """A briefing: its lines for the mission and the background pages, and music."""
    lines = ["# A briefing.", "music = theme", "lines_mission = %d" % len(mission),
             "lines_background = %d" % len(background)]
    lines += ["line_%d_mission = %s" % (i, text) for i, text in enumerate(mission) if text]
    lines += ["line_%d_background = %s" % (i, text) for i, text in enumerate(background) if text]
    return lines


def main():
    write("types.cat", ["# Entity types by id."] + ["%s = data\\types\\type%s.txt" % (t, t) for t in TYPES], crlf=True)
    for t, values in TYPES.items():
        write("types/type%s.txt" % t, ["# Entity type %s." % t] + keys(values))
    write("weapons.cat", ["# Weapons by id."] + ["%s = data\\weapons\\weapon%s.txt" % (w, w) for w in WEAPONS],
          crlf=True)
    for w, values in WEAPONS.items():
        write("weapons/weapon%s.txt" % w, ["# Weapon %s." % w] + keys(values))
    write("sprites.cat", ["# Sprite definitions.", "defs = data\\sprites\\defs.txt"], crlf=True)
    write("sprites/defs.txt", ["# Sprite definition files, by sprite name."] +
          ["%s = data\\sprites\\%s.txt" % (name, name) for name in SPRITES])
    for name, values in SPRITES.items():
        write("sprites/%s.txt" % name, ["# Sprite %s." % name] + keys(values))

    write("maps/battle.map", battle_map())
    # New game plays scene 0 on; the intro plays before the main menu, and the
    # test mode plays the test map and goes on from scene 1.
    write("scenes.cat", ["# The scene chain: scene_<n>_win follows a won scene, scene_<n>_lose a lost one.",
                         "introdemo = data\\movies\\intro.fli",
                         "test = data\\maps\\battle.map",
                         "scene_0_win = data\\briefings\\mission.brf",
                         "scene_1_win = data\\maps\\battle.map",
                         "scene_2_win = data\\movies\\victory.mpg",
                         "scene_2_lose = data\\briefings\\lost.brf",
                         "scene_3_win = data\\credits.end"], crlf=True)
    write("credits.end", ["# The end of the chain: the credits roll."])
    write("briefings/mission.brf", briefing(
        ["RAIDERS HAVE CROSSED INTO THE VEK SYSTEM.", "TWO CRUISERS HOLD THE OUTER LANE.", "",
         "DESTROY BOTH CRUISERS.", "", "HOLD SPACE OR THE LEFT BUTTON TO FIRE.", "A AND Z CHANGE SPEED,",
         "THE CURSOR KEYS TURN THE FIGHTER.", "ESC RETURNS TO THE MENU."],
        ["THE RAIDERS' CRUISERS ARE SLOW AND CARRY", "NO GUNS OF THEIR OWN, BUT THEIR SHIELDS", "TAKE THE FIRST HITS.",
         "", "YOUR FIGHTER CARRIES A LASER CANNON", "AND A SHORT BEAM LANCE (KEY 2)."]))
    write("briefings/lost.brf", briefing(
        ["YOUR FIGHTER WAS LOST.", "", "THE RAIDERS HOLD THE LANE FOR NOW.", "START A NEW GAME TO TRY AGAIN."],
        ["EVERY PILOT LOSES A FIGHTER ONCE."]))

    # Infobar layouts: the value of hotspot i is written under the i-th label.
    text = ["# Settings and texts.", "general = data\\settings\\general.txt", "tech = data\\settings\\tech.txt",
            "text_map = data\\text\\text_map.txt"]
    for name, labels in INFOBAR_PANELS.items():
        text.append("%s = data\\text\\%s.txt" % (name, name))
        hotspots = ["no_infobar_hotspots = %d" % len(labels)]
        for i, (_, x) in enumerate(labels):
            hotspots += ["hotspot_%d_x = %d" % (i, x), "hotspot_%d_y = 458" % i]
        write("text/%s.txt" % name, ["# Where the infobar's values go, on a 640 x 480 design."] + hotspots)
    write("text.cat", text, crlf=True)


if __name__ == "__main__":
    main()
