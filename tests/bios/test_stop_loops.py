"""The BIOS's stop loops: every branch to itself in the shipped image is marked with stops_here in its
listing, and the list the build writes into the back end holds exactly the marked ones. A listing that
adds such a loop without the mark fails here (the scan is shown to find a planted one), and a mark on a
word that is no branch to itself stops the build."""

import glob
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LISTINGS = os.path.join(ROOT, "bios")
TOOL = os.path.join(ROOT, "bios", "bios_image.py")
ROM_BASE = 0xBFC00000


def branches_to_itself(word, address):
    """True for the unconditional forms of a loop of one branch: beq r, r, . (b .), bgez/bgezal $zero, .
    and j ."""
    op, rs, rt, offset = word >> 26, (word >> 21) & 31, (word >> 16) & 31, word & 0xFFFF
    if op == 4 and rs == rt and offset == 0xFFFF:
        return True
    if op == 1 and rs == 0 and rt in (1, 0x11) and offset == 0xFFFF:
        return True
    return word == 0x08000000 | ((address >> 2) & 0x03FFFFFF)


def loops_in(image):
    """The ROM addresses of every branch to itself in a 512 KiB image."""
    return [ROM_BASE + off for off in range(0, len(image), 4)
            if branches_to_itself(struct.unpack_from("<I", image, off)[0], ROM_BASE + off)]


def listed_stops(header_text):
    """The addresses of the stops header's array."""
    return [int(a, 16) for a in re.findall(r"^\s+0x([0-9A-F]{8})u,$", header_text, re.M)]


def build(folder, listings):
    """(exit code, stderr, image bytes, stops header text) of one build of `listings` in `folder`."""
    image, entries, stops = (os.path.join(folder, n) for n in ("out.bin", "out.entries", "out_stops.h"))
    p = subprocess.run([sys.executable, TOOL, "--as", os.environ["KV_MIPS_AS"], "--ld", os.environ["KV_MIPS_LD"],
                        "--objcopy", os.environ["KV_MIPS_OBJCOPY"], "--script", os.path.join(LISTINGS, "videdozu.ld"),
                        "--include", LISTINGS, "--work", os.path.join(folder, "work"), "--image", image,
                        "--entries", entries, "--stops", stops] + listings, capture_output=True, text=True,
                       timeout=120)
    if p.returncode != 0:
        return p.returncode, p.stderr, None, None
    with open(image, "rb") as f, open(stops) as g:
        return 0, p.stderr, f.read(), g.read()


class ShippedStopsTest(unittest.TestCase):
    def test_every_branch_to_itself_in_the_image_is_a_listed_stop(self):
        with open(os.environ["KV_BIOS_IMAGE"], "rb") as f:
            loops = loops_in(f.read())
        with open(os.environ["KV_BIOS_STOPS"]) as f:
            stops = listed_stops(f.read())
        self.assertIn(0xBFC08390, stops, "the fatal stop")
        self.assertIn(0xBFC05E08, stops, "the report of a call without a routine")
        unmarked = sorted(set(loops) - set(stops))
        self.assertEqual(unmarked, [], "loops the BIOS never leaves that their listing does not mark with "
                                       "stops_here: %s" % ", ".join("0x%08X" % a for a in unmarked))
        self.assertEqual(sorted(stops), sorted(loops), "every listed stop is a loop of the image")

    def test_the_list_holds_every_mark_of_the_listings(self):
        marks = 0
        for path in glob.glob(os.path.join(LISTINGS, "*.S")):
            with open(path) as f:
                marks += len(re.findall(r"^\s+stops_here\s", f.read(), re.M))
        with open(os.environ["KV_BIOS_STOPS"]) as f:
            text = f.read()
        # The card device's two halts share one marked macro.
        self.assertEqual(len(listed_stops(text)), marks + 1)
        self.assertIn("k_bios_stop_loop_count = %du;" % (marks + 1), text)


class PlantedStopsTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="bios-stops-test-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def listing(self, text):
        path = os.path.join(self.dir, "a.S")
        with open(path, "w") as f:
            f.write('        .include "bios.inc"\n' + text)
        return path

    def test_a_loop_without_the_mark_is_found_and_a_marked_one_is_listed(self):
        src = self.listing("        rom_routine marked, 0xBFC00100\n        stops_here 0xBFC00100\n"
                           "marked_loop:\n        b marked_loop\n        nop\n"
                           "        rom_routine unmarked, 0xBFC00200\n        nop\n"
                           "unmarked_loop:\n        j unmarked_loop\n        nop\n"
                           "        rom_routine waits, 0xBFC00300\n"
                           "wait_loop:\n        bne $v0, $zero, wait_loop\n        nop\n")
        rc, err, image, stops = build(self.dir, [src])
        self.assertEqual(rc, 0, err)
        self.assertEqual(listed_stops(stops), [0xBFC00100])
        self.assertEqual(sorted(set(loops_in(image)) - set(listed_stops(stops))), [0xBFC00204],
                         "the unmarked loop is found; a conditional wait is no stop")

    def test_a_mark_on_a_word_that_does_not_loop_stops_the_build(self):
        src = self.listing("        rom_routine f, 0xBFC00100\n        stops_here 0xBFC00100\n        jr $ra\n"
                           "        nop\n")
        rc, err, _image, _stops = build(self.dir, [src])
        self.assertEqual(rc, 1)
        self.assertIn("the stop loop 0xBFC00100 is not a branch to itself", err)


if __name__ == "__main__":
    unittest.main()
