// Images of the tests' own that carry a chosen CRC-32: the last four bytes are rewritten so that the
// whole image has the CRC-32 of a known retail row, without any retail data.
#pragma once

#include <cstddef>
#include <vector>

#include "psx_types.h"

// Rewrites the last four bytes of `data` (at least four long) so that its CRC-32 becomes `target`.
void forge_crc32_tail(std::vector<unsigned char>& data, u32 target);

// An image of `size` bytes (the size of a BIOS image by default) of a fixed pattern of the tests' own,
// forged to the CRC-32 `target`.
std::vector<unsigned char> forged_crc32_image(u32 target, size_t size = 0x80000);
