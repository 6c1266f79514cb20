#!/usr/bin/env python3
"""Draws the interim pictures content/pictures/picture-01.png .. picture-13.png.

Simple stand-ins until the final artwork arrives: each picture shows its block number in
large digits plus shapes and text-like blocks, in the bit depth its block needs (2 bits
for blocks 1 and 6, 1 bit for the others). The PNG palettes are the show's palettes, so
the files look as the show uses them; only the indices matter to picture-pack.

Usage: interim_pictures.py [OUTDIR]   (default: content/pictures beside this repository)
Standard library only.
"""
import math
import os
import random
import struct
import sys
import zlib

W, H = 320, 240
WHITE, BLACK, RED = (255, 255, 255), (0, 0, 0), (255, 0, 0)

# 3x5 digits, one string of rows per digit.
DIGITS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
}


class Picture:
    def __init__(self, fill):
        self.px = [[fill] * W for _ in range(H)]

    def set(self, x, y, v):
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = v

    def rect(self, x0, y0, w, h, v):
        for y in range(max(0, y0), min(H, y0 + h)):
            row = self.px[y]
            for x in range(max(0, x0), min(W, x0 + w)):
                row[x] = v

    def shape(self, inside, v):
        for y in range(H):
            for x in range(W):
                if inside(x, y):
                    self.px[y][x] = v

    def number(self, text, x0, y0, scale, v):
        for n, ch in enumerate(text):
            for r, line in enumerate(DIGITS[ch]):
                for c, cell in enumerate(line):
                    if cell == "#":
                        self.rect(x0 + n * 4 * scale + c * scale, y0 + r * scale, scale, scale, v)

    def text_lines(self, rng, x0, y0, x1, y1, v, line=14, glyph=6):
        """Rows of word-like runs of small blocks, as a page of text looks from afar."""
        y = y0
        while y + glyph <= y1:
            x = x0 + rng.randrange(0, 12)
            while x < x1 - glyph:
                for _ in range(rng.randrange(2, 8)):
                    if x >= x1 - glyph:
                        break
                    self.rect(x, y + rng.randrange(0, 2), glyph - 1, glyph - rng.randrange(0, 3), v)
                    x += glyph
                x += glyph
            y += line


def write_png(path, pic, bits, palette):
    raw = bytearray()
    per_byte = 8 // bits
    for row in pic.px:
        raw.append(0)
        for x in range(0, W, per_byte):
            b = 0
            for k in range(per_byte):  # PNG puts the leftmost pixel in the high bits
                b |= row[x + k] << (8 - bits * (k + 1))
            raw.append(b)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, bits, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def make(block):
    """Returns (picture, bits, palette) for one block."""
    rng = random.Random(block)
    mask_palette = [RED, BLACK]  # stored 0 shows red, stored 1 is transparent
    if block == 1:  # fade-in background: white, black, red, white
        p = Picture(0)
        for r, v in ((110, 1), (95, 2), (80, 3), (60, 1), (40, 2)):
            p.shape(circle(160, 120, r), v)
        p.text_lines(rng, 8, 8, 100, 230, 1)
        p.number("1", 200, 150, 14, 2)
        return p, 2, [WHITE, BLACK, RED, WHITE]
    if block == 2:  # strobe background: white and red, both non-zero
        p = Picture(0)
        p.shape(lambda x, y: ((x + y) // 20) % 2 == 0, 1)
        p.number("2", 120, 60, 24, 0)
        return p, 1, [WHITE, RED]
    if block == 3:  # background: white and black
        p = Picture(0)
        for i in range(6):
            p.shape(ring(60 + 40 * i, 60, 10, 18), 1)
        p.text_lines(rng, 10, 100, 310, 230, 1)
        p.number("3", 250, 120, 14, 1)
        return p, 1, [WHITE, BLACK]
    if block == 4:  # scroll band: lines of red text over transparent
        p = Picture(1)
        p.text_lines(rng, 0, 4, 320, 236, 0, line=16, glyph=8)
        return p, 1, mask_palette
    if block == 5:  # column strip: only columns 135 .. 179 are shown
        p = Picture(1)
        for y in range(0, H, 24):
            p.rect(135 + rng.randrange(0, 10), y + 2, 30, 14, 0)
        p.number("5", 140, 100, 8, 1)
        return p, 1, mask_palette
    if block == 6:  # flash: white, black (red in the second palette), black, red (skipped)
        p = Picture(3)
        p.shape(circle(160, 120, 100), 0)
        p.shape(ring(160, 120, 90, 100), 1)
        p.text_lines(rng, 90, 70, 230, 170, 2, line=12)
        p.number("6", 20, 20, 12, 2)
        return p, 2, [WHITE, BLACK, BLACK, RED]
    # Masks 7 .. 13: red shapes on transparent.
    p = Picture(1)
    if block == 7:
        p.shape(circle(100, 120, 80), 0)
    elif block == 8:
        p.shape(lambda x, y: y > 30 and abs(x - 160) < (y - 30) * 0.8, 0)
    elif block == 9:  # shear wipe: a full frame of stripes and text
        p.shape(lambda x, y: (x // 16) % 4 == 0, 0)
        p.text_lines(rng, 0, 10, 320, 230, 0)
    elif block == 10:
        p.shape(lambda x, y: abs(x - 120) + abs(y - 120) < 100, 0)
    elif block == 11:
        p.shape(ring(200, 120, 60, 100), 0)
    elif block == 12:
        p.shape(lambda x, y: abs(x - 160) < 20 or abs(y - 120) < 20, 0)
    elif block == 13:
        p.text_lines(rng, 20, 20, 300, 220, 0, line=20, glyph=10)
    p.number(str(block), 200 if block != 10 else 230, 40, 12, 0)
    return p, 1, mask_palette


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "content", "pictures")
    os.makedirs(out, exist_ok=True)
    for block in range(1, 14):
        pic, bits, palette = make(block)
        write_png(os.path.join(out, "picture-%02d.png" % block), pic, bits, palette)


if __name__ == "__main__":
    main()
