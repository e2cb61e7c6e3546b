// The ROM patch appliers from the fuzzer. Input: byte 0 is the length of the source image (at most 63), the
// rest the patch. Every refusal must leave the outputs alone, and no image may pass the size cap.
#include <cstdlib>
#include <cstring>

#include "launcher/rom_patch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t source_size = (data[0] & 63u) < size - 1 ? (data[0] & 63u) : size - 1;
    const u8* source = data + 1;
    const u8* patch = source + source_size;
    const size_t patch_size = size - 1 - source_size;

    u8* image = nullptr;
    size_t image_size = 7;
    const char* why = nullptr;
    const bool ok = rom_patch_apply(source, source_size, patch, patch_size, &image, &image_size, &why);
    if (!ok) {
        if (image || image_size != 7 || !why)
            std::abort();
        return 0;
    }
    if (!image || image_size > k_rom_patch_max_output)
        std::abort();
    const int format = ips_detect_format(patch, patch_size);
    // An IPS patch never shrinks the image.
    if (format != ROM_PATCH_BPS && image_size < source_size)
        std::abort();
    if (format == ROM_PATCH_NONE)
        std::abort();
    std::free(image);
    return 0;
}

}  // namespace KV_TEST_FILE
