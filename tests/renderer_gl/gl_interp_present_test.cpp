// Interpolated presents on real frames: a square that jumps 32 pixels each guest frame, presented at
// twice the guest's rate on a test clock, read back present by present from the window. The square is
// drawn by GPU words from the test, and by a running guest: tests/guest/interp_square.c draws it into
// alternating display buffers and shows each; the guest flipping every second VBlank feeds the
// flip-aware source, and it runs once more with the render and present threads on (interpolation then
// stays off: it presents from the emulation thread's context).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include <stb/stb_image.h>

#include "core/frame_count.h"
#include "core/service_framegen.h"
#include "devices/video_timing.h"
#include "framegen/console_hooks.h"
#include "framegen/video_telemetry.h"
#include "frontend/present/present_shot.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "psx_cycles.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_interp_present.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_rt_ring.h"
#include "renderer_gl/gl_state.h"
#include "support/codegen_machine.h"
#include "support/gl_test_context.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"
#include "support/present_ring_check.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr int kW = 320, kH = 240;
constexpr u64 kFrequency = 1200000;  // a 60 Hz interval is 20,000 ticks, a 120 Hz present 10,000

u64 s_now = 0;
u64 fake_ticks() { return s_now; }
void fake_wait(u64 due)
{
    if (due > s_now)
        s_now = due;
}

// The presented pictures, top row first; the render thread writes them when it runs.
std::mutex s_lock;
std::vector<std::vector<u8>> s_presents;
u64 s_shot_ticks = 0;  // what reading a present back costs on the test clock

std::vector<std::vector<u8>> presents()
{
    std::lock_guard<std::mutex> g(s_lock);
    return s_presents;
}

int take_shot(char* buffer, int size)
{
    std::snprintf(buffer, static_cast<size_t>(size), "present");
    return 1;
}
void shot_done(int) {}
bool keep_picture(const char*, const u8* rgb, int w, int h)
{
    std::lock_guard<std::mutex> g(s_lock);
    s_presents.emplace_back(rgb, rgb + static_cast<size_t>(w) * h * 3);
    s_now += s_shot_ticks;
    return true;
}

// Every present is kept as the window shows it, on the test clock from 1,000,000 ticks.
void catch_presents()
{
    GlPresentHost host{};
    host.shot_take = take_shot;
    host.shot_done = shot_done;
    host.png_write_rgb = keep_picture;
    host.png_create_rgb = present_png_create_rgb;
    gl_present_set_host(&host);
    std::lock_guard<std::mutex> g(s_lock);
    s_presents.clear();
    s_shot_ticks = 0;
    s_now = 1000000;
    gl_renderer_set_perf_clock(fake_ticks, kFrequency, fake_wait);
}

// Interpolation off with its source at every VBlank, the performance counter and no present hooks.
void release_presents()
{
    gl_renderer_set_interpolation(0, 60, 0, 0, 0);
    gl_renderer_set_interpolation_source(0);
    gl_renderer_set_perf_clock(nullptr, 0, nullptr);
    gl_present_set_host(nullptr);
}

class GlInterpPresent : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        ASSERT_TRUE(gl_scene_start(1));
        ASSERT_NE(gl_test_present_window(kW, kH), nullptr);
        gl_renderer_set_display_aspect(4, 3);
        show_test_display(gpu, false);
        framegen_register_console_hooks();
        catch_presents();
    }
    void TearDown() override
    {
        gl_renderer_set_dynamic_resolution(0);
        release_presents();
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
    }

    // Guest frame f: black, with a white 32 x 32 square at x = 32 f.
    void draw_frame(int f)
    {
        gpu.gp0({0x02000000u, gp0_xy(0, 0), gp0_xy(kW, kH)});
        gpu.gp0({0x02FFFFFFu, gp0_xy(32 * f, 96), gp0_xy(32, 32)});
        gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
    }

    void run(int blend, int frames)
    {
        gl_renderer_set_interpolation(1, 120, 120, 60, blend);
        for (int f = 0; f < frames; ++f)
            draw_frame(f);
    }

    GpuPorts gpu;
};

