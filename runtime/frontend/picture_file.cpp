#include "frontend/picture_file.h"

#include <stb/stb_image.h>

#include <climits>

namespace {

constexpr u8 kMarker = 0xFF, kStartOfImage = 0xD8, kHuffmanTables = 0xC4;
constexpr size_t kTableCodes = 256;

// What the decoder sees in a segment of Huffman tables at `at` (just past its marker): a length, then
// tables of a class byte, 16 code counts and the codes, until the length is used up. Bytes past the end
// read as 0, as the decoder reads them.
bool segment_tables_fit(const u8* bytes, size_t size, size_t at)
{
    auto byte = [&](size_t i) -> long { return i < size ? bytes[i] : 0; };
    long left = (byte(at) << 8 | byte(at + 1)) - 2;
    at += 2;
    while (left > 0 && at < size) {
        size_t codes = 0;
        for (size_t i = 0; i < 16; i++)
            codes += static_cast<size_t>(byte(at + 1 + i));
        if (codes > kTableCodes)
            return false;
        at += 17 + codes;
        left -= 17 + static_cast<long>(codes);
    }
    return true;
}

// A binary PGM or PPM ("P5", "P6") whose largest sample value needs 16 bits.
bool wide_pnm(const u8* bytes, size_t size)
{
    return size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') &&
           stbi_is_16_bit_from_memory(bytes, static_cast<int>(size));
}

}  // namespace

bool picture_huffman_tables_fit(const u8* bytes, size_t size)
{
    size_t at = 0;
    while (at < size && bytes[at] == kMarker)
        at++;
    if (at == 0 || at >= size || bytes[at] != kStartOfImage)
        return true;
    // Every table segment the decoder can reach starts with these two bytes: in the coded data a 0xFF is
    // always followed by 0 or by a marker, and segments it skips are looked at too, which can only refuse
    // more.
    for (size_t i = at; i + 1 < size; i++)
        if (bytes[i] == kMarker && bytes[i + 1] == kHuffmanTables && !segment_tables_fit(bytes, size, i + 2))
            return false;
    return true;
}

u8* picture_decode_rgba(const u8* bytes, size_t size, int* width, int* height)
{
    *width = *height = 0;
    if (!bytes || size == 0 || size > INT_MAX || !picture_huffman_tables_fit(bytes, size) || wide_pnm(bytes, size))
        return nullptr;
    int w = 0, h = 0, channels = 0;
    // The header's size is what the decoder allocates for, before it has read any pixel.
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &channels) || w <= 0 || h <= 0 ||
        static_cast<u64>(w) * static_cast<u64>(h) > PICTURE_MAX_PIXELS)
        return nullptr;
    u8* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 4);
    if (pixels && (w <= 0 || h <= 0)) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (pixels) {
        *width = w;
        *height = h;
    }
    return pixels;
}

void picture_free(u8* pixels) { stbi_image_free(pixels); }
