#!/usr/bin/env python3
"""Writes the demo game's menus: the menu catalogue data/menus.cat with its two
catalogues (definitions and pictures, under data/menus), a definition file and
a picture for each menu, the two help pictures, and the "menus" entry of
data/default.cat. Run from anywhere: python3 tools/make_demo_menus.py

Every picture is drawn here from plain shapes and a small five-by-seven glyph
table; each button's hotspot is the rectangle the picture shows for it. The
pictures are PNG files without the colour key: menus are copied whole."""

import os

from make_demo_data import GLYPHS, ROOT, draw_text, text_width, write_png

MENUS = os.path.join(ROOT, "data", "menus")

BACKGROUND = (8, 12, 36)
PANEL = (4, 6, 20)
# Lists and text fields: the engine draws their rows blue and their text red.
LIGHT = (212, 218, 232)
EDGE = (70, 110, 190)
BUTTON = (36, 62, 120)
BUTTON_EDGE = (150, 190, 255)
LABEL = (240, 232, 205)
TITLE = (250, 190, 60)
DIM = (150, 160, 190)


class Picture:
    def __init__(self, width, height, colour=BACKGROUND):
        self.width, self.height = width, height
        self.rows = [[colour] * width for _ in range(height)]

    def fill(self, x1, y1, x2, y2, colour):
        """Both corners included."""
        for y in range(max(0, y1), min(self.height, y2 + 1)):
            row = self.rows[y]
            for x in range(max(0, x1), min(self.width, x2 + 1)):
                row[x] = colour

    def frame(self, x1, y1, x2, y2, colour, thickness=1):
        for t in range(thickness):
            self.fill(x1 + t, y1 + t, x2 - t, y1 + t, colour)
            self.fill(x1 + t, y2 - t, x2 - t, y2 - t, colour)
            self.fill(x1 + t, y1 + t, x1 + t, y2 - t, colour)
            self.fill(x2 - t, y1 + t, x2 - t, y2 - t, colour)

    def text(self, x, y, words, colour, scale=1):
        draw_text(self.rows, words, x, y, scale, colour)

    def centred_text(self, cx, cy, words, colour, scale=1):
        self.text(cx - text_width(words, scale) // 2, cy - 7 * scale // 2, words, colour, scale)

    def save(self, path):
        write_png(path, self.width, self.height, self.rows)


class Menu:
    """A picture and its definition: every hotspot added here is drawn too."""

    def __init__(self, name, width, height, music="", title="", title_scale=4):
        self.name, self.width, self.height, self.music = name, width, height, music
        self.picture = Picture(width, height)
        self.hotspots = []
        self.picture.frame(0, 0, width - 1, height - 1, EDGE)
        if title:
            self.picture.text(width // 20, height // 20, title, TITLE, title_scale)

    def add(self, kind, command, x1, y1, x2, y2, special=""):
        self.hotspots.append((kind, command, x1, y1, x2, y2, special))

    def button(self, command, x1, y1, x2, y2, label, scale=2):
        self.picture.fill(x1, y1, x2, y2, BUTTON)
        self.picture.frame(x1, y1, x2, y2, BUTTON_EDGE)
        self.picture.centred_text((x1 + x2) // 2, (y1 + y2 + 1) // 2, label, LABEL, scale)
        self.add(0, command, x1, y1, x2, y2)

    def panel(self, kind, command, x1, y1, x2, y2, special="", well=PANEL):
        """A well for what the engine draws there (lists, fields, pictures)."""
        self.picture.fill(x1, y1, x2, y2, well)
        self.picture.frame(x1 - 1, y1 - 1, x2 + 1, y2 + 1, EDGE)
        self.add(kind, command, x1, y1, x2, y2, special)

    def inset(self, kind, command, x1, y1, x2, y2, margin=4):
        """A well with a margin around a hotspot whose text the engine draws
        at the hotspot's own corner."""
        self.picture.fill(x1 - margin, y1 - margin, x2 + margin, y2 + margin, PANEL)
        self.picture.frame(x1 - margin - 1, y1 - margin - 1, x2 + margin + 1, y2 + margin + 1, EDGE)
        self.add(kind, command, x1, y1, x2, y2)

    def label(self, x, y, words, scale=1, colour=LABEL):
        self.picture.text(x, y, words, colour, scale)

    def definition(self):
        lines = [f"# Menu \"{self.name}\": {self.width} x {self.height}, {len(self.hotspots)} hotspots."]
        if self.music:
            lines.append(f"music = {self.music}")
        lines += [f"width = {self.width}", f"height = {self.height}", f"hotspots = {len(self.hotspots)}"]
        for i, (kind, command, x1, y1, x2, y2, special) in enumerate(self.hotspots):
            lines += [f"x_{i}_a = {x1}", f"x_{i}_b = {x2}", f"y_{i}_a = {y1}", f"y_{i}_b = {y2}",
                      f"g_{i}_id = {command}", f"g_{i}_type = {kind}"]
            if special:
                lines.append(f"g_{i}_special = {special}")
        return lines


# Command ids of the buttons.
NEW_GAME, CONTINUE, SAVE, LOAD, HELP, CLOSE = 0, 1, 2, 3, 4, 5
EXIT, SETTINGS, DATABASE, CREDITS = 18, 82, 98, 107
CHOOSE_SAVE, SAVE_GAME, ROW_TO_FIELD, LOAD_GAME = 12, 15, 14, 104
LIST_UP, LIST_DOWN = 83, 84
BACKGROUND_TEXT, MISSION_TEXT, NEXT_PAGE = 85, 86, 87
HELP_COMMANDS, HELP_MODES = 105, 106
# Hotspot kinds.
BUTTON_KIND, FIELD, PICTURE, VALUE_LIST, CHECK_BOX, SLIDER, MEMORY, DRIVERS, BRIEFING = 0, 1, 2, 3, 6, 7, 8, 9, 10


def main_menu():
    menu = Menu("main", 800, 600, music="theme")
    p = menu.picture
    p.centred_text(400, 62, "VEK", TITLE, 8)
    p.centred_text(400, 110, "A DEMO SPACE BATTLE", DIM, 2)
    labels = [(NEW_GAME, "NEW GAME"), (CONTINUE, "CONTINUE"), (SAVE, "SAVE GAME"), (LOAD, "LOAD GAME"),
              (HELP, "HELP"), (SETTINGS, "SETTINGS"), (DATABASE, "DATABASE"), (CREDITS, "CREDITS"), (EXIT, "EXIT")]
    for i, (command, label) in enumerate(labels):
        top = 140 + i * 47
        menu.button(command, 280, top, 519, top + 39, label, 3)
    # A few stars in the margins.
    for i in range(60):
        x, y = (i * 197) % 780 + 10, (i * 131) % 580 + 10
        if not 260 <= x <= 540:
            p.fill(x, y, x + (i % 2), y + (i % 2), (200, 200, 230))
    return menu


def list_page(name, title, list_command, second):
    menu = Menu(name, 800, 600, title=title)
    menu.label(40, 84, "SAVED GAMES", 2, DIM)
    menu.panel(VALUE_LIST, list_command, 40, 104, 519, 443, well=LIGHT)
    second(menu)
    return menu


def save_page():
    def field_and_buttons(menu):
        menu.label(40, 462, "NAME", 2, DIM)
        menu.panel(FIELD, 0, 40, 482, 519, 505, well=LIGHT)
        menu.button(SAVE_GAME, 580, 104, 759, 143, "SAVE", 3)
        menu.button(CLOSE, 580, 164, 759, 203, "BACK", 3)
        menu.button(LIST_UP, 580, 344, 759, 383, "UP", 3)
        menu.button(LIST_DOWN, 580, 404, 759, 443, "DOWN", 3)
        menu.label(40, 530, "CHOOSE A SAVED GAME OR TYPE A NEW NAME, THEN SAVE.", 2, DIM)

    return list_page("save", "SAVE GAME", ROW_TO_FIELD, field_and_buttons)


def load_page():
    def preview_and_buttons(menu):
        menu.label(560, 84, "PREVIEW", 2, DIM)
        menu.panel(PICTURE, 0, 560, 104, 759, 228)
        menu.button(LOAD_GAME, 580, 264, 759, 303, "LOAD", 3)
        menu.button(CLOSE, 580, 324, 759, 363, "BACK", 3)
        menu.button(LIST_UP, 40, 464, 259, 503, "UP", 3)
        menu.button(LIST_DOWN, 300, 464, 519, 503, "DOWN", 3)
        menu.label(40, 530, "CHOOSE A SAVED GAME, THEN LOAD.", 2, DIM)

    return list_page("load", "LOAD GAME", CHOOSE_SAVE, preview_and_buttons)


def help_page():
    menu = Menu("help", 800, 600, title="HELP")
    menu.panel(PICTURE, 0, 40, 104, 599, 453)
    menu.button(HELP_COMMANDS, 620, 104, 779, 143, "CONTROLS", 2)
    menu.button(HELP_MODES, 620, 164, 779, 203, "THE GAME", 2)
    menu.button(CLOSE, 620, 414, 779, 453, "BACK", 3)
    menu.label(40, 480, "CHOOSE A PAGE ON THE RIGHT.", 2, DIM)
    return menu


def mission_page():
    menu = Menu("mission", 800, 600, title="MISSION BRIEFING")
    menu.panel(BRIEFING, 0, 40, 104, 759, 483)
    menu.button(MISSION_TEXT, 40, 520, 239, 559, "MISSION", 3)
    menu.button(BACKGROUND_TEXT, 260, 520, 499, 559, "BACKGROUND", 3)
    menu.button(CLOSE, 560, 520, 759, 559, "LAUNCH", 3)
    return menu


def settings_page(number, title):
    menu = Menu(f"config{number}", 320, 200)
    menu.label(12, 10, f"SETTINGS {number} OF 4", 2, TITLE)
    menu.label(12, 28, title, 1, DIM)
    return menu


def check_box(menu, x, y, label):
    menu.label(x - text_width(label) - 8, y + 3, label)
    menu.panel(CHECK_BOX, 0, x, y, x + 12, y + 12)


def config_pages():
    one = settings_page(1, "GAME")
    check_box(one, 280, 48, "PLAY THE INTRO")
    check_box(one, 280, 72, "DEBUG MODE")
    one.label(20, 103, "FRAMES PER SECOND")
    one.panel(FIELD, 0, 220, 96, 292, 115, well=LIGHT)
    one.button(NEXT_PAGE, 180, 160, 299, 187, "NEXT")
    one.button(CLOSE, 20, 160, 139, 187, "CANCEL")

    two = settings_page(2, "SOUND")
    check_box(two, 80, 44, "WAVE")
    check_box(two, 170, 44, "CD")
    check_box(two, 280, 44, "MIDI")
    for i, label in enumerate(["WAVE VOLUME", "CD VOLUME", "MIDI VOLUME"]):
        top = 72 + i * 24
        two.label(20, top + 3, label)
        two.panel(SLIDER, 0, 150, top, 250, top + 12)
    # The hotspot order the page needs: boxes 0 to 2, then sliders 3 to 5.
    two.button(NEXT_PAGE, 180, 160, 299, 187, "NEXT")

    three = settings_page(3, "SCREEN")
    three.label(20, 51, "WIDTH")
    three.panel(FIELD, 0, 150, 44, 230, 63, well=LIGHT)
    three.label(20, 77, "HEIGHT")
    three.panel(FIELD, 0, 150, 70, 230, 89, well=LIGHT)
    three.label(20, 104, "SCREEN MEMORY")
    three.inset(MEMORY, 0, 154, 103, 295, 111, 3)
    three.label(20, 126, "AT LEAST 640 X 480", 1, DIM)
    three.button(NEXT_PAGE, 180, 160, 299, 187, "NEXT")

    four = settings_page(4, "DISPLAY DRIVER")
    four.inset(DRIVERS, 0, 20, 48, 296, 100)
    four.label(20, 112, "CLICK A DRIVER TO CHOOSE IT.", 1, DIM)
    four.button(NEXT_PAGE, 180, 160, 299, 187, "DONE")
    return [one, two, three, four]


def help_picture(title, lines):
    picture = Picture(560, 350, PANEL)
    picture.text(20, 16, title, TITLE, 3)
    for i, line in enumerate(lines):
        picture.text(20, 60 + i * 20, line, LABEL, 2)
    return picture


HELP_COMMANDS_LINES = [
    "A / Z        FASTER / SLOWER",
    "SHIFT A / Z  FULL AHEAD / REVERSE",
    "ARROWS       TURN (SHIFT: FAST)",
    "MOUSE EDGES  TURN",
    "SPACE, LEFT BUTTON  FIRE",
    "1 TO 9       CHOOSE A WEAPON",
    "F1 TO F11    CHOOSE A TARGET",
    ".            STOP",
    "T  CROSSHAIR    I  INFOBAR",
    "ESC          BACK TO THE MENU",
]

HELP_MODES_LINES = [
    "DESTROY EVERY ENEMY SHIP TO WIN.",
    "IF YOUR SHIP IS DESTROYED,",
    "THE MISSION IS LOST.",
    "",
    "SHIELDS TAKE THE FIRST HITS,",
    "THEN THE HULL.",
    "",
    "ESC LEAVES THE BATTLE: CONTINUE",
    "IN THE MAIN MENU GOES ON WITH IT.",
]


def catalogue(path, lines):
    with open(path, "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


def add_root_entry():
    """The root catalogue names the menu catalogue; the rest of it is kept."""
    path = os.path.join(ROOT, "data", "default.cat")
    with open(path, "rb") as source:
        text = source.read().decode("ascii")
    lines = text.splitlines()
    if any(line.split("=")[0].strip() == "menus" for line in lines):
        return
    newline = "\r\n" if "\r\n" in text else "\n"
    lines.append("menus = data\\menus.cat")
    with open(path, "wb") as out:
        out.write((newline.join(lines) + newline).encode("ascii"))


def main():
    os.makedirs(MENUS, exist_ok=True)
    menus = [main_menu(), save_page(), load_page(), help_page(), mission_page()] + config_pages()
    # The database browser's menus come with the database (which draws them with this file's Menu).
    from make_demo_database import menus as database_menus
    menus += database_menus()
    defs, pics = ["# Menu definitions by menu name."], ["# Menu pictures by menu name."]
    for menu in menus:
        catalogue(os.path.join(MENUS, menu.name + ".txt"), menu.definition())
        menu.picture.save(os.path.join(MENUS, menu.name + ".png"))
        defs.append(f"{menu.name} = data\\menus\\{menu.name}.txt")
        pics.append(f"{menu.name} = data\\menus\\{menu.name}.png")
    help_picture("CONTROLS", HELP_COMMANDS_LINES).save(os.path.join(MENUS, "help_commands.png"))
    help_picture("THE GAME", HELP_MODES_LINES).save(os.path.join(MENUS, "help_modes.png"))
    catalogue(os.path.join(MENUS, "defs.cat"), defs)
    catalogue(os.path.join(MENUS, "pics.cat"), pics)
    catalogue(os.path.join(ROOT, "data", "menus.cat"),
              ["# The menus: definitions and pictures.", "defs = data\\menus\\defs.cat", "pics = data\\menus\\pics.cat"])
    add_root_entry()


if __name__ == "__main__":
    main()