int max_difference(const std::vector<u8>& a, const std::vector<u8>& b)
{
    int most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST_F(GlInterpPresent, LinearPresentsBetweenTwoFramesAreTheirMean)
{
    u64 captures_before = 0;  // the count runs for the whole program: this test's frames are those after it
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures_before, nullptr);
    run(0, 4);
    ASSERT_EQ(s_presents.size(), 8u) << "two presents a guest frame";
    // Every present publishes its geometry: OpenGL, scale 1, the source and window sizes, the picture's.
    VideoTelemetrySnapshot shot;
    psx_video_telemetry_snapshot(&shot);
    EXPECT_EQ(shot.geometry_valid, 1u);
    EXPECT_EQ(shot.path, 2);
    EXPECT_EQ(shot.scale, 1);
    EXPECT_EQ(shot.first_w, kW);
    EXPECT_EQ(shot.output_w, kW);
    EXPECT_EQ(shot.output_h, kH);
    EXPECT_EQ(shot.second_h, kH);
    EXPECT_GE(shot.presents, 8u);
    u64 captures = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, nullptr);
    EXPECT_EQ(captures - captures_before, 4u);
    for (size_t k = 2; k + 1 < s_presents.size(); k += 2) {
        std::vector<u8> mean(s_presents[k].size());
        for (size_t i = 0; i < mean.size(); ++i)
            mean[i] = static_cast<u8>((s_presents[k - 1][i] + s_presents[k + 1][i] + 1) / 2);
        EXPECT_LE(max_difference(s_presents[k], mean), 1) << "present " << k;
        EXPECT_GT(max_difference(s_presents[k], s_presents[k - 1]), 100) << "present " << k << " is blended";
    }
}

TEST_F(GlInterpPresent, TheChangeAdaptiveBlendSwitchesChangingPixelsAtTheMidpoint)
{
    run(1, 4);
    ASSERT_EQ(s_presents.size(), 8u);
    for (size_t k = 2; k + 1 < s_presents.size(); k += 2) {
        const std::vector<u8>&a = s_presents[k - 1], &b = s_presents[k + 1], &mid = s_presents[k];
        for (size_t i = 0; i < mid.size(); ++i)
            ASSERT_TRUE(std::abs(mid[i] - a[i]) <= 1 || std::abs(mid[i] - b[i]) <= 1)
                << "present " << k << " byte " << i << ": " << int(mid[i]) << " between " << int(a[i]) << " and "
                << int(b[i]);
    }
}

TEST_F(GlInterpPresent, TheHoldModeShowsEachRealPictureTwice)
{
    run(2, 4);
    ASSERT_EQ(s_presents.size(), 8u);
    for (size_t k = 0; k + 1 < s_presents.size(); k += 2) {
        EXPECT_EQ(max_difference(s_presents[k], s_presents[k + 1]), 0) << "present " << k;
        if (k >= 2) {
            EXPECT_GT(max_difference(s_presents[k], s_presents[k - 2]), 100) << "present " << k;
        }
    }
}

