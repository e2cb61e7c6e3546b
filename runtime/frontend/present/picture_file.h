// Pictures that come from outside the program: the window icon and the bezel artwork a mod (and so any
// user) chooses, in any format stb_image reads, decoded to 8-bit RGBA. The files that the stb_image of
// this system mishandles (platform/picture_guard.h) are refused before any part of it sees them. A
// picture whose header claims more than PICTURE_MAX_PIXELS is refused too: the decoder would take
// gigabytes for it on the word of a file of a few bytes.
#pragma once

#include <cstddef>

#include "platform/picture_guard.h"
#include "psx_types.h"

// 32 Mi pixels: an 8K picture (7680 x 4320) fits.
constexpr u64 PICTURE_MAX_PIXELS = u64{1} << 25;

// The picture in `size` bytes as width * height RGBA pixels (free them with picture_free), or null when
// the bytes are no picture the decoder takes, or a file refused as above.
u8* picture_decode_rgba(const u8* bytes, size_t size, int* width, int* height);
void picture_free(u8* pixels);
