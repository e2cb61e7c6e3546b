/*
 * Turns a picture file held in memory into RGBA pixels, checking the bytes and then the header's
 * dimensions before the full decode, and pairs that with the function that releases the result.
 */
#include "frontend/present/picture_file.h"

#include <stb/stb_image.h>

#include <climits>

u8* picture_decode_rgba(const u8* bytes, size_t size, int* width, int* height)
{
    *width = *height = 0;
    // stb_image takes the length as an int, so a larger size would not survive the casts below.
    if (!bytes || size == 0 || size > INT_MAX || !picture_decoder_safe(bytes, size))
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
