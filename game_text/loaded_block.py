"""Writes the test disc's loaded block, the item the boot program's staged loading loads through the list
load and parses: an 8-byte identifier the program does not read, the byte offsets of sections A, B and C
from the block's start, then the sections.

- Section A is the sound memory's contents from 0x1010 on, which the loading transfers as 0x7EFF0 bytes
  whatever the block holds: here silence (zero sound blocks) of exactly that length.
- Sections B and C are offset tables, as the start-up's last state walks them: a count, then each item's
  byte offset from the table's own address, every item an image file the image-file upload sends to video
  memory. The pictures lie to the right of the display buffers (x 640 on), away from what the screens
  draw into.

    python3 loaded_block.py OUTPUT

The same run always gives the same bytes; the output is written to a temporary name and renamed.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kivrel"))

from image_files import MODE_4BIT, MODE_15BIT, bgr15, image_file  # noqa: E402
from kvgen.writer import write_atomically  # noqa: E402

IDENTIFIER = b"KVBLOCK\0"
HEADER_BYTES = 32  # the identifier, the three offsets and room to a round offset for section A
SOUND_BYTES = 0x7EFF0


def aligned(data):
    return data + bytes(-len(data) % 4)


def offset_table(items):
    """The offset table of `items` (their bytes): the count, the offsets, then the items, word-aligned."""
    offset = 4 + 4 * len(items)
    offsets, body = [], b""
    for data in items:
        offsets.append(offset + len(body))
        body += aligned(data)
    return struct.pack("<I%dI" % len(items), len(items), *offsets) + body


def ramp_tile(x, y):
    """64 by 64 direct colours: red across, green down."""
    pixels = b"".join(struct.pack("<H", bgr15(i // 2, j // 2, 12)) for j in range(64) for i in range(64))
    return image_file(MODE_15BIT, (x, y, 64, 64), pixels)


def board_tile(x, y):
    """64 by 64 direct colours: squares of 8 in two blues."""
    pixels = b"".join(struct.pack("<H", bgr15(4, 8, 31) if (i >> 3 ^ j >> 3) & 1 else bgr15(2, 2, 14))
                      for j in range(64) for i in range(64))
    return image_file(MODE_15BIT, (x, y, 64, 64), pixels)


def ring_picture(x, y):
    """64 by 64 pixels of 4 bits: rings round the middle in sixteen colours of a palette below it."""
    palette = [bgr15(2 * i, 31 - 2 * i, 16) for i in range(16)]
    pixels = bytearray()
    for j in range(64):
        for i in range(0, 64, 2):
            ring = [int(((p - 32) ** 2 + (j - 32) ** 2) ** 0.5) // 3 % 16 for p in (i, i + 1)]
            pixels.append(ring[0] | ring[1] << 4)  # the left pixel in the low nibble
    return image_file(MODE_4BIT, (x, y, 16, 64), bytes(pixels), (x, y + 64, 16, 1), palette)


def loaded_block():
    section_b = offset_table([ramp_tile(640, 0), board_tile(704, 0)])
    section_c = offset_table([ring_picture(768, 0)])
    a = HEADER_BYTES
    b = a + SOUND_BYTES
    c = b + len(section_b)
    header = IDENTIFIER + struct.pack("<III", a, b, c)
    return header + bytes(HEADER_BYTES - len(header)) + bytes(SOUND_BYTES) + section_b + section_c


def main(argv):
    if len(argv) != 2:
        print("usage: loaded_block.py OUTPUT", file=sys.stderr)
        return 2
    try:
        write_atomically(argv[1], loaded_block())
    except OSError as error:
        print("loaded_block: cannot write %s: %s" % (argv[1], error.strerror or error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
