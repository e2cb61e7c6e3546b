// Dynamic internal resolution and the live scale change: the scale a change gives, steps that keep the
// picture on the card, and the steps deferred to the next present.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gr_backend.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_state.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

// Changes the internal scale of a running renderer and checks the scale in g_gl and the packed
// picture read back around each change. The live and step-now calls take effect before they
// return, while a request, or switching dynamic resolution off, leaves a scale in dyn_pending
// until gl_renderer_present_vram applies it. Switching dynamic resolution on records the current
// scale as the ceiling, which gl_renderer_step_internal_scale_now needs before it accepts a step.
constexpr u64 kMiB = 1024 * 1024;

TEST(GlLiveScale, ScaleOfAChangeUnderTheLimitAndTheBudget)
{
    struct Case {
        int scale, max_dim;
        u64 budget_mib;
        int want;
    };
    // A limit of 0 means no limit, and the result stays within 1..32. The picture is 1024 native
    // pixels wide, so 4096 allows 4096 / 1024 = 4, while 1536 is too small for 2x and gives 1. 4x
    // needs the full 64 MiB, so 63 MiB drops it to 3.
    const Case cases[] = {
        {40, 0, 0, 32},  {40, 4096, 0, 4}, {40, 0, 64, 4}, {40, 0, 63, 3},
        {2, 1536, 0, 1}, {1, 0, 0, 1},     {-4, 0, 0, 1},  {8, 16384, 2048, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_live_scale_for(c.scale, c.max_dim, c.budget_mib * kMiB), c.want)
            << c.scale << " at " << c.max_dim << ", " << c.budget_mib << " MiB";
}

TEST(GlLiveScale, RefusedWithoutAContext)
{
    // A context left by an earlier test would let these calls succeed.
    gl_test_stop();
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0);
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0) << "no ceiling";
    // Without a context the return value is just 1; with one it is the ceiling, as the tests below
    // show.
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(1), 1) << "stored for the next context";
    gl_renderer_set_dynamic_resolution(0);
}

class GlDynres : public testing::Test {
protected:
    // The setting outlives a context, so it is switched off here to keep it from reaching the next
    // test.
    void TearDown() override
    {
        gl_renderer_set_dynamic_resolution(0);
        gl_test_stop();
        gpu_scene_reset();
    }
    // A picture with detail finer than a native pixel nowhere: what the packed copy must keep.
    static void draw_scene()
    {
        gr_set_draw_area(0, 0, 1023, 511);
        gr_fill_rect(0, 0, 1024, 512, 0x1234);
        gr_draw_flat_triangle(10, 10, 300, 40, 60, 230, 0x001F);
        gr_draw_gouraud_triangle(500, 20, 0x7C00, 900, 100, 0x03E0, 600, 400, 0x001F);
        gr_fill_rect(700, 300, 64, 64, 0x7FFF);
    }
};

TEST_F(GlDynres, FourToTwoToFourKeepsThePackedPicture)
{
    ASSERT_TRUE(gl_scene_start(4));
    draw_scene();
    const std::vector<u16> before = gl_peek_region(0, 0, 1024, 512);
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    EXPECT_EQ(g_gl.scale.hr, 2);
    EXPECT_EQ(g_gl.scale.out, 2);
    EXPECT_EQ(gl_peek_region(0, 0, 1024, 512), before) << "down to 2x";
    ASSERT_EQ(gl_renderer_set_internal_scale_live(4), 4);
    EXPECT_EQ(g_gl.scale.hr, 4);
    EXPECT_EQ(gl_peek_region(0, 0, 1024, 512), before) << "back up to 4x";
    EXPECT_EQ(g_gl.scale.requested, 4);

    // Drawing goes on at the new scale.
    gr_fill_rect(0, 0, 16, 16, 0x7C00);
    EXPECT_EQ(gl_peek_region(0, 0, 1, 1)[0], 0x7C00);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.last_from, 2);
    EXPECT_EQ(st.last_to, 4);
    // The step counter may already hold steps from earlier tests, hence a lower bound and not an
    // exact count.
    EXPECT_GE(st.steps, 2u);
}

TEST_F(GlDynres, StepsAreClampedAndTheCurrentScaleChangesNothing)
{
    ASSERT_TRUE(gl_scene_start(4));
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4) << "the ceiling is the scale in force";
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const u64 steps = st.steps;
    // The result 1 means the step was accepted, not that the scale changed; the counter tells the
    // two apart.
    EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.steps, steps) << "a step to the current scale is no step";
    EXPECT_EQ(gl_renderer_step_internal_scale_now(0), 1);
    EXPECT_EQ(g_gl.scale.hr, 1) << "level 0 is 1x";
    EXPECT_EQ(gl_renderer_step_internal_scale_now(-3), 1);
    EXPECT_EQ(g_gl.scale.hr, 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(9), 1);
    EXPECT_EQ(g_gl.scale.hr, 4) << "above the ceiling is the ceiling";
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
}

TEST_F(GlDynres, SwitchingOffGoesBackToTheCeilingAtTheNextPresent)
{
    ASSERT_TRUE(gl_scene_start(4));
    ASSERT_NE(gl_test_present_window(320, 240), nullptr);
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(0), 4);
    EXPECT_EQ(g_gl.dynres.dyn_pending, 4);
    EXPECT_EQ(g_gl.scale.hr, 2) << "nothing happens before the present";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_gl.scale.hr, 4);
    EXPECT_EQ(g_gl.dynres.dyn_pending, 0);
    // All 64 bits of the first dirty word are set.
    EXPECT_EQ(g_gl.coh.present_dirty[0], ~u64{0}) << "after a step the whole picture is drawn again";
    gl_test_present_window_done();

    // No present follows, so the request must stay in dyn_pending.
    EXPECT_EQ(gl_renderer_request_internal_scale(3), 1);
    EXPECT_EQ(g_gl.dynres.dyn_pending, 3) << "the deferred form waits for a present";
}

}  // namespace KV_TEST_FILE
