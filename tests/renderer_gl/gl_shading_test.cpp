// The shading settings: their ranges, storing them without a context, and a change finishing what was
// drawn under the old value before it applies.
#include <gtest/gtest.h>

#include "gpu/gr_backend.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_shading.h"
#include "renderer_gl/gl_state.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"

namespace {

// The count of a site in the flat (1) or textured (0) tally; -1 when the tally is full without it (the
// tallies of earlier tests in the program fill it).
s64 site_count(int flat, int site)
{
    int sites[kBatchSiteSlots];
    u64 counts[kBatchSiteSlots];
    const int n = gl_renderer_batch_sites(flat, sites, counts, kBatchSiteSlots);
    for (int i = 0; i < n; ++i)
        if (sites[i] == site)
            return static_cast<s64>(counts[i]);
    // A full result may have cut the site off, so its absence proves nothing; with slots to spare,
    // absence means the site was never noted, a count of 0.
    return n == kBatchSiteSlots ? -1 : 0;
}

// Restores the defaults the video settings start with.
struct ShadingDefaults {
    // Runs on every exit from the scope, including the early return of a failed ASSERT, so changed
    // settings do not leak into later tests.
    ~ShadingDefaults()
    {
        gl_renderer_set_texture_lod(0, 1);
        gl_renderer_set_accurate_blending(1);
        gl_renderer_set_dithering(1);
    }
};

TEST(GlShading, ValuesAreNormalisedAndStoredWithoutAContext)
{
    // An earlier test may have left a context running, and this part checks the setters without
    // one.
    gl_test_stop();
    ShadingDefaults restore;
    struct Lod {
        int mode, aniso, lod, taps;
    };
    // The mode collapses to 0 or 1 and the taps are held to 1 to 16: {0, -5} reads back as 0 and
    // 1, {1, 1000} as 1 and 16, {7, 2} as 1 and 2.
    for (const Lod& c : {Lod{1, 0, 1, 1}, Lod{1, 1, 1, 1}, Lod{0, -5, 0, 1}, Lod{1, 17, 1, 16}, Lod{1, 1000, 1, 16},
                         Lod{1, 8, 1, 8}, Lod{7, 2, 1, 2}}) {
        gl_renderer_set_texture_lod(c.mode, c.aniso);
        EXPECT_EQ(gl_renderer_texture_lod(), c.lod) << c.mode << " " << c.aniso;
        EXPECT_EQ(gl_renderer_anisotropy(), c.taps) << c.mode << " " << c.aniso;
    }
    struct Dither {
        int mode, stored;
    };
    // A mode outside 0 to 2 falls back to 0 rather than to the nearest valid one, so 3 is stored
    // as 0, not 2.
    for (const Dither& c : {Dither{2, 2}, Dither{3, 0}, Dither{1, 1}, Dither{-1, 0}, Dither{0, 0}}) {
        gl_renderer_set_dithering(c.mode);
        EXPECT_EQ(gl_renderer_dithering(), c.stored) << c.mode;
    }
    gl_renderer_set_accurate_blending(5);
    EXPECT_EQ(gl_renderer_accurate_blending(), 1);
    gl_renderer_set_accurate_blending(0);
    EXPECT_EQ(gl_renderer_accurate_blending(), 0);

    // The first context starts with what was stored.
    gl_renderer_set_dithering(2);
    // Accurate blending is still 0 from the last setter call above, which differs from the default
    // 1, so the uniform check below can tell a stored value from a default.
    ASSERT_TRUE(gl_test_start(1));
    GLint value = -1;
    p_glGetUniformiv(g_gl.programs.geo, g_gl.uniforms.geo.dither, &value);
    EXPECT_EQ(value, 2);
    p_glGetUniformiv(g_gl.programs.tex, g_gl.uniforms.tex.dither, &value);
    EXPECT_EQ(value, 2);
    p_glGetUniformiv(g_gl.programs.tex, g_gl.uniforms.tex.accurate, &value);
    EXPECT_EQ(value, 0);
    gl_test_stop();
}

class GlShadingLive : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl_scene_start(1)); }
    void TearDown() override
    {
        gl_test_stop();
        gpu_scene_reset();
    }
    // As a member it is destroyed after TearDown, so the defaults are stored once the context is
    // already stopped.
    ShadingDefaults restore;
};

TEST_F(GlShadingLive, AChangeDrawsThePendingBatchFirstAndReachesTheUniforms)
{
    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, 0x1F);
    ASSERT_GT(g_gl.batch.fb_n, 0);
    // Tallies accumulate over the whole program, so the counts are taken before the change and
    // compared as differences.
    const s64 flat = site_count(1, 5336), textured = site_count(0, 5336);
    gl_renderer_set_dithering(2);
    EXPECT_EQ(g_gl.batch.fb_n, 0) << "the flat batch was drawn under the old mode";
    if (flat >= 0) {
        EXPECT_EQ(site_count(1, 5336), flat + 1) << "noted once, in the flat tally";
    }
    if (textured >= 0) {
        EXPECT_EQ(site_count(0, 5336), textured) << "the textured batch was empty";
    }
    GLint value = -1;
    p_glGetUniformiv(g_gl.programs.geo, g_gl.uniforms.geo.dither, &value);
    EXPECT_EQ(value, 2);

    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, 0x1F);
    gl_renderer_set_dithering(2);
    EXPECT_GT(g_gl.batch.fb_n, 0) << "the mode in force again flushes nothing";
    // Passes back the value in force while the second triangle is still pending, so an empty batch
    // afterwards can only come from an unconditional flush.
    gl_renderer_set_accurate_blending(gl_renderer_accurate_blending());
    EXPECT_EQ(g_gl.batch.fb_n, 0) << "accurate blending flushes even when unchanged";
    // Not 0 accepts both a noted flush and the -1 of a full tally.
    EXPECT_NE(site_count(1, 5313), 0);

    gl_renderer_set_texture_lod(1, 6);
    p_glGetUniformiv(g_gl.programs.tex, g_gl.uniforms.tex.aniso, &value);
    EXPECT_EQ(value, 6);
}

}  // namespace
