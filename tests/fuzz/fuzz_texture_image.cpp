// A texture pack's replacement image from the fuzzer, through the probe and the decode. Whatever the
// bytes, a decode succeeds only where the probe does, with the probe's size, RGBA pixels of exactly
// width x height x 4 bytes, and within the budget; a failure leaves no image and says why.
// The decoder is compiled with coverage in stb_image_decoder.cpp.
#include <cstdlib>

#include "hd_textures/texture_image.h"

namespace KV_TEST_FILE {

// Large pictures decode in a fraction of a second, but in this instrumented build they take far longer:
// the fuzzer's budget keeps to small ones, which run the same code.
constexpr u64 kFuzzBudget = 4u << 20;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    TextureImageProbe probe;
    std::string probe_error;
    const bool probed = texture_image_probe(data, size, kFuzzBudget, &probe, &probe_error);
    if (probed != probe_error.empty())
        std::abort();
    if (probed && (probe.width < 1 || probe.width > TEXTURE_IMAGE_MAX_SIDE || probe.height < 1 ||
                   probe.height > TEXTURE_IMAGE_MAX_SIDE || u64(probe.width) * probe.height * 4 > kFuzzBudget ||
                   probe.format > TEXTURE_IMAGE_WEBP))
        std::abort();
    if (!probed && (probe.width || probe.height || probe.format))
        std::abort();

    DecodedTextureImage image;
    std::string error;
    const bool decoded = texture_image_decode(data, size, kFuzzBudget, &image, &error);
    if (decoded != error.empty())
        std::abort();
    if (decoded) {
        if (!probed || image.width != probe.width || image.height != probe.height ||
            image.pixels.size() != size_t(image.width) * image.height * 4)
            std::abort();
    } else if (image.width || image.height || !image.pixels.empty()) {
        std::abort();
    }
    return 0;
}

}  // namespace KV_TEST_FILE
