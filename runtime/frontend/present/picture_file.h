// Pictures that come from outside the program: the window icon and the bezel artwork a mod (and so any
// user) chooses, in any format stb_image reads, decoded to 8-bit RGBA. The stb_image of this system
// mishandles some files, which are refused before any part of it sees them: a JPEG that declares more
// than 256 codes in one Huffman table (it writes past its tables) or decodes a scan with a table it never
// defined (it reads uninitialised memory and stops on an assertion), a binary PPM or PGM of 16-bit samples
// (its conversion to RGBA reads past its buffer) or with a header number beyond its int (it overflows).
// A picture whose header claims more than PICTURE_MAX_PIXELS is refused too: the decoder would take
// gigabytes for it on the word of a file of a few bytes.
#pragma once

#include <cstddef>

#include "psx_types.h"

// 32 Mi pixels: an 8K picture (7680 x 4320) fits.
constexpr u64 PICTURE_MAX_PIXELS = u64{1} << 25;

// The picture in `size` bytes as width * height RGBA pixels (free them with picture_free), or null when
// the bytes are no picture the decoder takes, or a file refused as above.
u8* picture_decode_rgba(const u8* bytes, size_t size, int* width, int* height);
void picture_free(u8* pixels);

// False for the files above that the decoder mishandles (the JPEGs are what it takes for one: 0xFF
// bytes, then 0xD8); true for every other file, a picture or not.
bool picture_decoder_safe(const u8* bytes, size_t size);
