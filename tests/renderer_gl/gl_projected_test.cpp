// Projected triangles on the card: the support test's answers, the near plane cutting a triangle into
// a fan of pieces whose sampling limits stay those of the console triangle, and the clip window that
// reaches both margins of the wide surface when the drawing area is only the 4:3 picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/pgxp.h"
#include "framegen/console_hooks.h"
#include "framegen/fg_capture.h"
#include "gpu/gp0.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_wide.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/widescreen_reset.h"
#include "support/ws_packets.h"
#include "widescreen/ws_config.h"

namespace KV_TEST_FILE {

// A 15-bit texture page at VRAM column 640 filled with one colour: raw texels of it are that colour.
constexpr u16 kPage = 10 | 2 << 7;
constexpr int kWide = 480, kMargin = 80;

GlProjectedVertex vertex(double x, double y, double w, double u, double v)
{
    return {x * w, y * w, w, u, v, 1.0, 1.0, 1.0};
}

class GlProjected : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl_scene_start(1));
        gr_fill_rect(640, 0, 64, 64, rgb555(31, 0, 0));
        gr_set_draw_area(0, 0, 319, 239);
        gr_wide_configure(kWide, kMargin);
        gr_wide_set_target(0);
        gr_wide_clear(0, 0, 240, 0);
        gl_renderer_set_wide_fast(0);
    }
    void TearDown() override
    {
        g_gl.mode.dual_raster = 0;
        g_gl.mode.render_pass_active = 0;
        if (g_gl.ctx.gl_context)
            gr_wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        gpu_scene_reset();
    }

    static int draw(const GlProjectedVertex (&tri)[3])
    {
        return gl_renderer_draw_projected_triangle(tri, kPage, 0, 0, 1, -1, 1);
    }
    // The RGB of wide-local column x on line y of the surface of base 0.
    static u32 wide_rgb(int x, int y)
    {
        std::vector<u32> full(static_cast<size_t>(g_gl.wide.wide_w) * 512);
        i32 w = 0, h = 0;
        EXPECT_GT(gr_wide_dump_full(full.data(), static_cast<int>(full.size()), &w, &h, 0), 0);
        return full[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
    }
};

TEST_F(GlProjected, TheSupportTestNeedsTheRasteriserAWideSurfaceAndTheCardAsAuthority)
{
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    g_gl.mode.dual_raster = 1;
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "the CPU mirror is the authority";
    g_gl.mode.render_pass_active = 1;
    EXPECT_EQ(gl_renderer_projective_supported(), 1) << "a render pass draws whenever the raster path is up";
    g_gl.mode.render_pass_active = 0;
    g_gl.mode.dual_raster = 0;
    gr_wide_disable_target();
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "no current wide surface";
}

TEST_F(GlProjected, TheNearPlaneCutsATriangleIntoAFanAndTheLimitsStayTheConsoles)
{
    const int before = g_gl.batch.tb_n;
    const GlProjectedVertex cut[3] = {vertex(100, 20, 0.5, 0, 0), vertex(200, 20, 2, 40, 0),
                                      vertex(150, 80, 2, 20, 40)};
    EXPECT_EQ(draw(cut), 0);
    ASSERT_EQ(g_gl.batch.tb_n - before, 6) << "a quadrilateral: two pieces";
    const TexVertex& t = g_gl.batch.tb[before];
    EXPECT_EQ(t.limits[0], 0.0f);
    EXPECT_EQ(t.limits[1], 0.0f);
    EXPECT_EQ(t.limits[2], 40.0f);
    EXPECT_EQ(t.limits[3], 40.0f);
    EXPECT_GT(t.q, 0.0f) << "perspective weights";
    EXPECT_FALSE(g_gl.draw.precise_xy_valid || g_gl.draw.persp_valid || g_gl.draw.projected_uv_valid ||
                 g_gl.draw.precise_z_valid)
        << "no precise state outlives a call";

    const int drawn = g_gl.batch.tb_n;
    const GlProjectedVertex behind[3] = {vertex(10, 10, 0.9, 0, 0), vertex(50, 10, 0.5, 8, 0),
                                         vertex(10, 50, 0.2, 0, 8)};
    draw(behind);
    EXPECT_EQ(g_gl.batch.tb_n, drawn) << "wholly behind the near plane: nothing";
}

