// CRC-16 with polynomial 0x1021, most significant bit first, no reflection. The subchannel Q check word
// starts it from 0 and complements the result; CHD map and hunk checksums start it from 0xFFFF.
#pragma once

#include <cstddef>

#include "psx_types.h"

u16 crc16_ccitt_update(u16 crc, const void* data, size_t length);