// A present of something else (a CPU image, black) or an invalidation forgets the sources: the next
// frame is presented alone, never blended with the picture from before the cut.
TEST_F(GlInterpPresent, APictureOfAnotherKindOrAnInvalidationForgetsTheSources)
{
    static const u32 pixels[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    const struct {
        const char* what;
        void (*cut)();
    } cases[] = {
        {"a CPU image", [] { gl_renderer_present(pixels, 2, 2, 0, 0, 0); }},
        {"black", [] { gl_renderer_present_blank(); }},
        {"an invalidation", [] { gl_renderer_invalidate_present(); }},
    };
    for (const auto& c : cases) {
        gl_renderer_set_interpolation(1, 120, 120, 60, 0);
        draw_frame(0);
        draw_frame(1);
        int sources = -1;
        gl_renderer_interpolation_diag(nullptr, nullptr, &sources, nullptr, nullptr, nullptr);
        ASSERT_EQ(sources, 2) << c.what;
        c.cut();
        gl_renderer_interpolation_diag(nullptr, nullptr, &sources, nullptr, nullptr, nullptr);
        EXPECT_EQ(sources, 0) << c.what;
        const size_t before = s_presents.size();
        draw_frame(2);
        ASSERT_EQ(s_presents.size(), before + 2) << c.what;
        EXPECT_EQ(max_difference(s_presents[before], s_presents[before + 1]), 0) << c.what << ": nothing blended";
        gl_renderer_set_interpolation(0, 60, 0, 0, 0);
    }
}

// A size change starts the sources over: its first capture is the only source (the next presents show it
// unblended), the second makes a pair, and later ones replace the older of the pair.
TEST_F(GlInterpPresent, ASizeChangeStartsTheSourcesOver)
{
    gl_renderer_set_interpolation(1, 120, 120, 60, 0);
    const struct {
        int w, sources;
    } steps[] = {{kW, 1}, {kW, 2}, {kW, 2}, {256, 1}, {256, 2}, {256, 2}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        gpu.gp0({0x02000000u, gp0_xy(0, 0), gp0_xy(kW, kH)});
        gpu.gp0({0x02FFFFFFu, gp0_xy(32 * static_cast<int>(i), 96), gp0_xy(32, 32)});
        const size_t before = s_presents.size();
        gl_renderer_present_vram(0, 0, steps[i].w, kH, 0, 0);
        int sources = -1;
        gl_renderer_interpolation_diag(nullptr, nullptr, &sources, nullptr, nullptr, nullptr);
        EXPECT_EQ(sources, steps[i].sources) << "step " << i;
        ASSERT_EQ(s_presents.size(), before + 2) << "step " << i;
        if (steps[i].sources == 1) {
            EXPECT_EQ(max_difference(s_presents[before], s_presents[before + 1]), 0)
                << "step " << i << ": one source, nothing to blend";
        } else {
            EXPECT_GT(max_difference(s_presents[before], s_presents[before + 1]), 100) << "step " << i;
        }
    }
}

// The guest shows each frame for two VBlanks: the second VBlank of a frame changes neither the display
// origin nor VRAM, so it is a repeat, and nothing is captured for it.
TEST_F(GlInterpPresent, TheFlipAwareSourceCountsARepeatedVblankAsADuplicate)
{
    gl_renderer_set_interpolation(1, 120, 120, 60, 0);
    gl_renderer_set_interpolation_source(1);
    u64 captures0 = 0, duplicates0 = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures0, &duplicates0);
    for (int f = 0; f < 3; ++f) {
        draw_frame(f);
        gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
    }
    u64 captures = 0, duplicates = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, &duplicates);
    EXPECT_EQ(captures - captures0, 3u) << "the counts run on: a test reads what it added";
    EXPECT_EQ(duplicates - duplicates0, 3u);
}

// A pause shows the held picture again. While interpolation presents, the held picture is the last real
// frame it captured (not a blend), fitted as that frame was; a second hold shows the same.
TEST_F(GlInterpPresent, APauseAfterInterpolatedPresentsHoldsTheLastRealFrame)
{
    for (const int four_three : {0, 1}) {
        gl_renderer_set_display_aspect(16, 9);
        gl_renderer_set_interpolation(1, 120, 120, 60, 0);
        s_presents.clear();
        for (int f = 0; f < 3; ++f) {
            gpu.gp0({0x02000000u, gp0_xy(0, 0), gp0_xy(kW, kH)});
            gpu.gp0({0x02FFFFFFu, gp0_xy(32 * f, 96), gp0_xy(32, 32)});
            gl_renderer_present_vram(0, 0, kW, kH, 0, four_three);
        }
        ASSERT_EQ(s_presents.size(), 6u);
        EXPECT_EQ(g_gl.present.hold_kind, 2);
        gl_renderer_set_interpolation(0, 60, 0, 0, 0);
        for (int hold = 0; hold < 2; ++hold) {
            ASSERT_EQ(gl_renderer_present_hold_last(), 1);
            ASSERT_EQ(s_presents.size(), 7u + hold);
            EXPECT_LE(max_difference(s_presents.back(), s_presents[5]), 1)
                << "hold " << hold << " at four-three " << four_three;
        }
        EXPECT_EQ(g_gl.present.hold_kind, 1) << "the window copy serves the holds after the first";
    }
}

// The test clock moves only while interpolation waits and while a present is read back (7 ticks, inside
// the present, outside its swap): the ledger's idle total is every other tick, the present total the
// read-backs, and nothing is added while dynamic resolution is off. The present costs count either way.
TEST_F(GlInterpPresent, TheHostLedgerCountsWaitsPresentsAndSwapsOnlyWhileDynamicResolutionRuns)
{
    for (const int dynamic : {1, 0}) {
        s_shot_ticks = 7;
        gl_renderer_set_dynamic_resolution(dynamic);
        u64 before[6], after[6], ticks_before = 0, ticks_after = 0;
        gl_renderer_host_ledger(before);
        interp_present_costs(&ticks_before, nullptr);
        const u64 start = s_now;
        const size_t earlier = s_presents.size();
        run(0, 4);
        const u64 made = s_presents.size() - earlier;
        ASSERT_EQ(made, 8u);
        gl_renderer_host_ledger(after);
        double ema = 0;
        interp_present_costs(&ticks_after, &ema);
        EXPECT_EQ(ticks_after - ticks_before, 7 * made);
        EXPECT_DOUBLE_EQ(ema, 7.0);
        const u64 want[6] = {
            dynamic ? s_now - start - 7 * made : 0,  // idle
            0,                                       // render passes: none ran
            dynamic ? 7 * made : 0,                  // presents beyond their swaps
            0,                                       // swaps: the clock stands still in them
            dynamic ? made : 0,                      // presents
            dynamic ? made : 0,                      // swaps
        };
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(after[i] - before[i], want[i]) << "total " << i << " with dynamic resolution " << dynamic;
        gl_renderer_set_dynamic_resolution(0);
    }
    gl_renderer_host_ledger(nullptr);  // nothing to copy into: no write through the null pointer
}

