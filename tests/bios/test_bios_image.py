"""The image build: the shipped image is made from the listings alone (and the one a script of theirs
writes) and the same listings always give the same bytes; blocks land at their addresses (the RAM kernel's
and the shell's at their image address) and their functions in the entry list with their ends; and a block
that runs over another one, misses its extent, lies where the boot copies from, or a word that is not where
the listing says, stops the build."""

import glob
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LISTINGS = os.path.join(ROOT, "bios")
TOOL = os.path.join(ROOT, "bios", "bios_image.py")

HEAD = '        .include "bios.inc"\n'


def build(folder, listings):
    """(exit code, stderr, image bytes or None, entry text or None) of one build in `folder`."""
    image, entries = os.path.join(folder, "out.bin"), os.path.join(folder, "out.entries")
    p = subprocess.run([sys.executable, TOOL, "--as", os.environ["KV_MIPS_AS"], "--ld", os.environ["KV_MIPS_LD"],
                        "--objcopy", os.environ["KV_MIPS_OBJCOPY"], "--script", os.path.join(LISTINGS, "videdozu.ld"),
                        "--include", LISTINGS, "--work", os.path.join(folder, "work"), "--image", image,
                        "--entries", entries] + listings, capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        return p.returncode, p.stderr, None, None
    with open(image, "rb") as f, open(entries) as g:
        return 0, p.stderr, f.read(), g.read()


class ImageBuildTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="bios-image-test-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def listing(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(HEAD + text)
        return path

    def test_the_shipped_image_is_made_from_the_listings_alone_and_always_the_same(self):
        # The listings, and the shell's tune as its script writes it.
        tune = os.path.join(self.dir, "shell_module.S")
        subprocess.run([sys.executable, os.path.join(LISTINGS, "shell_tune.py"), "--output", tune], check=True,
                       timeout=120)
        rc, err, image, entries = build(self.dir, sorted(glob.glob(os.path.join(LISTINGS, "*.S"))) + [tune])
        self.assertEqual(rc, 0, err)
        with open(os.environ["KV_BIOS_IMAGE"], "rb") as f:
            self.assertEqual(image, f.read(), "the build's image and this one are byte for byte the same")
        with open(os.environ["KV_BIOS_ENTRIES"]) as f:
            self.assertEqual(entries, f.read())

    def test_blocks_land_at_their_addresses_and_functions_end_with_their_blocks(self):
        src = self.listing("a.S", "        rom_routine f, 0xBFC00100\n        jr $ra\n        nop\n"
                                  "        kernel_routine k, 0x00000540, 0x00000548\n        jr $ra\n        nop\n"
                                  "        shell_data s, 0x80030064\n        .word 0x12345678\n")
        rc, err, image, entries = build(self.dir, [src])
        self.assertEqual(rc, 0, err)
        jr_ra_nop = bytes.fromhex("0800e003") + bytes(4)
        expected = bytearray(512 * 1024)
        expected[0x100:0x108] = jr_ra_nop             # 0xBFC00100
        expected[0x1E514:0x1E51C] = jr_ra_nop         # the kernel's 0x540, in its image from 0xBFC1E4D4
        expected[0xA564:0xA568] = bytes.fromhex("78563412")  # the shell's 0x80030064, in its image from 0xBFC0A500
        self.assertEqual(image, bytes(expected), "each block at its image address, zero everywhere else")
        self.assertIn("function 0xBFC00100 end 0xBFC00108\n", entries)
        self.assertIn("function 0x00000540 end 0x00000548\n", entries)

    def test_two_listings_cannot_place_a_block_at_one_address(self):
        a = self.listing("a.S", "        rom_routine f, 0xBFC00100\n        nop\n")
        b = self.listing("b.S", "        rom_data g, 0xBFC00100\n        .word 1\n")
        rc, err, _, _ = build(self.dir, [a, b])
        self.assertEqual(rc, 1)
        self.assertIn("f and g are both placed at 0xBFC00100", err)

    def test_faults_of_placement_stop_the_build(self):
        cases = [
            ("a block that runs into the next one",
             "        rom_routine f, 0xBFC00100\n        nop\n        nop\n"
             "        rom_routine g, 0xBFC00104\n        nop\n", "overlaps"),
            ("a block shorter than its extent",
             "        rom_routine f, 0xBFC00100, 0xBFC0010C\n        nop\n        nop\n", "must fill 0xBFC00100-0xBFC0010B"),
            ("a block longer than its extent",
             "        rom_routine f, 0xBFC00100, 0xBFC00104\n        nop\n        nop\n", "must fill"),
            ("a word that is not where the listing says",
             "        rom_routine f, 0xBFC00100\n        nop\n        placed_at 0xBFC00108\n        nop\n",
             "the next word does not lie at 0xBFC00108"),
            ("a ROM block where the boot copies the kernel from",
             "        rom_data d, 0xBFC1E4D0\n        .word 1, 2\n", "lies where the boot copies"),
            ("a kernel block outside the kernel", "        kernel_routine k, 0x00004BA0\n        nop\n", "kernel"),
            ("code outside every block", "        .text\n        nop\n", "places nothing at a fixed address"),
            ("two routines at one address",
             "        rom_routine f, 0xBFC00100\n        nop\n        rom_routine g, 0xBFC00100\n        nop\n",
             "f and g are both placed at 0xBFC00100"),
        ]
        for what, text, phrase in cases:
            with self.subTest(what):
                rc, err, _, _ = build(self.dir, [self.listing("bad.S", text)])
                self.assertEqual(rc, 1)
                self.assertIn(phrase, err)


if __name__ == "__main__":
    unittest.main()
