#!/usr/bin/env python3
"""Writes the setup utility's datafiles into data/config with the library's
`dat` tool (package liballegro4-dev):

- setup.dat: the background picture, the font, the palette, a MIDI tune and a
  sample for the sound test. The utility takes them by position, and `dat`
  stores objects sorted by name, so their names sort in that order:
  BACKGROUND, FONT, PALETTE, TEST_MIDI, TEST_SAMPLE.
- keyboard.dat: three keyboard layouts ("<id>_CFG", each a small configuration
  text with its "keyboard_name").
- language.dat: three languages ("<id>TEXT_CFG" with their "language_name").

Everything is drawn or synthesised here. Run from anywhere:
python3 tools/make_demo_setup.py"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from make_demo_data import GLYPHS, ROOT
from make_demo_sounds import write_wave

CONFIG = os.path.join(ROOT, "data", "config")
WIDTH, HEIGHT = 320, 200

# The palette: the library's usual first 32 entries (16 plain colours, then a
# grey ramp from 16 black to 31 white, which the help line fades through), the
# background's colours from 32 on, and white at 255 for frames and lists.
EGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)]
SKY_FIRST, SKY_LEVELS = 32, 128   # the background's gradient
WAVE_FIRST, WAVE_LEVELS = 160, 64  # the same gradient, lighter, for the sound waves
FRAME = 255


def palette():
    colours = [(0, 0, 0)] * 256
    colours[0:16] = EGA
    for i in range(16):
        colours[16 + i] = (i * 17, i * 17, i * 17)
    top, bottom = (214, 224, 242), (104, 134, 196)
    for i in range(SKY_LEVELS):
        t = i / (SKY_LEVELS - 1)
        colours[SKY_FIRST + i] = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
    for i in range(WAVE_LEVELS):
        r, g, b = colours[SKY_FIRST + i * 2]
        colours[WAVE_FIRST + i] = (min(255, r + 34), min(255, g + 30), min(255, b + 14))
    colours[FRAME] = (255, 255, 255)
    return colours


def write_bmp8(path, width, height, pixels, colours):
    """An uncompressed 8-bit BMP with its 256-colour palette, rows from the bottom."""
    stride = (width + 3) & ~3
    body = bytearray()
    for y in reversed(range(height)):
        row = bytes(pixels[y])
        body += row + bytes(stride - width)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(body), 2835, 2835, 256, 0)
    with open(path, "wb") as out:
        out.write(header + info + table + bytes(body))


def background():
    """A light gradient with sound waves rising from the lower right corner."""
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]
    cx, cy = WIDTH - 36, HEIGHT + 24
    for y in range(HEIGHT):
        level = y * (SKY_LEVELS - 1) // (HEIGHT - 1)
        for x in range(WIDTH):
            d = math.hypot(x - cx, y - cy)
            ring = d % 26
            on_wave = 60 < d < 330 and 0 <= ring < 3
            pixels[y][x] = WAVE_FIRST + level // 2 if on_wave else SKY_FIRST + level
    return pixels


# Glyphs the demo's pictures do not need but the utility's texts do.
EXTRA_GLYPHS = {
    '"': ["01010", "01010", "00000", "00000", "00000", "00000", "00000"],
    "#": ["01010", "11111", "01010", "01010", "01010", "11111", "01010"],
    "$": ["00100", "01111", "10100", "01110", "00101", "11110", "00100"],
    "%": ["11001", "11010", "00010", "00100", "01000", "01011", "10011"],
    "&": ["01100", "10010", "10100", "01000", "10101", "10010", "01101"],
    "*": ["00000", "10101", "01110", "11111", "01110", "10101", "00000"],
    ";": ["00000", "01100", "01100", "00000", "01100", "00100", "01000"],
    "<": ["00010", "00100", "01000", "10000", "01000", "00100", "00010"],
    ">": ["01000", "00100", "00010", "00001", "00010", "00100", "01000"],
    "@": ["01110", "10001", "10111", "10101", "10111", "10000", "01110"],
    "[": ["01110", "01000", "01000", "01000", "01000", "01000", "01110"],
    "\\": ["10000", "01000", "01000", "00100", "00010", "00010", "00001"],
    "]": ["01110", "00010", "00010", "00010", "00010", "00010", "01110"],
    "^": ["00100", "01010", "10001", "00000", "00000", "00000", "00000"],
    "_": ["00000", "00000", "00000", "00000", "00000", "00000", "11111"],
    "`": ["01000", "00100", "00010", "00000", "00000", "00000", "00000"],
    "{": ["00010", "00100", "00100", "01000", "00100", "00100", "00010"],
    "|": ["00100", "00100", "00100", "00100", "00100", "00100", "00100"],
    "}": ["01000", "00100", "00100", "00010", "00100", "00100", "01000"],
    "~": ["00000", "00000", "01000", "10101", "00010", "00000", "00000"],
}
CELL = 8
GLYPH_TOP, GLYPH_BOTTOM = 15, 7  # a colour font: white above, light grey below


def glyph(code):
    """Seven rows of five for a character; small letters are small capitals."""
    c = chr(code)
    if c in GLYPHS:
        return GLYPHS[c]
    if c in EXTRA_GLYPHS:
        return EXTRA_GLYPHS[c]
    if c.isalpha() and c.upper() in GLYPHS:
        rows = GLYPHS[c.upper()]
        return ["00000", "00000"] + [rows[i] for i in (0, 2, 3, 4, 6)]
    return GLYPHS[" "]


def font_picture():
    """The library's font grid: characters 32 to 127, sixteen to a row, each
    8 x 8 cell framed by colour 255."""
    columns, rows = 16, 6
    width, height = 1 + columns * (CELL + 1), 1 + rows * (CELL + 1)
    pixels = [[FRAME] * width for _ in range(height)]
    for n in range(columns * rows):
        left, top = 1 + (n % columns) * (CELL + 1), 1 + (n // columns) * (CELL + 1)
        for y in range(CELL):
            for x in range(CELL):
                pixels[top + y][left + x] = 0
        for gy, row in enumerate(glyph(32 + n)):
            for gx, bit in enumerate(row):
                if bit == "1":
                    pixels[top + gy][left + 1 + gx] = GLYPH_TOP if gy < 4 else GLYPH_BOTTOM
    return width, height, pixels


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_midi(path):
    """A short vibraphone arpeggio, one track at 120 beats a minute."""
    division = 96
    events = [(0, bytes((0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20))), (0, bytes((0xC0, 11)))]
    notes = [60, 64, 67, 72, 76, 72, 67, 64, 60]
    for i, note in enumerate(notes):
        length = division // 2 if i < len(notes) - 1 else division * 2
        events.append((0, bytes((0x90, note, 96))))
        events.append((length, bytes((0x80, note, 0))))
    events.append((0, bytes((0xFF, 0x2F, 0x00))))
    track = b"".join(variable_length(delta) + data for delta, data in events)
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division))
        out.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def chime(rate=22050, seconds=0.5):
    n = int(rate * seconds)
    return [0.5 * math.exp(-6 * i / n) * (math.sin(2 * math.pi * 880 * i / rate) +
                                          0.4 * math.sin(2 * math.pi * 1320 * i / rate)) for i in range(n)]


KEYBOARDS = {
    # id: (name, keys of [key_ascii] that differ from the US layout: scancode = character)
    "us": ("United States", {}),
    "de": ("German", {25: "z", 26: "y"}),
    "fr": ("French", {1: "q", 17: "a", 23: "z", 26: "w"}),
}
LANGUAGES = {"en": "English", "de": "German", "fr": "French"}


def dat(*arguments):
    result = subprocess.run(["dat"] + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0 or "Error" in result.stdout:
        sys.exit("dat %s failed:\n%s" % (" ".join(arguments), result.stdout))


def build(datafile, objects, work):
    """objects: (file in work, object type or None, object name); written
    without grabber information so the file is the same on every run."""
    path = os.path.join(work, os.path.basename(datafile))
    for source, kind, name in objects:
        typed = ["-t", kind] if kind else []
        dat("-a", "-s1", "-bpp", "8", *typed, path, os.path.join(work, source))
        default_name = source.upper().replace(".", "_")
        dat("-s1", path, default_name, "NAME=" + name)
    dat("-c0", "-s1", path)
    clear_palette_padding(path)
    dat("-c2", "-s1", path)
    shutil.copyfile(path, datafile)


def clear_palette_padding(path):
    """`dat` leaves the fourth byte of each palette entry as it found it in
    memory; zeroing it keeps the file the same from run to run. The file is
    uncompressed here: "slh." "ALL.", the object count, then per object its
    properties ("prop", type, length, text), its type, sizes and data."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:8] != b"slh.ALL.":
        sys.exit("%s: not an uncompressed datafile" % path)
    count, = struct.unpack(">I", data[8:12])
    at = 12
    for _ in range(count):
        while data[at:at + 4] == b"prop":
            length, = struct.unpack(">I", data[at + 8:at + 12])
            at += 12 + length
        kind = bytes(data[at:at + 4])
        size, = struct.unpack(">I", data[at + 4:at + 8])
        at += 12
        if kind == b"PAL ":
            for entry in range(size // 4):
                data[at + entry * 4 + 3] = 0
        at += size
    with open(path, "wb") as f:
        f.write(data)


def main():
    if not shutil.which("dat"):
        sys.exit("needs the library's dat tool (apt-get install liballegro4-dev)")
    os.makedirs(CONFIG, exist_ok=True)
    colours = palette()
    with tempfile.TemporaryDirectory() as work:
        write_bmp8(os.path.join(work, "background.bmp"), WIDTH, HEIGHT, background(), colours)
        write_bmp8(os.path.join(work, "palette.bmp"), 1, 1, [[0]], colours)
        font_width, font_height, font_pixels = font_picture()
        write_bmp8(os.path.join(work, "font.bmp"), font_width, font_height, font_pixels, colours)
        write_midi(os.path.join(work, "tune.mid"))
        write_wave(os.path.join(work, "sample.wav"), chime())
        build(os.path.join(CONFIG, "setup.dat"),
              [("background.bmp", "BMP", "BACKGROUND"), ("font.bmp", "FONT", "FONT"),
               ("palette.bmp", "PAL", "PALETTE"), ("tune.mid", "MIDI", "TEST_MIDI"),
               ("sample.wav", "SAMP", "TEST_SAMPLE")], work)

        objects = []
        for layout, (name, keys) in KEYBOARDS.items():
            text = "keyboard_name = %s\n" % name
            for section, case in (("key_ascii", str.lower), ("key_capslock", str.upper), ("key_shift", str.upper)):
                if keys:
                    text += "\n[%s]\n" % section
                    text += "".join("key%d = %d\n" % (k, ord(case(c))) for k, c in sorted(keys.items()))
            with open(os.path.join(work, layout + ".cfg"), "w") as out:
                out.write(text)
            objects.append((layout + ".cfg", "DATA", layout + "_CFG"))
        build(os.path.join(CONFIG, "keyboard.dat"), objects, work)

        objects = []
        for language, name in LANGUAGES.items():
            with open(os.path.join(work, language + "text.cfg"), "w") as out:
                out.write("language_name = %s\n" % name)
            objects.append((language + "text.cfg", "DATA", language + "TEXT_CFG"))
        build(os.path.join(CONFIG, "language.dat"), objects, work)


if __name__ == "__main__":
    main()
