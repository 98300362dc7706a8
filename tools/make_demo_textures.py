#!/usr/bin/env python3
"""Writes the demo game's textures into data/textures and the two texture
catalogue files that name them (data/textures/pics.txt and defs.txt), with
data/textures.cat pointing at both. Run from anywhere:
python3 tools/make_demo_textures.py

Every picture is an original pattern made here; sides are powers of two, and
magenta (255, 0, 255) is the colour key where a texture has holes."""

import math
import os
import random

from make_demo_data import ROOT, write_tga

TEXTURES = os.path.join(ROOT, "data", "textures")


def checker(size=64, cell=8, a=(150, 150, 160), b=(90, 90, 100)):
    return size, size, [[a if ((x // cell) + (y // cell)) % 2 == 0 else b for x in range(size)] for y in range(size)]


def panel(size=64):
    """A riveted metal plate: a bevelled edge, four rivets and a faint grain."""
    rng = random.Random(7)
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            base = 120 + rng.randint(-6, 6)
            edge = min(x, y, size - 1 - x, size - 1 - y)
            if edge < 2:
                base = 175 if x < 2 or y < 2 else 70
            row.append((base - 10, base, base + 20))
        pixels.append(row)
    for cx, cy in ((8, 8), (size - 9, 8), (8, size - 9), (size - 9, size - 9)):
        for y in range(cy - 2, cy + 3):
            for x in range(cx - 2, cx + 3):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 4:
                    shade = 200 if (x - cx) + (y - cy) < 0 else 60
                    pixels[y][x] = (shade, shade, shade + 10)
    return size, size, pixels


def hull(size=128):
    """Hull plating: staggered plates of slightly different greys with seams."""
    rng = random.Random(11)
    plate_w, plate_h = 32, 16
    shades = {}
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            band = y // plate_h
            px = (x + (plate_w // 2 if band % 2 else 0)) // plate_w
            key = (band, px)
            if key not in shades:
                shades[key] = rng.randint(-18, 18)
            s = 130 + shades[key]
            if y % plate_h == 0 or (x + (plate_w // 2 if band % 2 else 0)) % plate_w == 0:
                s = 70
            row.append((s, s + 4, s + 12))
        pixels.append(row)
    return size, size, pixels


def glass(size=32):
    """A cockpit window: a blue gradient with a highlight."""
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            t = y / (size - 1)
            highlight = 80 if abs(x - y - 6) < 3 else 0
            row.append((min(255, int(20 + 40 * t) + highlight), min(255, int(60 + 90 * t) + highlight),
                        min(255, int(140 + 100 * t) + highlight // 2)))
        pixels.append(row)
    return size, size, pixels


def write_catalogue(path, lines):
    with open(path, "wb") as out:
        out.write(("\n".join(lines) + "\n").encode("ascii"))


def main():
    os.makedirs(TEXTURES, exist_ok=True)
    pictures = {
        "default": checker(),
        "panel": panel(),
        "hull": hull(),
        "glass": glass(),
    }
    for name, picture in pictures.items():
        write_tga(os.path.join(TEXTURES, name + ".tga"), *picture)

    # The definitions every texture shares unless it has its own.
    write_catalogue(os.path.join(TEXTURES, "default.def"), ["# One still frame.", "frame_delay_length = 1", "no_frames = 1"])
    write_catalogue(os.path.join(TEXTURES, "pics.txt"),
                    ["# Texture pictures, by texture name. Model loading adds the pictures it finds."] +
                    ["%s = data\\textures\\%s.tga" % (name, name) for name in pictures])
    write_catalogue(os.path.join(TEXTURES, "defs.txt"),
                    ["# Texture definition files, by texture name."] +
                    ["%s = data\\textures\\default.def" % name for name in pictures])
    with open(os.path.join(ROOT, "data", "textures.cat"), "wb") as out:
        out.write(b"# The two texture catalogue files.\r\npics = data\\textures\\pics.txt\r\ndefs = data\\textures\\defs.txt\r\n")


if __name__ == "__main__":
    main()
