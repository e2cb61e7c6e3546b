// The context set-up: the internal scale from the request, the GL limit and the budget; the surface
// allocation with its retries; the failure path and the fallback to the software renderer; teardown.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "frontend/present/host_window.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "platform/install_paths.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_sw/sw_renderer.h"
#include "support/child_run.h"
#include "support/gl_test_context.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_scene.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

constexpr u64 kMiB = 1024 * 1024;

TEST(GlScaleDecision, RequestLimitAndBudgetGiveTheScaleAndItsReasons)
{
    struct Case {
        int requested, max_dim;
        u64 budget_mib;
        int scale, reason;
    };
    // At scale s the surface is 1024 x s wide and costs 4 MiB x s x s. Reason 0 means the request
    // was met, 1 the texture limit, 2 the budget and 4 the ceiling of 32. In the last case 4 MiB x
    // 529 = 2116 MiB is over 2048, which leaves 22.
    const Case cases[] = {
        {1, 16384, 2048, 1, 0},   {0, 16384, 2048, 1, 0}, {4, 16384, 2048, 4, 0},
        {32, 16384, 2048, 16, 1},  // 1024 x 16 = 16384: the texture limit stops the full-VRAM surface at 16x
        {16, 16384, 512, 11, 2},   // 4 MiB x 121 = 484 MiB fits 512 MiB, 4 MiB x 144 does not
        {40, 0, 0, 32, 4},         // above the ceiling
        {8, 0, 0, 8, 0},           // no limit and no budget
        {4, 1024, 0, 1, 1},        // nothing from 2x fits
        {22, 0, 2048, 22, 0},      // 4 MiB x 484 = 1936 MiB
        {23, 0, 2048, 22, 2},
    };
    for (const Case& c : cases) {
        // The budget is passed in bytes, and 0 means that there is none, just as a max_dim of 0
        // means no limit.
        const GlScaleDecision d = gl_decide_internal_scale(c.requested, c.max_dim, c.budget_mib * kMiB);
        EXPECT_EQ(d.scale, c.scale) << c.requested << " at " << c.max_dim << ", " << c.budget_mib << " MiB";
        EXPECT_EQ(d.reason, c.reason) << c.requested << " at " << c.max_dim << ", " << c.budget_mib << " MiB";
    }
}

TEST(GlScaleDecision, BudgetTextIsDigitsUpToTheirLimitElseTheDefault)
{
    struct Case {
        const char* text;
        u64 mib;
    };
    // The whole text must be digits, so a trailing letter or a leading space gives the default of
    // 2048. Eight digits are taken exactly, nine are not. "0" is a valid value and not a missing
    // one: it turns the budget off.
    const Case cases[] = {
        {nullptr, 2048},        {"", 2048},          {"512", 512},           {"0", 0},     {"abc", 2048}, {"12x", 2048},
        {"99999999", 99999999}, {"999999999", 2048}, {"16777217", 16777217}, {" 5", 2048},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_vram_budget_mb(c.text), c.mib) << (c.text ? c.text : "(unset)");
}

TEST(GlScaleDecision, MaxDimensionOverrideOnlyLowersTheLimit)
{
    EXPECT_EQ(gl_settle_max_dim(16384, nullptr), 16384);
    EXPECT_EQ(gl_settle_max_dim(16384, "4096"), 4096);
    EXPECT_EQ(gl_settle_max_dim(16384, "99999"), 16384) << "larger than the GL limit: ignored";
    // Zero and negative values are ignored like text that is no number, so an override cannot
    // switch the limit off.
    EXPECT_EQ(gl_settle_max_dim(16384, "0"), 16384);
    EXPECT_EQ(gl_settle_max_dim(16384, "-5"), 16384);
    EXPECT_EQ(gl_settle_max_dim(0, "2048"), 2048) << "no limit known";
    EXPECT_EQ(gl_settle_max_dim(8192, "abc"), 8192);
}

