// Post effects on the card: bloom reaches only the marked primitives, FXAA only edges, the user's preset
// with its prelude and failures, the settings and reports, and the renderer's diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_diag.h"
#include "renderer_gl/gl_postfx.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_wide.h"
#include "support/gl_test_context.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace {

// The window has the display area's own size, so at 4:3 one window pixel shows one display pixel
// and GP0 coordinates can be used directly as positions in the read-back.
constexpr int kW = 320, kH = 240;

std::vector<u8> bytes_of(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

// Each test gets a booted GPU, a context at scale 1, a 320 x 240 window and a 4:3 picture. The
// ASSERTs in SetUp skip the test body when the context or the window cannot be made; TearDown
// still runs then.
class GlPostfx : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        ASSERT_TRUE(gl_scene_start(1));
        gpu_reset_state(0);
        ASSERT_NE(gl_test_present_window(kW, kH), nullptr);
        gl_renderer_set_display_aspect(4, 3);
        show_test_display(gpu, false);
        // The drawing area is opened from (0, 0) to (1023, 511) with offset 0, so the coordinates
        // in the later commands are plain VRAM positions and nothing is clipped.
        gpu.gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u});
    }
    void TearDown() override
    {
        // Bloom, anti-aliasing and the preset live in the renderer's global state and would carry
        // over into the next test. They are reset here rather than at the end of a test because a
        // failed ASSERT leaves the body early.
        gl_renderer_set_bloom(0.0f);
        gl_renderer_set_post_aa(0);
        gl_renderer_set_post_shader(nullptr);
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
    }
    // Black, an opaque grey block (not marked) and an additive one (marked: the bloom sources).
    void draw_scene()
    {
        gpu.gp0({0x02000000u, gp0_xy(0, 0), gp0_xy(320, 240)});
        gpu.gp0({0x60A0A0A0u, gp0_xy(40, 60), gp0_xy(80, 80)});
        // 0xE1000020 selects the blend mode "background plus foreground" and 0x62 is the
        // semi-transparent form of the rectangle command. Over black the sum is the same grey as
        // the opaque block, so the two blocks differ by their marking and not by their colour. The
        // last command puts the blend mode back.
        gpu.gp0({0xE1000020u, 0x62A0A0A0u, gp0_xy(200, 60), gp0_xy(80, 80)});
        gpu.gp0(0xE1000000u);
    }
    std::vector<u8> present()
    {
        // A present of an unchanged rectangle may be skipped, and changing an effect setting draws
        // nothing into VRAM. Invalidating first makes sure that the window read back below was
        // drawn with the present settings.
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
        return gl_test_window_rgb(kW, kH);
    }
    // Bloom on and the scene drawn, then a 424-column wide surface with 52-column margins around it.
    bool bloomed_wide_scene()
    {
        // Bloom has to be on before the scene is drawn, because primitives are marked while they
        // are drawn. The wide surface comes last, 320 + 2 x 52 = 424 columns.
        if (gl_renderer_set_bloom(2.0f) != 1)
            return false;
        draw_scene();
        gr_wide_configure(424, 52);
        gr_wide_set_target(0);
        gr_wide_clear_margins(0, 0, 240, 0, 3);
        return true;
    }
    // Reads the red channel alone, which is enough for the grey, white and black scenes compared
    // with it.
    static int at(const std::vector<u8>& rgb, int x, int y) { return rgb[(static_cast<size_t>(y) * kW + x) * 3]; }

    GpuPorts gpu;
    TempDir dir;
};

