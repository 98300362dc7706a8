#!/usr/bin/env python3
"""Writes source-code/engine-icon.ico: the program's 32x32 icon, a green "V"
on a dark blue disc, as a 32-bit Windows icon."""
import os
import struct

SIZE = 32


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    if (x - cx) ** 2 + (y - cy) ** 2 > (SIZE / 2 - 1) ** 2:
        return (0, 0, 0, 0)
    # The two strokes of the V, from the top corners to the bottom middle.
    t = y / (SIZE - 1)
    left = 6 + t * (SIZE / 2 - 6)
    right = SIZE - 7 - t * (SIZE / 2 - 6)
    if y > 5 and y < SIZE - 5 and (abs(x - left) < 2.2 or abs(x - right) < 2.2):
        return (60, 220, 90, 255)
    return (20, 40, 120, 255)


def main():
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        row = b""
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            row += bytes((b, g, r, a)) if a else b"\0\0\0\0"
        rows.append(row)
    xor = b"".join(rows)
    mask = b"\0" * (SIZE * SIZE // 8)  # transparency comes from the alpha channel
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22) + image
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "source-code", "engine-icon.ico")
    with open(out, "wb") as f:
        f.write(icon)


if __name__ == "__main__":
    main()
