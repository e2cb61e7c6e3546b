// Interpolated presents on real frames: a square that jumps 32 pixels each guest frame, presented at
// twice the guest's rate on a test clock, read back present by present from the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framegen/console_hooks.h"
#include "framegen/video_telemetry.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_present.h"
#include "support/gl_test_context.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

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

std::vector<std::vector<u8>> s_presents;

int take_shot(char* buffer, int size)
{
    std::snprintf(buffer, static_cast<size_t>(size), "present");
    return 1;
}
void shot_done(int) {}
bool keep_picture(const char*, const u8* rgb, int w, int h)
{
    s_presents.emplace_back(rgb, rgb + static_cast<size_t>(w) * h * 3);
    return true;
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
        GlPresentHost host{};
        host.shot_take = take_shot;
        host.shot_done = shot_done;
        host.png_write_rgb = keep_picture;
        gl_present_set_host(&host);
        s_presents.clear();
        s_now = 1000000;
        gl_renderer_set_perf_clock(fake_ticks, kFrequency, fake_wait);
    }
    void TearDown() override
    {
        gl_renderer_set_interpolation(0, 60, 0, 0, 0);
        gl_renderer_set_perf_clock(nullptr, 0, nullptr);
        gl_present_set_host(nullptr);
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
    EXPECT_EQ(captures, 4u);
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

// The guest shows each frame for two VBlanks: the second VBlank of a frame changes neither the display
// origin nor VRAM, so it is a repeat, and nothing is captured for it.
TEST_F(GlInterpPresent, TheFlipAwareSourceCountsARepeatedVblankAsADuplicate)
{
    gl_renderer_set_interpolation(1, 120, 120, 60, 0);
    gl_renderer_set_interpolation_source(1);
    for (int f = 0; f < 3; ++f) {
        draw_frame(f);
        gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
    }
    u64 captures = 0, duplicates = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, &duplicates);
    EXPECT_EQ(captures, 3u);
    EXPECT_EQ(duplicates, 3u);
}

}  // namespace KV_TEST_FILE
