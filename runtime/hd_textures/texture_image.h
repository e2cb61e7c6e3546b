// Replacement images from texture packs: PNG, JPEG and WebP files turned into RGBA8 pixels under fixed
// limits, so that a broken or hostile pack cannot make the program allocate without bound. Both calls
// are pure functions of their inputs and may run on any thread at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "psx_types.h"

constexpr u64 TEXTURE_IMAGE_MAX_ENCODED_BYTES = 64ull << 20;
constexpr u32 TEXTURE_IMAGE_MAX_SIDE = 8192;
constexpr u64 TEXTURE_IMAGE_MAX_PIXELS = 16777216;  // 64 MiB of RGBA

enum : u32 { TEXTURE_IMAGE_PNG = 0, TEXTURE_IMAGE_JPEG = 1, TEXTURE_IMAGE_WEBP = 2 };

struct TextureImageProbe {
    u32 width;
    u32 height;
    u32 format;  // TEXTURE_IMAGE_PNG, _JPEG or _WEBP
};

struct DecodedTextureImage {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> pixels;  // RGBA8, rows top to bottom, width * 4 bytes a row, no padding
};

// Reads only the header. `budget` bounds the decoded bytes (width * height * 4). On failure the record
// stays zero and `error` (when given) holds the reason.
bool texture_image_probe(const void* data, size_t size, u64 budget, TextureImageProbe* out, std::string* error);
// Decodes the whole image; grey and RGB images come out with alpha 255. On failure the record stays empty.
bool texture_image_decode(const void* data, size_t size, u64 budget, DecodedTextureImage* out, std::string* error);
