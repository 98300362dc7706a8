#!/usr/bin/env python3
"""Writes what the model editor needs in the demo data: its start menu "edit",
the file pages "obload", "obsave", "insert" and "object", the key help page
"helpkey", the texture browser "tbrowse", the nine pull-down menus with their
row files under data/text, and a hardpoint file for the demo fighter.
Run from anywhere, after make_demo_menus.py and make_demo_game.py (which write
the menu and text catalogues whole): python3 tools/make_demo_editor.py

The menus' entries are added to data/menus/defs.cat, data/menus/pics.cat and
data/text.cat when they are missing; the rest of those files is kept."""

import os

from make_demo_data import GLYPHS, ROOT
from make_demo_menus import (CLOSE, DIM, EDGE, FIELD, LABEL, LIGHT, LIST_DOWN, LIST_UP, MENUS, PANEL, PICTURE, TITLE,
                             VALUE_LIST, Menu, catalogue)

DATA = os.path.join(ROOT, "data")

# Glyphs the key help needs beyond the shared table.
GLYPHS.update({
    "[": ["01110", "01000", "01000", "01000", "01000", "01000", "01110"],
    "]": ["01110", "00010", "00010", "00010", "00010", "00010", "01110"],
    "\\": ["10000", "01000", "01000", "00100", "00010", "00010", "00001"],
    "<": ["00010", "00100", "01000", "10000", "01000", "00100", "00010"],
    ">": ["01000", "00100", "00010", "00001", "00010", "00100", "01000"],
    "_": ["00000", "00000", "00000", "00000", "00000", "00000", "11111"],
    "*": ["00000", "10101", "01110", "11111", "01110", "10101", "00000"],
    ";": ["00000", "01100", "01100", "00000", "01100", "00100", "01000"],
})

# Menu commands of the editor's pages.
NEW_MODEL, OPEN_OBSAVE, OPEN_OBLOAD, RUN_EDITOR, LOAD_FROM_BROWSER = 6, 8, 9, 11, 13
ROW_TO_FIELD, SAVE_FROM_BROWSER, QUICK_EXIT, SHOW_PICTURE = 14, 16, 19, 10
INSERT, OBJECT_PAGE, LOAD_FILE, SAVE_FILE, RENAME_FILE, DELETE_FILE = 75, 89, 90, 91, 92, 93
MODELS_FOLDER, FOLDER_CHOICE, RESCALE, FIELD_TO_FOLDER, BATCH = 94, 97, 103, 108, 109
# Hotspot kinds the pages use beyond the menus' own.
OBJECT_BROWSER, FOLDER_LIST = 5, 12
PULLDOWN_CHOICE = 22

