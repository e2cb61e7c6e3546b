// The present routing: blank frames, the 24-bit cut-over, the present ring and the netplay movie
// divider.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "devices/mdec.h"
#include "frontend/present/present_ring.h"
#include "frontend/present/present_route.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/video_state.h"
#include "gpu/gpu_display.h"
#include "gpu/vram.h"
#include "host_window_env.h"
#include "netplay/present_netplay.h"
#include "psx_cycles.h"

namespace {

constexpr u32 kFrameCycles = 564480;

class PresentRoute : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        // Fills video memory with a varied pattern, so that an all-black picture must come from
        // the routing and not from empty memory.
        for (u32 i = 0; i < VRAM_WIDTH * VRAM_HEIGHT; ++i)
            vram[i] = static_cast<u16>(0x1234 + i * 7);
        video_state().ws_engaged = 0;  // no boot hold of 4:3, which an earlier present before a game's start engages
    }
    void TearDown() override
    {
        // The window, the shot folder and the blank-frame flag are shared by the whole process.
        // The final tick with 0 reports a display that is not 24-bit, so no movie state carries
        // over.
        host_window_env_close();
        present_shot_set_folder(nullptr);
        s_disabled_frame_presented = 0;
        depth24_cutover_tick(0);
    }
    // A colour decode of the MDEC: its data port takes a 24-bit decode command and one end-of-block word.
    void mdec_decode()
    {
        // The 2 in bits 27 and 28 selects 24-bit output, and the low 1 announces one parameter
        // word, which the next write supplies.
        mdec_write(0x1F801820, 0x20000000 | 2u << 27 | 1);
        mdec_write(0x1F801820, 0xFE000000);
    }

    GpuPorts gpu;
};

TEST_F(PresentRoute, TwoDisabledFramesCommitTwoBlankRecordsAndPresentBlackOnce)
{
    if (!host_window_env_start())
        GTEST_SKIP() << "no SDL video driver";
    ASSERT_TRUE(host_window_open("route test", 640, 480, PSX_SDL_WINDOW_HIDDEN)) << host_window_error();
    TempDir dir;
    present_shot_set_folder(dir.path().c_str());
    show_test_display(gpu, false);
    gpu.gp1(0x03000001);  // display off

    // Both counters run on across tests, so the checks below use differences and not absolute
    // values.
    const u64 before = present_ring_total();
    const u32 seq = present_shot_seq();
    // A shot request waits until a frame is really presented, which makes it a probe: the sequence
    // number moves with the first disabled frame and stands still for the second.
    ASSERT_EQ(present_shot_request("black.png"), 1);
    EXPECT_TRUE(present_route_frame());
    EXPECT_EQ(present_shot_seq(), seq + 1) << "the first disabled frame presents black";
    ASSERT_EQ(present_shot_request("again.png"), 1);
    present_route_frame();
    EXPECT_EQ(present_shot_seq(), seq + 1) << "the second presents nothing";
    ASSERT_EQ(present_ring_total(), before + 2);
    // Both disabled frames leave a record although just one was presented. A width of 0 marks them
    // as having no picture.
    for (u64 n = before; n < before + 2; ++n) {
        PresentRingRecord r;
        ASSERT_EQ(present_ring_get(n, &r), 1);
        EXPECT_EQ(r.kind, PRESENT_BLANK);
        EXPECT_EQ(r.presented_width, 0);
    }
    char path[512];
    EXPECT_EQ(present_shot_take(path, sizeof path), 1) << "the second request still waits";

    gpu.gp1(0x03000000);  // display on: a picture, recorded as the standard path
    ASSERT_TRUE(present_route_frame());
    PresentRingRecord r;
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, PRESENT_CANONICAL);
    EXPECT_EQ(r.display_width, 320);
    // The record holds the size of the picture, 320 x 240, and not that of the 640 x 480 window.
    EXPECT_EQ(r.presented_height, 240);
    EXPECT_EQ(r.presented_width, 320);
}

