// Pictures that come from outside the program: the window icon and the bezel artwork a mod (and so any
// user) chooses, in any format stb_image reads, decoded to 8-bit RGBA. Three kinds of file are refused
// before they reach the decoder: a JPEG that declares more than 256 codes in one Huffman table (the
// stb_image of this system writes past its tables then), a binary PPM or PGM of 16-bit samples (whose
// conversion to RGBA there reads past its buffer), and a picture whose header claims more than
// PICTURE_MAX_PIXELS, for which the decoder would take gigabytes on the word of a file of a few bytes.
#pragma once

#include <cstddef>

#include "psx_types.h"

// 32 Mi pixels: an 8K picture (7680 x 4320) fits.
constexpr u64 PICTURE_MAX_PIXELS = u64{1} << 25;

// The picture in `size` bytes as width * height RGBA pixels (free them with picture_free), or null when
// the bytes are no picture the decoder takes, or a file refused as above.
u8* picture_decode_rgba(const u8* bytes, size_t size, int* width, int* height);
void picture_free(u8* pixels);

// False for a JPEG (what the decoder takes for one: 0xFF bytes, then 0xD8) with a Huffman table segment
// that declares more than 256 codes in one table; true for anything else.
bool picture_huffman_tables_fit(const u8* bytes, size_t size);
