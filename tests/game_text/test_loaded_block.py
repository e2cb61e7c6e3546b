"""The loaded block the test disc carries (game_text/loaded_block.py) read back as the boot program reads
it: the header's three offsets, section A exactly the sound transfer's length, sections B and C offset
tables whose items are image files that the image-file upload accepts (identifier, flags, each block's
length agreeing with its rectangle); and the image-file writer's refusals (game_text/image_files.py)."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game_text"))

import image_files  # noqa: E402
import loaded_block  # noqa: E402


def word(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def read_image_file(data, at):
    """(flags, [rectangles]) of the image file at `at`, each block's length checked against its rectangle."""
    assert word(data, at) == image_files.IMAGE_FILE_ID
    flags = word(data, at + 4)
    rects, offset = [], at + 8
    for _ in range(2 if flags & image_files.HAS_PALETTE else 1):
        length = word(data, offset)
        rect = struct.unpack_from("<4H", data, offset + 4)
        assert length == 12 + 2 * rect[2] * rect[3], (length, rect)
        rects.append(rect)
        offset += length
    return flags, rects


class LoadedBlockTest(unittest.TestCase):
    def test_the_header_points_at_the_three_sections_and_section_a_fills_the_sound_transfer(self):
        block = loaded_block.loaded_block()
        a, b, c = struct.unpack_from("<III", block, 8)
        self.assertEqual(block[:8], b"KVBLOCK\0")
        self.assertEqual(b - a, 0x7EFF0)
        self.assertEqual(block[a:b], bytes(0x7EFF0), "silence")
        self.assertTrue(a % 4 == b % 4 == c % 4 == 0)
        self.assertEqual(block, loaded_block.loaded_block(), "the same bytes every run")

    def test_sections_b_and_c_are_offset_tables_of_image_files_beside_the_display_buffers(self):
        block = loaded_block.loaded_block()
        _, b, c = struct.unpack_from("<III", block, 8)
        found = []
        for table in (b, c):
            for i in range(word(block, table)):
                found.append(read_image_file(block, table + word(block, table + 4 + 4 * i)))
        self.assertEqual([flags for flags, _ in found], [image_files.MODE_15BIT] * 2 + [image_files.HAS_PALETTE])
        for _, rects in found:
            for x, y, w, h in rects:
                self.assertTrue(640 <= x and x + w <= 1024 and y + h <= 512, (x, y, w, h))

    def test_the_image_writer_refuses_pixels_or_colours_that_do_not_fill_their_rectangle(self):
        with self.assertRaisesRegex(ValueError, "pixels for a rectangle of 4 by 2"):
            image_files.image_file(image_files.MODE_15BIT, (0, 0, 4, 2), bytes(15))
        with self.assertRaisesRegex(ValueError, "3 colours for a palette rectangle of 16 by 1"):
            image_files.image_file(image_files.MODE_4BIT, (0, 0, 1, 1), bytes(2), (0, 1, 16, 1), [0] * 3)


if __name__ == "__main__":
    unittest.main()
