#!/usr/bin/env python3
"""Writes the demo game's hypertext database and its conversation dialog: the
database catalogue data/database/sfd.cat with its settings and one file per
entry, the entries' texts and pictures, the dialog catalogue data/dialogs with
one file per node and the nodes' texts, the two menus that show them ("sfd"
and "klingon", a definition and a picture each, named in the menu
catalogues), and the entries of data/default.cat and the tech settings that
name the folders. Run from anywhere: python3 tools/make_demo_database.py

make_demo_menus.py writes these two menus with the others, so either
generator may run last. Pictures are PNG files; the entry pictures' magenta
(255, 0, 255) is the colour key."""

import math
import os

from make_demo_data import KEY, ROOT
from make_demo_menus import DIM, EDGE, LIGHT, MENUS, PANEL, TITLE, Menu, Picture, catalogue

DATA = os.path.join(ROOT, "data")
DATABASE = os.path.join(DATA, "database")
DIALOGS = os.path.join(DATA, "dialogs")

# Command ids of the database's buttons and links.
CLOSE, FOLLOW = 5, 17
LINE_UP, LINE_DOWN, PAGE_UP, PAGE_DOWN = 20, 21, 23, 24
BACK, NEXT_LINKS, PREVIOUS_LINKS, ROOT_ENTRY, PREVIOUS_ENTRY = 79, 99, 100, 101, 102
# Hotspot kinds of the two pages.
DATABASE_PAGE, DIALOG_PAGE = 4, 11

# The "sfd" menu's layout: the title band, the page, the links.
TITLE_BAND = (40, 56, 559, 75)
PAGE = (44, 94, 555, 475)
LINKS = (580, 90, 779, 145)
MAX_LINKS = 6

CONFIG = [("title_x", TITLE_BAND[0] + 6), ("title_y", TITLE_BAND[1] + 6),
          ("sfd_offset_x", LINKS[0] + 8), ("sfd_offset_y", LINKS[1] + 4),
          ("max_links", MAX_LINKS), ("max_height", PAGE[3] - PAGE[1]), ("scroll_lines", 40)]

