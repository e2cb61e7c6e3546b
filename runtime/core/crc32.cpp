#include "core/crc32.h"

#include <array>
#include <cstring>

namespace {

using SliceTables = std::array<std::array<u32, 256>, 8>;

// Built at compile time, so that threads hashing at start-up never race to build them.
constexpr SliceTables make_tables()
{
    SliceTables t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t[0][i] = c;
    }
    for (u32 i = 0; i < 256; i++)
        for (int s = 1; s < 8; s++)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr SliceTables s_tables = make_tables();

}  // namespace

u32 crc32_update(u32 crc, const void* data, size_t length)
{
    const u8* p = static_cast<const u8*>(data);
    while (length >= 8) {
        u32 lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = s_tables[7][lo & 0xFF] ^ s_tables[6][(lo >> 8) & 0xFF] ^ s_tables[5][(lo >> 16) & 0xFF] ^
              s_tables[4][lo >> 24] ^ s_tables[3][hi & 0xFF] ^ s_tables[2][(hi >> 8) & 0xFF] ^
              s_tables[1][(hi >> 16) & 0xFF] ^ s_tables[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--)
        crc = (crc >> 8) ^ s_tables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

u32 crc32_compute(const void* data, size_t length) { return ~crc32_update(0xFFFFFFFFu, data, length); }