TEST_F(GlPostfx, BloomChangesOnlyTheMarkedPixels)
{
    draw_scene();
    const std::vector<u8> plain = present();
    ASSERT_EQ(gl_renderer_set_bloom(2.0f), 1) << "bloom wants the mask";
    // The first scene was drawn without the mask, so it is drawn again to get its marks. The
    // pixels in VRAM come out the same, which leaves bloom as the one difference between the two
    // pictures.
    draw_scene();
    const u64 runs = g_gl.postfx.bloom_passes;
    const std::vector<u8> bloomed = present();
    EXPECT_EQ(g_gl.postfx.bloom_passes, runs + 1);
    int changed_marked = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // These bounds are the additive block of draw_scene: 80 x 80 pixels from (200, 60). A
            // glow that spread past its edge, or one on the opaque block at (40, 60), would fail
            // here.
            const bool marked = x >= 200 && x < 280 && y >= 60 && y < 140;
            const size_t i = (static_cast<size_t>(y) * kW + x) * 3;
            const bool same =
                plain[i] == bloomed[i] && plain[i + 1] == bloomed[i + 1] && plain[i + 2] == bloomed[i + 2];
            if (!marked)
                ASSERT_TRUE(same) << "unmarked pixel " << x << ", " << y << " changed";
            else if (!same)
                ++changed_marked;
        }
    // More than 3200 of the block's 6400 pixels must differ, so a change along its border would
    // not be enough.
    EXPECT_GT(changed_marked, 80 * 80 / 2) << "the marked block glows";
    EXPECT_GT(at(bloomed, 240, 100), at(plain, 240, 100));

    // A rectangle under 8 pixels runs nothing.
    postfx_present(1, 1, 0, 0, 7, 600);
    EXPECT_EQ(g_gl.postfx.bloom_passes, runs + 1);
}

// A wide picture's centre is the high-resolution surface's own picture, with its own stencil: bloom takes
// the marked primitives there too. Here they were drawn before the wide surface existed, so only the
// high-resolution surface holds their marks; without the centre note (the fast wide mode off) the stage
// sees none and its output differs.
TEST_F(GlPostfx, AWidePresentWithBloomMasksTheCentreSpanToo)
{
    ASSERT_TRUE(bloomed_wide_scene());
    // Both shots are taken from the same surfaces with nothing drawn in between, so without the
    // invalidation the second present could be skipped and the read-back would show the first
    // picture again.
    const auto wide_shot = [&] {
        gl_renderer_invalidate_present();
        EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        return gl_test_window_rgb(kW, kH);
    };
    const std::vector<u8> with_centre = wide_shot();
    const i32 fast = g_gl.wide.wide_fast;
    // The flag is changed between the two presents and no primitive is drawn after it, so a
    // difference can come from the present stage alone. It is put back before the wide surface is
    // dropped.
    g_gl.wide.wide_fast = 0;
    const std::vector<u8> without_centre = wide_shot();
    g_gl.wide.wide_fast = fast;
    gr_wide_configure(0, 0);
    EXPECT_NE(with_centre, without_centre);
}

// The replayed wide present notes the centre from the widescreen state the recorder sent with the frame:
// its picture is the direct present's, bloomed centre included.
std::mutex s_shot_lock;
// The host callbacks are plain function pointers and cannot capture locals, so the picture is
// passed through this variable. The lock is needed because the writer may run on the render thread
// while the test thread owns the comparison.
std::vector<u8> s_shot;

// The same frame is presented twice, first directly and then through the render thread, and the
// two pictures must be equal byte for byte. The second one is caught by a fake PNG writer, since
// the window is not read back while the thread runs.
TEST_F(GlPostfx, TheRenderThreadMasksTheWideCentreAsTheDirectPresentDoes)
{
    ASSERT_TRUE(bloomed_wide_scene());
    gl_renderer_invalidate_present();
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    const std::vector<u8> direct = gl_test_window_rgb(kW, kH);

    GlPresentHost host{};
    // Answering 1 every time asks for a screenshot with each present that polls it, so the last
    // one presented stays in s_shot. The name is just a label here: the writer below keeps the
    // pixels and creates no file.
    host.shot_take = [](char* buffer, int size) {
        std::snprintf(buffer, static_cast<size_t>(size), "wide");
        return 1;
    };
    host.shot_done = [](int) {};
    host.png_write_rgb = [](const char*, const u8* rgb, int w, int h) {
        std::lock_guard<std::mutex> g(s_shot_lock);
        s_shot.assign(rgb, rgb + static_cast<size_t>(w) * h * 3);
        return true;
    };
    gl_present_set_host(&host);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_invalidate_present();  // parks the thread until the frame boundary
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    // The wide present was issued after the first boundary, so it belongs to the frame that this
    // second one ends. The sync and the stop come before the comparison, so that the picture has
    // arrived by then.
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test_inspect");
    gl_renderer_render_thread_stop();
    gl_present_set_host(nullptr);
    gr_wide_configure(0, 0);
    std::lock_guard<std::mutex> g(s_shot_lock);
    // An empty s_shot means that no picture came from the thread. Checking the size first tells
    // that case apart from a wrong picture.
    ASSERT_EQ(s_shot.size(), direct.size()) << "the render thread presented";
    EXPECT_EQ(s_shot, direct);
}