// With the high-resolution window the scaled picture (640 x 480 at 2x) holds four times what the 320 x 240
// window shows: the capture keeps the window's picture, and what reaches the window is unchanged.
TEST_F(GlInterpPresent, TheHighResolutionWindowCapturesOnlyWhatTheWindowShows)
{
    ScopedEnv window("PSX_GL_HIRES_WINDOW", "1");
    gl_test_stop();
    ASSERT_TRUE(gl_scene_start(2));
    ASSERT_TRUE(g_gl.hiwin.hiw) << "the window mode is forced";
    ASSERT_NE(gl_test_present_window(kW, kH), nullptr);
    show_test_display(gpu, false);
    for (int f = 0; f < 2; ++f)
        draw_frame(f);
    ASSERT_EQ(s_presents.size(), 2u);
    const std::vector<std::vector<u8>> plain = s_presents;
    s_presents.clear();

    run(2, 2);
    InterpPairShape shape{};
    ASSERT_EQ(interp_pair_shape(&shape), 1);
    EXPECT_EQ(shape.w, kW);
    EXPECT_EQ(shape.h, kH);
    EXPECT_EQ(shape.scale, 1) << "the reduced capture is drawn texel for texel";
    EXPECT_EQ(shape.native_w, kW);
    EXPECT_EQ(shape.native_h, kH);
    ASSERT_EQ(s_presents.size(), 4u);
    for (size_t k = 0; k < s_presents.size(); ++k)
        EXPECT_LE(max_difference(s_presents[k], plain[k / 2]), 1) << "present " << k;
}

// ---- render-pass generations ----

