#!/usr/bin/env python3
"""Writes the demo game's sounds into data/sounds and names them in
data/sound.cat: short effects as 16-bit wave files, synthesised here, and two
pieces of music as MP3 files (encoded with ffmpeg when it is installed; the
music stays a wave file otherwise). Run from anywhere:
python3 tools/make_demo_sounds.py"""

import math
import os
import random
import shutil
import struct
import subprocess
import wave

from make_demo_data import ROOT

SOUNDS = os.path.join(ROOT, "data", "sounds")
RATE = 22050


def write_wave(path, samples, rate=RATE):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def envelope(i, n, attack=0.01, release=0.3):
    t = i / n
    a = min(1.0, t / attack) if attack else 1.0
    r = min(1.0, (1 - t) / release) if release else 1.0
    return a * r


def laser(seconds=0.25):
    n = int(RATE * seconds)
    phase, out = 0.0, []
    for i in range(n):
        f = 1800 * (1 - i / n) + 300
        phase += 2 * math.pi * f / RATE
        out.append(0.6 * envelope(i, n, 0.005, 0.5) * (1 if math.sin(phase) > 0 else -1) * 0.5)
    return out


def explosion(seconds=0.9):
    rng = random.Random(3)
    n, value, out = int(RATE * seconds), 0.0, []
    for i in range(n):
        value = 0.8 * value + 0.2 * rng.uniform(-1, 1)  # a low rumble out of white noise
        out.append(2.2 * value * math.exp(-4 * i / n))
    return out


def tone(frequency, seconds, volume=0.4, shape="sine"):
    n, out = int(RATE * seconds), []
    for i in range(n):
        x = 2 * math.pi * frequency * i / RATE
        s = math.sin(x) if shape == "sine" else (1 if math.sin(x) > 0 else -1) * 0.6
        out.append(volume * envelope(i, n, 0.02, 0.4) * s)
    return out


def beam(seconds=0.6):
    n = int(RATE * seconds)
    return [0.35 * envelope(i, n, 0.05, 0.2) * (math.sin(2 * math.pi * 220 * i / RATE) +
                                               0.5 * math.sin(2 * math.pi * 333 * i / RATE)) for i in range(n)]


def shield_hit():
    return [a + b for a, b in zip(tone(900, 0.15, 0.3), tone(1350, 0.15, 0.2))]


def shields_down():
    return tone(440, 0.2, 0.4, "square") + tone(330, 0.2, 0.4, "square") + tone(220, 0.35, 0.4, "square")


def click():
    return tone(1200, 0.04, 0.5)


def working():
    return tone(660, 0.08, 0.3) + [0.0] * 400 + tone(880, 0.08, 0.3)


def ambience(seed, seconds=1.2):
    rng = random.Random(seed)
    n, value, out = int(RATE * seconds), 0.0, []
    f = rng.choice((110, 147, 196))
    for i in range(n):
        value = 0.97 * value + 0.03 * rng.uniform(-1, 1)
        out.append(envelope(i, n, 0.3, 0.5) * (3 * value + 0.15 * math.sin(2 * math.pi * f * i / RATE)))
    return out


def music(notes, tempo, bass):
    """A small tune: square-wave melody over a sine bass, one bar repeated."""
    beat = 60.0 / tempo
    out = []
    for bar in range(4):
        for k, note in enumerate(notes):
            f = 440 * 2 ** ((note - 69) / 12)
            b = 440 * 2 ** ((bass[(bar * len(notes) + k) // 4 % len(bass)] - 69) / 12)
            n = int(RATE * beat / 2)
            for i in range(n):
                e = envelope(i, n, 0.02, 0.5)
                x = 2 * math.pi * i / RATE
                out.append(0.18 * e * (1 if math.sin(f * x) > 0 else -1) + 0.25 * math.sin(b * x))
    return out


def encode_mp3(wave_path, mp3_path):
    if not shutil.which("ffmpeg"):
        return False
    result = subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wave_path, "-ar", "44100", "-ac", "2",
                             "-b:a", "96k", mp3_path])
    return result.returncode == 0


def main():
    os.makedirs(SOUNDS, exist_ok=True)
    effects = {
        "laser": laser(), "explosion": explosion(), "beam": beam(), "shield_hit": shield_hit(),
        "shields_down": shields_down(), "click": click(), "working": working(),
        "ambient1": ambience(1), "ambient2": ambience(2), "ambient3": ambience(3),
        "beam_hum": tone(180, 0.05, 0.15),
    }
    entries = []
    for name, samples in effects.items():
        write_wave(os.path.join(SOUNDS, name + ".wav"), samples)
        entries.append((name, "data\\sounds\\%s.wav" % name))

    tunes = {
        "theme": music([69, 72, 76, 74, 72, 76, 79, 76], 120, [45, 41, 43, 40]),
        "battle": music([62, 62, 65, 62, 67, 65, 62, 60], 150, [38, 38, 41, 36]),
    }
    for name, samples in tunes.items():
        wave_path = os.path.join(SOUNDS, name + ".wav")
        write_wave(wave_path, samples)
        if encode_mp3(wave_path, os.path.join(SOUNDS, name + ".mp3")):
            os.remove(wave_path)
            # A first capital marks a sound that loops: music plays until stopped.
            entries.append((name, "Data\\sounds\\%s.mp3" % name))
        else:
            entries.append((name, "Data\\sounds\\%s.wav" % name))

    # The movies' companion sounds: the movie's file name followed by ".wav" or ".mp3".
    movies = os.path.join(ROOT, "data", "movies")
    os.makedirs(movies, exist_ok=True)
    write_wave(os.path.join(movies, "intro.fli.wav"), [a + b for a, b in zip(explosion(2.0), tone(110, 2.0, 0.2))])
    fanfare_wave = os.path.join(movies, "victory.fanfare.wav")
    write_wave(fanfare_wave, tone(523, 0.3) + tone(659, 0.3) + tone(784, 0.6) + tone(1046, 0.8))
    if encode_mp3(fanfare_wave, os.path.join(movies, "victory.mpg.mp3")):
        os.remove(fanfare_wave)
    else:
        os.replace(fanfare_wave, os.path.join(movies, "victory.mpg.wav"))

    # The names the engine itself plays.
    aliases = [("snd_menu_working", "data\\sounds\\working.wav"), ("snd_menu_click", "data\\sounds\\click.wav"),
               ("snd_menu_closebeep", "data\\sounds\\click.wav"),
               ("snd_menu_openbeep", "data\\sounds\\click.wav"),
               ("snd_fc_smallbang", "data\\sounds\\explosion.wav"),
               ("snd_fc_phasercharge", "data\\sounds\\beam.wav"),
               ("snd_fc_phasercontinue", "data\\sounds\\beam_hum.wav")] + [
               ("snd_fc_hit_%d" % n, "data\\sounds\\shield_hit.wav") for n in range(-1, 5)] + [
               ("1", "data\\sounds\\ambient1.wav"), ("2", "data\\sounds\\ambient2.wav"),
               ("3", "data\\sounds\\ambient3.wav"), ("4", "data\\sounds\\ambient1.wav")]
    lines = ["# Sounds and music by name. A path whose first letter is a capital loops."]
    lines += ["%s = %s" % entry for entry in entries + aliases]
    with open(os.path.join(ROOT, "data", "sound.cat"), "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
