/*
 * Turns an encoded picture into RGBA8 pixels in two stages. probe_impl recognises the format and
 * applies the limits from the header alone; decode_checked runs it first, then sizes its pixel
 * buffer from the dimensions it found. The two outer calls clear the old error text and put a
 * local record in place of a null output, so the inner functions write without testing for null. A
 * refusal travels back as false with a text, and texture_image_decode turns a failed allocation
 * into the same form.
 */
#include "hd_textures/texture_image.h"

#include <stb/stb_image.h>
#include <webp/decode.h>

#include <cstring>
#include <new>

#include "platform/picture_guard.h"

namespace {

const u8 k_png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void set_error(std::string* error, const char* text)
{
    if (error)
        *error = text;
}

// The header check both calls share: the format from the first bytes, the size from the format's own
// header reader, then the limits.
bool probe_impl(const u8* data, size_t size, u64 budget, TextureImageProbe* out, std::string* error)
{
    *out = {};
    if (!data || size == 0) {
        set_error(error, "texture image is empty");
        return false;
    }
    // This limit also keeps the narrowing to int below exact: 64 MiB is 67108864, far under the
    // largest int.
    if (size > TEXTURE_IMAGE_MAX_ENCODED_BYTES) {
        set_error(error, "texture image exceeds 64 MiB encoded limit");
        return false;
    }
    // Filled privately and copied out after the last test, so a refusal halfway leaves the
    // caller's record zero.
    TextureImageProbe found = {};
    int w = 0, h = 0, channels = 0;
    const int length = static_cast<int>(size);
    if (size >= 8 && std::memcmp(data, k_png_signature, 8) == 0) {
        found.format = TEXTURE_IMAGE_PNG;
        if (!stbi_info_from_memory(data, length, &w, &h, &channels)) {
            set_error(error, "malformed PNG texture image header");
            return false;
        }
    } else if (size < 2) {
        // Refused here because the next test reads data[0] and data[1].
        set_error(error, "texture image must be PNG, JPEG, or WebP");
        return false;
    } else if (data[0] == 0xFF && data[1] == 0xD8) {
        found.format = TEXTURE_IMAGE_JPEG;
        // The decoder writes past its tables for some JPEGs: those never reach it.
        if (!picture_decoder_safe(data, size) || !stbi_info_from_memory(data, length, &w, &h, &channels)) {
            set_error(error, "malformed JPEG texture image header");
            return false;
        }
    } else if (size > 11 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        // The tag at offset 8 ends at byte 11, hence the minimum of 12 bytes.
        found.format = TEXTURE_IMAGE_WEBP;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) {
            set_error(error, "malformed WebP texture image header");
            return false;
        }
        if (features.has_animation) {
            set_error(error, "animated WebP texture images are unsupported");
            return false;
        }
        w = features.width;
        h = features.height;
    } else {
        set_error(error, "texture image must be PNG, JPEG, or WebP");
        return false;
    }
    // Both signs are tested while the values are still int; a negative size would turn huge in the
    // cast to u32.
    if (w < 1 || h < 1 || w > static_cast<int>(TEXTURE_IMAGE_MAX_SIDE) ||
        h > static_cast<int>(TEXTURE_IMAGE_MAX_SIDE)) {
        set_error(error, "texture image dimensions exceed 8192 pixels per side");
        return false;
    }
    const u64 pixels = static_cast<u64>(w) * static_cast<u64>(h);
    // The side limit alone is not enough: 8192 x 8192 passes it but has 67108864 pixels, while
    // 8192 x 2048 has exactly 16777216 and passes if the budget allows 67108864 bytes.
    if (pixels > TEXTURE_IMAGE_MAX_PIXELS || pixels * 4 > budget) {
        set_error(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
        return false;
    }
    found.width = static_cast<u32>(w);
    found.height = static_cast<u32>(h);
    *out = found;
    return true;
}

bool decode_checked(const u8* data, size_t size, u64 budget, DecodedTextureImage* out, std::string* error)
{
    TextureImageProbe probe;
    if (!probe_impl(data, size, budget, &probe, error))
        return false;
    const size_t stride = static_cast<size_t>(probe.width) * 4;
    const size_t bytes = stride * probe.height;
    if (probe.format == TEXTURE_IMAGE_WEBP) {
        // Decoded straight into a vector, which frees itself on failure and is moved out on
        // success without a copy.
        std::vector<u8> pixels(bytes, 0);
        if (!WebPDecodeRGBAInto(data, size, pixels.data(), bytes, static_cast<int>(stride))) {
            set_error(error, "malformed WebP texture image payload");
            return false;
        }
        out->width = probe.width;
        out->height = probe.height;
        out->pixels = std::move(pixels);
        return true;
    }
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for four channels whatever the file holds, so the result matches the stride
    // computed above.
    stbi_uc* decoded = picture_decoder_safe(data, size)
                           ? stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4)
                           : nullptr;
    if (!decoded) {
        set_error(error, "malformed PNG/JPEG texture image payload");
        return false;
    }
    // The copy below takes its length from the probe; a smaller decoded picture would make it read
    // past the buffer.
    if (w != static_cast<int>(probe.width) || h != static_cast<int>(probe.height)) {
        stbi_image_free(decoded);
        set_error(error, "texture dimensions changed during decode");
        return false;
    }
    // The decoder's buffer has no owning object, so it must be freed before an exception from the
    // copy travels on.
    try {
        out->pixels.assign(decoded, decoded + bytes);
    } catch (...) {
        stbi_image_free(decoded);
        throw;
    }
    stbi_image_free(decoded);
    out->width = probe.width;
    out->height = probe.height;
    return true;
}

}  // namespace

bool texture_image_probe(const void* data, size_t size, u64 budget, TextureImageProbe* out, std::string* error)
{
    if (error)
        error->clear();
    TextureImageProbe scratch;
    return probe_impl(static_cast<const u8*>(data), size, budget, out ? out : &scratch, error);
}

bool texture_image_decode(const void* data, size_t size, u64 budget, DecodedTextureImage* out, std::string* error)
{
    if (error)
        error->clear();
    DecodedTextureImage scratch;
    DecodedTextureImage* image = out ? out : &scratch;
    image->width = 0;
    image->height = 0;
    image->pixels = {};
    try {
        if (decode_checked(static_cast<const u8*>(data), size, budget, image, error))
            return true;
    } catch (const std::bad_alloc&) {
        set_error(error, "texture image allocation failed");
    }
    // A false return and a caught bad_alloc both end here; other exceptions pass through to the
    // caller.
    image->width = 0;
    image->height = 0;
    image->pixels = {};
    return false;
}
