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


# Five-by-seven capitals for the one word the loading screen shows.
GLYPHS = {
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
}


def loading_screen():
    width, height = 800, 600
    pixels = [[(0, 0, 40 + (y * 80) // height) for _ in range(width)] for y in range(height)]
    word, scale = "LOADING", 8
    text_width = len(word) * 6 * scale
    left, top = (width - text_width) // 2, height // 2 - 7 * scale
    for i, letter in enumerate(word):
        for gy, row in enumerate(GLYPHS[letter]):
            for gx, bit in enumerate(row):
                if bit == "1":
                    for y in range(scale):
                        for x in range(scale):
                            pixels[top + gy * scale + y][left + (i * 6 + gx) * scale + x] = (230, 200, 40)
    bar_top = height // 2 + 30
    for y in range(bar_top, bar_top + 12):
        for x in range(200, 600):
            pixels[y][x] = (230, 200, 40) if y in (bar_top, bar_top + 11) or x in (200, 599) else (90, 60, 10)
    return width, height, pixels


def main():
    os.makedirs(PICTURES, exist_ok=True)
    write_tga(os.path.join(PICTURES, "gamecursor.tga"), *arrow_pointer((250, 200, 30), (60, 30, 0)))
    write_tga(os.path.join(PICTURES, "cursor.tga"), *arrow_pointer((255, 255, 255), (0, 0, 0)))
    write_tga(os.path.join(PICTURES, "target.tga"), *crosshair())
    write_png(os.path.join(PICTURES, "loading_screen.png"), *loading_screen())

    lines = [
        "# Pictures that are not textures.",
        "gamecursor = data\\pictures\\gamecursor.tga",
        "cursor = data\\pictures\\cursor.tga",
        "target = data\\pictures\\target.tga",
        "loading_screen = data\\pictures\\loading_screen.png",
    ]
    with open(os.path.join(ROOT, "data", "other.cat"), "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
