// Draw matching: the draw's footprint in VRAM, the one live upload that covers all of it, and the entry
// its checksum and palette select.
#include <gtest/gtest.h>

#include "hd_pack_fixture.h"

namespace KV_TEST_FILE {

// Each test paints a pattern into a simulated VRAM, derives pack keys from the checksums of those
// pixels, tracks the same pixels as uploads and then asks which entry a draw selects. Scene
// performs these steps in their required order, and query() describes the draw against the same
// memory. Results are 1 for a match, 0 for none, 2 for an ambiguous key and -1 for a query that
// cannot be used. The palette sits at row 480, clear of the texture uploads, so that it can be
// repainted without touching them.
constexpr u32 k_clut_x = 0, k_clut_y = 480;

// 1024 x 512 words in row order. Queries point straight into this vector, so it must outlive them,
// and a later fill is seen by the next match.
struct Vram {
    std::vector<u16> words = std::vector<u16>(1024 * 512, 0);

    // Fills a rectangle with a pattern of its own and returns the pixels as the GPU would upload them.
    std::vector<u16> fill(u32 x, u32 y, u32 w, u32 h, u16 seed)
    {
        std::vector<u16> upload;
        for (u32 r = 0; r < h; r++)
            for (u32 c = 0; c < w; c++) {
                // The seed shifts the whole pattern, so uploads with different seeds differ in
                // content and checksum. Seed 1 at row 2, column 3 gives 31 + 14 + 3 = 48.
                const u16 v = static_cast<u16>(seed * 31 + r * 7 + c);
                // Positions wrap at the right and bottom edges, as column 1024 is column 0 again.
                words[((y + r) & 511) * 1024 + ((x + c) & 1023)] = v;
                upload.push_back(v);
            }
        return upload;
    }
    // Hashes whatever the palette holds now, so a test must call it before repainting to get the
    // old number.
    u32 palette(u32 mode) { return hd_texture_hash_clut(words.data(), words.size(), k_clut_x, k_clut_y, mode); }
};

// Texel bounds are inclusive: 0 to 255 means 256 texels. Fields not set here stay zero, which puts
// the page at row 0.
HdTextureDrawQuery query(const Vram& vram, u8 mode, u8 u_min, u8 u_max, u8 v_min, u8 v_max, u16 page_x = 0)
{
    HdTextureDrawQuery q = {};
    q.page_x = page_x;
    q.mode = mode;
    q.u_min = u_min;
    q.u_max = u_max;
    q.v_min = v_min;
    q.v_max = v_max;
    q.clut_x = k_clut_x;
    q.clut_y = k_clut_y;
    q.vram = vram.words.data();
    q.vram_words = vram.words.size();
    return q;
}

// A pack holding the replacements named, tracking the uploads given (x, y, w, h, pattern seed).
struct Scene {
    Vram vram;
    std::unique_ptr<hd_test::Pack> pack;
    std::vector<u32> checksums;