TEST_F(PresentRoute, AMovieStartingAfterThirtyQuietFramesBeginsWithTwoBlackFrames)
{
    show_test_display(gpu, true);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1);
    const int w = info.width, rows = info.field_height;
    ASSERT_GT(rows, 0);
    // Differs from opaque black, so a pixel the scanout never wrote is not counted as black.
    constexpr u32 kSentinel = 0x12345678u;
    // Two rows more than the field, so that a write past its end lands in the buffer and can be
    // noticed.
    std::vector<u32> image(static_cast<size_t>(w) * (rows + 2));

    for (int i = 0; i < 30; ++i) {  // 30 frames without MDEC output
        psx_advance_cycles(kFrameCycles);
        depth24_cutover_tick(1);
    }
    for (int frame = 0; frame < 3; ++frame) {
        // The decode comes before the tick, so the tick finds MDEC output for its own frame, and
        // the scanout then follows the tick's decision. Time moves on at the end of the round.
        mdec_decode();
        depth24_cutover_tick(1);
        std::fill(image.begin(), image.end(), kSentinel);
        depth24_stage_scanout(&info, image.data(), w);
        size_t black = 0;
        for (size_t p = 0; p < static_cast<size_t>(w) * rows; ++p)
            black += image[p] == 0xFF000000u;
        if (frame < 2)
            EXPECT_EQ(black, static_cast<size_t>(w) * rows)
                << "frame " << frame << " is black, full width x field height";
        else
            EXPECT_LT(black, static_cast<size_t>(w) * rows) << "the third frame shows the movie";
        EXPECT_EQ(image[static_cast<size_t>(w) * rows], kSentinel) << "nothing below the field";
        psx_advance_cycles(kFrameCycles);
    }
}

TEST_F(PresentRoute, TheRingHandsOutOnlyRecordsNotYetOverwritten)
{
    // The presented width doubles as a serial number. Ten commits more than the ring holds
    // overwrite numbers 0 to 9, so the oldest one left is 10.
    for (u32 i = 0; i < PRESENT_RING_RECORDS + 10; ++i)
        present_ring_commit(PRESENT_CANONICAL, 320, 240, static_cast<int>(i % 1000));
    // Records are numbered from the start of the process, so the newest is total - 1 and total
    // itself is the next to be written.
    const u64 total = present_ring_total();
    PresentRingRecord r;
    EXPECT_EQ(present_ring_get(total, &r), 0) << "not written yet";
    ASSERT_EQ(present_ring_get(total - PRESENT_RING_RECORDS, &r), 1) << "the oldest kept";
    EXPECT_EQ(r.presented_width, 10) << "the 11th of this test's commits";
    EXPECT_EQ(present_ring_get(total - PRESENT_RING_RECORDS - 1, &r), 0) << "overwritten";
    // The record exists, but without a place to copy it to the call must report failure.
    EXPECT_EQ(present_ring_get(total - 1, nullptr), 0);
}

TEST(PresentNetplay, TheMovieDividerPresentsOneFrameInD)
{
    struct Case {
        const char* text;
        // 1, 3 and 8 are taken as they are. 0, 9, trailing letters, empty text and an unset
        // variable fall back to 2.
        int div;
    } cases[] = {{"3", 3}, {"1", 1}, {"8", 8}, {"9", 2}, {"0", 2}, {"abc", 2}, {"3x", 2}, {"", 2}, {nullptr, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(netplay_fmv_present_div_parse(c.text), c.div) << (c.text ? c.text : "(unset)");

    setenv("PSX_NET_FMV_PRESENT_DIV", "3", 1);
    // With a divider of 3, the first movie frame of each group is presented and the next two are
    // skipped. The seventh frame opens the third group.
    const bool want[] = {false, true, true, false, true, true, false};
    for (bool skip : want)
        EXPECT_EQ(netplay_fmv_present_skip(true), skip);
    // The loop stopped just after a group's first frame, so without a reset the next movie frame
    // would be skipped. That it is presented proves that the count started again.
    EXPECT_FALSE(netplay_fmv_present_skip(false)) << "any other frame presents and resets the divider";
    EXPECT_FALSE(netplay_fmv_present_skip(true));
    EXPECT_TRUE(netplay_fmv_present_skip(true));
    // The count outlives the test, so one ordinary frame resets it before the variable is removed.
    netplay_fmv_present_skip(false);
    unsetenv("PSX_NET_FMV_PRESENT_DIV");
    EXPECT_EQ(netplay_local_viewport_slot(), -1) << "no netplay session: the picture is shown whole";
}

}  // namespace
