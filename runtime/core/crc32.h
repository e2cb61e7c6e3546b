// Reflected CRC-32 (polynomial 0xEDB88320, as in zip and PNG).
#pragma once

#include <cstddef>

#include "psx_types.h"

// Continues the raw CRC register over the bytes, with no inversion on entry or exit.
u32 crc32_update(u32 crc, const void* data, size_t length);
// The standard CRC-32 of one buffer: ~crc32_update(0xFFFFFFFF, data, length).
u32 crc32_compute(const void* data, size_t length);