    // The order matters: the palette and pixels must be in VRAM before the callback can name keys
    // from them, and the pack must exist before uploads can be tracked. The callback gets the
    // scene with no pack yet, so it may use the checksums and the palette but not match().
    Scene(const std::vector<std::array<u32, 5>>& uploads, const std::function<std::vector<std::string>(Scene&)>& keys)
    {
        vram.fill(k_clut_x, k_clut_y, 256, 1, 99);
        // Kept until the pack exists, because tracking takes the very pixels whose checksums
        // became the keys.
        std::vector<std::vector<u16>> pixels;
        for (const auto& u : uploads) {
            pixels.push_back(vram.fill(u[0], u[1], u[2], u[3], static_cast<u16>(u[4])));
            checksums.push_back(hd_texture_crc32_words_le(pixels.back().data(), pixels.back().size()));
        }
        pack = std::make_unique<hd_test::Pack>(keys(*this));
        for (size_t i = 0; i < uploads.size(); i++)
            EXPECT_EQ(hd_texture_pack_track_upload(pack->pack, uploads[i][0], uploads[i][1], uploads[i][2],
                                                   uploads[i][3], pixels[i].data(), pixels[i].size(), nullptr),
                      1);
    }
    int match(const HdTextureDrawQuery& q, HdTexturePackMatch* out = nullptr)
    {
        return hd_texture_pack_match(pack->pack, &q, out);
    }
};

// 256 texels take 256 x 4 / 16 = 64 words at 4 bits, 128 at 8 bits and 256 at 15 bits. An upload
// one column narrower leaves the last texels uncovered and must not match.
TEST(HashesPackMatch, EachColourModeCoversItsShareOfVramColumns)
{
    const struct {
        u8 mode;
        u32 columns;
        const char* second;  // 4- and 8-bit draws may use the "index" form, 15-bit ones only 0
    } cases[] = {{0, 64, "index"}, {1, 128, "index"}, {2, 256, "0"}};
    for (const auto& c : cases)
        for (u32 width : {c.columns, c.columns - 1}) {
            Scene s({{0, 0, width, 16, 1}},
                    [&](Scene& s) { return std::vector<std::string>{hd_test::hex(s.checksums[0]) + "-" + c.second}; });
            // Starts without values, so the null path expected after a miss has to be written by
            // the match itself.
            HdTexturePackMatch m;
            EXPECT_EQ(s.match(query(s.vram, c.mode, 0, 255, 0, 15), &m), width == c.columns ? 1 : 0)
                << "mode " << int(c.mode) << " width " << width;
            if (width == c.columns) {
                EXPECT_EQ(m.first, s.checksums[0]);
                EXPECT_EQ(m.upload_width, width);
                EXPECT_EQ(m.upload_height, 16);
            } else {
                EXPECT_EQ(m.path, nullptr);
            }
        }
}

TEST(HashesPackMatch, ADrawOverTwoUploadsOrAnAmbiguousKeyIsNotReplaced)
{
    Scene halves({{0, 0, 32, 16, 1}, {32, 0, 32, 16, 2}}, [](Scene& s) {
        return std::vector<std::string>{hd_test::hex(s.checksums[0]) + "-index",
                                        hd_test::hex(s.checksums[1]) + "-index"};
    });
    // The draw needs columns 0 to 63 and each upload has 32 of them. Both together would do, but a
    // replacement image belongs to one upload.
    EXPECT_EQ(halves.match(query(halves.vram, 0, 0, 255, 0, 15)), 0);
    // 128 texels of 4 bits are 32 columns, exactly the first upload.
    EXPECT_EQ(halves.match(query(halves.vram, 0, 0, 127, 0, 15)), 1);  // the left half alone

    // Two files of one key (names differ in case only): ambiguous, whichever the draw.
    Scene twice({{0, 0, 64, 16, 1}}, [](Scene& s) {
        return std::vector<std::string>{hd_test::hex(s.checksums[0]) + "-index",
                                        hd_test::hex(s.checksums[0]) + "-INDEX"};
    });
    HdTexturePackMatch m;
    EXPECT_EQ(twice.match(query(twice.vram, 0, 0, 255, 0, 15), &m), 2);
    EXPECT_EQ(m.path, nullptr);
}

// The palette's own hash is tried before the "index" form, so a pack can give one palette a
// special image and let the other entry serve the rest.
TEST(HashesPackMatch, APaletteEntryWinsOverTheIndexForm)
{
    Scene s({{0, 0, 64, 16, 1}}, [](Scene& s) {
        const std::string key = hd_test::hex(s.checksums[0]);
        return std::vector<std::string>{key + "-" + hd_test::hex(s.vram.palette(0)), key + "-index"};
    });
    HdTexturePackMatch m;
    ASSERT_EQ(s.match(query(s.vram, 0, 0, 255, 0, 15), &m), 1);
    EXPECT_EQ(m.second, s.vram.palette(0));
    // Another palette: the "index" entry serves it.
    s.vram.fill(k_clut_x, k_clut_y, 16, 1, 7);
    ASSERT_EQ(s.match(query(s.vram, 0, 0, 255, 0, 15), &m), 1);
    EXPECT_EQ(m.second, 0xFFFFFFFFu);
}

TEST(HashesPackMatch, FifteenBitDrawsUseOnlySecondNumberZero)
{
    // The upload is wide enough for either mode, so the key form alone decides: the 15-bit draw
    // finds no "-0" entry, while the 8-bit draw accepts "index".
    Scene any({{0, 0, 256, 16, 1}},
              [](Scene& s) { return std::vector<std::string>{hd_test::hex(s.checksums[0]) + "-index"}; });
    EXPECT_EQ(any.match(query(any.vram, 2, 0, 255, 0, 15)), 0);
    EXPECT_EQ(any.match(query(any.vram, 1, 0, 255, 0, 15)), 1);
}

TEST(HashesPackMatch, WrappingTexelRangesMustBeCoveredInBothParts)
{
    // u 250..5 samples columns 250..255 and 0..5 of a 15-bit page.
    Scene whole({{0, 0, 256, 16, 1}},
                [](Scene& s) { return std::vector<std::string>{hd_test::hex(s.checksums[0]) + "-0"}; });
    HdTexturePackMatch m;
    ASSERT_EQ(whole.match(query(whole.vram, 2, 250, 5, 0, 15), &m), 1);
    // The source position is that of the first texel sampled, 250, not of the lowest column
    // touched, which would be 0.
    EXPECT_EQ(m.source_x, 250);
    Scene left({{0, 0, 128, 16, 1}},
               [](Scene& s) { return std::vector<std::string>{hd_test::hex(s.checksums[0]) + "-0"}; });
    // The upload has columns 0 to 5 but not 250 to 255, so the range before the wrap is what
    // fails.
    EXPECT_EQ(left.match(query(left.vram, 2, 250, 5, 0, 15)), 0);
    EXPECT_EQ(left.match(query(left.vram, 2, 0, 5, 0, 15)), 1);
}

TEST(HashesPackMatch, RawGpuValuesDecodeThePageWord)
{
    Scene s({{320, 0, 256, 16, 1}},
            [](Scene& s) { return std::vector<std::string>{hd_test::hex(s.checksums[0]) + "-0"}; });
    HdTexturePackMatch m;
    const u16* vram = s.vram.words.data();
    EXPECT_EQ(hd_texture_pack_match_draw(s.pack->pack, 0x0185, 0, 480, 0, 255, 0, 15, vram, 1024 * 512, &m), -1);
    // In 0x0105 the low four bits are 5, so the page starts at column 5 x 64 = 320, where the
    // upload lies, and bits 7 and 8 give mode 2. In 0x0185 those bits give 3, which is refused.
    EXPECT_EQ(hd_texture_pack_match_draw(s.pack->pack, 0x0105, 0, 480, 0, 255, 0, 15, vram, 1024 * 512, &m), 1);
    EXPECT_EQ(m.first, s.checksums[0]);
    EXPECT_EQ(hd_texture_pack_match_draw(s.pack->pack, 0x0115, 0, 480, 0, 255, 0, 15, vram, 1024 * 512, &m), 0)
        << "bit 4 moves the page to row 256";
    // Unusable queries.
    HdTextureDrawQuery q = query(s.vram, 3, 0, 1, 0, 1);
    EXPECT_EQ(s.match(q), -1);
    q = query(s.vram, 2, 0, 1, 0, 1);
    // One word less than the full VRAM is refused rather than read in part.
    q.vram_words = 1024 * 512 - 1;
    EXPECT_EQ(s.match(q), -1);
    q.vram = nullptr;
    EXPECT_EQ(s.match(q), -1);
    EXPECT_EQ(hd_texture_pack_match(nullptr, &q, &m), -1);
    EXPECT_EQ(hd_texture_pack_match(s.pack->pack, nullptr, &m), -1);
}

TEST(HashesPackMatch, ASurvivingPartStillMatchesWithItsSourcePosition)
{
    Scene s({{100, 100, 64, 64, 1}},
            [](Scene& s) { return std::vector<std::string>{hd_test::hex(s.checksums[0]) + "-0"}; });
    // Columns 100 to 131 go, leaving 132 to 163. The upload keeps the checksum of its full pixels,
    // so the key still fits.
    hd_texture_pack_invalidate(s.pack->pack, 100, 100, 32, 64);  // the left half is overwritten
    HdTexturePackMatch m;
    EXPECT_EQ(s.match(query(s.vram, 2, 0, 40, 100, 110, 100)), 0);  // still samples the overwritten half
    // Page column 100 plus u 40 is VRAM column 140, which is 40 columns into the upload, and v 120
    // is 20 rows below its top. The source position counts from the original corner, not from the
    // surviving part.
    ASSERT_EQ(s.match(query(s.vram, 2, 40, 60, 120, 130, 100), &m), 1);
    EXPECT_EQ(m.source_x, 40);
    EXPECT_EQ(m.source_y, 20);
    EXPECT_EQ(m.upload_serial, 1u);
}

}  // namespace KV_TEST_FILE