# The pull-down rows: a label (underscores are shown as blanks) and the
# editor command it runs; 0, 1 and 2 open the scale, rotate and translate
# menus.
PULLDOWNS = {
    "pulldown_general": [
        ("New_object", 21), ("Load...", 23), ("Save...", 22), ("Insert_a_model...", 24), ("Files...", 11),
        ("Key_help", 15), ("Move_speed", 14), ("Far_plane", 47), ("Line_spacing", 83), ("Back_to_the_menu", 10),
        ("Exit_the_program", 20)],
    "pulldown_object": [
        ("Centre_on_selection", 25), ("Rename", 27), ("Remove_unused_vertices", 28), ("Translate...", 2),
        ("Rotate...", 1), ("Scale...", 0), ("Translation_mode", 82), ("Rotation_mode", 70), ("Scaling_mode", 75),
        ("About_the_origin", 51), ("Typed_co-ordinates", 12)],
    "pulldown_select": [
        ("All_or_no_vertices", 49), ("Select_vertices...", 50), ("Delete_vertices", 52), ("Duplicate", 53),
        ("Negate_x", 54), ("Negate_y", 55), ("Negate_z", 56), ("Set_x", 79), ("Set_y", 80), ("Set_z", 81),
        ("Save_vertex_set", 57), ("Restore_vertex_set", 58)],
    "pulldown_visual": [
        ("Origin_and_labels", 46), ("Grid", 48), ("One_or_four_views", 65), ("Perspective", 63), ("Wireframe", 62),
        ("Culling_off", 59), ("Vertex_numbers", 61), ("Orthographic_scale", 66), ("Cameras_to_the_origin", 13),
        ("Tooltips", 64)],
    "pulldown_polygon": [
        ("Add_polygon", 29), ("Delete_polygons", 30), ("All_or_no_polygons", 31), ("Select_by_texture", 32),
        ("Select_polygons...", 33), ("Select_their_corners", 34), ("New_corner_list", 35), ("Assign_texture", 36),
        ("Texture_co-ordinates", 37), ("Flip", 38), ("Turn_corner_order", 39), ("Two-sided", 40), ("Hide", 41),
        ("Show", 42), ("Show_every_polygon", 43), ("Save_polygon_set", 44), ("Restore_polygon_set", 45)],
    "pulldown_hardpoints": [
        ("Add_hardpoint", 100), ("Delete_hardpoint", 101), ("Choose_hardpoint", 102), ("Type_position", 106),
        ("Renumber", 107), ("Relabel", 108), ("Scale_all", 109), ("Label_filter", 111), ("Axis_size", 112),
        ("Write_hardpoint_file", 104), ("Read_hardpoint_file", 105), ("Node_hierarchy", 110),
        ("Lock_into_the_model_file", 103)],
    "pulldown_translate": [("Along_x", 76), ("Along_y", 77), ("Along_z", 78)],
    "pulldown_rotate": [("About_x", 67), ("About_y", 68), ("About_z", 69)],
    "pulldown_scale": [("Along_x", 71), ("Along_y", 72), ("Along_z", 73), ("Along_all_three", 74)],
}

ROW = 20
PULLDOWN_WIDTH = 240

KEY_HELP = [
    ("ARROWS, A / Z", "MOVE THE CURRENT VIEW'S CAMERA"),
    ("ALT + ARROWS", "ORBIT (ALSO A DRAG WITH THE LEFT BUTTON)"),
    ("RIGHT DRAG", "CLOSER AND FARTHER"),
    (". , PGUP PGDN", "TURN THE CAMERA (ALT: FASTER)"),
    ("= -", "THE MOUSE'S DEPTH"),
    ("SPACE /", "PERSPECTIVE, WIREFRAME"),
    ("\\ E", "VERTEX NUMBERS, CULLING"),
    ("] HOME", "ONE OR FOUR VIEWS, CAMERAS TO THE ORIGIN"),
    ("O W END", "ORIGIN AND LABELS, GRID, ABOUT THE ORIGIN"),
    ("F7 F8 F9", "ROTATE, SCALE, MOVE WITH CTRL + ARROWS"),
    ("ENTER", "END THAT MODE"),
    ("INSERT", "A VERTEX AT THE MOUSE"),
    ("SHIFT + ARROWS", "MOVE THE CHOSEN HARDPOINT"),
    ("F1 F3 F2 F4", "NEW, LOAD, SAVE, INSERT A MODEL"),
    ("F10 F5", "FILES, THIS PAGE"),
    ("F11 F12", "BACK TO THE MENU, EXIT"),
    ("PRTSCR", "SCREENSHOT"),
]


def check_labels(name, rows):
    """A row's value is found by its label as a catalogue key, which matches a
    line that begins with the label and a blank: no label may begin another."""
    labels = [label for label, _ in rows]
    for a in labels:
        assert " " not in a and "=" not in a, (name, a)
        for b in labels:
            assert a == b or not b.startswith(a + " "), (name, a, b)
    assert len(set(labels)) == len(labels), name


def pulldown(name, rows):
    check_labels(name, rows)
    height = ROW * len(rows) + 16
    menu = Menu(name, PULLDOWN_WIDTH, height)
    menu.picture.fill(1, 1, PULLDOWN_WIDTH - 2, height - 2, PANEL)
    for i in range(1, len(rows)):
        menu.picture.fill(6, 8 + ROW * i - 6, PULLDOWN_WIDTH - 7, 8 + ROW * i - 6, (24, 34, 70))
    menu.add(VALUE_LIST, PULLDOWN_CHOICE, 4, 8, PULLDOWN_WIDTH - 5, 8 + ROW * len(rows))
    lines = ["%s = %d" % (label, value) for label, value in rows]
    return menu, lines


