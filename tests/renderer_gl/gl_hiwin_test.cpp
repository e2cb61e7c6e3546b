// The high-resolution window: set-up keeps VRAM at 1x and draws the displayed columns into tiles at the
// output scale; tiles grow by the budget, four at most; draws reach them through the queue and match
// what the 1x surface holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gr_backend.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_state.h"
#include "support/gl_test_context.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_scene.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

constexpr u64 kMiB = 1024 * 1024;

TEST(GlWindowScale, TheWindowReachesScalesTheFullSurfaceCannot)
{
    struct Case {
        int requested, max_dim;
        u64 budget_mib;
        int scale;
    };
    const Case cases[] = {
        {32, 16384, 2048, 32},                                // 512 x 32 = 16384; 1.25 MiB x 1024 = 1280 MiB
        {16, 16384, 512, 16},                                 // 1.25 MiB x 256 = 320 MiB
        {16, 4096, 0, 8},                                     // 512 x 8 = 4096
        {1, 0, 0, 1},          {40, 0, 0, 32}, {4, 0, 4, 1},  // 1.25 MiB x 4 = 5 MiB does not fit 4 MiB
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_window_scale_for(c.requested, c.max_dim, c.budget_mib * kMiB), c.scale)
            << c.requested << " at " << c.max_dim << ", " << c.budget_mib << " MiB";
}

class GlWindow : public testing::Test {
protected:
    void SetUp() override
    {
        gl_test_stop();
        m_env.set("PSX_GL_HIRES_WINDOW", "1");
        started = gl_test_start(2, &setup_log) && gl_scene_start(2);
        budget = g_gl.scale.vram_budget;
    }
    void TearDown() override
    {
        g_gl.scale.vram_budget = budget;
        gl_test_stop();
        gpu_scene_reset();
    }
    // Tile creation prints its line; each test reads what it printed.
    std::string quietly(HiwTile** out, int x0, int x1)
    {
        testing::internal::CaptureStdout();
        *out = hiw_ensure(x0, x1);
        return testing::internal::GetCapturedStdout();
    }

    ScopedEnv m_env;
    bool started = false;
    std::string setup_log;
    u64 budget = 0;
};

TEST_F(GlWindow, SetUpKeepsVramAt1xAndTheDisplayAtTheRequestedScale)
{
    ASSERT_TRUE(started);
    EXPECT_EQ(g_gl.hiwin.hiw, 1);
    EXPECT_EQ(g_gl.scale.hr, 1);
    EXPECT_EQ(g_gl.scale.out, 2);
    EXPECT_NE(setup_log.find("keeping VRAM at 1x and the displayed area at 2x (high-resolution window)"),
              std::string::npos)
        << setup_log;
    EXPECT_NE(setup_log.find("internal scale 2x windowed"), std::string::npos) << setup_log;
    EXPECT_EQ(g_gl.hiwin.hiw_n, 0) << "tiles appear when a display asks for them";
}