// A generation as render passes leave it: two images of the capture's size (image 0 grey, image 1 a
// colour of its own), drawn for the frame shown at the display origin (0, 0), created `age` cycles ago.
struct PlantedGeneration {
    GLuint tex[2] = {0, 0};
    void plant(int slot, u64 order, u32 colour, s64 age = 0)
    {
        PassGenerationSlots& slots = interp_pass_generations();
        for (int i = 0; i < 2; ++i) {
            std::vector<u32> pixels(static_cast<size_t>(kW) * kH, i == 0 ? 0xFF404040u : colour);
            glGenTextures(1, &tex[i]);
            glBindTexture(GL_TEXTURE_2D, tex[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            slots.tex[slot][i] = tex[i];
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        slots.tex_w[slot] = kW, slots.tex_h[slot] = kH, slots.tex_n[slot] = 2;
        PassGeneration g{};
        g.valid = 1;
        g.order = order;
        g.cycle = static_cast<u64>(static_cast<s64>(psx_get_cycle_count()) - age);
        g.cap_w = kW, g.cap_h = kH, g.scaled_w = kW, g.scaled_h = kH;
        g.count = 2;
        g.phase[1] = 16384;
        g.intervals = 1;
        slots.gen[slot] = g;
    }
    ~PlantedGeneration()
    {
        glDeleteTextures(2, tex);
        interp_pass_generations() = PassGenerationSlots{};
        gl_renderer_pass_dump_arm(nullptr, 0);
    }
};

std::vector<u8> png_pixels(const std::string& path, int* w, int* h)
{
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), w, h, &channels, 3);
    if (!data)
        return {};
    std::vector<u8> rgb(data, data + static_cast<size_t>(*w) * *h * 3);
    stbi_image_free(data);
    return rgb;
}

// With the flip-aware source a new guest frame picks the generation drawn for it; the next interval shows
// it, puts the real frame into its image 0 and, armed, dumps its images once, created beside what is
// there and never over it. The next frame finds nothing drawn for it: the shown generation ends
// unmatched.
TEST_F(GlInterpPresent, ANewFrameShowsTheGenerationDrawnForItAndDumpsItsImagesOnce)
{
    gl_renderer_set_interpolation(1, 120, 120, 60, 0);
    gl_renderer_set_interpolation_source(1);
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.path() + "/passes"));
    const std::string folder = dir.path() + "/passes";
    ASSERT_EQ(gl_renderer_pass_dump_arm(folder.c_str(), 2), 2);
    {
        std::ofstream(folder + "/g001_01_a16384.png") << "kept";  // a file the second dump would name
    }
    PlantedGeneration planted, again;
    planted.plant(1, 7, 0xFF0000FFu);
    draw_frame(0);
    PassGenerationSlots& slots = interp_pass_generations();
    EXPECT_EQ(slots.cur, 1);
    EXPECT_EQ(slots.promote, -1);
    EXPECT_EQ(slots.gen[1].promoted, 1);
    EXPECT_EQ(slots.promotions, 1u);
    EXPECT_GT(slots.gen[1].length, 0.0) << "one source interval of ticks";

    int w = 0, h = 0;
    const std::vector<u8> real = png_pixels(folder + "/g000_00_a00000.png", &w, &h);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    EXPECT_GE(real[(static_cast<size_t>(112) * kW + 16) * 3], 240) << "image 0 is the real frame: its square";
    EXPECT_EQ(real[(static_cast<size_t>(112) * kW + 100) * 3], 0);
    const std::vector<u8> between = png_pixels(folder + "/g000_01_a16384.png", &w, &h);
    ASSERT_EQ(between.size(), static_cast<size_t>(kW) * kH * 3);
    EXPECT_EQ(between[0], 0xFF);
    EXPECT_EQ(between[1], 0);
    EXPECT_EQ(between[2], 0);

    draw_frame(1);
    EXPECT_EQ(slots.cur, -1) << "nothing was drawn for the next frame";
    EXPECT_EQ(slots.unmatched, 1u);

    again.plant(0, 8, 0xFF00FF00u);
    draw_frame(2);
    EXPECT_EQ(slots.cur, 0);
    std::ifstream kept(folder + "/g001_01_a16384.png");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept") << "a dump never replaces a file";
    EXPECT_TRUE(std::filesystem::exists(folder + "/g001_00_a00000.png"));

    // Two generations were dumped: the dump is spent.
    const size_t files = std::distance(std::filesystem::directory_iterator(folder), {});
    PlantedGeneration third;
    third.plant(2, 9, 0xFFFFFFFFu);
    draw_frame(3);
    EXPECT_EQ(slots.cur, 2);
    EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {})), files);
}

// A generation is chosen only while it is recent (at most its intervals x 4 VBlanks old, and not from a
// cycle count ahead of the counter's) and drawn for this frame (origin, source path and size).
TEST_F(GlInterpPresent, StaleOrForeignGenerationsAreNotShown)
{
    const struct {
        s64 age;
        int cap_x, scaled_w, wide;
        int shown, expired;
    } cases[] = {
        {0, 0, kW, 0, 1, 0},                                              // made for this frame
        {4 * static_cast<s64>(g_psx_vblank_cycles), 0, kW, 0, 1, 0},      // at the limit
        {4 * static_cast<s64>(g_psx_vblank_cycles) + 1, 0, kW, 0, 0, 1},  // past it
        {-1, 0, kW, 0, 0, 1},                                             // from a later cycle
        {0, 8, kW, 0, 0, 0},                                              // another origin
        {0, 0, kW / 2, 0, 0, 0},                                          // another size
        {0, 0, kW, 1, 0, 0},                                              // another source path
    };
    ASSERT_GT(g_psx_vblank_cycles, 0u);
    const u64 cycles = psx_cycle_count;
    psx_cycle_count = 100ull * g_psx_vblank_cycles;  // far enough from boot for every age below
    for (const auto& c : cases) {
        gl_renderer_set_interpolation(0, 60, 0, 0, 0);
        gl_renderer_set_interpolation(1, 120, 120, 60, 0);
        gl_renderer_set_interpolation_source(1);
        PlantedGeneration planted;
        interp_pass_generations() = PassGenerationSlots{};
        planted.plant(0, 1, 0xFF0000FFu, c.age);
        PassGeneration& g = interp_pass_generations().gen[0];
        g.cap_x = c.cap_x;
        g.scaled_w = c.scaled_w;
        g.wide = c.wide;
        draw_frame(0);
        EXPECT_EQ(interp_pass_generations().cur == 0, c.shown != 0) << "age " << c.age << " x " << c.cap_x;
        EXPECT_EQ(interp_pass_generations().expired, static_cast<u64>(c.expired)) << "age " << c.age;
    }
    psx_cycle_count = cycles;
}

