// Pictures from outside the program: what the decoder takes, and the files it must never see.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "frontend/present/picture_file.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"  // test_read_file

namespace KV_TEST_FILE {

namespace {

std::vector<u8> encoded(bool jpeg)
{
    std::vector<u8> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<u8>(i * 7);
    std::vector<u8> out;
    auto sink = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<u8>*>(context);
        bytes->insert(bytes->end(), static_cast<u8*>(data), static_cast<u8*>(data) + size);
    };
    if (jpeg)
        stbi_write_jpg_to_func(sink, &out, 16, 8, 3, rgb.data(), 90);
    else
        stbi_write_png_to_func(sink, &out, 16, 8, 3, rgb.data(), 16 * 3);
    return out;
}

std::vector<u8> bytes_of(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }
std::vector<u8> found(const char* name)
{
    return bytes_of(test_read_file(test_fixture_path("fuzz/fuzz_images/") + name));
}

// The JPEG with the last code count of its first Huffman table raised so that the table declares more
// than 256 codes.
std::vector<u8> with_overfull_table(std::vector<u8> jpeg)
{
    for (size_t i = 0; i + 21 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
            jpeg[i + 20] = 0xFF;
            jpeg[i + 19] = 0xFF;
            return jpeg;
        }
    ADD_FAILURE() << "no Huffman table segment";
    return jpeg;
}

// The JPEG with its first scan's first component decoding with tables 2, which no segment defines.
std::vector<u8> with_undefined_tables(std::vector<u8> jpeg)
{
    for (size_t i = 0; i + 6 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            jpeg[i + 6] = 0x22;
            return jpeg;
        }
    ADD_FAILURE() << "no scan";
    return jpeg;
}

// The JPEG with the segment at the first `marker` changed by `change`, given the offset of its body.
template <typename Change>
std::vector<u8> with_segment_changed(std::vector<u8> jpeg, u8 marker, Change change)
{
    for (size_t i = 0; i + 4 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) {
            change(jpeg, i + 4);
            return jpeg;
        }
    ADD_FAILURE() << "no segment " << int(marker);
    return jpeg;
}

}  // namespace

TEST(PictureFile, PicturesDecodeToRgbaAndOverfullHuffmanTablesAreRefused)
{
    const std::vector<u8> jpeg = encoded(true), png = encoded(false);
    std::vector<u8> filled = with_overfull_table(jpeg);
    filled.insert(filled.begin(), 0xFF);  // fill bytes before the start marker are still a JPEG to the decoder
    std::vector<u8> png_with_marker_bytes = png;
    png_with_marker_bytes.insert(png_with_marker_bytes.end(), {0xFF, 0xC4, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF});
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        bool safe, decodes;
    } cases[] = {
        {"a JPEG", jpeg, true, true},
        {"a PNG", png, true, true},
        {"a PNG whose bytes hold a table marker", png_with_marker_bytes, true, true},
        {"a JPEG whose table declares more than 256 codes", with_overfull_table(jpeg), false, false},
        {"the same after fill bytes", filled, false, false},
        {"a JPEG whose scan uses tables it never defined", with_undefined_tables(jpeg), false, false},
        {"the JPEG the fuzzer found", found("huffman_table_overrun.jpg"), false, false},
        {"the PPM the fuzzer found", found("sixteen_bit.ppm"), false, false},
        {"the JPEG without its AC table the fuzzer found", found("undefined_table.jpg"), false, false},
        // Its frame's first component dequantised with table 2, which no segment defines: the decoder would
        // multiply by whatever the heap held there.
        {"a JPEG whose frame names a quantisation table it never defines",
         with_segment_changed(jpeg, 0xC0, [](std::vector<u8>& j, size_t body) { j[body + 8] = 2; }), false, false},
        {"a JPEG whose quantisation table has 16-bit entries",
         with_segment_changed(jpeg, 0xDB, [](std::vector<u8>& j, size_t body) { j[body] |= 0x10; }), false, false},
        {"no picture", {0x12, 0x34, 0x56}, true, false},
        {"a PPM of 8-bit samples", bytes_of("P6 16 8 255\n" + std::string(16 * 8 * 3, '@')), true, true},
        {"a PPM of 16-bit samples", bytes_of("P6 16 8 256\n" + std::string(16 * 8 * 6, '@')), false, false},
        {"a PGM whose width overflows an int", bytes_of("P5 # width\n2147483648 1 255\n@"), false, false},
        {"a PGM whose width just fits", bytes_of("P5 2147483647 0 255\n@"), true, false},
        // Four bytes of its header claim a screen of 20000 x 20000, for which the decoder would allocate
        // several gigabytes.
        {"a GIF of 400 M pixels",
         {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x4E, 0x20, 0x4E, 0x00, 0x00, 0x00, 0x2C, 0,
          0,   0,   0,   1,   0,   1,   0,    0,    0x02, 0x02, 0x44, 0x01, 0x00, 0x3B},
         true,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picture_decoder_safe(c.bytes.data(), c.bytes.size()), c.safe) << c.what;
        int w = -1, h = -1;
        u8* pixels = picture_decode_rgba(c.bytes.data(), c.bytes.size(), &w, &h);
        EXPECT_EQ(pixels != nullptr, c.decodes) << c.what;
        if (pixels) {
            EXPECT_EQ(w, 16) << c.what;
            EXPECT_EQ(h, 8) << c.what;
        } else {
            EXPECT_EQ(w, 0) << c.what;
        }
        picture_free(pixels);
    }
}

}  // namespace KV_TEST_FILE
