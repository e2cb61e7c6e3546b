// The image probe and decode: formats by their first bytes, and limits that hold before any pixel is
// decoded.
#include <gtest/gtest.h>

#include "hd_test_images.h"
#include "hd_textures/texture_image.h"
#include "support/fixtures.h"

namespace KV_TEST_FILE {

using hd_test::Bytes;

// Runs texture_image_probe and texture_image_decode on images made in memory and on fixture files,
// checking the result, the exact error text and the state of the outputs. The probe tests cover
// format detection, header faults and the size limits; the decode tests cover the RGBA output and
// failures past the header. The wording of an error shows how far a call got: a "header" message
// means the input was refused before pixel decoding, a "payload" message that the header was
// accepted. Outputs are often preset to stale values, so a call that leaves them untouched fails.
constexpr u64 k_budget = 64ull << 20;

// One probe call and its expected outcome.
struct ProbeCase {
    const char* what;
    Bytes bytes;
    // Limit in bytes on the decoded RGBA size, width x height x 4, not on the encoded file.
    u64 budget;
    const char* error;  // null: the probe passes
};

TEST(TextureImageProbe, RefusesWhatIsNotAnImageOrBreaksALimit)
{
    // All zeros, so it has no valid signature either. Expecting the size message fixes the order:
    // length is checked before format.
    Bytes oversize(TEXTURE_IMAGE_MAX_ENCODED_BYTES + 1, 0);
    // A PNG signature has 8 bytes and the last is missing, so a comparison must not accept a
    // matching prefix.
    Bytes png_prefix = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A};
    Bytes riff_not_webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Bytes 0 to 7 are the signature, 8 to 11 the chunk length and 12 to 15 the chunk type, so
    // index 12 is the "I" of IHDR.
    Bytes bad_png = hd_test::png_header(4, 4);
    bad_png[12] = 'X';  // the first chunk is no IHDR
    // A start-of-image marker followed at once by end-of-image, with no frame header to give a
    // size.
    Bytes bad_jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    // The data ends right after the chunk's name, before its length or any content.
    Bytes bad_webp = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
    // 8192 x 2048 x 4 is 67108864 bytes, exactly 64 MiB, and passes; one more row adds 32768 bytes
    // and fails. 8193 x 1 needs just 32772 bytes, so there the side limit must answer. With a 1
    // MiB budget the message still names the 64 MiB maximum.
    const ProbeCase cases[] = {
        {"empty", {}, k_budget, "texture image is empty"},
        {"one byte", {0x89}, k_budget, "texture image must be PNG, JPEG, or WebP"},
        {"64 MiB + 1", oversize, k_budget, "texture image exceeds 64 MiB encoded limit"},
        {"7 bytes of a PNG signature", png_prefix, k_budget, "texture image must be PNG, JPEG, or WebP"},
        {"RIFF of another kind", riff_not_webp, k_budget, "texture image must be PNG, JPEG, or WebP"},
        {"PNG without IHDR", bad_png, k_budget, "malformed PNG texture image header"},
        {"JPEG without a frame", bad_jpeg, k_budget, "malformed JPEG texture image header"},
        {"WebP without a bitstream", bad_webp, k_budget, "malformed WebP texture image header"},
        {"8192 x 2048", hd_test::png_header(8192, 2048), k_budget, nullptr},
        {"8192 x 2049", hd_test::png_header(8192, 2049), k_budget,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"8193 x 1", hd_test::png_header(8193, 1), k_budget, "texture image dimensions exceed 8192 pixels per side"},
        {"8192 x 2048 on 1 MiB", hd_test::png_header(8192, 2048), 1u << 20,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"animated WebP", hd_test::animated_webp(4, 4), k_budget, "animated WebP texture images are unsupported"},
    };
    for (const ProbeCase& c : cases) {
        // Both outputs start with wrong values: success must clear the error text, and failure
        // must set width and height back to 0.
        TextureImageProbe probe = {1, 1, 1};
        std::string error = "stale";
        const bool ok = texture_image_probe(c.bytes.data(), c.bytes.size(), c.budget, &probe, &error);
        EXPECT_EQ(ok, c.error == nullptr) << c.what;
        EXPECT_EQ(error, c.error ? c.error : "") << c.what;
        if (!ok) {
            EXPECT_EQ(probe.width, 0u) << c.what;
            EXPECT_EQ(probe.height, 0u) << c.what;
        }
    }
    TextureImageProbe probe;
    std::string error;
    // A null pointer counts as empty even when the length says 10.
    EXPECT_FALSE(texture_image_probe(nullptr, 10, k_budget, &probe, &error));
    EXPECT_EQ(error, "texture image is empty");
}