// Only an existing plain folder of fewer than 400 characters arms the dump; the rest disarm it.
TEST(GlInterpolationDumps, OnlyAPlainFolderOfTheCallersArmsTheDump)
{
    TempDir dir;
    const std::string plain = dir.path() + "/plain";
    ASSERT_TRUE(std::filesystem::create_directory(plain));
    const std::string long_name = plain + "/" + std::string(400, 'a');
    const std::string link = dir.path() + "/link", file = dir.path() + "/file", missing = dir.path() + "/missing";
    const struct {
        const char* folder;
        int count, armed;
    } cases[] = {
        {plain.c_str(), 3, 3},     {plain.c_str(), 0, 0}, {plain.c_str(), -1, 0}, {nullptr, 3, 0}, {"", 3, 0},
        {link.c_str(), 3, 0},     // a link could point anywhere
        {file.c_str(), 3, 0},     // not a folder
        {missing.c_str(), 3, 0},  // not made by the caller
        {long_name.c_str(), 3, 0},
    };
    std::filesystem::create_directory_symlink(plain, link);
    std::ofstream(file) << "x";
    testing::internal::CaptureStdout();
    for (const auto& c : cases)
        EXPECT_EQ(gl_renderer_pass_dump_arm(c.folder, c.count), c.armed) << (c.folder ? c.folder : "(null)");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("kivrel: pass image dump refused"), std::string::npos) << said;
}

// ---- the running guest ----

constexpr int kSquare = 32, kSquareTop = 96;

int red_at(const std::vector<u8>& rgb, int x, int y) { return rgb[(static_cast<size_t>(y) * kW + x) * 3]; }

// Real frame f shows the square at x = 32 f and black where frame f - 1 had it (the square's white is 31
// of 31 in 15 bits: 248 or above in the window).
void expect_real_frame(const std::vector<u8>& rgb, int f, const char* what)
{
    const int y = kSquareTop + kSquare / 2;
    EXPECT_GE(red_at(rgb, kSquare * f + kSquare / 2, y), 240) << what << ": frame " << f << "'s square";
    if (f > 0) {
        EXPECT_LE(red_at(rgb, kSquare * (f - 1) + kSquare / 2, y), 8) << what << ": frame " << f - 1 << "'s square";
    }
}

// The frame whose square a picture shows: the first white column of the square's middle row over 32.
int square_frame(const std::vector<u8>& rgb)
{
    for (int x = 0; x < kW; ++x)
        if (red_at(rgb, x, kSquareTop + kSquare / 2) >= 240)
            return x / kSquare;
    return -1;
}

// Some pixel of a thumbnail is the square's white.
bool shows_the_square(const std::vector<u8>& rgb)
{
    for (size_t i = 0; i < rgb.size(); i += 3)
        if (rgb[i] >= 240 && rgb[i + 1] >= 240)
            return true;
    return false;
}

// The ring's block, counted, and refused on request.
struct RingBlocks {
    static inline int made;
    static inline bool refuse;
    static void* allocate(size_t bytes)
    {
        made++;
        return refuse ? nullptr : std::calloc(1, bytes);
    }
};

// How often the presents asked the ring whether it takes a picture.
int s_ring_asked = 0;
int counted_accepting()
{
    ++s_ring_asked;
    return present_image_ring_accepting();
}

class GlInterpSquare : public testing::Test {
protected:
    void SetUp() override
    {
        machine = std::make_unique<CodegenMachine>("interp_square");
        framegen_register_console_hooks();
        ASSERT_TRUE(gl_scene_start(1));
        ASSERT_NE(gl_test_present_window(kW, kH), nullptr);
        gl_renderer_set_display_aspect(4, 3);
        catch_presents();
    }
    void TearDown() override
    {
        gl_renderer_render_thread_stop();
        gl_renderer_set_present_thread(0, 2);
        release_presents();
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
        machine.reset();
    }

    // The guest draws its next frame and shows it.
    void guest_frame() { machine->call(machine->sym("main")); }
    // One VBlank: the present of what the GPU shows.
    void vblank()
    {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        gl_renderer_present_vram(info.x, info.y, kW, kH, 0, 0);
    }

    std::unique_ptr<CodegenMachine> machine;
};

