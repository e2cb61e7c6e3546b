// The draw passes of textured batches: every blend mode under every mask setting, against the software
// renderer's exact picture (sprites sample the same texels on both), and the stencil that mirrors the
// mask bits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_state.h"
#include "support/gl_test_context.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

// A 15-bit page at (640, 0): texels with and without bit 15, and transparent ones.
u16 texel(int u, int v)
{
    if ((u + v) % 7 == 0)
        return 0;
    const u16 c = rgb555((u * 3) & 31, (v * 5) & 31, (u + v) & 31);
    return (u / 2 + v) % 3 == 0 ? with_mask(c) : c;
}

constexpr int kPage = 10 | 2 << 7;  // (640, 0), 15-bit

u16 background(int x, int y) { return ((x / 3 + y / 3) & 1) ? with_mask(rgb555(20, 12, 6)) : rgb555(6, 12, 20); }

// Raw sprites in every blend mode and opaque under each mask setting; with `over` each gets a second,
// smaller sprite over it.
void scene(bool over)
{
    scene_upload(640, 0, 64, 64, [](int x, int y) { return texel(x - 640, y); });
    scene_upload(0, 0, 96, 80, background);
    gr_set_color_modulation(128, 128, 128, 1);
    const int masks[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int m = 0; m < 4; ++m) {
        gr_set_mask_bits(masks[m][0], masks[m][1]);
        for (int mode = -1; mode < 4; ++mode) {
            gr_set_semi_transparency(mode >= 0, mode < 0 ? 0 : mode);
            gr_draw_textured_rect(2 + 18 * (mode + 1), 2 + 19 * m, 16, 16, 3 * m, 5 * (mode + 1), 0, 0, kPage);
            if (over)
                gr_draw_textured_rect(10 + 18 * (mode + 1), 10 + 19 * m, 8, 8, 7, 9, 0, 0, kPage);
        }
    }
}

class GlPasses : public testing::TestWithParam<int> {
protected:
    void TearDown() override
    {
        gl_test_stop();
        gpu_scene_reset();
    }
};

// One blend onto a pixel gives the console's truncated result exactly. A blend onto a pixel that was
// itself blended may be one step off per channel: the card keeps the fraction of the first blend in
// the surface's 8-bit channels, where the console keeps 5 bits.
TEST_P(GlPasses, BlendModesUnderEveryMaskSettingEqualTheSoftwareRenderer)
{
    for (bool over : {false, true}) {
        SCOPED_TRACE(over ? "sprites over sprites" : "sprites over the background");
        gpu_scene_reset();
        scene(over);
        const std::vector<u16> software = vram_region(0, 0, 96, 80);
        ASSERT_TRUE(gl_scene_start(GetParam()));
        scene(over);
        const std::vector<u16> got = gl_peek_region(0, 0, 96, 80);
        if (!over) {
            EXPECT_EQ(picture_differences(got, software, 96, 80), "");
            continue;
        }
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i] & 0x8000, software[i] & 0x8000) << "pixel " << i;
            for (int k = 0; k < 15; k += 5)
                ASSERT_LE(std::abs(((got[i] >> k) & 31) - ((software[i] >> k) & 31)), 1)
                    << i % 96 << ", " << i / 96 << std::hex << " got 0x" << got[i] << " want 0x" << software[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlPasses, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

u8 stencil_at(int x, int y)
{
    u8 s = 0xEE;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x * g_gl.scale.hr, y * g_gl.scale.hr, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return s;
}

// Stencil bit 0 follows the mask bit that each pass writes; where a pass cannot keep it, the surface's
// stencil is marked stale and rebuilt from alpha when the mask check is switched on.
TEST_F(GlPasses, StencilMirrorsTheMaskBitsThroughTexturedDraws)
{
    ASSERT_TRUE(gl_scene_start(2));
    scene_upload(640, 0, 64, 64, [](int x, int y) { return texel(x - 640, y); });
    gr_set_color_modulation(128, 128, 128, 1);
    gl_renderer_flush_cpu_uploads();
    // Opaque without the mask check: texels with bit 15 write mask bit 1, the stencil cannot follow.
    gr_draw_textured_rect(0, 0, 32, 32, 0, 0, 0, 0, kPage);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(g_gl.coh.stencil_valid, 0);
    gr_set_mask_bits(0, 1);
    EXPECT_EQ(g_gl.coh.stencil_valid, 1) << "rebuilt when the check went on";
    // Opaque under the mask check with mask-set off: the second pass sets bit 0 under bit-15 texels.
    gr_draw_textured_rect(40, 0, 32, 32, 0, 0, 0, 0, kPage);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(g_gl.coh.stencil_valid, 1);
    gr_set_mask_bits(0, 1);  // on again while on: nothing to rebuild
    const std::vector<u16> words = gl_peek_region(0, 0, 72, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 72; ++x)
            ASSERT_EQ(stencil_at(x, y) & 1, (words[y * 72 + x] >> 15) & 1) << x << ", " << y;
}

}  // namespace KV_TEST_FILE