# Entries: key, title, text, picture and links (label, target). Texts are
# plain paragraphs; the engine wraps them to the page.
ENTRIES = [
    ("root", "Vek database: index", [
        "Welcome to the Vek database, the pilots' reference to the Vek system and the raiders who "
        "trouble it.",
        "",
        "Follow an orange link on the right to open its entry. The buttons below the links step back "
        "through the entries you have read, return to this index, or show the entry you came from. "
        "UP and DOWN scroll the text a line at a time, PAGE UP and PAGE DOWN a page at a time.",
        "",
        "This index has more links than the panel shows at once: NEXT LINKS and PREVIOUS LINKS page "
        "through them.",
    ], "", [("The Vek system", "system"), ("Vek fighter", "fighter"), ("Raider cruiser", "cruiser"),
            ("Weapons", "weapons"), ("Star chart", "chart.png"), ("A short history", "history"),
            ("Pilots' notes", "pilots")]),
    ("system", "The Vek system", [
        "The Vek system is a quiet yellow star with four rocky worlds and one broad belt of ice. "
        "Its trade runs along two lanes: the inner lane between the worlds, which the home fleet "
        "guards closely, and the outer lane that skirts the ice belt on its way to the neighbouring "
        "systems.",
        "",
        "The outer lane is long and thinly watched. Convoys cross it in a few hours, but a cruiser "
        "that waits in the ice can see them coming for days. That is where the raiders gather.",
    ], "", [("Star chart", "chart.png"), ("A short history", "history"), ("Raider cruiser", "cruiser")]),
    ("fighter", "Vek fighter", [
        "The Vek fighter is a single-seat interceptor built for the outer lane. It is small, fast and "
        "easy to turn, and it carries just enough fuel to reach a convoy and bring its pilot home.",
        "",
        "Its hull takes little punishment; a shield generator spreads the first hits across the "
        "frame and recovers slowly when the fighter is out of the fight. A pilot who watches the "
        "shield gauge lives longer than one who watches the target.",
        "",
        "Two weapons are fitted as standard: a laser cannon in the nose and a short beam lance "
        "beneath it. Speed is set with A and Z, and the fighter turns with the cursor keys or by "
        "moving the pointer to the edge of the screen.",
        "",
        "Ground crews like the fighter because every panel opens with one tool. Pilots like it "
        "because it forgives a late turn.",
    ], "fighter.png", [("Weapons", "weapons"), ("Raider cruiser", "cruiser"), ("Pilots' notes", "pilots")]),
    ("cruiser", "Raider cruiser", [
        "Raider cruisers are old freighters with new engines and heavy shields. They carry no guns "
        "of their own: they lie in wait in the ice belt, cut a convoy off from the lane and board it.",
        "",
        "A cruiser is slow to turn and slower to stop. Its shields take the first hits, so a fighter "
        "should keep firing until the shield flashes stop and the hull starts to give.",
    ], "", [("Vek fighter", "fighter"), ("Weapons", "weapons")]),
    ("weapons", "Weapons", [
        "Laser cannon (key 1): bolts of light from the nose, forty shots before it needs reloading. "
        "Each bolt does little on its own; a steady stream wears any shield down.",
        "",
        "Beam lance (key 2): a short beam that burns as long as it is held on the target, for a "
        "second and a half at a time. It is the weapon for the end of a fight, when the target's "
        "shield is gone.",
    ], "", [("Vek fighter", "fighter")]),
    ("history", "A short history", [
        "The first settlers reached the Vek system in slow ships that took a lifetime to cross the "
        "dark. They found the inner worlds bare but warm enough, and the ice belt full of water, and "
        "they stayed.",
        "",
        "For many years nobody else came. The settlers built their cities on the second world, "
        "mined the belt for water and metal, and sent their first fast ships out along what is now "
        "the outer lane to look for neighbours. They found two systems within reach, both settled, "
        "both glad of trade.",
        "",
        "Trade made the system rich, and riches drew the raiders. The first raids were small: a "
        "freighter stopped in the belt, its cargo taken, its crew left to drift until a patrol came. "
        "The settlers answered with armed escorts, and the raiders answered with bigger ships.",
        "",
        "The cruisers came next. Old freighters, bought cheaply or taken, were stripped and given "
        "new engines and shield generators far too large for them. A cruiser could not catch a "
        "fighter, but it did not need to: it waited in the ice, where the sensors could not see it, "
        "and struck when the convoy passed.",
        "",
        "The home fleet could not guard the whole outer lane with its own ships, so the system "
        "built the fighter: cheap, quick to make and quick to train for. Squadrons of fighters now "
        "fly ahead of every convoy, sweeping the belt for cruisers before the freighters arrive.",
        "",
        "The raiders have not gone away. Every season brings new cruisers into the belt, and every "
        "season the squadrons go out to meet them. The outcome of each sweep is written into this "
        "database by the pilots who flew it.",
        "",
        "Some pilots say the raiders are settlers too, from worlds that trade passed by. Others say "
        "they are simply thieves. The database records what they do, not who they are.",
        "",
        "The lanes are older than any of this. They follow the easy paths between the stars, the "
        "ones where a ship burns the least fuel, and every ship that has ever come to the system has "
        "used them. Whoever holds the lanes holds the system.",
        "",
        "That is why the squadrons fly.",
    ], "", [("The Vek system", "system"), ("Raider cruiser", "cruiser")]),
    ("pilots", "Pilots' notes", [
        "Keep the crosshair on the target and the throttle down; a fighter that flies too fast "
        "overshoots and has to come round again.",
        "",
        "Choose a target with the function keys. The infobar at the foot of the screen shows its "
        "hull and shield next to your own.",
        "",
        "ESC leaves the battle and returns to the menu, where CONTINUE takes you straight back.",
    ], "", [("Vek fighter", "fighter"), ("Weapons", "weapons")]),
]