// At 120 Hz each real frame is presented twice: the second present of a frame is the real picture, the
// first lies between it and the frame before: their per-pixel mean (linear), one of the two per pixel
// (change-adaptive: the square's pixels switch at the midpoint), or the real picture again (hold).
TEST_F(GlInterpSquare, EachBlendShowsItsInBetweenPresentsOfTheGuestsFrames)
{
    constexpr int kFrames = 4;
    for (const int blend : {0, 1, 2}) {
        {
            std::lock_guard<std::mutex> g(s_lock);
            s_presents.clear();
        }
        machine->cpu.write32(machine->sym("frame_index"), 0);  // the square starts at the left again
        gl_renderer_set_interpolation(0, 60, 0, 0, 0);
        gl_renderer_set_interpolation(1, 120, 120, 60, blend);
        for (int f = 0; f < kFrames; ++f) {
            guest_frame();
            vblank();
        }
        const std::vector<std::vector<u8>> shown = presents();
        ASSERT_EQ(shown.size(), 2u * kFrames) << "blend " << blend;
        for (int f = 0; f < kFrames; ++f)
            expect_real_frame(shown[2 * f + 1], f, "the second present");
        for (int f = 1; f < kFrames; ++f) {
            const std::vector<u8>&before = shown[2 * f - 1], &mid = shown[2 * f], &after = shown[2 * f + 1];
            if (blend == 0) {
                std::vector<u8> mean(mid.size());
                for (size_t i = 0; i < mean.size(); ++i)
                    mean[i] = static_cast<u8>((before[i] + after[i] + 1) / 2);
                EXPECT_LE(max_difference(mid, mean), 1) << "linear, frame " << f;
                EXPECT_GT(max_difference(mid, before), 100) << "linear, frame " << f << " is blended";
            } else if (blend == 1) {
                for (size_t i = 0; i < mid.size(); ++i)
                    ASSERT_TRUE(std::abs(mid[i] - before[i]) <= 1 || std::abs(mid[i] - after[i]) <= 1)
                        << "change-adaptive, frame " << f << " byte " << i;
            } else {
                EXPECT_EQ(max_difference(mid, after), 0) << "hold, frame " << f;
            }
        }
    }
}

// Every presented picture goes to the present-image ring: after a few frames of the running guest the
// newest thumbnail is the window's picture as the ring reduces it, stamped with the front end's frame.
TEST_F(GlInterpSquare, TheNewestThumbnailIsTheWindowPictureReduced)
{
    ScopedEnv env("PSX_PRESENT_IMAGE_RING", nullptr);
    present_image_ring_reset();
    present_image_ring_keep_history(1);
    frame_count_set(41);
    constexpr int kFrames = 3;
    for (int f = 0; f < kFrames; ++f) {
        guest_frame();
        vblank();
    }
    u32 oldest = 0, newest = 0, count = 0;
    present_image_ring_span(&oldest, &newest, &count);
    EXPECT_EQ(count, static_cast<u32>(kFrames)) << "one thumbnail a present";
    const u32 last = present_ring_newest_sequence();
    ASSERT_EQ(last, static_cast<u32>(kFrames));
    u32 frame = 0;
    const std::vector<u8> shown = present_ring_thumbnail(last, &frame);
    EXPECT_EQ(frame, 41u);
    ASSERT_EQ(shown.size(), static_cast<size_t>(present_image_ring_thumb_w(kW, kH)) * kPresentImageRingHeight * 3);
    const std::vector<u8> window = present_ring_reduced(gl_test_window_rgb(kW, kH), kW, kH);
    EXPECT_TRUE(shows_the_square(window)) << "the guest drew its square";
    EXPECT_EQ(shown, window) << "the newest thumbnail is the window's picture";
    frame_count_set(0);
    present_image_ring_reset();
}