// The drawing area is the 4:3 picture, columns 0..319; the surface spans VRAM columns -80 .. 399, so the
// window is -81 .. 401 and the triangle fills both margins.
TEST_F(GlProjected, TheClipWindowReachesBothMarginsOfTheWideSurface)
{
    const GlProjectedVertex wide[3] = {vertex(-100, 0, 1, 0, 0), vertex(440, 0, 1, 63, 0),
                                       vertex(170, 200, 1.5, 32, 63)};
    draw(wide);
    EXPECT_EQ(wide_rgb(kMargin - 70, 4), 0xF80000u) << "left margin";
    EXPECT_EQ(wide_rgb(kMargin + 160, 4), 0xF80000u) << "the 4:3 picture";
    EXPECT_EQ(wide_rgb(kMargin + 390, 4), 0xF80000u) << "right margin";
    EXPECT_EQ(wide_rgb(kMargin + 160, 230), 0u) << "below the triangle";
}

// The three scenes above through the back-end table (the recording one while the render thread runs).
void draw_scenes()
{
    const GlProjectedVertex cut[3] = {vertex(100, 20, 0.5, 0, 0), vertex(200, 20, 2, 40, 0),
                                      vertex(150, 80, 2, 20, 40)};
    const GlProjectedVertex wide[3] = {vertex(-100, 0, 1, 0, 0), vertex(440, 0, 1, 63, 0),
                                       vertex(170, 200, 1.5, 32, 63)};
    const GlProjectedVertex behind[3] = {vertex(10, 10, 0.9, 0, 0), vertex(50, 10, 0.5, 8, 0),
                                         vertex(10, 50, 0.2, 0, 8)};
    for (const auto* tri : {cut, wide, behind})
        gr_draw_projected_triangle(tri, kPage, 0, 0, 1, -1, 1);
}

struct ProjectedPictures {
    std::vector<u16> vram;
    std::vector<u32> wide;
};

ProjectedPictures pictures()
{
    ProjectedPictures p;
    p.vram = gl_peek_region(0, 0, 1024, 512);
    p.wide.resize(static_cast<size_t>(kWide) * 512);
    i32 w = 0, h = 0;
    EXPECT_GT(gr_wide_dump_full(p.wide.data(), static_cast<int>(p.wide.size()), &w, &h, 0), 0);
    return p;
}

class GlProjectedThread : public GlProjected {
protected:
    void SetUp() override
    {
        GlProjected::SetUp();
        framegen_register_console_hooks();
        ASSERT_NE(gl_test_present_window(320, 240), nullptr);
    }
    void TearDown() override
    {
        gl_renderer_render_thread_stop();
        gl_test_present_window_done();
        GlProjected::TearDown();
    }
    static bool parked_for_projected()
    {
        RtAcquireEvent ev[kRtAcquireLog];
        const int n = rt_acquire_events(ev, kRtAcquireLog);
        for (int i = 0; i < n; ++i)
            if (std::string(ev[i].name) == "projected_oversize")
                return true;
        return false;
    }
};

TEST_F(GlProjectedThread, OnTheRenderThreadTheTrianglesAreRecordedAndDrawTheSame)
{
    draw_scenes();
    const ProjectedPictures direct = pictures();
    // The same scenes afresh, recorded for the render thread.
    GlProjected::TearDown();
    GlProjected::SetUp();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const u64 records = [] {
        RtStats st{};
        rt_get_stats(&st);
        return st.records;
    }();
    draw_scenes();
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.records - records, 4u) << "the widescreen state the first draw sends, then one command 28 each";
    gl_renderer_render_thread_sync("compare");
    const ProjectedPictures threaded = pictures();
    EXPECT_EQ(threaded.vram, direct.vram);
    EXPECT_EQ(threaded.wide, direct.wide);
    EXPECT_FALSE(parked_for_projected());
}

// While the render thread records, the support test asks the recording side's mirror, which follows each
// recorded target change at once (the renderer's own target changes only when the thread replays it).
TEST_F(GlProjectedThread, TheSupportTestFollowsTheRecordedWideTarget)
{
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gr_set_dither(0);
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    gr_wide_disable_target();
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
    gr_wide_set_target(0);
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
}

// The ring refuses a record while another is open; the triangle is then drawn directly, under the guard.
TEST_F(GlProjectedThread, ARecordTheRingRefusesStillDrawsThroughTheGuard)
{
    draw_scenes();
    const ProjectedPictures direct = pictures();
    GlProjected::TearDown();
    GlProjected::SetUp();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gr_set_dither(0);  // a recorded command first, which sends the widescreen state along
    const u32 dither_off = 0;
    void* open = rt_cmd_begin(RT_SET_DITHER, 0, 4);
    ASSERT_NE(open, nullptr);
    draw_scenes();
    std::memcpy(open, &dither_off, 4);
    rt_cmd_commit();
    EXPECT_TRUE(parked_for_projected());
    gl_renderer_render_thread_sync("compare");
    const ProjectedPictures threaded = pictures();
    EXPECT_EQ(threaded.vram, direct.vram);
    EXPECT_EQ(threaded.wide, direct.wide);
}

