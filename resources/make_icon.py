#!/usr/bin/env python3
"""Draws the window icon TW_Icon.ico: a tunnel portal with an airflow arrow.

Writes 16, 32, 48 and 64 pixel images as 32-bit BMP entries (with the 1-bit
mask the ICO format expects). Run from this folder: python3 make_icon.py
"""
import math
import struct


def draw(size):
    """Returns rows (top to bottom) of (r, g, b, a) pixels."""
    s = size / 64.0
    px = []
    for y in range(size):
        row = []
        for x in range(size):
            # sample at the pixel centre in a 64-unit design space
            u, v = (x + 0.5) / s, (y + 0.5) / s
            col = (0, 0, 0, 0)
            # rounded square background: dark slate blue
            r = 10
            dx = max(abs(u - 32) - (32 - r), 0)
            dy = max(abs(v - 32) - (32 - r), 0)
            if dx * dx + dy * dy <= r * r:
                col = (31, 58, 96, 255)
            # tunnel portal: half disc on a rectangle, light concrete
            in_arch = (v <= 30 and (u - 32) ** 2 + (v - 30) ** 2 <= 22 ** 2) or (10 <= u <= 54 and 30 <= v <= 56)
            in_bore = (v <= 31 and (u - 32) ** 2 + (v - 31) ** 2 <= 16 ** 2) or (16 <= u <= 48 and 31 <= v <= 56)
            if in_arch and not in_bore:
                col = (214, 214, 206, 255)
            elif in_bore:
                col = (12, 20, 34, 255)
            # airflow arrow through the bore: orange
            if in_bore:
                shaft = 18 <= u <= 38 and 33 <= v <= 39
                head = 38 <= u <= 47 and abs(v - 36) <= (47 - u) * 0.9
                if shaft or head:
                    col = (240, 127, 9, 255)
            # track
            if 14 <= u <= 50 and 52 <= v <= 55:
                col = (150, 150, 150, 255)
            row.append(col)
        px.append(row)
    return px


def bmp_entry(size):
    px = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(px):  # bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(px):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(xor) + bytes(mask)


def main():
    sizes = [16, 32, 48, 64]
    entries = [bmp_entry(n) for n in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, entries):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in entries:
        out += data
    with open("TW_Icon.ico", "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