// The presents offer pictures only while a reader keeps the history and the ring takes them: with no
// reader the ring is never asked; switched off, or without its block, it is asked once and then never
// again (the present tests one flag), and nothing is kept.
TEST_F(GlInterpSquare, ARingThatIsOffCostsThePresentsOneFlagTest)
{
    const struct {
        const char* what;
        bool history;
        const char* env;
        bool refuse;
        int asked, kept, made;
    } cases[] = {
        {"kept", true, nullptr, false, 3, 3, 1},
        {"no reader", false, nullptr, false, 0, 0, 0},
        {"switched off", true, "0", false, 1, 0, 0},
        {"no block", true, nullptr, true, 1, 0, 1},
    };
    const CoreFramegenHooks installed = g_core_service_framegen;
    CoreFramegenHooks counting = installed;
    counting.present_image_accepting = counted_accepting;
    core_service_install_framegen(&counting);
    for (const auto& c : cases) {
        ScopedEnv env("PSX_PRESENT_IMAGE_RING", c.env);
        present_image_ring_reset();
        present_image_ring_keep_history(c.history ? 1 : 0);
        present_image_ring_set_allocator(RingBlocks::allocate);
        RingBlocks::made = 0;
        RingBlocks::refuse = c.refuse;
        s_ring_asked = 0;
        testing::internal::CaptureStderr();
        for (int f = 0; f < 3; ++f) {
            guest_frame();
            vblank();
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s_ring_asked, c.asked) << c.what;
        EXPECT_EQ(present_image_ring_span(nullptr, nullptr, nullptr), static_cast<u32>(c.kept)) << c.what;
        EXPECT_EQ(RingBlocks::made, c.made) << c.what;
    }
    core_service_install_framegen(&installed);
    present_image_ring_reset();
    present_image_ring_set_allocator(nullptr);
}

// Flipping every second VBlank: the VBlank after a flip changes neither the display origin nor VRAM, so
// it counts as a duplicate and nothing is captured for it.
TEST_F(GlInterpSquare, TheFlipAwareSourceCountsTheUnflippedVblankAsADuplicate)
{
    gl_renderer_set_interpolation(1, 120, 120, 30, 0);
    gl_renderer_set_interpolation_source(1);
    u64 captures0 = 0, duplicates0 = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures0, &duplicates0);
    constexpr int kFrames = 3;
    for (int f = 0; f < kFrames; ++f) {
        guest_frame();
        vblank();
        vblank();
    }
    int source = -1;
    u64 captures = 0, duplicates = 0;
    gl_renderer_interpolation_source_diag(&source, nullptr, &captures, &duplicates);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(captures - captures0, static_cast<u64>(kFrames));
    EXPECT_EQ(duplicates - duplicates0, static_cast<u64>(kFrames));
    const std::vector<std::vector<u8>> shown = presents();
    ASSERT_FALSE(shown.empty());
    expect_real_frame(shown.back(), kFrames - 1, "the last present");
}

// The same guest with the render thread replaying and the present thread swapping: interpolation is off
// (the render thread refuses to start while it is on). The replay may drop a present that two complete
// frames wait behind; every other frame reaches the window, in order, as the guest drew it.
TEST_F(GlInterpSquare, WithThePresentThreadEveryRealFrameReachesTheWindow)
{
    gl_renderer_set_interpolation(1, 120, 120, 60, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0) << "refused while interpolation is on";
    testing::internal::GetCapturedStdout();
    gl_renderer_set_interpolation(0, 60, 0, 0, 0);

    ScopedEnv env("PSX_PRESENT_IMAGE_RING", nullptr);
    present_image_ring_reset();
    present_image_ring_keep_history(1);
    gl_renderer_set_present_thread(1, 2);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    const u64 stale0 = g_gl.rt.rth_presents_stale.load();
    constexpr int kFrames = 6;
    for (int f = 0; f < kFrames; ++f) {
        guest_frame();
        vblank();
        gl_renderer_render_thread_frame_boundary();
    }
    rt_drain();
    gl_renderer_render_thread_sync("test_inspect");
    const u64 dropped = g_gl.rt.rth_presents_stale.load() - stale0;
    gl_renderer_render_thread_stop();
    const std::vector<std::vector<u8>> shown = presents();
    ASSERT_EQ(shown.size() + dropped, static_cast<size_t>(kFrames));
    int last = -1;
    for (const std::vector<u8>& picture : shown) {
        const int f = square_frame(picture);
        ASSERT_GT(f, last) << "in order";
        expect_real_frame(picture, f, "the present thread's frame");
        last = f;
    }
    EXPECT_EQ(last, kFrames - 1) << "the last frame is shown";
    // The render thread handed each shown picture, read from the present thread's slot, to the ring.
    ASSERT_EQ(present_ring_newest_sequence(), static_cast<u32>(shown.size()));
    const std::vector<u8> newest = present_ring_thumbnail(present_ring_newest_sequence());
    EXPECT_EQ(newest, present_ring_reduced(shown.back(), kW, kH)) << "the newest thumbnail is the last shown picture";
    present_image_ring_reset();
}

}  // namespace KV_TEST_FILE
