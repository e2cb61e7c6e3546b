/*
 * Folds a buffer into a running CRC-16 one byte at a time through a 256-entry table built at
 * compile time, so data can be fed in pieces by passing the previous result back in.
 */
#include "disc/crc16.h"

#include <array>

namespace {

constexpr std::array<u16, 256> make_table()
{
    std::array<u16, 256> t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i << 8;
        for (int k = 0; k < 8; k++)
            c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
        t[i] = static_cast<u16>(c);
    }
    return t;
}

constexpr std::array<u16, 256> s_table = make_table();

}  // namespace

u16 crc16_ccitt_update(u16 crc, const void* data, size_t length)
{
    const u8* p = static_cast<const u8*>(data);
    while (length--)
        crc = static_cast<u16>((crc << 8) ^ s_table[((crc >> 8) ^ *p++) & 0xFF]);
    return crc;
}
