"""The picture screen's pictures (game_text/pictures.py): both written as packed image files that unpack
to the header, palette block and image block the boot program reads, small enough for its work buffer;
a picture that would not fit fails the build by name, and nothing is written for it."""

import os
import struct
import sys
import tempfile
import unittest

LISTINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game_text")
sys.path.insert(0, LISTINGS)
import lz_pack  # noqa: E402
import pictures  # noqa: E402


class PicturesTest(unittest.TestCase):
    def test_both_pictures_unpack_to_image_files_the_work_buffer_holds(self):
        with tempfile.TemporaryDirectory() as folder:
            pictures.build(folder)
            self.assertEqual(sorted(os.listdir(folder)), ["picture_0.lz", "picture_1.lz"])
            files = []
            for n in range(2):
                with open(os.path.join(folder, "picture_%d.lz" % n), "rb") as f:
                    files.append(lz_pack.unpack(f.read()))
        for n, data in enumerate(files):
            with self.subTest(picture=n):
                self.assertEqual(struct.unpack_from("<II", data), (0x10, 0x08), "identifier; 4 bits, palette")
                self.assertEqual(struct.unpack_from("<I4H", data, 8), (44, 0, 0, 16, 1), "16 colours")
                self.assertEqual(struct.unpack_from("<I4H", data, 52), (12 + 320 * 240, 0, 0, 160, 240))
                self.assertEqual(len(data), 52 + 12 + 320 * 240)
                self.assertLessEqual(len(data), 0x801F8E60 - 0x801E4E60)
        self.assertNotEqual(files[0], files[1])

    def test_picture_0_as_presented_is_its_colours_at_the_top_of_eight_bits(self):
        argb = pictures.presented_argb(*pictures.picture_0())
        self.assertEqual(len(argb), 640 * 240 * 4)

        def pixel(x, y):
            return struct.unpack_from("<I", argb, 4 * (640 * y + x))[0]
        # The frame is colour 15 (17, 31, 8); inside it at (24, 8) the bands give colour 2 (4, 4, 18).
        self.assertEqual([pixel(0, 0), pixel(639, 239), pixel(7, 100)], [0xFF88F840] * 3)
        self.assertEqual(pixel(24, 8), 0xFF202090)
        self.assertEqual(pixel(25, 8), pixel(24, 9), "a band runs along x + y")

    def test_a_picture_too_large_for_the_work_buffer_fails_by_name(self):
        saved = pictures.PICTURES, pictures.WORK_BUFFER_BYTES
        try:
            pictures.WORK_BUFFER_BYTES = 52 + 12 + 320 * 240 - 1
            pictures.PICTURES = [("picture 0", pictures.picture_0)]
            with tempfile.TemporaryDirectory() as folder:
                with self.assertRaisesRegex(ValueError, "picture 0 unpacks to 76864 bytes"):
                    pictures.build(folder)
                self.assertEqual(os.listdir(folder), [])
            self.assertEqual(pictures.main(["pictures.py"]), 2, "a usage error without the folder")
        finally:
            pictures.PICTURES, pictures.WORK_BUFFER_BYTES = saved


if __name__ == "__main__":
    unittest.main()
