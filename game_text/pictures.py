"""The picture screen's two pictures: written as image files and packed with the LZ packer into the files
the boot program's text window holds (picture_screen.S includes them).

An image file is the identifier 0x10, a flags word (the pixel mode in bits 0-2, bit 3 set when a palette
block follows), the palette block and the image block; a block is its length in bytes (its 12-byte header
counted), an 8-byte rectangle (x, y, width, height in video-memory halfwords) and its data. Both pictures
are 640 by 240 pixels, the width of the screen, at 4 bits a pixel with a 16-colour palette: the three
texture pages (256, 256 and 128 texels wide) that the top picture's sprites are drawn from. The picture
screen unpacks a picture into its work buffer at 0x801E4E60 unchecked, so an unpacked picture must end
below the data at 0x801F8E60: a picture that does not fails the build, by name.

    python3 pictures.py OUTPUT_DIRECTORY

writes picture_0.lz and picture_1.lz there.
"""

import os
import struct
import sys
import tempfile

import image_files
import lz_pack
from image_files import MODE_4BIT, bgr15

WORK_BUFFER_BYTES = 0x801F8E60 - 0x801E4E60  # 81,920
WIDTH, HEIGHT = 640, 240


def image_file(palette, indices):
    """The image file of a 4-bit picture: `palette` 16 colours, `indices` its rows of colour numbers."""
    if len(palette) != 16 or any(len(row) != WIDTH for row in indices) or len(indices) != HEIGHT:
        raise ValueError("a picture is 640 by 240 colour numbers with 16 colours")
    pixels = bytearray()
    for row in indices:
        for x in range(0, WIDTH, 2):
            pixels.append(row[x] | row[x + 1] << 4)  # the left pixel in the low nibble
    return image_files.image_file(MODE_4BIT, (0, 0, WIDTH // 4, HEIGHT), bytes(pixels), (0, 0, 16, 1), palette)


def picture_0():
    """Diagonal bands running through a ramp from deep blue to gold, under a frame of the brightest."""
    palette = [bgr15(2 + i, 2 + 2 * (i // 2) if i < 15 else 31, 20 - i if i < 15 else 8) for i in range(16)]
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            frame = x < 8 or x >= WIDTH - 8 or y < 8 or y >= HEIGHT - 8
            row.append(15 if frame else ((x + y) >> 4) % 15)
        rows.append(row)
    return palette, rows


def picture_1():
    """A board of 32-pixel squares in two greys, with a band of colours across its middle."""
    palette = [bgr15(4, 4, 4), bgr15(12, 12, 12)] + [bgr15(31 - 2 * i, 4 + 2 * i, 10 + i) for i in range(14)]
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            if 104 <= y < 136:
                row.append(2 + x * 14 // WIDTH)
            else:
                row.append((x >> 5 ^ y >> 5) & 1)
        rows.append(row)
    return palette, rows


PICTURES = [("picture 0", picture_0), ("picture 1", picture_1)]


def presented_argb(palette, indices):
    """The picture as the presenter shows it at full brightness, with its plain colour model: each pixel's
    colour, its 5-bit components as the top bits of 8, as 0xFFRRGGBB words, little-endian, row by row."""
    argb = [0xFF000000 | (c & 31) << 19 | (c >> 5 & 31) << 11 | (c >> 10 & 31) << 3 for c in palette]
    return b"".join(struct.pack("<%dI" % WIDTH, *(argb[i] for i in row)) for row in indices)


def build(directory):
    os.makedirs(directory, exist_ok=True)
    for n, (name, make) in enumerate(PICTURES):
        data = image_file(*make())
        if len(data) > WORK_BUFFER_BYTES:
            raise ValueError("%s unpacks to %d bytes, more than the %d of the work buffer"
                             % (name, len(data), WORK_BUFFER_BYTES))
        stream = lz_pack.pack(data)
        if lz_pack.unpack(stream) != data:
            raise ValueError("%s does not unpack to itself" % name)
        path = os.path.join(directory, "picture_%d.lz" % n)
        handle, temporary = tempfile.mkstemp(dir=directory, prefix=".pictures.")
        try:
            with os.fdopen(handle, "wb") as f:
                f.write(stream)
            os.replace(temporary, path)
        except OSError:
            os.unlink(temporary)
            raise


def main(argv):
    if len(argv) != 2:
        print("usage: pictures.py OUTPUT_DIRECTORY", file=sys.stderr)
        return 2
    try:
        build(argv[1])
    except (OSError, ValueError) as error:
        print("pictures: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