TEST_F(GlPostfx, FxaaChangesOnlyEdges)
{
    // A slanted white triangle on black: its edge is jagged, its inside and the background flat.
    auto scene = [&] {
        gpu.gp0({0x02000000u, gp0_xy(0, 0), gp0_xy(320, 240)});
        gpu.gp0({0x20F8F8F8u, gp0_xy(20, 20), gp0_xy(300, 60), gp0_xy(40, 220)});
    };
    scene();
    const std::vector<u8> plain = present();
    gl_renderer_set_post_aa(1);
    EXPECT_EQ(gl_renderer_post_aa(), 1);
    const u64 passes = gl_renderer_post_aa_passes();
    scene();
    const std::vector<u8> smoothed = present();
    EXPECT_EQ(gl_renderer_post_aa_passes(), passes + 1);
    int changed = 0;
    // The outermost rows and columns are left out so that the 3 x 3 neighbourhood read below stays
    // inside the picture.
    for (int y = 1; y + 1 < kH; ++y)
        for (int x = 1; x + 1 < kW; ++x) {
            const size_t i = (static_cast<size_t>(y) * kW + x) * 3;
            if (plain[i] == smoothed[i])
                continue;
            ++changed;
            // Every changed pixel has a neighbour of the other colour in the unfiltered picture.
            bool edge = false;
            // The neighbourhood is read from the unfiltered picture, since the filter has already
            // blended the edge in the other one. The centre is compared with itself too, which
            // cannot set the flag.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge = edge || at(plain, x + dx, y + dy) != at(plain, x, y);
            ASSERT_TRUE(edge) << "flat pixel " << x << ", " << y << " changed";
        }
    // The loop above would also pass if the filter did nothing, so a minimum number of changed
    // pixels is required.
    EXPECT_GT(changed, 50);
}

TEST_F(GlPostfx, UserPresetPreludeFailuresAndProjection)
{
    // Standard output is captured from here to the GetCapturedStdout call, so the messages of all
    // three presets are checked together at the end.
    testing::internal::CaptureStdout();
    // A bad preset: one message, presents go on, bloom still runs.
    const std::string bad = dir.write("bad.pfx", bytes_of("pfx 1.0\n"));
    gl_renderer_set_post_shader(bad.c_str());
    gl_renderer_set_bloom(1.0f);
    draw_scene();
    const u64 runs = g_gl.postfx.bloom_passes;
    present();
    present();
    EXPECT_EQ(g_gl.postfx.bloom_passes, runs + 2);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    gl_renderer_set_bloom(0.0f);

    // The body declares u_dir itself: no second declaration. u_proj defaults without a published projection.
    dir.write("proj.glsl",
              bytes_of("uniform vec2 u_dir;\n"
                       "void main() { o = vec4(u_proj.x + u_dir.x * 0.0, u_proj.y, u_proj.w / 4.0, 1.0); }\n"));
    const std::string good = dir.write("proj.pfx", bytes_of("pfx 1\npass show\nshader proj.glsl\nuniform u_dir 1 0\n"));
    gl_renderer_set_post_shader(good.c_str());
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    const std::vector<u8> shown = present();
    // The centre pixel shows the defaults as colours: 0.9375 gives about 239, 0.5 gives 127.5, and
    // the aspect 4/3, divided by 4 in the shader to stay below 1, gives 85. The u_dir term is
    // multiplied by 0 and adds nothing.
    EXPECT_NEAR(shown[(120 * kW + 160) * 3 + 0], 0.9375 * 255, 1.5);
    EXPECT_NEAR(shown[(120 * kW + 160) * 3 + 1], 0.5 * 255, 1.5);
    EXPECT_NEAR(shown[(120 * kW + 160) * 3 + 2], (4.0 / 3.0) / 4.0 * 255, 1.5) << "aspect of the 320 x 240 picture";

    // Two spaces after the type are not the same declaration: u_dir is declared twice and the pass fails,
    // turning off only its stage.
    dir.write("twice.glsl", bytes_of("uniform vec2  u_dir;\nvoid main() { o = vec4(u_dir, 0.0, 1.0); }\n"));
    const std::string twice =
        dir.write("twice.pfx", bytes_of("pfx 1\npass twice\nshader twice.glsl\nuniform u_dir 1 0\n"));
    gl_renderer_set_post_shader(twice.c_str());
    gl_renderer_set_bloom(1.0f);
    const u64 before = g_gl.postfx.bloom_passes;
    // Two presents, so that a failing pass that was compiled again on the next frame would print
    // its message twice.
    present();
    present();
    EXPECT_EQ(g_gl.postfx.bloom_passes, before + 2);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string not_loaded = "kivrel: post effect '" + bad + "' not loaded: line 1:";
    EXPECT_NE(out.find(not_loaded), std::string::npos) << out;
    // The first and the last occurrence are at the same place exactly when the text appears once.
    EXPECT_EQ(out.find(not_loaded), out.rfind(not_loaded)) << "printed once";
    EXPECT_NE(out.find("kivrel: post shader '" + good + "' (1 passes)"), std::string::npos) << out;
    const std::string failed = "pass 'twice' did not compile; effect off";
    EXPECT_NE(out.find(failed), std::string::npos) << out;
    EXPECT_EQ(out.find(failed), out.rfind(failed)) << "not tried again";
    char report[512];
    ASSERT_GT(gl_renderer_post_shader_debug(report, sizeof report), 0);
    EXPECT_NE(std::string(report).find("\"status\":\"pass 'twice' did not compile\""), std::string::npos) << report;
}

}  // namespace