TEST_F(GlWindow, TwoDisplaysMakeOneTileOrTwoByTheBudget)
{
    ASSERT_TRUE(started);
    HiwTile* t = nullptr;
    EXPECT_EQ(quietly(&t, 0, 320), "kivrel: GL high-resolution window x=[0,320) at 2x: 640x1024 (5 MiB; 1 tile)\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(quietly(&t, 512, 832), "kivrel: GL high-resolution window x=[0,832) at 2x: 1664x1024 (13 MiB; 1 tile)\n");
    ASSERT_EQ(g_gl.hiwin.hiw_n, 1);
    EXPECT_EQ(g_gl.hiwin.hiw_t[0].x0, 0);
    EXPECT_EQ(g_gl.hiwin.hiw_t[0].x1, 832);
    EXPECT_EQ(quietly(&t, 100, 300), "") << "a covered span returns its tile and prints nothing";
    EXPECT_EQ(t, &g_gl.hiwin.hiw_t[0]);

    gl_hiw_free_tiles();
    g_gl.scale.vram_budget = 12 * kMiB;  // the span [0, 832) needs 13 MiB, two tiles of 320 columns 10 MiB
    quietly(&t, 0, 320);
    quietly(&t, 512, 832);
    ASSERT_EQ(g_gl.hiwin.hiw_n, 2);
    EXPECT_EQ(g_gl.hiwin.hiw_t[0].x1, 320);
    EXPECT_EQ(g_gl.hiwin.hiw_t[1].x0, 512);
    EXPECT_EQ(g_gl.hiwin.hiw_t[1].x1, 832);
}

TEST_F(GlWindow, BesideFourTilesOnlyTheSpanningTileCanHelpAndTheRefusalPrintsOnce)
{
    ASSERT_TRUE(started);
    HiwTile* t = nullptr;
    // Tiles of 64 columns cost 1 MiB each at 2x: four fit 5 MiB, a span of any two of them does not.
    g_gl.scale.vram_budget = 5 * kMiB;
    for (int x : {0, 320, 640, 960})
        quietly(&t, x, x + 64);
    ASSERT_EQ(g_gl.hiwin.hiw_n, 4);
    EXPECT_EQ(quietly(&t, 448, 512),
              "kivrel: GL high-resolution window [448,512) at 2x does not fit beside 4 tiles (GPU limit " +
                  std::to_string(g_gl.scale.max_dim) + ", 5 MiB budget); that display presents at 1x\n");
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(g_gl.hiwin.hiw_n, 4);
    EXPECT_EQ(quietly(&t, 448, 512), "") << "printed once";
    g_gl.scale.vram_budget = 64 * kMiB;
    quietly(&t, 448, 512);
    ASSERT_NE(t, nullptr) << "the span of all tiles replaces them";
    EXPECT_EQ(g_gl.hiwin.hiw_n, 1);
    EXPECT_EQ(t->x0, 0);
    EXPECT_EQ(t->x1, 1024);
}

TEST_F(GlWindow, ARequestIsRoundedOutTo64ColumnsAndCutAtTheLastColumn)
{
    ASSERT_TRUE(started);
    HiwTile* t = nullptr;
    EXPECT_EQ(quietly(&t, 1000, 1100),
              "kivrel: GL high-resolution window x=[960,1024) at 2x: 128x1024 (1 MiB; 1 tile)\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(quietly(&t, 1030, 1040), "") << "nothing of VRAM is asked for";
    EXPECT_EQ(t, nullptr);
}

// The tile's picture at its native sample points as 15-bit words.
std::vector<u16> tile_region(const HiwTile& t, int x, int y, int w, int h)
{
    const int s = g_gl.scale.out, tw = (t.x1 - t.x0) * s;
    std::vector<u8> rgba(static_cast<size_t>(tw) * 512 * s * 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glReadPixels(0, 0, tw, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<u16> out;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            const u8* p = &rgba[(static_cast<size_t>(yy) * s * tw + static_cast<size_t>(xx - t.x0) * s) * 4];
            out.push_back(
                static_cast<u16>(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10 | (p[3] >= 128 ? 0x8000 : 0)));
        }
    return out;
}

TEST_F(GlWindow, DrawsReachTheTileAsThe1xSurfaceHoldsThem)
{
    ASSERT_TRUE(started);
    const struct {
        const char* name;
        void (*draw)();
        bool queued;  // the scene draws primitives (the copy scene only uploads and copies)
    } scenes[] = {{"flat", scene_tri_flat, true},
                  {"semi", scene_tri_semi_modes, true},
                  {"mask", scene_tri_mask, true},
                  {"rects", scene_rect_sizes, true},
                  {"copy", scene_copy_overlap, false}};
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        ASSERT_TRUE(gl_scene_start(2));
        HiwTile* t = nullptr;
        quietly(&t, 0, 320);
        ASSERT_NE(t, nullptr);
        const u64 flushes = g_gl.hiwin.hq_flushes;
        scene.draw();
        gl_renderer_flush_cpu_uploads();
        hiw_flush_queue();
        if (scene.queued) {
            EXPECT_GT(g_gl.hiwin.hq_flushes, flushes) << "the draws went through the queue";
        }
        EXPECT_EQ(
            picture_differences(tile_region(g_gl.hiwin.hiw_t[0], 0, 0, 64, 64), gl_peek_region(0, 0, 64, 64), 64, 64),
            "");
    }
}

// The tile's own pixels of a rectangle at the window scale, RGBA bytes row by row.
std::vector<u8> tile_pixels(const HiwTile& t, int x, int y, int w, int h)
{
    const int s = g_gl.scale.out;
    std::vector<u8> rgba(static_cast<size_t>(w) * s * h * s * 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels((x - t.x0) * s, y * s, w * s, h * s, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return rgba;
}

// A copy inside the window keeps the tile's pixels finer than 1x (a triangle's edge at 2x), also when
// the GPU limit makes it go in chunks of columns and rows.
TEST_F(GlWindow, CopiesKeepTheTilesFullResolution)
{
    ASSERT_TRUE(started);
    HiwTile* t = nullptr;
    quietly(&t, 0, 320);
    ASSERT_NE(t, nullptr);
    gr_set_draw_area(0, 0, 319, 239);
    gr_draw_flat_triangle(0, 0, 47, 3, 5, 40, rgb555(31, 20, 5));
    gl_renderer_flush_cpu_uploads();
    hiw_flush_queue();
    const std::vector<u8> source = tile_pixels(g_gl.hiwin.hiw_t[0], 0, 0, 48, 40);
    int finer = 0;  // 2 x 2 blocks that are not one colour: what a copy from the 1x surface would lose
    for (int y = 0; y < 80; y += 2)
        for (int x = 0; x < 96; x += 2)
            finer += source[(y * 96 + x) * 4] != source[((y + 1) * 96 + x + 1) * 4];
    ASSERT_GT(finer, 0);
    gr_copy_rect(0, 0, 100, 50, 48, 40);
    EXPECT_EQ(tile_pixels(g_gl.hiwin.hiw_t[0], 100, 50, 48, 40), source);
    const i32 limit = g_gl.scale.max_dim;
    g_gl.scale.max_dim = 32;  // 16 columns and rows at 2x
    gr_copy_rect(0, 0, 200, 100, 48, 40);
    g_gl.scale.max_dim = limit;
    EXPECT_EQ(tile_pixels(g_gl.hiwin.hiw_t[0], 200, 100, 48, 40), source) << "in chunks";
}

// The 1x surface keeps one-pixel lines in the window (the tiles get their quads): the scene of lines is
// the same there as on a 1x context without the window.
TEST_F(GlWindow, LinesStayOnePixelLinesOnThe1xSurface)
{
    ASSERT_TRUE(started);
    HiwTile* t = nullptr;
    quietly(&t, 0, 320);
    scene_lines();
    const std::vector<u16> windowed = gl_peek_region(0, 0, 64, 64);
    gl_test_stop();
    m_env.set("PSX_GL_HIRES_WINDOW", "0");
    ASSERT_TRUE(gl_scene_start(1));
    scene_lines();
    EXPECT_EQ(picture_differences(windowed, gl_peek_region(0, 0, 64, 64), 64, 64), "");
}

}  // namespace KV_TEST_FILE