def edit_menu():
    menu = Menu("edit", 800, 600, title="MODEL EDITOR")
    buttons = [(RUN_EDITOR, "EDIT THE MODEL"), (NEW_MODEL, "NEW MODEL"), (OPEN_OBLOAD, "LOAD A MODEL"),
               (OPEN_OBSAVE, "SAVE THE MODEL"), (OBJECT_PAGE, "FILES"), (QUICK_EXIT, "EXIT")]
    for i, (command, label) in enumerate(buttons):
        top = 130 + i * 60
        menu.button(command, 260, top, 539, top + 43, label, 3)
    menu.label(40, 520, "IN THE EDITOR F5 LISTS THE KEYS AND F11 COMES BACK HERE.", 2, DIM)
    menu.label(40, 550, "NEW MODEL ASKS FIRST: TYPE YES.", 2, DIM)
    return menu


def list_buttons(menu):
    menu.button(LIST_UP, 580, 344, 759, 383, "UP", 3)
    menu.button(LIST_DOWN, 580, 404, 759, 443, "DOWN", 3)
    menu.button(CLOSE, 580, 464, 759, 503, "BACK", 3)


def browser_page(name, title, row_command):
    menu = Menu(name, 800, 600, title=title)
    menu.label(40, 84, "MODELS", 2, DIM)
    menu.panel(OBJECT_BROWSER, row_command, 40, 104, 519, 503, well=LIGHT)
    return menu


def load_page():
    menu = browser_page("obload", "LOAD A MODEL", LOAD_FROM_BROWSER)
    list_buttons(menu)
    menu.label(40, 530, "CLICK A MODEL TO LOAD IT.", 2, DIM)
    return menu


def save_page():
    menu = browser_page("obsave", "SAVE THE MODEL", ROW_TO_FIELD)
    menu.label(40, 520, "NAME", 2, DIM)
    menu.panel(FIELD, 0, 110, 514, 519, 537, well=LIGHT)
    menu.button(SAVE_FROM_BROWSER, 580, 104, 759, 143, "SAVE", 3)
    list_buttons(menu)
    menu.label(40, 560, "CHOOSE A MODEL OR TYPE A NEW NAME (.V3D), THEN SAVE.", 2, DIM)
    return menu


def insert_page():
    menu = browser_page("insert", "INSERT A MODEL", INSERT)
    list_buttons(menu)
    menu.label(40, 530, "THE MODEL IS ADDED AT THE MOUSE'S POINT IN THE VIEW.", 2, DIM)
    return menu


def object_page():
    menu = Menu("object", 800, 600, title="FILES")
    menu.label(40, 84, "FOLDER", 2, DIM)
    menu.panel(FOLDER_LIST, FOLDER_CHOICE, 40, 104, 519, 443, well=LIGHT)
    menu.label(40, 462, "FILE", 2, DIM)
    menu.panel(FIELD, 0, 40, 482, 519, 505, well=LIGHT)
    buttons = [(LOAD_FILE, "LOAD"), (SAVE_FILE, "SAVE"), (RENAME_FILE, "RENAME"), (DELETE_FILE, "DELETE"),
               (RESCALE, "RESCALE"), (BATCH, "CONVERT"), (MODELS_FOLDER, "MODELS"), (FIELD_TO_FOLDER, "GO TO")]
    for i, (command, label) in enumerate(buttons):
        column, row = i % 2, i // 2
        left, top = 560 + column * 110, 104 + row * 52
        menu.button(command, left, top, left + 99, top + 39, label, 2)
    menu.button(LIST_UP, 560, 344, 659, 383, "UP", 2)
    menu.button(LIST_DOWN, 670, 344, 769, 383, "DOWN", 2)
    menu.button(CLOSE, 560, 464, 769, 503, "BACK", 3)
    menu.label(40, 530, "CLICK A FOLDER TO OPEN IT, A FILE TO NAME IT IN THE FIELD.", 2, DIM)
    menu.label(40, 555, "GO TO OPENS THE FOLDER THE FIELD NAMES.", 2, DIM)
    return menu