TEST(PostfxSettings, SettersClampAndTheReportFitsOrIsEmpty)
{
    struct Aa {
        int mode, stored;
    };
    // Modes 0 to 2 are kept and others are stored as 0. The setter answers 1 in both cases, so the
    // getter has to be asked for the mode in force.
    for (const Aa c : {Aa{0, 0}, Aa{1, 1}, Aa{2, 2}, Aa{3, 0}, Aa{-1, 0}}) {
        EXPECT_EQ(gl_renderer_set_post_aa(c.mode), 1);
        EXPECT_EQ(gl_renderer_post_aa(), c.stored) << c.mode;
    }
    gl_renderer_set_post_aa(0);
    struct Bloom {
        float in, stored;
    };
    // The range is 0 to 2 and NaN counts as 0. The order matters: the last case leaves 0.5 in
    // force, which the mask check and the debug call below rely on.
    for (const Bloom c : {Bloom{3.0f, 2.0f}, Bloom{-1.0f, 0.0f}, Bloom{NAN, 0.0f}, Bloom{0.5f, 0.5f}}) {
        gl_renderer_set_bloom(c.in);
        EXPECT_EQ(gl_renderer_get_bloom(), c.stored);
    }
    EXPECT_EQ(g_gl.mode.bloom_sources, 1) << "bloom above 0 wants the mask before its stage has loaded";
    BloomDebugInfo info{};
    gl_renderer_bloom_debug(5.0f, 0.7f, 0.0f, &info);
    EXPECT_EQ(info.strength, 0.5f) << "out of range: kept";
    EXPECT_EQ(info.threshold, 0.7f);
    // Each value is judged by itself: strength 0 is accepted while the threshold -1 is refused and
    // stays at 0.7.
    gl_renderer_bloom_debug(0.0f, -1.0f, 0.0f, &info);
    EXPECT_EQ(info.strength, 0.0f);
    EXPECT_EQ(info.threshold, 0.7f);
    gl_renderer_bloom_debug(0.0f, 0.55f, 0.0f, nullptr);
    EXPECT_EQ(g_gl.mode.bloom_sources, 0);

    // There is room for sixteen names, so u_live0 to u_live15 are kept. The infinite value sent
    // afterwards to u_live0 must leave its earlier four numbers as they were.
    for (int i = 0; i < 17; ++i)
        psx_host_set_post_uniform(("u_live" + std::to_string(i)).c_str(), static_cast<float>(i), 0.5f, 0, 1);
    psx_host_set_post_uniform("u_live0", INFINITY, 0, 0, 0);
    char buf[2048];
    const int n = gl_renderer_post_shader_debug(buf, sizeof buf);
    ASSERT_GT(n, 0);
    const std::string report(buf);
    EXPECT_EQ(report.find("\"path\":\"\",\"status\":"), 0u) << report;
    EXPECT_NE(report.find("\"u_live0\":[0,0.5,0,1]"), std::string::npos) << "infinity refused: " << report;
    EXPECT_NE(report.find("\"u_live15\":"), std::string::npos);
    EXPECT_EQ(report.find("\"u_live16\""), std::string::npos) << "a seventeenth name is dropped";
    char small[2048];
    // The length n does not count the terminator, so n + 1 bytes are needed. With n bytes the
    // report is refused as a whole and the buffer becomes an empty string, not cut-off JSON.
    EXPECT_EQ(gl_renderer_post_shader_debug(small, n), 0) << "one byte short";
    EXPECT_STREQ(small, "");
}