// JPEGs that the system's stb_image mishandles (it writes past its Huffman tables, or decodes with a table
// no segment defined) never reach it; these are the ones the fuzzers found.
TEST(TextureImageProbe, JpegsTheDecoderMishandlesAreRefusedUnread)
{
    for (const char* name :
         {"fuzz/fuzz_texture_image/huffman_table_overrun.jpg", "fuzz/fuzz_images/huffman_table_overrun.jpg",
          "fuzz/fuzz_images/undefined_table.jpg", "fuzz/fuzz_images/overfull_table_before_frame.jpg"}) {
        const std::string text = test_read_file(test_fixture_path(name));
        const Bytes bytes(text.begin(), text.end());
        // An empty fixture would be refused too, but for being empty, so this separates a bad
        // fixture from a wrong answer.
        ASSERT_FALSE(bytes.empty()) << name;
        std::string error;
        DecodedTextureImage image;
        EXPECT_FALSE(texture_image_decode(bytes.data(), bytes.size(), k_budget, &image, &error)) << name;
        // The header message, not the payload one, shows that the refusal came before the decoder.
        EXPECT_EQ(error, "malformed JPEG texture image header") << name;
    }
}

TEST(TextureImageProbe, ReadsTheSizeAndFormatOfEachKind)
{
    // Width and height differ so that swapping them would be noticed.
    struct Case {
        Bytes bytes;
        u32 format;
    } cases[] = {{hd_test::png(5, 3), TEXTURE_IMAGE_PNG},
                 {hd_test::jpeg(5, 3), TEXTURE_IMAGE_JPEG},
                 {hd_test::webp(5, 3), TEXTURE_IMAGE_WEBP}};
    for (const Case& c : cases) {
        TextureImageProbe probe;
        std::string error;
        ASSERT_TRUE(texture_image_probe(c.bytes.data(), c.bytes.size(), k_budget, &probe, &error)) << error;
        EXPECT_EQ(probe.width, 5u);
        EXPECT_EQ(probe.height, 3u);
        EXPECT_EQ(probe.format, c.format);
    }
}