# The picture-viewing entry: its picture under pics\extra\ and a caption
# that the engine draws over the picture's empty top band.
CHART = "chart.png"
CHART_CAPTION = ["Star chart of the Vek system. BACK returns you to the entry."]

# The dialog on the "klingon" menu: nodes with their text and replies
# (label, command, target node). The close command ends the conversation.
DIALOG = "raider"
NODES = [
    ("start", [
        "Incoming transmission from the raider cruiser Ashfall.",
        "",
        "\"Vek fighter, you are flying in our lane. Turn back now and nobody needs to get hurt.\"",
    ], [("This is Vek space. Leave the lane.", FOLLOW, "warn"), ("What do you want here?", FOLLOW, "talk")]),
    ("warn", [
        "\"Your space? We were hauling cargo through this belt before your fleet had a single ship. "
        "You have one minute.\"",
    ], [("Then we fight.", FOLLOW, "fight"), ("Wait. Tell me what you want.", FOLLOW, "talk")]),
    ("talk", [
        "\"Water and metal, the same as you. Your convoys take it all and leave us the ice. Let the "
        "next convoy pass without an escort and we will let it go with half its cargo.\"",
    ], [("No deal. Leave the lane.", FOLLOW, "fight"), ("I will pass it on. Go in peace.", FOLLOW, "farewell")]),
    ("fight", [
        "\"So be it.\"",
        "",
        "The channel closes. The cruiser's shields flare as it turns towards you.",
    ], [("End transmission", CLOSE, "")]),
    ("farewell", [
        "\"We will wait for your answer in the ice, fighter. Do not keep us waiting long.\"",
        "",
        "The cruiser turns away into the belt.",
    ], [("End transmission", CLOSE, "")]),
]
DIALOG_TEXT = (260, 84, 759, 279)
REPLY_TOP = 320