TEST(GlDiag, ScaleInfoMaximumAndPendingUploads)
{
    struct Case {
        int max_dim;
        u64 budget;
        int maximum;
    };
    // A 0 sets no limit on that side, and 32 is the ceiling when both are 0. The size cases agree
    // with 512 x scale: 512 x 5 = 2560 is within 3000 and 512 x 6 = 3072 is not. A limit of 1023
    // gives 1, not 0.
    for (const Case c :
         {Case{16384, 2048ull << 20, 32}, Case{0, 64ull << 20, 4}, Case{3000, 0, 5}, Case{0, 0, 32}, Case{1023, 0, 1}})
        EXPECT_EQ(gl_scale_info_maximum(c.max_dim, c.budget), c.maximum) << c.max_dim << " " << c.budget;

    GlScaleInfo info{};
    gl_test_stop();
    EXPECT_EQ(gl_renderer_scale_info(&info), 0);
    EXPECT_EQ(info.effective, 0);
    EXPECT_EQ(info.fb_w, 0);
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);

    ASSERT_TRUE(gl_scene_start(2));
    GlPendingUploads pending{};
    gl_renderer_diag(nullptr, &pending, nullptr);
    EXPECT_EQ(pending.count, 0);
    EXPECT_EQ(pending.x1, 0);
    // The rectangles are written into the list by hand as x0, y0, x1, y1, and the count is cleared
    // right after the query so that these invented uploads are not acted on. The answer is their
    // union: least x 5, least y 20, greatest x 30, greatest y 60.
    g_gl.coh.up_nrects = 2;
    const i32 rects[2][4] = {{10, 20, 30, 40}, {5, 25, 15, 60}};
    std::memcpy(g_gl.coh.up_rects, rects, sizeof rects);
    gl_renderer_diag(nullptr, &pending, nullptr);
    g_gl.coh.up_nrects = 0;
    EXPECT_EQ(pending.count, 2);
    EXPECT_EQ(pending.x0, 5);
    EXPECT_EQ(pending.y0, 20);
    EXPECT_EQ(pending.x1, 30);
    EXPECT_EQ(pending.y1, 60);
    EXPECT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.effective, 2);
    EXPECT_EQ(info.fb_w, 2048);
    EXPECT_EQ(info.fb_h, 1024);
    // Starting at -1 makes the check below fail if the call writes nothing.
    double fraction = -1;
    gl_renderer_perf_prim_split(&fraction);
    EXPECT_GE(fraction, 0.0);
    // Values from 0 to 3 are accepted and returned; 4 and -1 both fall back to 0.
    EXPECT_EQ(gl_renderer_set_ws_ablate(4), 0);
    EXPECT_EQ(gl_renderer_set_ws_ablate(-1), 0);
    EXPECT_EQ(gl_renderer_set_ws_ablate(3), 3);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 3);
    gl_renderer_set_ws_ablate(0);
    gl_test_stop();
    gpu_scene_reset();
}

}  // namespace KV_TEST_FILE
