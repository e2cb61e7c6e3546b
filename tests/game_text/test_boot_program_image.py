"""The boot program's EXE build: the build's EXE is made from the listings and the pictures pictures.py
writes alone, and the same listings always give the same bytes; blocks land at their addresses in the text window behind the EXE header, with
the entry point and the window's size in it; and a block outside the window, one of the BIOS's kinds, two
blocks at one address, or an entry point in no block stops the build."""

import glob
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LISTINGS = os.path.join(ROOT, "game_text")
TOOL = os.path.join(ROOT, "bios", "bios_image.py")
LOAD, SIZE, ENTRY = 0x801C8000, 0x18800, 0x801CCBB8

HEAD = '        .include "game_text.inc"\n'
# The template names its entry point by symbol; a listing of a test places it.
ENTRY_BLOCK = "        game_routine boot_entry, 0x801CCBB8\n        jr $ra\n        nop\n"


def build(folder, listings, entry=ENTRY, includes=()):
    """(exit code, stderr, EXE bytes or None, entry text or None) of one build in `folder`."""
    exe, entries = os.path.join(folder, "out.exe"), os.path.join(folder, "out.entries")
    more = [arg for d in includes for arg in ("--include", d)]
    p = subprocess.run([sys.executable, TOOL, "--kind", "game", "--load", hex(LOAD), "--size", hex(SIZE),
                        "--entry", hex(entry), "--as", os.environ["KV_MIPS_AS"], "--ld", os.environ["KV_MIPS_LD"],
                        "--objcopy", os.environ["KV_MIPS_OBJCOPY"], "--script", os.path.join(LISTINGS, "game_text.ld"),
                        "--include", os.path.join(ROOT, "bios"), "--include", LISTINGS] + more +
                       ["--work", os.path.join(folder, "work"), "--image", exe, "--entries", entries] + listings,
                       capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        return p.returncode, p.stderr, None, None
    with open(exe, "rb") as f, open(entries) as g:
        return 0, p.stderr, f.read(), g.read()


class BootProgramImageTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="game-image-test-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def listing(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(HEAD + text)
        return path

    def test_the_builds_exe_is_made_from_the_listings_alone_and_always_the_same(self):
        listings = sorted(glob.glob(os.path.join(LISTINGS, "*.S")))
        results = []
        for n in range(2):
            folder = os.path.join(self.dir, str(n))
            pictures = os.path.join(folder, "pictures")
            p = subprocess.run([sys.executable, os.path.join(LISTINGS, "pictures.py"), pictures],
                               capture_output=True, text=True, timeout=120)
            self.assertEqual(p.returncode, 0, p.stderr)
            rc, err, exe, entries = build(folder, listings, includes=[pictures])
            self.assertEqual(rc, 0, err)
            results.append((exe, entries))
        self.assertEqual(results[0], results[1], "two builds, the same bytes")
        with open(os.environ["KV_BOOT_PROGRAM_EXE"], "rb") as f:
            self.assertEqual(results[0][0], f.read(), "and the build's EXE is this one")
        with open(os.environ["KV_BOOT_PROGRAM_ENTRIES"]) as f:
            self.assertEqual(results[0][1], f.read())

    def test_blocks_land_behind_the_header_at_their_addresses(self):
        src = self.listing("a.S", ENTRY_BLOCK + "        game_data d, 0x801E07FC\n        .word 0x12345678\n")
        rc, err, exe, entries = build(self.dir, [src])
        self.assertEqual(rc, 0, err)
        self.assertEqual(len(exe), 2048 + SIZE)
        self.assertEqual(exe[:8], b"PS-X EXE")
        self.assertEqual(struct.unpack_from("<IIII", exe, 0x10), (ENTRY, 0, LOAD, SIZE))
        text = bytearray(SIZE)
        text[0x4BB8:0x4BC0] = bytes.fromhex("0800e003") + bytes(4)
        text[SIZE - 4:] = bytes.fromhex("78563412")
        self.assertEqual(exe[2048:], bytes(text), "each block at its address, zero everywhere else")
        self.assertIn("function 0x801CCBB8 end 0x801CCBC0\n", entries)

    def test_bad_placements_stop_the_build(self):
        cases = [
            ("a block past the window", "        game_data d, 0x801E07FC\n        .word 1, 2\n", ENTRY, "text"),
            ("a block of the BIOS", "        rom_data r, 0xBFC00100\n        .word 1\n", ENTRY, "no place in a game"),
            ("two blocks at one address", None, ENTRY, "both placed at 0x801CCBB8"),
            ("an entry point in no block", "", 0x801CCBC8, "lies in no block"),
        ]
        for what, extra, entry, phrase in cases:
            with self.subTest(what):
                listings = [self.listing("a.S", ENTRY_BLOCK + (extra or ""))]
                if extra is None:  # the second block in a listing of its own
                    listings.append(self.listing("b.S", "        game_data d, 0x801CCBB8\n        .word 1\n"))
                rc, err, exe, _ = build(os.path.join(self.dir, what.replace(" ", "_")), listings, entry)
                self.assertEqual(rc, 1, what)
                self.assertIn(phrase, err)
                self.assertIsNone(exe)


if __name__ == "__main__":
    unittest.main()