def write_lines(path, lines):
    """Writes text lines with Windows line ends, as the game's data has them."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


def link_lines(links):
    lines = [f"hotspots = {len(links)}"]
    for i, (label, command, target) in enumerate(links):
        lines += [f"hotspot_{i}_text = {label}", f"hotspot_{i}_id = {command}"]
        if target:
            lines.append(f"hotspot_{i}_special = {target}")
    return lines


def fighter_picture():
    """The fighter seen from above, on the colour key."""
    picture = Picture(200, 150, KEY)
    hull, trim = (150, 170, 200), (60, 80, 120)
    for y in range(20, 121):
        half = (y - 20) * 45 // 100
        picture.fill(100 - half, y, 100 + half, y, hull)
    for y in range(80, 121):
        picture.fill(100 - 60, y, 100 - 48, y, trim)
        picture.fill(100 + 48, y, 100 + 60, y, trim)
    picture.fill(96, 10, 103, 60, trim)
    picture.centred_text(100, 136, "VEK FIGHTER", TITLE)
    return picture


def chart_picture():
    """A star chart; the top band is left on the colour key for the caption."""
    picture = Picture(500, 370, (6, 10, 40))
    picture.fill(0, 0, 499, 19, KEY)
    picture.frame(0, 20, 499, 369, EDGE)
    for i in range(90):
        x, y = (i * 173) % 480 + 10, (i * 97) % 330 + 30
        picture.fill(x, y, x + i % 2, y + i % 2, (200, 200, 230))
    sun = (250, 220, 90)
    picture.fill(240, 185, 259, 204, sun)
    for radius, name in ((45, ""), (80, "VEK II"), (115, ""), (140, "")):
        for step in range(360):
            x = 250 + int(radius * math.cos(math.radians(step)))
            y = 195 + int(radius * math.sin(math.radians(step)) * 0.6)
            picture.fill(x, y, x, y, (70, 110, 190))
        if name:
            picture.text(250 + radius + 6, 190, name, LIGHT)
    picture.text(20, 340, "ICE BELT", DIM, 2)
    picture.text(330, 40, "OUTER LANE", TITLE, 2)
    for x in range(20, 480, 6):
        picture.fill(x, 60 + (x - 20) // 8, x + 2, 60 + (x - 20) // 8, TITLE)
    return picture


def well(picture, box, margin=0):
    """A dark well with a frame, margin pixels around the box."""
    x1, y1, x2, y2 = box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin
    picture.fill(x1, y1, x2, y2, PANEL)
    picture.frame(x1 - 1, y1 - 1, x2 + 1, y2 + 1, EDGE)


def database_menu():
    menu = Menu("sfd", 800, 600, title="VEK DATABASE", title_scale=3)
    menu.picture.fill(*TITLE_BAND, LIGHT)
    menu.picture.frame(TITLE_BAND[0] - 1, TITLE_BAND[1] - 1, TITLE_BAND[2] + 1, TITLE_BAND[3] + 1, EDGE)
    well(menu.picture, PAGE, 4)
    menu.add(DATABASE_PAGE, 0, *PAGE)
    menu.label(LINKS[0], LINKS[1] - 14, "LINKS", 1, DIM)
    well(menu.picture, LINKS)
    menu.button(PREVIOUS_LINKS, 580, 152, 675, 175, "PREV LINKS", 1)
    menu.button(NEXT_LINKS, 684, 152, 779, 175, "NEXT LINKS", 1)
    menu.button(BACK, 580, 200, 779, 229, "BACK")
    menu.button(PREVIOUS_ENTRY, 580, 236, 779, 265, "PREVIOUS")
    menu.button(ROOT_ENTRY, 580, 272, 779, 301, "INDEX")
    menu.button(LINE_UP, 580, 330, 675, 359, "UP", 1)
    menu.button(LINE_DOWN, 684, 330, 779, 359, "DOWN", 1)
    menu.button(PAGE_UP, 580, 366, 675, 395, "PAGE UP", 1)
    menu.button(PAGE_DOWN, 684, 366, 779, 395, "PAGE DOWN", 1)
    menu.button(CLOSE, 580, 440, 779, 479, "CLOSE", 3)
    menu.label(40, 500, "CLICK AN ORANGE LINK TO FOLLOW IT.", 2, DIM)
    return menu


def dialog_menu():
    menu = Menu("klingon", 800, 600, title="INCOMING TRANSMISSION", title_scale=3)
    portrait = (40, 80, 239, 279)
    well(menu.picture, portrait)
    # The cruiser's emblem: a blunt wedge and its engine glow.
    for y in range(120, 241):
        half = (y - 120) * 7 // 10
        menu.picture.fill(140 - half, y, 140 + half, y, (120, 60, 50))
    menu.picture.fill(100, 236, 180, 241, (250, 150, 60))
    menu.label(70, 256, "CRUISER ASHFALL", 1, TITLE)
    x1, y1, x2, y2 = DIALOG_TEXT
    well(menu.picture, DIALOG_TEXT, 4)
    menu.add(DIALOG_PAGE, 0, *DIALOG_TEXT, special=DIALOG)
    well(menu.picture, (x1, REPLY_TOP, x2, REPLY_TOP + 92), 4)
    menu.label(x1 - 4, REPLY_TOP - 22, "YOUR REPLY", 1, DIM)
    menu.button(CLOSE, 560, 520, 759, 559, "CLOSE CHANNEL", 2)
    return menu


def menus():
    """The database's two menus, for make_demo_menus.py to write with the rest."""
    return [database_menu(), dialog_menu()]


def merge_lines(path, entries):
    """Sets each "key = value" line of a catalogue or settings file, keeping
    every other line and the file's own line ends."""
    with open(path, "rb") as source:
        text = source.read().decode("ascii")
    newline = "\r\n" if "\r\n" in text else "\n"
    lines = text.splitlines()
    for key, value in entries:
        line = f"{key} = {value}"
        found = [i for i, old in enumerate(lines) if old.split("=")[0].strip() == key]
        if found:
            lines[found[0]] = line
        else:
            lines.append(line)
    with open(path, "wb") as out:
        out.write((newline.join(lines) + newline).encode("ascii"))


