#include "support/crc_forge.h"

namespace {

u32 table_entry(u32 i)
{
    u32 c = i;
    for (int k = 0; k < 8; k++)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

}  // namespace

void forge_crc32_tail(std::vector<unsigned char>& data, u32 target)
{
    u32 table[256];
    u8 index_of_top[256];
    for (u32 i = 0; i < 256; i++) {
        table[i] = table_entry(i);
        index_of_top[table[i] >> 24] = static_cast<u8>(i);
    }
    // The register before the last four bytes.
    u32 reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < data.size() - 4; i++)
        reg = (reg >> 8) ^ table[(reg ^ data[i]) & 0xFF];
    // Walk back from the register the target needs; what is left, folded with the register before,
    // is the four bytes.
    u32 want = ~target;
    for (int k = 0; k < 4; k++) {
        const u8 i = index_of_top[want >> 24];
        want = ((want ^ table[i]) << 8) | i;
    }
    const u32 bytes = want ^ reg;
    for (int k = 0; k < 4; k++)
        data[data.size() - 4 + k] = static_cast<unsigned char>(bytes >> (8 * k));
}

std::vector<unsigned char> forged_crc32_image(u32 target, size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    forge_crc32_tail(bytes, target);
    return bytes;
}
