// The files that the stb_image of this system mishandles, told apart before any part of it sees them: a
// JPEG that declares more than 256 codes in one Huffman table (it writes past its tables), decodes a
// scan with a Huffman table it never defined (it reads uninitialised memory and stops on an assertion) or
// dequantises with a quantisation table it never defined or one of 16-bit entries (it multiplies by
// uninitialised memory, or past its coefficients' range), a binary
// PPM or PGM of 16-bit samples (its conversion to RGBA reads past its buffer) or with a header number
// beyond its int (it overflows), a PNG whose image data claims more bytes than the file holds (it
// allocates the claim first). Every reader of pictures from outside asks first.
#pragma once

#include <cstddef>

#include "psx_types.h"

// False for the files above (the JPEGs are what the decoder takes for one: 0xFF bytes, then 0xD8); true
// for every other file, a picture or not.
bool picture_decoder_safe(const u8* bytes, size_t size);
