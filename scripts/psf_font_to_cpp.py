#!/usr/bin/env python3
"""Writes the printable ASCII glyphs (0x20..0x7E) of an 8x8 console font (PSF1 or PSF2, optionally
gzip-compressed) as a C++ array of 95 x 8 row bytes, most significant bit leftmost.

usage: psf_font_to_cpp.py FONT.psf[.gz] OUTPUT.inc
"""
import gzip
import struct
import sys


def load(path):
    data = open(path, "rb").read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return data


def parse(data):
    """Returns (glyph bytes list, char size, height, width, {codepoint: glyph index})."""
    if data[:2] == b"\x36\x04":
        mode, size = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * size:4 + (i + 1) * size] for i in range(count)]
        table = {}
        if mode & 6:
            pos = 4 + count * size
            for index in range(count):
                while pos + 1 < len(data):
                    (v,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if v == 0xFFFF:
                        break
                    if v != 0xFFFE:
                        table.setdefault(v, index)
        return glyphs, size, size, 8, table
    if data[:4] == b"\x72\xb5\x4a\x86":
        _, header, flags, count, size, height, width = struct.unpack_from("<IIIIIII", data, 4)
        glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
        table = {}
        if flags & 1:
            pos = header + count * size
            for index in range(count):
                while pos < len(data):
                    b = data[pos]
                    if b == 0xFF:
                        pos += 1
                        break
                    if b == 0xFE:
                        pos += 1
                        continue
                    n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                    table.setdefault(ord(data[pos:pos + n].decode("utf-8", "replace")[0]), index)
                    pos += n
        return glyphs, size, height, width, table
    raise SystemExit("not a PSF font")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    glyphs, size, height, width, table = parse(load(sys.argv[1]))
    if height != 8 or width != 8 or size != 8:
        raise SystemExit("not an 8x8 font: %dx%d" % (width, height))
    lines = ["// Generated from %s: printable ASCII, 8 rows a glyph." % sys.argv[1].split("/")[-1]]
    for code in range(0x20, 0x7F):
        glyph = glyphs[table.get(code, code)]
        lines.append("{" + ", ".join("0x%02X" % b for b in glyph) + "},  // %r" % chr(code))
    open(sys.argv[2], "w").write("\n".join(lines) + "\n")


main()
