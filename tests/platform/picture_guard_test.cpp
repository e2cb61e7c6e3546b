// The guard in front of the picture decoder: a PNG whose image data claims more than the file holds is
// refused before the decoder allocates the claim; one that ends with a cut chunk otherwise is not.
#include <gtest/gtest.h>

#include <vector>

#include "platform/picture_guard.h"

namespace KV_TEST_FILE {

std::vector<u8> png_with_chunk(const char* type, u32 length, size_t bytes_given)
{
    std::vector<u8> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                           0,    0,   4,   0,   0,    0,    4,    8,    6, 0, 0, 0,  0,   0,   0,   0};
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<u8>(length >> shift));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), bytes_given, 0x55);
    return png;
}

TEST(PictureGuard, PngImageDataMustFitTheFile)
{
    const struct {
        const char* what;
        std::vector<u8> bytes;
        bool safe;
    } cases[] = {
        {"image data claiming 2 GiB", png_with_chunk("IDAT", 0x80000000u, 16), false},
        {"image data one byte longer than the rest", png_with_chunk("IDAT", 17, 16), false},
        {"image data that fits, its checksum cut", png_with_chunk("IDAT", 16, 16), true},
        {"another chunk claiming more", png_with_chunk("tEXt", 0x80000000u, 16), true},
        {"the end chunk", png_with_chunk("IEND", 0x80000000u, 0), true},
        {"no PNG at all", {'G', 'I', 'F', '8'}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture_decoder_safe(c.bytes.data(), c.bytes.size()), c.safe) << c.what;
}

}  // namespace KV_TEST_FILE
