/*
 * Checks how the software renderer reads a texel and writes a pixel, from the fetch out of VRAM to
 * blended, masked and clipped writes. Tests place words in VRAM through at(), name a texture page
 * with page_word() and compare the outcome with a colour worked out by hand or by reference_blend.
 * Window, blending and mask settings are shared globals, so the fixture resets the scene around
 * each test. Bit 15 of a pixel is its mask bit, and in a texel it also asks for blending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_texels.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

// Wraps at 1024 columns and 512 rows, so column 960 + 100 is column 36 and tests may pass
// positions beyond an edge.
u16& at(int x, int y) { return vram[(y & 511) * VRAM_WIDTH + (x & 1023)]; }

// Bits 0-3 hold x in steps of 64, bit 4 holds y in steps of 256 and bits 7-8 the depth: 0 for
// 4-bit, 1 for 8-bit, 2 and 3 for direct colour. Nothing is masked, so page_x64 above 15 would
// spill into the y bit.
int page_word(int page_x64, int page_y256, int depth) { return page_x64 | page_y256 << 4 | depth << 7; }

class Texels : public testing::Test {
protected:
    void SetUp() override { gpu_scene_reset(); }
    void TearDown() override { gpu_scene_reset(); }
};

// ---- fetch ----

TEST_F(Texels, FourBitTexelsAreNibblesLowestFirstLookedUpInTheClut)
{
    const int page = page_word(2, 1, 0);  // (128, 256)
    // Four texels share a word, so u 4 to 7 lie in word 1 and pick CLUT entries 1 to 4.
    at(128 + 1, 256 + 7) = 0x4321;
    for (int i = 0; i < 16; ++i)
        at(32 + i, 480) = static_cast<u16>(0x0100 + i);
    EXPECT_EQ(texel_fetch(4, 7, page, 32, 480), 0x0101);
    EXPECT_EQ(texel_fetch(5, 7, page, 32, 480), 0x0102) << "u = 5 is bits 4-7 of the word at page x + 1";
    EXPECT_EQ(texel_fetch(6, 7, page, 32, 480), 0x0103);
    EXPECT_EQ(texel_fetch(7, 7, page, 32, 480), 0x0104);
}

TEST_F(Texels, EightBitTexelsAreBytesLowFirst)
{
    const int page = page_word(1, 0, 1);  // (64, 0)
    at(64 + 3, 9) = 0xBBAA;
    at(16 + 0xAA, 300) = 0x1111;
    at(16 + 0xBB, 300) = 0x2222;
    EXPECT_EQ(texel_fetch(6, 9, page, 16, 300), 0x1111);
    EXPECT_EQ(texel_fetch(7, 9, page, 16, 300), 0x2222);
}

TEST_F(Texels, DirectTexelsAndEveryAddressWrapAroundVram)
{
    for (int depth : {2, 3}) {
        const int page = page_word(15, 1, depth);  // (960, 256)
        at(960 + 100 - 1024, 256 + 255) = 0x5A5A;
        EXPECT_EQ(texel_fetch(100, 255, page, 0, 0), 0x5A5A) << "columns wrap at 1024, depth " << depth;
    }
    const int page4 = page_word(0, 0, 0);
    at(0, 0) = 0x000A;                 // index 10
    at(1016 + 10 - 1024, 7) = 0x7C00;  // the CLUT row wraps too
    EXPECT_EQ(texel_fetch(0, 0, page4, 1016, 7 + 512), 0x7C00);
}

TEST_F(Texels, TextureWindowReplacesMaskedBitsByTheOffset)
{
    const int page = page_word(0, 0, 2);
    // Column u holds u + 1, so a result of 9 means that column 8 was read.
    for (int u = 0; u < 64; ++u)
        at(u, 0) = static_cast<u16>(u + 1);
    for (int v = 0; v < 64; ++v)
        at(0, v) = static_cast<u16>(0x400 + v);
    // Mask and offset count in steps of 8. Masked bits of the coordinate are cleared and filled
    // from the offset, so u 3 becomes 11, while u 15 already has bit 3 set and stays 15.
    sw_set_texture_window(1u | 0u << 5 | 1u << 10);  // mask x 1, offset x 1
    EXPECT_EQ(texel_fetch(0, 0, page, 0, 0), 9) << "u 0 reads u 8";
    EXPECT_EQ(texel_fetch(8, 0, page, 0, 0), 9) << "u 8 still reads u 8";
    EXPECT_EQ(texel_fetch(3, 0, page, 0, 0), 12);
    EXPECT_EQ(texel_fetch(15, 0, page, 0, 0), 16);
    sw_set_texture_window(2u | 3u << 10);  // mask x 2, offset x 3: only bit 4 of u is replaced, by 1
    EXPECT_EQ(texel_fetch(5, 0, page, 0, 0), 22);
    EXPECT_EQ(texel_fetch(37, 0, page, 0, 0), 54);
    // Offset 5 has a bit outside mask 4, which is dropped: v 0 becomes 32, and v 40 already has
    // bit 5 and stays.
    sw_set_texture_window(4u << 5 | 5u << 15);  // mask y 4, offset y 5: bit 5 of v replaced by 1
    at(0, 0 + 32) = 0x777;
    EXPECT_EQ(texel_fetch(0, 0, page, 0, 0), 0x777);
    EXPECT_EQ(texel_fetch(0, 40, page, 0, 0), 0x400 + 40);
}

// ---- blending ----

TEST_F(Texels, BlendFormulasHoldForEveryChannelPair)
{
    for (int mode = 0; mode < 4; ++mode) {
        for (int b = 0; b < 32; ++b) {
            for (int f = 0; f < 32; ++f) {
                // The three channels get different pairs, so a carry leaking from one into the
                // next would show. Both inputs have bit 15 set and the expected colour has not.
                const u16 back = rgb555(b, 31 - b, b / 2) | 0x8000;
                const u16 front = rgb555(f, f / 3, 31 - f) | 0x8000;
                const u16 want = rgb555(reference_blend(b, f, mode), reference_blend(31 - b, f / 3, mode),
                                        reference_blend(b / 2, 31 - f, mode));
                ASSERT_EQ(blend_pixels(back, front, mode), want) << "mode " << mode << " b " << b << " f " << f;
            }
        }
    }
    EXPECT_EQ(blend_pixels(rgb555(10, 10, 10), rgb555(3, 3, 3), 3), rgb555(10, 10, 10)) << "3 >> 2 adds nothing";
    EXPECT_EQ(blend_pixels(rgb555(1, 2, 3), 0xFC21, 9), 0x7C21) << "an unknown mode gives the front colour";
}

TEST_F(Texels, BlendedRunsGiveTheOnePixelBlendOnEveryBackground)
{
    // A run blends several pixels at once; each must be what blend_pixels gives it, under every background
    // value, with the mask test skipping the pixels whose bit 15 is set. Its length leaves a tail that goes
    // four pixels at once and then one at a time.
    std::vector<u16> row(65536 + 7), want(row.size());
    for (int f = 0; f < 32; ++f) {
        const u16 front = rgb555(f, (f * 7) & 31, 31 - f);
        for (const auto& [mask_check, set_bit] : {std::pair{false, u16{0}}, std::pair{true, u16{0x8000}}}) {
            for (int mode = 0; mode < 4; ++mode) {
                for (size_t i = 0; i < row.size(); ++i) {
                    // The odd multiplier makes the first 65536 values run through every 16-bit
                    // value once, with unlike neighbours, so pixels blended together have
                    // different backgrounds.
                    row[i] = static_cast<u16>(i * 40503u);
                    const bool held = mask_check && (row[i] & 0x8000);
                    want[i] = held ? row[i] : static_cast<u16>(blend_pixels(row[i], front, mode) | set_bit);
                }
                const int n = static_cast<int>(row.size());
                const bool wrote = mode == 0   ? put_untextured_span<0>(row.data(), n, front, mask_check, set_bit)
                                   : mode == 1 ? put_untextured_span<1>(row.data(), n, front, mask_check, set_bit)
                                   : mode == 2 ? put_untextured_span<2>(row.data(), n, front, mask_check, set_bit)
                                               : put_untextured_span<3>(row.data(), n, front, mask_check, set_bit);
                EXPECT_TRUE(wrote);
                ASSERT_TRUE(row == want) << "mode " << mode << ", front " << front << ", mask test " << mask_check;
            }
        }
    }
}

// ---- textured pixel writes ----

struct PutCase {
    const char* rule;
    u16 dest;
    u16 texel;
    // Modulation is five bits with 16 as one: 20 * 8 / 16 is 10, and 20 * 31 / 16 is 38, held at
    // 31.
    int mod_r, mod_g, mod_b, raw;
    int semi, mode, set_bit, check_bit;
    u16 want;
};

TEST_F(Texels, TexturedPixelRules)
{
    const u16 grey = rgb555(10, 10, 10);
    // The first case has blending and the set bit on, and the destination still comes back
    // unchanged: a transparent texel is no write at all.
    const PutCase cases[] = {
        {"a 0x0000 texel is transparent", grey, 0x0000, 16, 16, 16, 0, 1, 1, 1, 0, grey},
        {"0x8000 is opaque black", grey, 0x8000, 16, 16, 16, 0, 0, 0, 0, 0, 0x8000},
        {"0x8000 blends when semi-transparency is on", grey, 0x8000, 16, 16, 16, 0, 1, 0, 0, 0,
         with_mask(rgb555(5, 5, 5))},
        {"a texel without bit 15 never blends", grey, rgb555(20, 4, 2), 16, 16, 16, 0, 1, 1, 0, 0, rgb555(20, 4, 2)},
        {"bit 15 texels blend in the chosen mode", grey, with_mask(rgb555(4, 4, 4)), 16, 16, 16, 0, 1, 1, 0, 0,
         with_mask(rgb555(14, 14, 14))},
        {"modulation 16 leaves the texel, 8 halves it, 31 saturates", grey, rgb555(20, 20, 20), 16, 8, 31, 0, 0, 0, 0,
         0, rgb555(20, 10, 31)},
        {"modulation 0 gives black", grey, rgb555(20, 20, 20), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"raw texels ignore modulation", grey, rgb555(20, 21, 22), 0, 0, 0, 1, 0, 0, 0, 0, rgb555(20, 21, 22)},
        {"raw keeps the texel's bit 15", grey, with_mask(rgb555(20, 21, 22)), 0, 0, 0, 1, 0, 0, 0, 0,
         with_mask(rgb555(20, 21, 22))},
        {"the set-mask bit forces bit 15", grey, rgb555(1, 2, 3), 16, 16, 16, 0, 0, 0, 1, 0,
         with_mask(rgb555(1, 2, 3))},
        {"the mask check keeps a destination with bit 15", with_mask(grey), rgb555(1, 2, 3), 16, 16, 16, 0, 0, 0, 0, 1,
         with_mask(grey)},
        {"the mask check passes a destination without it", grey, rgb555(1, 2, 3), 16, 16, 16, 0, 0, 0, 0, 1,
         rgb555(1, 2, 3)},
    };
    // Taken once before the loop: the target carries the pixels and clip limits, while blending
    // and mask settings are read from the globals at each write.
    const RasterTarget t = sw_vram_target();
    for (const PutCase& c : cases) {
        at(5, 5) = c.dest;
        sw_set_semi_transparency(c.semi, c.mode);
        sw_set_mask_bits(c.set_bit, c.check_bit);
        put_textured(t, 5, 5, c.texel, c.mod_r, c.mod_g, c.mod_b, c.raw);
        EXPECT_EQ(at(5, 5), c.want) << c.rule;
    }
}

TEST_F(Texels, UntexturedPixelRules)
{
    const RasterTarget t = sw_vram_target();
    at(1, 1) = rgb555(10, 10, 10);
    put_untextured(t, 1, 1, rgb555(3, 3, 3) | 0x8000);
    EXPECT_EQ(at(1, 1), rgb555(3, 3, 3) | 0x8000) << "without blending the colour keeps its bit 15";
    sw_set_semi_transparency(1, 2);
    at(1, 1) = rgb555(10, 10, 10);
    put_untextured(t, 1, 1, rgb555(3, 3, 3) | 0x8000);
    EXPECT_EQ(at(1, 1), rgb555(7, 7, 7)) << "blending rebuilds the colour without bit 15";
    sw_set_mask_bits(1, 1);
    // The front colour has no bit 15 here and blends all the same, unlike a texel: 7 - 3 = 4, then
    // the set bit is added. That bit makes the next write fail the mask check, so the pixel stays
    // at 4 instead of dropping to 1.
    put_untextured(t, 1, 1, rgb555(3, 3, 3));
    EXPECT_EQ(at(1, 1), rgb555(4, 4, 4) | 0x8000);
    put_untextured(t, 1, 1, rgb555(3, 3, 3));
    EXPECT_EQ(at(1, 1), rgb555(4, 4, 4) | 0x8000) << "now masked";
}

TEST_F(Texels, WritesStayInsideTheTargetAndMarkOnlyVramRows)
{
    sw_set_draw_area(10, 10, 20, 20);
    const RasterTarget t = sw_vram_target();
    // One pixel beyond each inclusive edge, then two columns outside VRAM. Without the clip,
    // (1024, 0) would index the first pixel of row 1.
    for (auto [x, y] : {std::pair{9, 15}, {21, 15}, {15, 9}, {15, 21}, {-1, 0}, {1024, 0}})
        put_textured(t, x, y, 0x7FFF, 16, 16, 16, 0);
    for (u16 p : vram)
        ASSERT_EQ(p, 0) << "a pixel outside the drawing area was written";

    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    put_textured(t, 15, 15, 0x7FFF, 16, 16, 16, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1);
    u16 other[64] = {};
    const RasterTarget small = {other, 8, 8, 1, 0, 0, 7, 7};
    put_textured(small, 3, 3, 0x7FFF, 16, 16, 16, 0);
    put_untextured(small, 4, 4, 0x7FFF);
    EXPECT_EQ(other[3 * 8 + 3], 0x7FFF);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1) << "writes into another surface mark no VRAM row";
}

// A fill writes exactly its pixels, whatever the start's alignment, the length and whether the value is
// one repeated byte (the memset way) or not (sixteen, eight and four pixels at once and the ragged end).
TEST_F(Texels, PixelFillsWriteExactlyTheirRun)
{
    for (u16 value : {u16{0x0000}, u16{0x7F7F}, u16{0x7FFF}, u16{0x8001}, u16{0x1234}})
        for (size_t start = 0; start < 5; ++start)
            for (size_t n = 0; n < 40; ++n) {
                // Offsets 1 to 5 from an 8-byte boundary give each position within a group of four
                // pixels. The longest run, 39 pixels from offset 5, ends at pixel 43, so guard
                // pixels remain on both sides.
                alignas(8) u16 row[48];
                std::fill(std::begin(row), std::end(row), u16{0xAAAA});
                sw_fill_pixels(row + 1 + start, n, value);
                for (size_t i = 0; i < std::size(row); ++i) {
                    const bool inside = i >= 1 + start && i < 1 + start + n;
                    ASSERT_EQ(row[i], inside ? value : u16{0xAAAA})
                        << "value " << value << ", start " << start << ", length " << n << ", pixel " << i;
                }
            }
}

// ---- bilinear ----

class Bilinear : public Texels {
protected:
    void SetUp() override
    {
        // The reset comes first, since it clears VRAM and would wipe the texels. Equal rows keep v
        // out of the results.
        Texels::SetUp();
        // A 15-bit page at (0, 0): texels a, b, c side by side on rows 0 and 1.
        for (int v = 0; v < 2; ++v) {
            at(10, v) = a;
            at(11, v) = b;
            at(12, v) = c;
        }
    }
    const int page = page_word(0, 0, 2);
    const u16 a = rgb555(8, 0, 31), b = rgb555(20, 16, 1) | 0x8000, c = rgb555(31, 31, 31);
};

TEST_F(Bilinear, ATexelCentreGivesTheTexel)
{
    EXPECT_EQ(texel_fetch_bilinear(10.5f, 0.5f, page, 0, 0), a);
    EXPECT_EQ(texel_fetch_bilinear(11.5f, 0.5f, page, 0, 0), b);
}

TEST_F(Bilinear, HalfwayBetweenTexelsAveragesThem)
{
    // u = 11.0 lies between the centres of texels 10 and 11; v at a centre.
    EXPECT_EQ(texel_fetch_bilinear(11.0f, 0.5f, page, 0, 0), rgb555(14, 8, 16) | 0x8000)
        << "bit 15 is set when half the weight has it";
    // A quarter of the way from 11's centre to 12's.
    EXPECT_EQ(texel_fetch_bilinear(11.75f, 0.5f, page, 0, 0),
              rgb555((20 * 192 + 31 * 64) / 256, (16 * 192 + 31 * 64) / 256, (1 * 192 + 31 * 64) / 256) | 0x8000);
}

TEST_F(Bilinear, TransparentTexelsDropOut)
{
    at(11, 0) = 0;
    at(11, 1) = 0;
    // The base texel is the one u falls in, here 11. Texel 10 is opaque and has a quarter of the
    // weight, yet it is not used. At 10.75 the base is texel 10, and leaving out the weight of 11
    // does not darken the result.
    EXPECT_EQ(texel_fetch_bilinear(11.25f, 0.5f, page, 0, 0), 0) << "a transparent base texel is transparent";
    EXPECT_EQ(texel_fetch_bilinear(10.75f, 0.5f, page, 0, 0), a) << "a transparent neighbour carries no weight";
}

TEST_F(Bilinear, LimitsClampNeighboursOnlyWithoutATextureWindow)
{
    // Limits of 11 on both ends of u pull the neighbour at 10 onto 11, so both samples are b.
    g_uv_lim[0] = 11;
    g_uv_lim[2] = 11;
    EXPECT_EQ(texel_fetch_bilinear(11.0f, 0.5f, page, 0, 0), b) << "texel 10 lies outside the limits";
    sw_set_texture_window(1u << 5);  // mask y 1, offset y 0: a window that changes nothing here
    EXPECT_EQ(texel_fetch_bilinear(11.0f, 0.5f, page, 0, 0), rgb555(14, 8, 16) | 0x8000);
}

}  // namespace KV_TEST_FILE
