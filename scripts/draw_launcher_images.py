#!/usr/bin/env python3
"""Draws the launcher window's images into assets/img/ as run-length-coded 32-bit TGA files (top row
first, straight alpha), written with the standard library alone:

  brand_psx.tga, brand_mark.tga   the program's icon, assets/kivrel.png, as the header's brand
  pad.tga, pad_digital.tga        a console pad seen from above, digital
  pad_analog.tga                  the same pad with its two analog sticks
  verdict_ok.tga ... none.tga     the four verdict marks of a checked disc or BIOS
  memcard.tga                     a memory card
  boxart.tga                      the cover shown while a game has no artwork of its own

Usage: draw_launcher_images.py [output folder]   (default: assets/img beside this script's folder)
"""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_icon import coverage, segment_distance  # noqa: E402


def mix(under, over, amount):
    """`over` (RGBA) laid over `under` (RGBA) with `amount` (0..1) of its own alpha."""
    a = over[3] / 255.0 * amount
    out_a = a + under[3] / 255.0 * (1 - a)
    if out_a <= 0:
        return (0, 0, 0, 0)
    rgb = tuple(int(round((o * a + u * under[3] / 255.0 * (1 - a)) / out_a)) for o, u in zip(over[:3], under[:3]))
    return rgb + (int(round(out_a * 255)),)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [(0, 0, 0, 0)] * (width * height)

    def paint(self, inside, colour, box=None, samples=4):
        """Lays `colour` over every pixel that `inside` (a test of a point) covers, smoothed at the edges;
        `box` (x0, y0, x1, y1) limits the pixels looked at."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        for y in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)))):
                c = coverage(inside, x, y, samples)
                if c > 0:
                    i = y * self.width + x
                    self.pixels[i] = mix(self.pixels[i], colour, c)

    def tga(self):
        """Image type 10 (run-length RGB), 32 bits a pixel, 8 of them alpha, the top row first."""
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, self.width, self.height, 32, 0x28)
        out = bytearray(header)
        for y in range(self.height):
            row = [bytes((p[2], p[1], p[0], p[3])) for p in self.pixels[y * self.width:(y + 1) * self.width]]
            x = 0
            while x < len(row):
                run = 1
                while x + run < len(row) and run < 128 and row[x + run] == row[x]:
                    run += 1
                if run > 1:
                    out += bytes((0x80 | (run - 1),)) + row[x]
                    x += run
                    continue
                raw = 1
                while x + raw < len(row) and raw < 128 and (x + raw + 1 >= len(row) or
                                                             row[x + raw] != row[x + raw + 1]):
                    raw += 1
                out += bytes((raw - 1,)) + b"".join(row[x:x + raw])
                x += raw
        return bytes(out)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(px, py):
        cx = min(max(px, x0 + r), x1 - r)
        cy = min(max(py, y0 + r), y1 - r)
        return x0 <= px <= x1 and y0 <= py <= y1 and (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda px, py: r_in * r_in <= (px - cx) ** 2 + (py - cy) ** 2 <= r_out * r_out


def strokes(segments, width):
    return lambda px, py: any(segment_distance(px, py, *s) <= width for s in segments)


def polygon(points):
    def inside(px, py):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


SHELL = (200, 204, 214, 255)
SHELL_DARK = (150, 156, 170, 255)
INK = (58, 62, 74, 255)


def draw_pad(analog):
    w, h = 240, 150
    c = Canvas(w, h)
    # Body and the two grips.
    c.paint(rounded_rect(30, 18, 210, 92, 30), SHELL)
    c.paint(polygon([(34, 60), (80, 70), (66, 138), (40, 142), (22, 120)]), SHELL)
    c.paint(polygon([(206, 60), (160, 70), (174, 138), (200, 142), (218, 120)]), SHELL)
    c.paint(circle(48, 134, 14), SHELL, (30, 116, 66, 150))
    c.paint(circle(192, 134, 14), SHELL, (174, 116, 210, 150))
    # Shoulder buttons.
    c.paint(rounded_rect(40, 10, 88, 22, 5), SHELL_DARK, (38, 8, 90, 24))
    c.paint(rounded_rect(152, 10, 200, 22, 5), SHELL_DARK, (150, 8, 202, 24))
    # The cross.
    c.paint(rounded_rect(52, 42, 64, 78, 2), INK, (50, 40, 66, 80))
    c.paint(rounded_rect(40, 54, 76, 66, 2), INK, (38, 52, 78, 68))
    # Four face buttons with their marks: triangle, circle, cross, square.
    faces = [((180, 42), (60, 170, 140)), ((196, 58), (220, 80, 90)), ((180, 74), (90, 140, 220)),
             ((164, 58), (210, 120, 190))]
    for (fx, fy), mark in faces:
        c.paint(circle(fx, fy, 8), INK, (fx - 9, fy - 9, fx + 9, fy + 9))
    tri = [(180, 37), (184.5, 45), (175.5, 45)]
    c.paint(strokes([tri[0] + tri[1], tri[1] + tri[2], tri[2] + tri[0]], 1.0), faces[0][1] + (255,),
            (170, 32, 190, 52))
    c.paint(ring(196, 58, 4.5, 2.8), faces[1][1] + (255,), (188, 50, 204, 66))
    c.paint(strokes([(176.5, 70.5, 183.5, 77.5), (183.5, 70.5, 176.5, 77.5)], 1.0), faces[2][1] + (255,),
            (172, 66, 188, 82))
    c.paint(strokes([(160.5, 54.5, 167.5, 54.5), (167.5, 54.5, 167.5, 61.5), (167.5, 61.5, 160.5, 61.5),
                     (160.5, 61.5, 160.5, 54.5)], 0.9), faces[3][1] + (255,), (156, 50, 172, 66))
    # Select and start.
    c.paint(rounded_rect(98, 52, 114, 58, 3), INK, (96, 50, 116, 60))
    c.paint(rounded_rect(126, 52, 142, 58, 3), INK, (124, 50, 144, 60))
    if analog:
        for sx in (92, 148):
            c.paint(circle(sx, 92, 15), INK, (sx - 16, 76, sx + 16, 108))
            c.paint(circle(sx, 92, 10), SHELL_DARK, (sx - 11, 81, sx + 11, 103))
        c.paint(circle(120, 72, 3.5), (220, 60, 60, 255), (115, 67, 125, 77))
    return c


def draw_verdict(kind):
    s = 48
    c = Canvas(s, s)
    fill = {"ok": (70, 227, 155, 255), "warn": (245, 178, 60, 255), "bad": (230, 84, 84, 255),
            "none": (120, 128, 146, 255)}[kind]
    ink = (16, 20, 30, 255)
    if kind == "warn":
        c.paint(polygon([(24, 3), (46, 43), (2, 43)]), fill)
        c.paint(strokes([(24, 16, 24, 29)], 2.6), ink)
        c.paint(circle(24, 36, 2.8), ink)
        return c
    c.paint(circle(24, 24, 21), fill)
    if kind == "ok":
        c.paint(strokes([(14, 25, 21, 32), (21, 32, 34, 17)], 3.0), ink)
    elif kind == "bad":
        c.paint(strokes([(16, 16, 32, 32), (32, 16, 16, 32)], 3.0), ink)
    else:
        c.paint(strokes([(15, 24, 33, 24)], 3.0), ink)
    return c


def draw_memcard():
    w, h = 48, 64
    c = Canvas(w, h)
    c.paint(polygon([(4, 4), (36, 4), (44, 12), (44, 60), (4, 60)]), (96, 104, 122, 255))
    c.paint(rounded_rect(9, 10, 39, 34, 2), (214, 218, 228, 255))
    c.paint(strokes([(13, 16, 35, 16), (13, 22, 31, 22), (13, 28, 27, 28)], 1.2), (96, 104, 122, 255))
    for i in range(6):
        x = 9 + i * 5
        c.paint(rounded_rect(x, 48, x + 3, 58, 0.5), (222, 186, 92, 255), (x - 1, 47, x + 4, 59))
    return c


def draw_boxart():
    s = 256
    c = Canvas(s, s)
    c.paint(rounded_rect(0, 0, 256, 256, 10), (24, 30, 46, 255), samples=2)
    c.paint(rounded_rect(6, 6, 250, 250, 7), (34, 42, 64, 255), samples=2)
    # A disc: a grey ring with a light sheen, its hole showing the case.
    c.paint(ring(128, 128, 92, 18), (140, 148, 168, 255), samples=2)
    c.paint(ring(128, 128, 84, 40), (168, 176, 196, 255), samples=2)
    c.paint(lambda px, py: ring(128, 128, 84, 40)(px, py) and -0.35 < math.atan2(py - 128, px - 128) < 0.25,
            (228, 232, 242, 255), (128, 44, 214, 150), samples=2)
    c.paint(ring(128, 128, 30, 18), (112, 120, 140, 255), samples=2)
    return c


def read_png_rgba(path):
    """The pixels of an 8-bit RGBA, non-interlaced PNG (what scripts/draw_icon.py writes), top row first."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour_type, interlace) != (8, 6, 0):
                raise ValueError(f"{path}: only 8-bit RGBA without interlacing is read")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    canvas = Canvas(width, height)
    canvas.pixels = [tuple(rows[y][x * 4:x * 4 + 4]) for y in range(height) for x in range(width)]
    return canvas


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "img")
    os.makedirs(out, exist_ok=True)
    brand = read_png_rgba(os.path.join(here, "..", "assets", "kivrel.png"))
    images = {
        "brand_psx.tga": brand,
        "brand_mark.tga": brand,
        "pad.tga": draw_pad(False),
        "pad_digital.tga": draw_pad(False),
        "pad_analog.tga": draw_pad(True),
        "verdict_ok.tga": draw_verdict("ok"),
        "verdict_warn.tga": draw_verdict("warn"),
        "verdict_bad.tga": draw_verdict("bad"),
        "verdict_none.tga": draw_verdict("none"),
        "memcard.tga": draw_memcard(),
        "boxart.tga": draw_boxart(),
    }
    for name, canvas in images.items():
        path = os.path.join(out, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(canvas.tga())
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
