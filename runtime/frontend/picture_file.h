// Pictures that come from outside the program: the window icon and the bezel artwork a mod (and so any
// user) chooses, in any format stb_image reads, decoded to 8-bit RGBA. The stb_image of this system
// writes past its Huffman tables when a JPEG declares more than 256 codes in one of them; such a file
// is refused before it reaches the decoder.
#pragma once

#include <cstddef>

#include "psx_types.h"

// The picture in `size` bytes as width * height RGBA pixels (free them with picture_free), or null when
// the bytes are no picture the decoder takes, or a JPEG refused as above.
u8* picture_decode_rgba(const u8* bytes, size_t size, int* width, int* height);
void picture_free(u8* pixels);

// False for a JPEG (what the decoder takes for one: 0xFF bytes, then 0xD8) with a Huffman table segment
// that declares more than 256 codes in one table; true for anything else.
bool picture_huffman_tables_fit(const u8* bytes, size_t size);
