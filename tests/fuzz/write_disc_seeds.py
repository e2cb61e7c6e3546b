#!/usr/bin/env python3
"""Writes the seeds of the disc targets (fuzz_iso9660, fuzz_disc_identity, fuzz_bios_boot,
fuzz_boot_program) into
tests/fixtures/fuzz/<target>/, in the record form fuzz_disc_image.h reads: a tag byte, a 16-bit
little-endian length, the bytes."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "fuzz")


def record(tag, data):
    return tag.encode() + struct.pack("<H", len(data)) + data


def directory(path):
    return record("D", path.encode())


def file(path, data):
    return record("F", path.encode() + b"\0" + data)


def edit(offset, data):
    return record("E", struct.pack("<H", offset) + data)


def form(kind, cut=0):
    return record("R", bytes([kind, cut]))


def exe(entry=0x80010000, text_address=0x80010000, text_size=2048, text=b""):
    """A PS-X EXE header and its text; the disc pads the file to whole sectors."""
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, 0, text_address, text_size)
    return bytes(header) + text


# jr ra; nop: the program returns to the BIOS at once.
RETURNS = struct.pack("<II", 0x03E00008, 0)
CNF = b"BOOT = cdrom:\\TEST.EXE;1\r\nTCB = 2\r\nEVENT = 8\r\nSTACK = 801F0000\r\n"

TREE = (directory("DATA") + directory("DATA/SUB")
        + file("SYSTEM.CNF", b"BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n")
        + file("SLUS_123.45", bytes(range(256)) * 3)
        + file("DATA/LEVEL1.BIN", bytes((i * 7) & 0xFF for i in range(2500)))
        + file("DATA/SUB/DEEP.TXT", b"deep\n" * 20))
# The root directory's size in the descriptor's root record (offset 156 + 10) made huge.
HUGE_ROOT = edit(166, struct.pack("<I", 0x7FFFFFF0))

SEEDS = {
    "fuzz_iso9660": {
        "tree": TREE,
        "tree_raw_mode2": TREE + form(2),
        "tree_raw_mode1_cut": TREE + form(1, 3),
        "huge_root": TREE + HUGE_ROOT,
    },
    "fuzz_disc_identity": {
        "tree": TREE,
        "tree_raw_mode1": TREE + form(1),
        "tree_raw_mode2_cut": TREE + form(2, 2),
    },
    "fuzz_bios_boot": {
        "boot": file("SYSTEM.CNF", CNF) + file("TEST.EXE", exe(text=RETURNS)),
        "boot_raw_in_folder": directory("BIN")
        + file("SYSTEM.CNF", CNF.replace(b"TEST.EXE", b"BIN\\GAME.EXE")) + file("BIN/GAME.EXE", exe(text=RETURNS))
        + form(2),
        "default_program": file("PSX.EXE", exe(text=RETURNS)),
    },
    "fuzz_boot_program": {
        "boot": file("SYSTEM.CNF", CNF) + file("TEST.EXE", exe(text=RETURNS)),
        "boot_in_folder_raw": directory("BIN")
        + file("SYSTEM.CNF", CNF.replace(b"TEST.EXE", b"BIN\\GAME.EXE")) + file("BIN/GAME.EXE", exe(text=RETURNS))
        + form(2),
        "by_program_name": file("MAIN.EXE", exe(text=RETURNS * 300)),
        "header_only": file("SYSTEM.CNF", CNF) + file("TEST.EXE", exe()),
    },
}

for target, seeds in SEEDS.items():
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
