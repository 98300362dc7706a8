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


KEY = (255, 0, 255)


def glow(size, colour, radius, core=0.35):
    """A soft round glow on the colour key: for bolts and flashes."""
    c = (size - 1) / 2
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c) / radius
            if d > 1:
                row.append(KEY)
            else:
                t = 1 - d
                white = max(0.0, (core - d) / core) if d < core else 0
                row.append(tuple(min(255, int(ch * (0.4 + 0.6 * t) + 255 * white)) for ch in colour))
        pixels.append(row)
    return size, size, pixels


def ring(size, colour):
    c = (size - 1) / 2
    return size, size, [[colour if abs(math.hypot(x - c, y - c) - size * 0.38) < 2.5 else KEY for x in range(size)]
                        for y in range(size)]


def explosion(frame, frames=4, size=64):
    """A fireball that grows and cools over the frames."""
    rng = random.Random(40 + frame)
    c = (size - 1) / 2
    radius = size * (0.2 + 0.25 * frame / (frames - 1))
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c) / radius + rng.uniform(-0.12, 0.12)
            if d > 1:
                row.append(KEY)
            else:
                heat = (1 - d) * (1 - 0.5 * frame / (frames - 1))
                row.append((255, min(255, int(80 + 175 * heat)), min(255, int(255 * heat * heat))))
        pixels.append(row)
    return size, size, pixels


def beam(width=16, height=64):
    return width, height, [[(255, int(200 * (1 - abs(x - width / 2 + 0.5) / (width / 2))), 60) for x in range(width)]
                           for _ in range(height)]


def sky(seed, size=128):
    """Stars on black with a faint tint that differs from face to face."""
    rng = random.Random(seed)
    tint = [(10, 0, 20), (0, 10, 25), (15, 5, 0), (0, 15, 10), (5, 5, 20), (12, 0, 12)][seed % 6]
    pixels = [[tint for _ in range(size)] for _ in range(size)]
    for _ in range(90):
        x, y = rng.randrange(size), rng.randrange(size)
        b = rng.randint(120, 255)
        pixels[y][x] = (b, b, min(255, b + rng.randint(0, 40)))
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
        "bolt": glow(16, (255, 230, 60), 7.5),
        "shieldflash": ring(32, (80, 160, 255)),
        "beam": beam(),
        "beamend": glow(16, (255, 120, 40), 7.5),
    }
    for face in range(6):
        pictures["sky%d" % face] = sky(face)
    frames = {"explosion%d" % f: explosion(f) for f in range(4)}
    for name, picture in list(pictures.items()) + list(frames.items()):
        write_tga(os.path.join(TEXTURES, name + ".tga"), *picture)

    # The definitions every texture shares unless it has its own.
    write_catalogue(os.path.join(TEXTURES, "default.def"), ["# One still frame.", "frame_delay_length = 1", "no_frames = 1"])
    write_catalogue(os.path.join(TEXTURES, "explosion.def"),
                    ["# Four frames a tenth of a second each.", "frame_delay_length = 0.1", "no_frames = 4"])
    write_catalogue(os.path.join(TEXTURES, "sky.def"), ["# Stars shine by themselves.", "frame_delay_length = 1",
                                                        "no_frames = 1", "self_lit = 1"])
    # The explosion's first frame is looked up as "explosion0", the later ones by number.
    pics = ["%s = data\\textures\\%s.tga" % (name, name) for name in list(pictures) + list(frames)]
    defs = ["%s = data\\textures\\%s.def" % (name, "sky" if name.startswith("sky") else "default")
            for name in pictures] + ["explosion = data\\textures\\explosion.def"]
    write_catalogue(os.path.join(TEXTURES, "pics.txt"),
                    ["# Texture pictures, by texture name. Model loading adds the pictures it finds."] + pics)
    write_catalogue(os.path.join(TEXTURES, "defs.txt"), ["# Texture definition files, by texture name."] + defs)
    with open(os.path.join(ROOT, "data", "textures.cat"), "wb") as out:
        out.write(b"# The two texture catalogue files.\r\npics = data\\textures\\pics.txt\r\ndefs = data\\textures\\defs.txt\r\n")


if __name__ == "__main__":
    main()
