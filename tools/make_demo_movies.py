#!/usr/bin/env python3
"""Writes the demo game's movies into data/movies: the intro, an FLI animation
written here frame by frame, and the victory movie, an MPEG-1 video stream
encoded with ffmpeg (when it is installed) from pictures drawn here. Their
companion sounds (the movie's file name followed by ".wav" or ".mp3") come
from make_demo_sounds.py. Run from anywhere: python3 tools/make_demo_movies.py"""

import math
import os
import random
import shutil
import struct
import subprocess

from make_demo_data import GLYPHS, ROOT

MOVIES = os.path.join(ROOT, "data", "movies")


def draw_word(frame, width, word, left, top, scale, index):
    for i, letter in enumerate(word):
        for gy, row in enumerate(GLYPHS.get(letter, GLYPHS[" "])):
            for gx, bit in enumerate(row):
                if bit == "1":
                    for y in range(scale):
                        for x in range(scale):
                            px, py = left + (i * 6 + gx) * scale + x, top + gy * scale + y
                            if 0 <= px < width and 0 <= py < len(frame) // width:
                                frame[py * width + px] = index


# ---- FLI: 320 x 200, 256 colours, every frame a byte-run (BRUN) chunk ----

FLI_WIDTH, FLI_HEIGHT = 320, 200


def fli_palette():
    """Black, a ramp of blues for the stars and a ramp of golds for the title (0-63 per channel)."""
    palette = [(0, 0, 0)]
    palette += [(i // 4, i // 3, min(63, i // 2 + 20)) for i in range(1, 128)]
    palette += [(min(63, 20 + i // 3), min(63, 10 + i // 4), i // 16) for i in range(128)]
    return palette


def intro_frame(n, frames, stars):
    frame = bytearray(FLI_WIDTH * FLI_HEIGHT)
    cx, cy = FLI_WIDTH / 2, FLI_HEIGHT / 2
    for sx, sy, sz in stars:
        z = sz - n * 0.8
        while z <= 1:
            z += 40
        x, y = int(cx + sx * 60 / z), int(cy + sy * 60 / z)
        if 0 <= x < FLI_WIDTH and 0 <= y < FLI_HEIGHT:
            frame[y * FLI_WIDTH + x] = min(127, int(127 * (1 - z / 41)) + 10)
    t = n / (frames - 1)
    scale = 1 + int(4 * min(1.0, t * 1.6))
    word = "VEK"
    width = len(word) * 6 * scale
    draw_word(frame, FLI_WIDTH, word, int(cx - width / 2), int(cy - 3.5 * scale), scale, 128 + int(127 * min(1.0, t * 2)))
    return frame


def brun(frame):
    """Each line: a packet count, then packets of a signed count: positive runs
    of one byte, negative counts of literal bytes."""
    out = bytearray()
    for y in range(FLI_HEIGHT):
        line = frame[y * FLI_WIDTH:(y + 1) * FLI_WIDTH]
        packets = bytearray()
        count = 0
        x = 0
        while x < FLI_WIDTH:
            run = 1
            while x + run < FLI_WIDTH and run < 127 and line[x + run] == line[x]:
                run += 1
            if run >= 3:
                packets += bytes((run, line[x]))
                x += run
            else:
                start = x
                while x < FLI_WIDTH and x - start < 127:
                    if x + 2 < FLI_WIDTH and line[x] == line[x + 1] == line[x + 2]:
                        break
                    x += 1
                packets += bytes(((256 - (x - start)) & 0xFF,)) + line[start:x]
            count += 1
        out += bytes((min(count, 255),)) + packets
    return out


def chunk(kind, data):
    return struct.pack("<IH", 6 + len(data), kind) + data


def write_fli(path, frames=48, speed=4):
    rng = random.Random(5)
    stars = [(rng.uniform(-40, 40), rng.uniform(-30, 30), rng.uniform(2, 40)) for _ in range(160)]
    palette = fli_palette()
    colour = struct.pack("<H", 1) + bytes((0, 0)) + b"".join(bytes(c) for c in palette)
    body = bytearray()
    for n in range(frames):
        chunks = [chunk(15, brun(intro_frame(n, frames, stars)))]
        if n == 0:
            chunks.insert(0, chunk(11, colour))
        data = b"".join(chunks)
        body += struct.pack("<IHH8x", 16 + len(data), 0xF1FA, len(chunks)) + data
    header = struct.pack("<IHHHHHHH", 128 + len(body), 0xAF11, frames, FLI_WIDTH, FLI_HEIGHT, 8, 3, speed)
    header += bytes(128 - len(header))
    with open(path, "wb") as out:
        out.write(header + body)


# ---- MPEG-1: pictures drawn here, encoded with ffmpeg ----

MPG_WIDTH, MPG_HEIGHT = 352, 240


def victory_picture(n, frames):
    rgb = bytearray(MPG_WIDTH * MPG_HEIGHT * 3)
    cx, cy = MPG_WIDTH / 2, MPG_HEIGHT / 2
    radius = 10 + n * 4
    for y in range(MPG_HEIGHT):
        for x in range(MPG_WIDTH):
            d = math.hypot(x - cx, y - cy)
            glow = max(0.0, 1 - abs(d - radius) / 12)
            i = (y * MPG_WIDTH + x) * 3
            rgb[i:i + 3] = bytes((int(30 + 200 * glow), int(20 + 150 * glow), int(60 + 40 * glow)))
    word = bytearray(MPG_WIDTH * MPG_HEIGHT)
    draw_word(word, MPG_WIDTH, "VICTORY", int(cx - 7 * 6 * 4 / 2), int(cy - 14), 4, 1)
    for p, mark in enumerate(word):
        if mark:
            rgb[p * 3:p * 3 + 3] = bytes((255, 230, 90))
    return rgb


def write_mpg(path, frames=50):
    if not shutil.which("ffmpeg"):
        print("ffmpeg is not installed: %s not made" % path)
        return
    encoder = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                "%dx%d" % (MPG_WIDTH, MPG_HEIGHT), "-r", "25", "-i", "-", "-f", "mpeg1video",
                                "-b:v", "600k", "-g", "12", "-bf", "2", path], stdin=subprocess.PIPE)
    for n in range(frames):
        encoder.stdin.write(victory_picture(n, frames))
    encoder.stdin.close()
    encoder.wait()


def main():
    os.makedirs(MOVIES, exist_ok=True)
    write_fli(os.path.join(MOVIES, "intro.fli"))
    write_mpg(os.path.join(MOVIES, "victory.mpg"))


if __name__ == "__main__":
    main()
