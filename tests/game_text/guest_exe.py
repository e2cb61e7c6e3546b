#!/usr/bin/env python3
"""Makes a PS-X EXE of a guest program for the test discs: the flat image loaded at its base
(__image_start), its text padded to whole sectors as the drive reads them, the entry _start, gp
0x80018000 and 8 bytes of bss at bss_words.

    guest_exe.py --image NAME.bin --symbols NAME.sym --output FILE"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "kivrel"))

from kvgen.writer import write_atomically  # noqa: E402


def symbols(path):
    found = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 3:
                found[fields[2]] = int(fields[0], 16) & 0xFFFFFFFF
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True)
    parser.add_argument("--symbols", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    with open(args.image, "rb") as f:
        text = f.read()
    text += bytes(-len(text) % 2048)
    sym = symbols(args.symbols)
    header = bytearray(2048)
    header[:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, sym["_start"], 0x80018000, sym["__image_start"], len(text))
    struct.pack_into("<II", header, 0x28, sym["bss_words"], 8)
    write_atomically(args.output, bytes(header) + text)


if __name__ == "__main__":
    main()