def key_help_page():
    menu = Menu("helpkey", 800, 600, title="EDITOR KEYS", title_scale=3)
    menu.picture.fill(30, 80, 769, 529, PANEL)
    menu.picture.frame(29, 79, 770, 530, EDGE)
    for i, (keys, what) in enumerate(KEY_HELP):
        top = 92 + i * 25
        menu.label(44, top, keys, 2, TITLE)
        menu.label(250, top, what, 2, LABEL)
    menu.button(CLOSE, 300, 545, 499, 584, "BACK", 3)
    return menu


def texture_page():
    menu = Menu("tbrowse", 800, 600, title="TEXTURES")
    menu.panel(VALUE_LIST, SHOW_PICTURE, 40, 104, 419, 503, well=LIGHT)
    menu.label(460, 84, "PREVIEW", 2, DIM)
    menu.panel(PICTURE, 0, 460, 104, 719, 363)
    menu.button(CLOSE, 460, 464, 719, 503, "USE IT", 3)
    menu.label(40, 530, "CLICK A TEXTURE TO SEE IT, THEN USE IT.", 2, DIM)
    return menu


def fighter_hardpoints():
    points = [("gun_left", -8.0, 0.0, 10.0), ("gun_right", 8.0, 0.0, 10.0), ("engine", 0.0, 0.0, -18.0)]
    lines = ["radius = %f" % 26.0]
    for i, (name, x, y, z) in enumerate(points):
        key = "hardpoint_%d_" % i
        lines += [key + "id = " + name, key + "parent = hardpoints", key + "x = %f" % x, key + "y = %f" % y,
                  key + "z = %f" % z]
        for axis, values in (("right", (1, 0, 0)), ("up", (0, 1, 0)), ("front", (0, 0, 1))):
            for letter, value in zip("xyz", values):
                lines.append(key + "%s_%s = %f" % (axis, letter, value))
    lines.append("no_hardpoints = %f" % len(points))
    return lines


def add_missing(path, lines, crlf):
    """Appends the lines whose keys the file does not have yet; the rest of
    the file stays as it is."""
    with open(path, "rb") as source:
        text = source.read().decode("ascii")
    keys = {line.split("=")[0].strip() for line in text.splitlines() if "=" in line}
    missing = [line for line in lines if line.split("=")[0].strip() not in keys]
    if not missing:
        return
    newline = "\r\n" if crlf else "\n"
    if text and not text.endswith("\n"):
        text += newline
    text += newline.join(missing) + newline
    with open(path, "wb") as out:
        out.write(text.encode("ascii"))


def main():
    os.makedirs(MENUS, exist_ok=True)
    menus = [edit_menu(), load_page(), save_page(), insert_page(), object_page(), key_help_page(), texture_page()]
    text_entries = []
    for name, rows in PULLDOWNS.items():
        menu, lines = pulldown(name, rows)
        menus.append(menu)
        catalogue(os.path.join(DATA, "text", name + ".txt"), ["# Rows of the editor's %s menu." % name[9:]] + lines)
        text_entries.append("%s = data\\text\\%s.txt" % (name, name))
    defs, pics = [], []
    for menu in menus:
        catalogue(os.path.join(MENUS, menu.name + ".txt"), menu.definition())
        menu.picture.save(os.path.join(MENUS, menu.name + ".png"))
        defs.append("%s = data\\menus\\%s.txt" % (menu.name, menu.name))
        pics.append("%s = data\\menus\\%s.png" % (menu.name, menu.name))
    add_missing(os.path.join(MENUS, "defs.cat"), defs, True)
    add_missing(os.path.join(MENUS, "pics.cat"), pics, True)
    add_missing(os.path.join(DATA, "text.cat"), text_entries, True)
    with open(os.path.join(DATA, "models", "fighter.v3d.pnt"), "w") as out:
        out.write("\n".join(fighter_hardpoints()) + "\n")


if __name__ == "__main__":
    main()