TEST(TextureImageDecode, GivesRgbaWithOpaqueAlphaForEveryKind)
{
    // Sources with an alpha channel are filled with 0xFF, since their alpha is kept; the others
    // have none, and the decoder must supply 0xFF.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {{"grey PNG", hd_test::png(3, 2, 1, 0x40)},
                 {"grey+alpha PNG", hd_test::png(3, 2, 2, 0xFF)},
                 {"RGB PNG", hd_test::png(3, 2, 3, 0x40)},
                 {"RGBA PNG", hd_test::png(3, 2, 4, 0xFF)},
                 {"JPEG", hd_test::jpeg(3, 2)},
                 {"RGB WebP", hd_test::webp(3, 2, 3)},
                 {"RGBA WebP", hd_test::webp(3, 2, 4, 0xFF)}};
    for (const Case& c : cases) {
        DecodedTextureImage image;
        std::string error;
        ASSERT_TRUE(texture_image_decode(c.bytes.data(), c.bytes.size(), k_budget, &image, &error)) << c.what << error;
        EXPECT_EQ(image.width, 3u) << c.what;
        EXPECT_EQ(image.height, 2u) << c.what;
        ASSERT_EQ(image.pixels.size(), 3u * 2 * 4) << c.what;
        // Alpha is the fourth byte of each pixel: for 3 x 2 pixels the indices are 3, 7, 11, 15,
        // 19 and 23 of 24.
        for (size_t i = 3; i < image.pixels.size(); i += 4)
            EXPECT_EQ(image.pixels[i], 0xFF) << c.what << " alpha of pixel " << i / 4;
    }
    // One grey byte must spread to red, green and blue, with opaque alpha added. The null error
    // pointer shows that callers may decline the message.
    DecodedTextureImage grey;
    const Bytes grey_png = hd_test::png(1, 1, 1, 0x40);
    ASSERT_TRUE(texture_image_decode(grey_png.data(), grey_png.size(), k_budget, &grey, nullptr));
    EXPECT_EQ(grey.pixels, (Bytes{0x40, 0x40, 0x40, 0xFF}));
}

TEST(TextureImageDecode, FailsWholeAndLeavesNoPartialImage)
{
    Bytes truncated = hd_test::png(16, 16);
    // The last 20 bytes are the 12-byte IEND chunk, the 4-byte checksum of IDAT and the final 4
    // bytes of its data, so IDAT claims more than the file holds.
    truncated.resize(truncated.size() - 20);  // the header stays, the pixel data is cut
    // Uniform pixels would compress to very few bytes; noise keeps the file long enough that half
    // of it still has a readable header and the cut lands in the pixel data.
    Bytes bad_webp = hd_test::webp(64, 64, 4, 0, true);
    bad_webp.resize(bad_webp.size() / 2);
    const struct {
        const char* what;
        Bytes bytes;
        u64 budget;
        const char* error;
    } cases[] = {
        {"cut PNG", truncated, k_budget, "malformed PNG/JPEG texture image payload"},
        {"header-only PNG", hd_test::png_header(4, 4), k_budget, "malformed PNG/JPEG texture image payload"},
        {"cut WebP", bad_webp, k_budget, "malformed WebP texture image payload"},
        {"budget", hd_test::png(16, 16), 16 * 16 * 4 - 1, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"animated WebP", hd_test::animated_webp(4, 4), k_budget, "animated WebP texture images are unsupported"},
    };
    for (const auto& c : cases) {
        DecodedTextureImage image;
        // Filled in beforehand so that a failed decode has to empty the image, not merely leave it
        // alone.
        image.width = 9;
        image.pixels.assign(10, 1);
        std::string error;
        EXPECT_FALSE(texture_image_decode(c.bytes.data(), c.bytes.size(), c.budget, &image, &error)) << c.what;
        if (c.error)
            EXPECT_EQ(error, c.error) << c.what;
        else
            EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(image.width, 0u) << c.what;
        EXPECT_EQ(image.height, 0u) << c.what;
        EXPECT_TRUE(image.pixels.empty()) << c.what;
    }
    // A PNG whose image data claims 2 GiB is refused before the decoder allocates the claim.
    const std::string claim = test_read_file(test_fixture_path("fuzz/fuzz_texture_image/idat_longer_than_file.png"));
    DecodedTextureImage refused;
    std::string error;
    EXPECT_FALSE(texture_image_decode(claim.data(), claim.size(), k_budget, &refused, &error));
    EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");

    // The budget is exact: one byte more and the same image decodes.
    DecodedTextureImage image;
    // With 1024 bytes allowed, the size refused above at 1023 is accepted, so the comparison must
    // let equality through.
    const Bytes fits = hd_test::png(16, 16);
    EXPECT_TRUE(texture_image_decode(fits.data(), fits.size(), 16 * 16 * 4, &image, nullptr));
}

}  // namespace KV_TEST_FILE
