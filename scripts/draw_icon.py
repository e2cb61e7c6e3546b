#!/usr/bin/env python3
"""Draws the program's window icon, assets/kivrel.png: a 64 x 64 RGBA picture of a rounded square in
deep blue with a light "K" and a small disc, written with the standard library alone (zlib, struct).

Usage: draw_icon.py [output path]   (default: assets/kivrel.png beside this script's folder)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 64


def coverage(inside, x, y, samples=4):
    """The share of the pixel at (x, y) that `inside` covers, by 4 x 4 supersampling."""
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def rounded_square(px, py, margin=3.0, radius=12.0):
    lo, hi = margin, SIZE - margin
    cx = min(max(px, lo + radius), hi - radius)
    cy = min(max(py, lo + radius), hi - radius)
    return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2 and lo <= px <= hi and lo <= py <= hi


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def letter_k(px, py, width=4.2):
    strokes = [(20, 15, 20, 49), (21, 33, 43, 15), (26, 29, 44, 49)]
    return any(segment_distance(px, py, *s) <= width for s in strokes)


def disc(px, py):
    return (px - 47) ** 2 + (py - 47) ** 2 <= 4.5 ** 2


def pixel(x, y):
    body = coverage(rounded_square, x, y)
    if body == 0:
        return (0, 0, 0, 0)
    shade = y / SIZE
    base = (int(30 + 20 * shade), int(52 + 40 * shade), int(120 + 70 * shade))
    ink = max(coverage(letter_k, x, y), coverage(disc, x, y))
    light = (236, 240, 250)
    rgb = tuple(int(round(b * (1 - ink) + l * ink)) for b, l in zip(base, light))
    return rgb + (int(round(255 * body)),)


def png_chunk(kind, data):
    chunk = kind + data
    return struct.pack(">I", len(data)) + chunk + struct.pack(">I", zlib.crc32(chunk) & 0xFFFFFFFF)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "kivrel.png")
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))
    png = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
           png_chunk(b"IDAT", zlib.compress(rows, 9)) + png_chunk(b"IEND", b""))
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
