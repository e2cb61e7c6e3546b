"""Image files as the boot program's image-file upload reads them: the identifier 0x10, a flags word (the
pixel mode in bits 0-2, bit 3 set when a palette block follows), the palette block when there is one and
the image block. A block is its length in bytes (its 12-byte header counted), an 8-byte rectangle (x, y,
width, height in video-memory halfwords) and its data.
"""

import struct

IMAGE_FILE_ID = 0x10
HAS_PALETTE = 0x08
MODE_4BIT, MODE_8BIT, MODE_15BIT = 0, 1, 2


def bgr15(r, g, b):
    """A colour of 5 bits a component, as video memory holds it."""
    return (b & 31) << 10 | (g & 31) << 5 | (r & 31)


def block(rect, data):
    return struct.pack("<I4H", 12 + len(data), *rect) + data


def image_file(mode, image_rect, pixels, palette_rect=None, palette=()):
    """The image file of `pixels` (bytes) for `image_rect`, with the colours `palette` for `palette_rect`
    when one is given."""
    x, y, width, height = image_rect
    if len(pixels) != 2 * width * height:
        raise ValueError("%d bytes of pixels for a rectangle of %d by %d halfwords" % (len(pixels), width, height))
    flags = mode
    head = b""
    if palette_rect is not None:
        if len(palette) != palette_rect[2] * palette_rect[3]:
            raise ValueError("%d colours for a palette rectangle of %d by %d"
                             % (len(palette), palette_rect[2], palette_rect[3]))
        flags |= HAS_PALETTE
        head = block(palette_rect, struct.pack("<%dH" % len(palette), *palette))
    return struct.pack("<II", IMAGE_FILE_ID, flags) + head + block(image_rect, pixels)
