#!/usr/bin/env python3
"""Writes the demo game's small pictures into data/pictures and names them in
data/other.cat: the two mouse pointers, the targeting crosshair and the loading
screen. Run from anywhere: python3 tools/make_demo_data.py

The pointers and the crosshair are 24-bit TGA pictures whose background is the
engine's colour key, magenta (255, 0, 255); the loading screen is a PNG."""

import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURES = os.path.join(ROOT, "data", "pictures")
KEY = (255, 0, 255)


def write_tga(path, width, height, pixels):
    """Uncompressed 24-bit TGA, rows stored from the top."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0x20)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = pixels[y][x]
            body += bytes((b, g, r))
    with open(path, "wb") as out:
        out.write(header + bytes(body))


def write_png(path, width, height, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixels[y][x])
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


def blank(width, height, colour=KEY):
    return [[colour for _ in range(width)] for _ in range(height)]


def arrow_pointer(fill, edge):
    """A 16 x 16 arrow with its tip at the top-left corner."""
    size = 16
    pixels = blank(size, size)
    for y in range(size):
        # The arrow's body narrows into a tail below row 11.
        span = y + 1 if y < 11 else max(0, 4 - (y - 11))
        start = 0 if y < 11 else 3 + (y - 11)
        for x in range(start, min(size, start + span)):
            pixels[y][x] = fill
        if span:
            pixels[y][start] = edge
            pixels[y][min(size - 1, start + span - 1)] = edge
    for x in range(11):
        pixels[10][x] = edge
    return size, size, pixels


def crosshair():
    size = 32
    pixels = blank(size, size)
    green = (0, 230, 60)
    centre = size // 2
    for y in range(size):
        for x in range(size):
            d = ((x - centre + 0.5) ** 2 + (y - centre + 0.5) ** 2) ** 0.5
            if 12.5 <= d <= 14.5:
                pixels[y][x] = green
    for i in list(range(2, 11)) + list(range(22, 30)):
        pixels[centre][i] = green
        pixels[i][centre] = green
    return size, size, pixels


# Five-by-seven capitals, digits and a little punctuation for the words the
# demo's pictures show.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    ",": ["00000", "00000", "00000", "00000", "01100", "00100", "01000"],
    "!": ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    "?": ["01110", "10001", "00001", "00010", "00100", "00000", "00100"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    ":": ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    "'": ["00100", "00100", "01000", "00000", "00000", "00000", "00000"],
    "/": ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "(": ["00010", "00100", "01000", "01000", "01000", "00100", "00010"],
    ")": ["01000", "00100", "00010", "00010", "00010", "00100", "01000"],
    "=": ["00000", "00000", "11111", "00000", "11111", "00000", "00000"],
    " ": ["00000"] * 7,
}


def text_width(text, scale=1):
    return len(text) * 6 * scale - scale


def draw_text(pixels, text, left, top, scale, colour):
    """Draws text in the capitals above; letters without a glyph are skipped."""
    for i, letter in enumerate(text.upper()):
        for gy, row in enumerate(GLYPHS.get(letter, GLYPHS[" "])):
            for gx, bit in enumerate(row):
                if bit == "1":
                    for y in range(scale):
                        for x in range(scale):
                            py, px = top + gy * scale + y, left + (i * 6 + gx) * scale + x
                            if 0 <= py < len(pixels) and 0 <= px < len(pixels[0]):
                                pixels[py][px] = colour


def draw_centred(pixels, text, centre_x, top, scale, colour):
    draw_text(pixels, text, centre_x - text_width(text, scale) // 2, top, scale, colour)


def loading_screen():
    width, height = 800, 600
    pixels = [[(0, 0, 40 + (y * 80) // height) for _ in range(width)] for y in range(height)]
    draw_centred(pixels, "LOADING", width // 2, height // 2 - 56, 8, (230, 200, 40))
    bar_top = height // 2 + 30
    for y in range(bar_top, bar_top + 12):
        for x in range(200, 600):
            pixels[y][x] = (230, 200, 40) if y in (bar_top, bar_top + 11) or x in (200, 599) else (90, 60, 10)
    return width, height, pixels


# Infobar pictures are drawn on a 640 x 480 design and stretched to the game's
# screen; the engine writes each value at its hotspot (see make_demo_game.py).
INFOBAR_PANELS = {
    "infobar_spacebattle": [("HULL", 20), ("SHIELD", 90), ("AMMO", 160), ("SPEED", 230), ("PITCH", 300),
                            ("YAW", 370), ("TARGET", 440), ("T.HULL", 520), ("T.SHLD", 580)],
    "infobar_minispacebattle": [("HULL", 20), ("SHIELD", 90), ("AMMO", 160)],
    "infobar_firstperson": [("HEALTH", 20), ("AMMO", 110)],
    "infobar_minifirstperson": [("HEALTH", 20), ("AMMO", 110)],
}


def infobar(labels):
    width, height = 640, 480
    pixels = blank(width, height)
    right = max(x for _, x in labels) + 60
    for y in range(440, 476):
        for x in range(8, min(width - 8, right)):
            edge = y in (440, 475) or x in (8, min(width - 8, right) - 1)
            pixels[y][x] = (90, 160, 220) if edge else (20, 30, 50)
    for label, x in labels:
        draw_text(pixels, label, x, 444, 1, (150, 200, 240))
    return width, height, pixels


CREDITS = ["VEK DEMO", "", "", "A SMALL SPACE BATTLE", "", "", "PROGRAMMING", "THE VEK ENGINE TEAM", "", "",
           "PICTURES, SOUNDS AND MUSIC", "MADE BY THE GENERATORS", "IN THE TOOLS FOLDER", "", "",
           "THANK YOU FOR PLAYING"]


def credits():
    width, height = 800, 1000
    pixels = blank(width, height)
    top = 60
    for line in CREDITS:
        scale = 5 if line == CREDITS[0] else 3
        draw_centred(pixels, line, width // 2, top, scale, (240, 220, 120) if scale == 5 else (220, 230, 255))
        top += 8 * scale + 16
    return width, height, pixels


def main():
    os.makedirs(PICTURES, exist_ok=True)
    write_tga(os.path.join(PICTURES, "gamecursor.tga"), *arrow_pointer((250, 200, 30), (60, 30, 0)))
    write_tga(os.path.join(PICTURES, "cursor.tga"), *arrow_pointer((255, 255, 255), (0, 0, 0)))
    write_tga(os.path.join(PICTURES, "target.tga"), *crosshair())
    write_png(os.path.join(PICTURES, "loading_screen.png"), *loading_screen())
    for name, labels in INFOBAR_PANELS.items():
        write_png(os.path.join(PICTURES, name + ".png"), *infobar(labels))
    write_png(os.path.join(PICTURES, "credits.png"), *credits())

    lines = [
        "# Pictures that are not textures.",
        "gamecursor = data\\pictures\\gamecursor.tga",
        "cursor = data\\pictures\\cursor.tga",
        "target = data\\pictures\\target.tga",
        "loading_screen = data\\pictures\\loading_screen.png",
        "credits = data\\pictures\\credits.png",
        # The help pages' pictures, drawn by make_demo_menus.py.
        "help_commands = data\\menus\\help_commands.png",
        "help_modes = data\\menus\\help_modes.png",
    ] + ["%s = data\\pictures\\%s.png" % (name, name) for name in INFOBAR_PANELS]
    with open(os.path.join(ROOT, "data", "other.cat"), "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
