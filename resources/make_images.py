#!/usr/bin/env python3
"""Draws the installer's side picture (bitmap 112) and icon (group 117).

Both are computed from fixed formulas and a built-in 5x7 letter grid, so running
this again gives byte-identical files: side_picture.bmp and zelnar.ico.
Usage: python3 make_images.py [output directory]
"""
import os
import struct
import sys

# 5x7 capitals, one string per row, '#' = ink.
GLYPHS = {
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
}


def gradient(x, y, width, height):
    """Deep blue at the top to dark teal at the bottom, lighter toward the left."""
    t = y / max(1, height - 1)
    s = x / max(1, width - 1)
    r = int(18 + 20 * t - 8 * s)
    g = int(28 + 90 * t - 10 * s)
    b = int(96 + 40 * t - 24 * s)
    return (max(0, r), max(0, g), max(0, b))


def stamp(pixels, width, height, letter, left, top, scale, colour):
    for row, line in enumerate(GLYPHS[letter]):
        for col, cell in enumerate(line):
            if cell != "#":
                continue
            for dy in range(scale):
                for dx in range(scale):
                    x, y = left + col * scale + dx, top + row * scale + dy
                    if 0 <= x < width and 0 <= y < height:
                        pixels[y][x] = colour


def side_picture():
    # 44 x 119 dialog units of 8-point MS Sans Serif are about 66 x 193 pixels.
    width, height = 66, 193
    pixels = [[gradient(x, y, width, height) for x in range(width)] for y in range(height)]
    scale, gap = 3, 6
    letter_h = 7 * scale
    top = (height - (6 * letter_h + 5 * gap)) // 2
    left = (width - 5 * scale) // 2
    for i, letter in enumerate("ZELNAR"):
        y = top + i * (letter_h + gap)
        stamp(pixels, width, height, letter, left + 2, y + 2, scale, (6, 10, 30))       # shadow
        stamp(pixels, width, height, letter, left, y, scale, (236, 224, 160))         # ink
    # A thin light rule down the right edge sets the picture off from the page.
    for y in range(height):
        pixels[y][width - 1] = (120, 150, 190)
    return bmp_bytes(width, height, pixels)


def bmp_bytes(width, height, pixels):
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for (r, g, b) in pixels[y]:
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        data += row
    header_size = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(data), 0, 0, header_size)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return file_header + info + bytes(data)


def icon_image(size):
    pixels = [[gradient(x, y, size, size) + (255,) for x in range(size)] for y in range(size)]
    scale = 4 if size >= 32 else 2
    left = (size - 5 * scale) // 2
    top = (size - 7 * scale) // 2
    ink = [[None] * size for _ in range(size)]
    stamp(ink, size, size, "Z", left, top, scale, (236, 224, 160))
    for y in range(size):
        for x in range(size):
            if ink[y][x]:
                pixels[y][x] = ink[y][x] + (255,)
    # 32-bit colour with alpha, then the (all-opaque) AND mask.
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for (r, g, b, a) in pixels[y]:
            xor += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + mask


def icon():
    images = [icon_image(32), icon_image(16)]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(target, "side_picture.bmp"), "wb") as f:
        f.write(side_picture())
    with open(os.path.join(target, "zelnar.ico"), "wb") as f:
        f.write(icon())


if __name__ == "__main__":
    main()