TEST_F(GlProjectedThread, WithFrameGenerationTheCapturedFrameHoldsThemAsPrimitives)
{
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_render_thread_frame_boundary();
    // Two display buffers shown, then a frame drawn into the first and shown: that closes it.
    auto present = [](int y) {
        gl_renderer_present_vram(0, y, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    };
    present(0);
    present(256);
    gr_fill_rect(0, 0, 320, 240, 0);
    draw_scenes();
    present(0);
    gl_renderer_render_thread_sync("inspect");
    const FgFrame* f = gl_fg_newer();
    ASSERT_TRUE(f->valid);
    ASSERT_EQ(f->prims.count, 3u);
    for (u32 i = 0; i < 3; ++i) {
        u16 op = 0, flags = 0;
        u32 bytes = 0;
        ASSERT_NE(fg_frame_command(f, static_cast<int>(f->prims.items[i].cmd), &op, &flags, &bytes), nullptr);
        EXPECT_EQ(op, RT_PROJECTED_TRIANGLE);
        EXPECT_EQ(bytes, 216u);
    }
    EXPECT_FLOAT_EQ(f->prims.items[0].sx[0], 100.0f) << "X / W";
    EXPECT_FLOAT_EQ(f->prims.items[1].sy[2], 200.0f);
    EXPECT_FALSE(parked_for_projected());
    gl_renderer_set_frame_generation(0);
}

// The GPU side: a native-wide textured triangle whose vertex the 4:3 GTE clamped is drawn from the
// projections PGXP keeps for its vertex words; one whose vertices all lie inside the 11-bit range in
// front of the projection plane is left to the normal path.
class NativeWideProjective : public GlProjected {
protected:
    static constexpr u32 kPacket = 0x80040000;
    void SetUp() override
    {
        ws_test_console(gpu, &frame);
        GlProjected::SetUp();
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        pgxp_set_enabled(1);
        psx_mod_set_native_wide_projection_correction(1);
        gp0_reset_stream();
        gpu_write_gp0(0xE3000000);
        gpu_write_gp0(0xE4000000 | 239u << 10 | 319u);
    }
    void TearDown() override
    {
        psx_mod_set_native_wide_projection_correction(0);
        pgxp_set_enabled(0);
        GlProjected::TearDown();
        widescreen_reset();
    }

    // Vertex k's word is (x, y); PGXP holds the projection (px, py) at depth 1 for it.
    static void vertex_word(int k, int x, int y, float px, float py)
    {
        const u32 word = gp0_xy(x, y);
        pgxp_gte_push_sxy(x * 65536, y * 65536, 1, word);
        const PgxpProjection p = {px, py, 1.0f, 0.5f};
        pgxp_gte_set_projection(&p);
        pgxp_store_gte_reg(kPacket + 4u + 8u * static_cast<u32>(k), 14);
        words[1 + 2 * k] = word;
    }
    // The raw textured triangle from the packet address, so its source is known.
    static void send()
    {
        gp0_next_source_addr = kPacket;
        for (u32 word : words)
            gpu_write_gp0(word);
    }

    GpuPorts gpu;
    u64 frame = 500;
    inline static u32 words[7] = {0x25808080, 0, 0, 0, (static_cast<u32>(kPage) << 16) | 0x003F, 0, 0x3F00};
};

TEST_F(NativeWideProjective, AClampedVertexIsDrawnFromItsProjection)
{
    texpage_x = 0;
    vertex_word(0, -1024, 10, -60, 10);
    vertex_word(1, 200, 10, 200, 10);
    vertex_word(2, 100, 100, 100, 100);
    send();
    EXPECT_EQ(texpage_x, 10) << "the texture state follows the page word";
    EXPECT_EQ(wide_rgb(53 - 40, 12), 0xF80000u) << "the projected vertex lies in the left margin";
    EXPECT_EQ(wide_rgb(53 + 150, 40), 0xF80000u);
    EXPECT_EQ(wide_rgb(53 - 50, 30), 0u) << "inside the clamped triangle, outside the projected one";
}

TEST_F(NativeWideProjective, AVertexInsideTheRangeIsLeftToTheNormalPath)
{
    vertex_word(0, 10, 10, 210, 10);
    vertex_word(1, 100, 10, 300, 10);
    vertex_word(2, 10, 100, 210, 100);
    send();
    EXPECT_EQ(wide_rgb(53 + 20, 20), 0xF80000u) << "drawn where the GPU words say";
    EXPECT_EQ(wide_rgb(53 + 220, 20), 0u) << "not where the projections are";
}

}  // namespace KV_TEST_FILE