class GlSetup : public testing::Test {
protected:
    void TearDown() override
    {
        // g_gl is global, so an allocator replaced by one test would stay in force for the next
        // set-up.
        g_gl.surface_alloc.hr_alloc_surface = hr_alloc_surface;
        gl_test_stop();
        gpu_scene_reset();
    }
};

TEST_F(GlSetup, ReadyLinesAndTheTableAfterASetUp)
{
    std::string log;
    ASSERT_TRUE(gl_test_start(2, &log)) << log;
    EXPECT_NE(log.find("kivrel: OpenGL context created ("), std::string::npos) << log;
    EXPECT_NE(log.find("kivrel: GL GPU pipeline ready (internal scale 2x, mask-bit stencil, texture window, GPU "
                       "copy/upload)\nkivrel: GL textured batching = HLE\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("clamped"), std::string::npos);
    EXPECT_EQ(g_gl.scale.hr, 2);
    EXPECT_EQ(g_gl.scale.allocated, 2);
    EXPECT_EQ(GL_BACKEND.scale(), 2);
    // The scratch surface is VRAM at the internal scale: 1024 x 2 by 512 x 2.
    EXPECT_EQ(g_gl.surfaces.scratch_w, 2048);
    EXPECT_EQ(g_gl.surfaces.scratch_h, 1024);
    EXPECT_EQ(g_gl.mode.raster_ok, 1);
    EXPECT_EQ(g_gl.coh.up_nrects, 1) << "all of VRAM waits for the first flush";

    // The table: "opengl", with no HD-event or upload-bracket slots.
    EXPECT_STREQ(GL_BACKEND.name, "opengl");
    // Views the table as an array of pointers, with the name in slot 0. This holds as long as
    // every member is the size of one pointer. A member added or moved shifts the slot numbers
    // used below.
    const void* const* entries = reinterpret_cast<const void* const*>(&GL_BACKEND);
    for (int slot = 1; slot < 45; ++slot) {
        const bool empty = slot == 42 || slot == 43;
        EXPECT_EQ(entries[slot] == nullptr, empty) << "slot " << slot;
    }
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
}

TEST_F(GlSetup, ScaleRequestsAndFiltersAreNormalised)
{
    // Requests are held between 1 and 32 when they are stored. No context is needed for this.
    for (auto [asked, stored] : {std::pair{0, 1}, {1, 1}, {-3, 1}, {2, 2}, {40, 32}}) {
        GL_BACKEND.set_scale(asked);
        EXPECT_EQ(g_gl.scale.requested, stored) << asked;
    }
    GL_BACKEND.set_texture_filter(3);
    EXPECT_EQ(GL_BACKEND.texture_filter(), 3);
    // The software renderer is told 1 for filter 3 and keeps no filter number of its own that
    // matches it.
    EXPECT_EQ(sw_texture_filter(), 1);
    GL_BACKEND.set_texture_filter(7);
    EXPECT_EQ(GL_BACKEND.texture_filter(), 0) << "an unknown filter is nearest";
    EXPECT_EQ(sw_texture_filter(), 0) << "and the software renderer is told that filtering is off";
}

// The limit and the budget settle the scale before anything is allocated, and say so. Where the
// high-resolution window could reach the request it is taken instead, unless it is forbidden.
TEST_F(GlSetup, ClampedScaleIsReportedWithItsReason)
{
    std::string log;
    {
        // The variable is set only while the set-up runs and is put back at the end of the block.
        ScopedEnv env("PSX_GL_MAX_DIM", "2048");
        ASSERT_TRUE(gl_test_start(4, &log)) << log;
    }
    EXPECT_NE(log.find("kivrel: GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max texture 2048, "
                       "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"),
              std::string::npos)
        << log;
    // VRAM stays at 1x while the output has the 4x that was asked for. As the request was met, no
    // clamp reason is kept.
    EXPECT_EQ(g_gl.scale.hr, 1);
    EXPECT_EQ(g_gl.scale.out, 4);
    EXPECT_EQ(g_gl.scale.clamp_reason, 0);
    // The running context has to go before the next start, which settles the scale anew from the
    // changed environment.
    gl_test_stop();
    // Stays set to the end of the test, so the budget run below is clamped too and does not take
    // the window.
    ScopedEnv forbid("PSX_GL_HIRES_WINDOW", "0");
    {
        ScopedEnv env("PSX_GL_MAX_DIM", "2048");
        ASSERT_TRUE(gl_test_start(4, &log)) << log;
    }
    EXPECT_NE(log.find("kivrel: GL internal scale 4x clamped to 2x (texture limit ; GPU max texture 2048, budget 2048 "
                       "MiB)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_gl.scale.out, 2);
    gl_test_stop();
    {
        // 3x needs 4 MiB x 9 = 36 MiB and fits in 40; 4x would need 64.
        ScopedEnv env("PSX_GL_VRAM_BUDGET_MB", "40");
        ASSERT_TRUE(gl_test_start(4, &log)) << log;
    }
    // The line also quotes the texture limit, so this match needs a context that reports 16384.
    EXPECT_NE(log.find("clamped to 3x (memory budget ; GPU max texture 16384, budget 40 MiB)"), std::string::npos)
        << log;
    EXPECT_EQ(g_gl.scale.clamp_reason, 2);
}

// Refuses 4x and above and passes smaller scales to the real allocator, so the retry at 3x gets a
// real surface.
int fail_from_4x(int scale) { return scale >= 4 ? 0 : hr_alloc_surface(scale); }
int fail_always(int) { return 0; }

TEST_F(GlSetup, SurfaceThatCannotBeAllocatedIsRetriedOneScaleLower)
{
    // Put in place before the start, as the surface is allocated during set-up.
    g_gl.surface_alloc.hr_alloc_surface = fail_from_4x;
    std::string log;
    ASSERT_TRUE(gl_test_start(4, &log)) << log;
    EXPECT_NE(log.find("kivrel: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("retrying at 2x"), std::string::npos);
    EXPECT_EQ(g_gl.scale.hr, 3);
    EXPECT_EQ(g_gl.scale.out, 3);
    EXPECT_EQ(g_gl.scale.allocated, 3);
    // One failed attempt was enough: the requested, allocated and output scales part only by that
    // single step from 4 to 3.
    EXPECT_EQ(g_gl.scale.alloc_retries, 1);
    EXPECT_NE(log.find("internal scale 3x"), std::string::npos) << log;
}

// A failed set-up keeps no context and frees its conversion buffer; every slot then serves the
// software renderer, drawing exactly its picture.
TEST_F(GlSetup, FailedSetUpFallsBackToTheSoftwareRenderer)
{
    // Every scale fails, so the retries go from 2x to 1x and the set-up then gives up.
    g_gl.surface_alloc.hr_alloc_surface = fail_always;
    std::string log;
    ASSERT_FALSE(gl_test_start(2, &log));
    EXPECT_NE(log.find("retrying at 1x"), std::string::npos) << log;
    EXPECT_NE(log.find("kivrel: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_gl.ctx.gl_context, nullptr);
    EXPECT_EQ(g_gl.surfaces.upload_conv, nullptr);
    EXPECT_EQ(g_gl.mode.raster_ok, 0);
    // -2 is the answer while there is no context.
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);

    gpu_scene_reset();
    testing::internal::CaptureStdout();
    // Selects the OpenGL table although its set-up failed. What is drawn next goes through its
    // slots. The capture around the call keeps its output out of the test log.
    gr_set_backend(GR_OPENGL);
    testing::internal::GetCapturedStdout();
    gr_init(vram);
    scene_tri_flat();
    scene_copy_overlap();
    // Copied out now, because the second drawing goes into the same VRAM.
    std::vector<u16> with_gl_table = vram_region(0, 0, 64, 64);
    gpu_scene_reset();
    scene_tri_flat();
    scene_copy_overlap();
    EXPECT_EQ(with_gl_table, vram_region(0, 0, 64, 64));
}

TEST_F(GlSetup, ShutdownWithoutAContextOnlyResetsState)
{
    ASSERT_TRUE(gl_test_start(1));
    // The first call takes the context down. The second finds none and must leave the state as it
    // is; TearDown then stops once more.
    gl_renderer_shutdown();
    gl_renderer_shutdown();
    EXPECT_EQ(g_gl.ctx.gl_context, nullptr);
    EXPECT_EQ(g_gl.mode.raster_ok, 0);
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
}

// Without a 3.3 core context the set-up says why and returns 0; the table serves the software renderer.
int fallback_run(bool opengl_window)
{
    // Each step that fails returns its own code from 10 to 14, which becomes the child's exit code
    // and so names the step in the outer test.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 10;
    // Set before the window is created, because SDL uses the GL attributes when it creates an
    // OpenGL window.
    configure_core_gl_context_attributes();
    SDL_Window* window =
        SDL_CreateWindow("fallback", 0, 0, 64, 64, (opengl_window ? SDL_WINDOW_OPENGL : 0) | SDL_WINDOW_HIDDEN);
    if (!window)
        return 11;
    GL_BACKEND.set_scale(2);
    // Here a set-up that succeeds is the failure: the case needs a driver that gives no core
    // context.
    if (gl_renderer_init_context(window) != 0)
        return 12;
    gpu_scene_reset();
    gr_set_backend(GR_OPENGL);
    gr_init(vram);
    scene_tri_mask();
    // The OpenGL table is selected, so matching the golden picture shows that its slots draw
    // through the software renderer.
    if (!golden_matches("gpu/tri_mask", vram_region(0, 0, 64, 64), 64, 64))
        return 13;
    // The backend must still read as OpenGL: the fallback happens inside the table and does not
    // change the selection.
    return g_gl.ctx.gl_context == nullptr && g_gl.mode.raster_ok == 0 && gr_backend() == GR_OPENGL ? 0 : 14;
}

// Each case runs in a fresh process of this program (a fork would share the parent's SDL and GL
// state, and the threads of a GL context an earlier test made): the outer run starts it with
// KV_GL_FALLBACK_CASE set and checks what it reported.
TEST(GlFallback, WithoutACoreContextSetUpFailsAndSoftwareDraws)
{
    // Must come before the loop below, or the child would start children of its own.
    if (const char* inner = std::getenv("KV_GL_FALLBACK_CASE")) {
        const int code = fallback_run(inner[0] == '1');
        // _exit does not flush stdio, so without this the lines that the outer run searches for
        // could be lost.
        std::fflush(nullptr);
        _exit(code);
    }
    struct Case {
        const char* what;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"a window of the dummy driver", {"SDL_VIDEODRIVER=dummy", "KV_GL_FALLBACK_CASE=0"}},
        {"a driver limited to OpenGL 3.0",
         {"SDL_VIDEODRIVER=offscreen", "MESA_GL_VERSION_OVERRIDE=3.0", "KV_GL_FALLBACK_CASE=1"}},
    };
    for (const Case& c : cases) {
        // The text to wait for never appears, so the call lasts until the child exits, and its
        // exit code can be checked.
        const ChildResult r =
            run_test_child_until("gl-fallback", "never written: the case ends by itself", {}, "", c.env);
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.out << r.err;
        // Exit code 0 says that software drew the picture; this line says that the set-up also
        // reported why it failed.
        EXPECT_NE(r.out.find("kivrel: GL context creation failed ("), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("pipeline ready"), std::string::npos) << c.what;
    }
}

}  // namespace KV_TEST_FILE