def write_database():
    entries_dir = os.path.join(DATABASE, "entries")
    names = ["# The hypertext database: its settings and one file per entry.",
             "config = data\\database\\config.txt"]
    write_lines(os.path.join(DATABASE, "config.txt"),
                ["# Where the database page puts its title and links."] + [f"{k} = {v}" for k, v in CONFIG])
    for key, title, text, picture, links in ENTRIES:
        lines = [f"# Database entry \"{key}\".", f"title = {title}", f"text = {key}.txt"]
        if picture:
            lines.append(f"picture = {picture}")
        lines += link_lines([(label, FOLLOW, target) for label, target in links])
        write_lines(os.path.join(entries_dir, key + ".txt"), lines)
        write_lines(os.path.join(DATABASE, "text", key + ".txt"), text)
        names.append(f"{key} = data\\database\\entries\\{key}.txt")
    # The picture-viewing entry is named by its picture; its file gives the caption.
    write_lines(os.path.join(entries_dir, "chart.txt"), ["# The star chart's caption.", "text = chart.txt"])
    write_lines(os.path.join(DATABASE, "text", "chart.txt"), CHART_CAPTION)
    names.append(f"{CHART} = data\\database\\entries\\chart.txt")
    write_lines(os.path.join(DATABASE, "sfd.cat"), names)

    os.makedirs(os.path.join(DATABASE, "pics", "extra"), exist_ok=True)
    fighter_picture().save(os.path.join(DATABASE, "pics", "fighter.png"))
    chart_picture().save(os.path.join(DATABASE, "pics", "extra", CHART))


def write_dialogs():
    folder = os.path.join(DIALOGS, DIALOG)
    write_lines(os.path.join(DIALOGS, "dialogs.cat"),
                ["# Conversation dialogs by name.", f"{DIALOG} = data\\dialogs\\{DIALOG}\\{DIALOG}.cat"])
    nodes = [f"# The dialog \"{DIALOG}\": its settings and one file per node.",
             f"config = data\\dialogs\\{DIALOG}\\config.txt"]
    write_lines(os.path.join(folder, "config.txt"),
                ["# Where the replies start and how high the text runs.", f"link_top = {REPLY_TOP}",
                 f"max_height = {DIALOG_TEXT[3] - DIALOG_TEXT[1]}"])
    for node, text, replies in NODES:
        write_lines(os.path.join(folder, "nodes", node + ".txt"),
                    [f"# Dialog node \"{node}\".", f"text = {node}.txt"] + link_lines(replies))
        write_lines(os.path.join(folder, "text", node + ".txt"), text)
        nodes.append(f"{node} = data\\dialogs\\{DIALOG}\\nodes\\{node}.txt")
    write_lines(os.path.join(folder, DIALOG + ".cat"), nodes)


def write_menus():
    defs, pics = [], []
    for menu in menus():
        catalogue(os.path.join(MENUS, menu.name + ".txt"), menu.definition())
        menu.picture.save(os.path.join(MENUS, menu.name + ".png"))
        defs.append((menu.name, f"data\\menus\\{menu.name}.txt"))
        pics.append((menu.name, f"data\\menus\\{menu.name}.png"))
    merge_lines(os.path.join(MENUS, "defs.cat"), defs)
    merge_lines(os.path.join(MENUS, "pics.cat"), pics)


def main():
    write_database()
    write_dialogs()
    write_menus()
    merge_lines(os.path.join(DATA, "default.cat"),
                [("sfd", "data\\database\\sfd.cat"), ("dialogs", "data\\dialogs\\dialogs.cat")])
    merge_lines(os.path.join(DATA, "settings", "tech.txt"),
                [("sfd_dir", "data\\database\\"), ("dialogs_dir", "data\\dialogs\\")])


if __name__ == "__main__":
    main()
