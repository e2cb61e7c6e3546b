/*
 * Checks what leaves the GPU for the screen: the geometry worked out from the GP1 registers, the
 * conversion of VRAM pixels to ARGB in both colour depths, the VBlank that drives presentation,
 * and the special handling of 24-bit pictures. A typical test writes GP1 words, takes a
 * GpuDisplayInfo through info(), and passes it to the pixel, row or scanout functions. The
 * description is a snapshot, so it has to be taken again after a register change. VBlank tests
 * advance the cycle count or tick directly and count callbacks in file-level variables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/cycles.h"
#include "devices/video_timing.h"
#include "execution/interrupt_check.h"
#include "gpu/crt_model.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/vblank.h"
#include "gpu/vram.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

namespace {

// Build GP1 range words from a start and an end. The horizontal end begins at bit 12 and counts
// video clocks; the vertical end begins at bit 10 and counts scanlines.
u32 h_range(u32 x1, u32 x2) { return 0x06000000 | x2 << 12 | x1; }
u32 v_range(u32 y1, u32 y2) { return 0x07000000 | y2 << 10 | y1; }

class Display : public testing::Test {
protected:
    void SetUp() override { gpu.boot(); }
    // The callback, the owed present, the screen kind, the environment variable and the video
    // standard are all process-wide, so anything left set would change the tests that follow.
    void TearDown() override
    {
        gpu_set_vblank_callback(nullptr);
        gpu_vblank_clear_deferred_present();
        gpu_set_screen_kind(SCREEN_RAW);
        unsetenv("PSX_SCREEN");
        psx_video_timing_set_pal(0);
        gpu_scene_reset();
    }
    GpuDisplayInfo info() const
    {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        return d;
    }
    GpuPorts gpu;
};

// ---- the display description ----

struct InfoCase {
    const char* what;
    u32 mode, h, v;  // GP1 08, 06 and 07 words
    // Expected results. field is compared with field_height and also with the function's return
    // value; centre is compared with center_offset.
    i32 width, height, field, top_pad, top_clip, centre;
};

TEST_F(Display, DescriptionFollowsTheModeAndTheRanges)
{
    const InfoCase cases[] = {
        {"NTSC 320 over 2560 clocks", 0x08000001, h_range(608, 3168), v_range(16, 256), 320, 240, 240, 0, 0, 0},
        {"NTSC range clamped at line 256", 0x08000001, h_range(608, 3168), v_range(36, 276), 320, 220, 220, 0, 0, 10},
        {"24-bit keeps the top pad", 0x08000011, h_range(608, 3168), v_range(36, 276), 320, 220, 240, 20, 0, 10},
        {"24-bit range above the first line", 0x08000011, h_range(608, 3168), v_range(10, 200), 320, 184, 240, 0, 6,
         -28},
        {"PAL with an empty range shows 240", 0x08000009, h_range(608, 3168), v_range(0, 0), 320, 240, 240, 0, 0, 0},
        {"PAL 288 lines", 0x08000009, h_range(608, 3168), v_range(20, 308), 320, 288, 288, 0, 0, 1},
        {"368 pixels", 0x08000040, h_range(608, 3184), v_range(16, 256), 368, 240, 240, 0, 0, 0},
        {"256 nominal without a horizontal range", 0x08000000, h_range(3000, 3000), v_range(16, 256), 256, 240, 240, 0,
         0, 0},
        {"640 capped", 0x08000003, h_range(0, 4095), v_range(16, 256), 640, 240, 240, 0, 0, 0},
        {"a tiny range is 4 wide", 0x08000003, h_range(100, 101), v_range(16, 256), 4, 240, 240, 0, 0, 0},
        {"480 lines double", 0x08000025, h_range(608, 3168), v_range(16, 256), 320, 480, 480, 0, 0, 0},
        {"range wholly below the last line", 0x08000001, h_range(608, 3168), v_range(260, 300), 320, 0, 0, 0, 0, 0},
    };
    for (const InfoCase& c : cases) {
        // Resets the registers so that no mode or range carries over from the case before.
        gpu_init();
        gpu.gp1(c.mode);
        gpu.gp1(c.h);
        gpu.gp1(c.v);
        const GpuDisplayInfo d = info();
        EXPECT_EQ(d.width, c.width) << c.what;
        EXPECT_EQ(d.height, c.height) << c.what;
        EXPECT_EQ(d.field_height, c.field) << c.what;
        // A null description is allowed and still returns the field height.
        EXPECT_EQ(gpu_get_display_info(nullptr), c.field) << c.what;
        EXPECT_EQ(d.top_pad, c.top_pad) << c.what;
        EXPECT_EQ(d.top_clip, c.top_clip) << c.what;
        EXPECT_EQ(d.center_offset, c.centre) << c.what;
    }
}

TEST_F(Display, DescriptionCarriesTheAreaDepthAndBlanking)
{
    gpu.gp1(0x05000000 | 256u << 10 | 640u);
    gpu.gp1(0x08000011);
    GpuDisplayInfo d = info();
    EXPECT_EQ(d.x, 640);
    EXPECT_EQ(d.y, 256);
    EXPECT_EQ(d.depth24, 1);
    // The display is still off after the boot; GP1 03 with a 0 turns it on.
    EXPECT_EQ(d.blanked, 1);
    EXPECT_EQ(gpu_display_is_depth24(), 1);
    gpu.gp1(0x03000000);
    EXPECT_EQ(info().blanked, 0);
}

// ---- pixels ----

TEST_F(Display, FifteenBitPixelsExpandByShiftingAndWrapInVram)
{
    gpu.gp1(0x05000000 | 500u << 10 | 1020u);
    // The area starts at column 1020, row 500, so pixel (10, 20) wraps to column 6, row 8. Bit 15
    // is set to show that it has no effect on the colour.
    vram[(500 + 20 - 512) * VRAM_WIDTH + (1020 + 10 - 1024)] = rgb555(31, 16, 1) | 0x8000;
    const GpuDisplayInfo d = info();
    u8 r, g, b;
    gpu_display_pixel_rgb(&d, 10, 20, &r, &g, &b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 10, 20), 0xFFF88008u);
}

TEST_F(Display, TwentyFourBitPixelsAreThreeBytesAndBlackPastTheRow)
{
    gpu.gp1(0x08000011);
    // In 24-bit mode a VRAM row is read as 2048 bytes, three to a pixel. Pixel 681 uses bytes 2043
    // to 2045; pixel 682 would need byte 2048, which is outside the row, so it comes out black
    // instead of running on into the next one.
    u8* row = reinterpret_cast<u8*>(vram + 3 * VRAM_WIDTH);
    row[3 * 5] = 0x11, row[3 * 5 + 1] = 0x22, row[3 * 5 + 2] = 0x33;
    row[2043] = 0x44, row[2044] = 0x55, row[2045] = 0x66, row[2046] = 0x77, row[2047] = 0x88;
    const GpuDisplayInfo d = info();
    EXPECT_EQ(gpu_display_pixel_argb(&d, 5, 3), 0xFF112233u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 681, 3), 0xFF445566u) << "bytes 2043-2045";
    EXPECT_EQ(gpu_display_pixel_argb(&d, 682, 3), 0xFF000000u) << "bytes 2046 onward are past the row";
}

TEST_F(Display, ARowIsItsPixelsWhereverTheAreaWrapsAndWhateverTheColourModel)
{
    std::srand(7);
    for (int i = 0; i < VRAM_WIDTH * VRAM_HEIGHT; ++i)
        vram[i] = static_cast<u16>(std::rand());
    struct RowCase {
        const char* what;
        u32 start;  // GP1 05: x, y << 10
        u32 mode;   // GP1 08
        int kind;
    };
    const RowCase cases[] = {
        {"15-bit, raw, inside VRAM", 16u | 8u << 10, 0x08000001, SCREEN_RAW},
        {"15-bit, raw, wrapping right and down", 1000u | 500u << 10, 0x08000001, SCREEN_RAW},
        {"15-bit through the CRT model, wrapping", 1000u | 500u << 10, 0x08000001, SCREEN_CRT},
        {"24-bit, past the row's end", 600u | 3u << 10, 0x08000011, SCREEN_RAW},
    };
    for (const RowCase& c : cases) {
        gpu.gp1(0x05000000 | c.start);
        gpu.gp1(c.mode);
        gpu_set_screen_kind(c.kind);
        const GpuDisplayInfo d = info();
        ASSERT_GT(d.width, 0) << c.what;
        // The extra element is a guard that reveals a write past the requested count.
        std::vector<u32> row(d.width + 1, 0x12345678u);
        for (int y : {0, 5, 11, 20}) {
            gpu_display_row_argb(&d, y, row.data(), d.width);
            for (int x = 0; x < d.width; ++x)
                ASSERT_EQ(row[x], gpu_display_pixel_argb(&d, x, y)) << c.what << " at " << x << "," << y;
            EXPECT_EQ(row[d.width], 0x12345678u) << c.what << ": nothing past the count";
        }
    }
}

TEST_F(Display, ScreenEnvironmentOverridesTheConfiguredKindAtTheNextRebuild)
{
    const u16 colour = rgb555(20, 10, 5);
    vram[0] = colour;
    const GpuDisplayInfo d = info();
    auto shown = [&] { return gpu_display_pixel_argb(&d, 0, 0); };
    // Works out the expected colour from a separate table, so the test does not depend on the one
    // held by the display.
    auto through = [&](int kind) {
        const ColorLutDesc desc = {kind, -1.0, 0};
        u8* table = color_lut_create(&desc);
        u8 r, g, b;
        color_lut_map555(table, colour, &r, &g, &b);
        color_lut_destroy(table);
        return 0xFF000000u | u32{r} << 16 | u32{g} << 8 | b;
    };
    // The raw screen does not use the widened table values: 20 is shown as 160, where the raw
    // table would give 165.
    EXPECT_EQ(shown(), 0xFFA05028u) << "raw: 5 bits shifted up";
    EXPECT_EQ(gpu_set_screen_kind(SCREEN_CRT), SCREEN_CRT);
    EXPECT_EQ(shown(), through(SCREEN_CRT));
    // If the two kinds gave the same colour here, the checks below could not tell which one was in
    // use.
    EXPECT_NE(through(SCREEN_CRT), through(SCREEN_TRINITRON));
    setenv("PSX_SCREEN", "trinitron", 1);
    EXPECT_EQ(shown(), through(SCREEN_CRT)) << "the table is only rebuilt when the kind changes";
    gpu_set_screen_kind(SCREEN_COMPOSITE);
    EXPECT_EQ(shown(), through(SCREEN_TRINITRON));
    setenv("PSX_SCREEN", "plasma", 1);
    gpu_set_screen_kind(SCREEN_CRT);
    EXPECT_EQ(shown(), through(SCREEN_CRT)) << "an unknown name keeps the configured kind";
    // Kind 7 does not exist and falls back to raw, which the return value reports.
    EXPECT_EQ(gpu_set_screen_kind(7), SCREEN_RAW);
}

// ---- VBlank ----

std::vector<GpuDisplayInfo> s_frames;
// Filled in step with s_frames, so entry i holds the cycle at which frame i was presented.
std::vector<u64> s_frame_cycles;
// The callback takes no argument, which is why its results go into file-level vectors. It reads
// the description during the VBlank, so the test sees what a presenter would see at that moment.
void record_frame()
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    s_frames.push_back(d);
    s_frame_cycles.push_back(psx_get_cycle_count());
}

TEST_F(Display, VBlankRaisesItsInterruptOncePerFrameAtEachStandardsLength)
{
    for (int pal = 0; pal < 2; ++pal) {
        gpu.boot(pal != 0);
        // The CPU's 33,868,800 cycles a second divided by 50 for PAL and by 60 for NTSC.
        const u32 frame = pal ? 677376u : 564480u;
        ASSERT_EQ(g_psx_vblank_cycles, frame);
        gpu.gp1(0x05000000 | 16u << 10 | 320u);
        gpu.gp1(0x08000011 | (pal ? 8u : 0u));
        s_frames.clear();
        s_frame_cycles.clear();
        gpu_set_vblank_callback(record_frame);
        const u32 lcf_before = gpu.gpustat() >> 31;
        // Stops one cycle short to pin the VBlank to an exact cycle: nothing may happen before the
        // last one.
        psx_advance_cycles(frame - 1);
        EXPECT_TRUE(s_frames.empty());
        EXPECT_EQ(i_stat & 1, 0u);
        psx_advance_cycles(1);
        ASSERT_EQ(s_frames.size(), 1u);
        EXPECT_EQ(i_stat & 1, 1u);
        EXPECT_NE(gpu.gpustat() >> 31, lcf_before) << "the field bit toggles";
        // Acknowledges the interrupt by hand; otherwise the check after the next frames would pass
        // on the old bit.
        i_stat = 0;
        // Moves on in uneven steps, as a running program does. For NTSC that is eleven steps of
        // 50000 and one of 14480, and the gaps between VBlanks must still be exactly one frame.
        for (int f = 0; f < 3; ++f)
            for (u32 c = 0; c < frame; c += 50000)
                psx_advance_cycles(std::min(50000u, frame - c));
        ASSERT_EQ(s_frames.size(), 4u);
        EXPECT_EQ(i_stat & 1, 1u);
        for (size_t i = 1; i < s_frame_cycles.size(); ++i)
            EXPECT_EQ(s_frame_cycles[i] - s_frame_cycles[i - 1], frame) << (pal ? "PAL" : "NTSC");
        const GpuDisplayInfo& d = s_frames.back();
        EXPECT_EQ(d.x, 320);
        EXPECT_EQ(d.y, 16);
        EXPECT_EQ(d.depth24, 1);
        EXPECT_EQ(d.field_height, pal ? 288 : 240);
        gpu_set_vblank_callback(nullptr);
    }
}

TEST_F(Display, InterlacedDisplayShowsTheOtherFieldEachVBlank)
{
    gpu.gp1(0x08000020);
    EXPECT_EQ(interlace_field, 0);
    // After the first tick lcf is already 1 while interlace_field is still 0; the field turns to 1
    // only with the second tick, and GPUSTAT bit 13 then shows it.
    gpu_vblank_tick();
    EXPECT_EQ(lcf, 1);
    EXPECT_EQ(interlace_field, 0);
    gpu_vblank_tick();
    EXPECT_EQ(interlace_field, 1);
    EXPECT_NE(gpu.gpustat() & 1u << 13, 0u);
    gpu.gp1(0x08000000);
    EXPECT_EQ(interlace_field, 0) << "leaving interlace clears the field";
}

int s_calls = 0;
void count_call() { ++s_calls; }
// Marks itself owed only on its first call. Doing so on each call would keep the flush below
// running without end.
void count_and_rearm()
{
    if (++s_calls == 1)
        gpu_vblank_arm_deferred_present();
}

TEST_F(Display, DeferredPresentRunsOnlyWhenOwedAndOutsideExceptions)
{
    s_calls = 0;
    gpu_set_vblank_callback(count_call);
    gpu_vblank_tick();
    EXPECT_EQ(s_calls, 1) << "without netplay the callback runs at the VBlank";
    gpu_vblank_flush_present();
    EXPECT_EQ(s_calls, 1) << "and nothing is ever owed";
    EXPECT_EQ(gpu_vblank_present_pending(), 0);

    // The present stays owed when a flush is refused: the one tried inside the exception does
    // nothing, and the one after it runs the callback without a second arming. The interrupt check
    // is refreshed after each change of in_exception, before the flush is tried.
    gpu_vblank_arm_deferred_present();
    in_exception = 1;
    psx_irq_check_special_refresh();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_calls, 1) << "not inside an exception";
    in_exception = 0;
    psx_irq_check_special_refresh();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_calls, 2);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);

    s_calls = 0;
    gpu_set_vblank_callback(count_and_rearm);
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_calls, 2) << "a callback that marks itself owed again runs again";

    gpu_vblank_arm_deferred_present();
    gpu_vblank_clear_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_calls, 2) << "a dropped callback does not run";
}

// ---- the 24-bit path ----

TEST_F(Display, WideUploadsWhileTwentyFourBitExtendTheCoveredSpan)
{
    gpu.gp1(0x08000011);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 0) << "nothing uploaded yet";
    // Sends an upload with all its data, two pixels to a word. An odd width is rounded up, so that
    // the next command is not taken as pixels.
    auto upload = [&](int x, int w) {
        gpu.gp0({0xA0000000, gp0_xy(x, 0), gp0_xy(w, 1)});
        for (int i = 0; i < (w + 1) / 2; ++i)
            gpu.gp0(0);
    };
    upload(0, 255);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 500), 0) << "narrower than 256";
    upload(0, 300);
    // 300 columns of two bytes hold 200 pixels of three bytes. The result is also capped at the
    // requested count, as the next line shows with 150.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 500), 200);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 150), 150);
    // One column is left, two bytes, which is less than a whole pixel.
    EXPECT_EQ(gpu_depth24_rgb_limit(299, 10), 0) << "fewer than two pixels left";
    EXPECT_EQ(gpu_depth24_rgb_limit(300, 10), 0);
    // Both uploads run past column 1024 and are cut there: 2048 / 3 gives 682 pixels. Columns 300
    // to 799 were never uploaded, yet they count, because one span covers everything up to the
    // furthest end.
    upload(900, 200);
    upload(800, 256);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 682) << "the span ends at 1024";
    gpu.gp1(0x08000001);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 7), 7) << "not 24-bit: everything counts";
    gpu.gp1(0x08000011);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 7), 0) << "a change of depth reset the span";
}

TEST_F(Display, HeightChangeWhileTwentyFourBitHoldsThreeFrames)
{
    gpu.gp1(0x08000011);
    gpu.gp1(v_range(16, 256));
    gpu.gp1(v_range(16, 256));
    gpu_vblank_tick();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0) << "the same height holds nothing";
    // Drops the height from 240 to 224 lines, which starts the hold. It then lasts for three
    // VBlanks, and the fourth presents again.
    gpu.gp1(v_range(16, 240));
    std::vector<int> held;
    for (int f = 0; f < 5; ++f) {
        gpu_vblank_tick();
        held.push_back(gpu_depth24_present_hold_tick());
    }
    EXPECT_EQ(held, (std::vector<int>{1, 1, 1, 0, 0}));
    // Starts another hold, so that the state load has something to cancel; without it the next
    // checks would return 1.
    gpu.gp1(v_range(16, 200));
    gpu_vblank_tick();
    gpu_depth24_on_savestate_loaded();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    gpu_vblank_tick();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0) << "a state load clears the hold";
}

TEST_F(Display, StagedScanoutConvertsTheDisplayedRowsBelowTheTopPad)
{
    gpu.gp1(0x08000011);
    gpu.gp1(h_range(608, 608 + 8 * 8));  // 8 wide
    gpu.gp1(v_range(18, 21));            // 3 lines, top pad 2
    // The area starts at column 2, which is byte 4 of the row, hence the offsets 4, 5 and 6 in the
    // loop.
    gpu.gp1(0x05000000 | 100u << 10 | 2u);
    for (int j = 0; j < 3; ++j) {
        u8* row = reinterpret_cast<u8*>(vram + (100 + j) * VRAM_WIDTH);
        for (int i = 0; i < 8; ++i) {
            // Each pixel carries its own position, with its row in red and its column in green, so
            // a shifted or swapped pixel shows up in the comparison.
            row[4 + 3 * i] = static_cast<u8>(j);
            row[5 + 3 * i] = static_cast<u8>(i);
            row[6 + 3 * i] = 0xAB;
        }
    }
    const GpuDisplayInfo d = info();
    ASSERT_EQ(d.top_pad, 2);
    ASSERT_EQ(d.height, 3);
    // Ten words a row for a picture 8 wide. The filler value must be gone afterwards: the pad
    // rows, the rows below and the two spare columns all become opaque black.
    std::vector<u32> buffer(10 * d.field_height, 0x12345678);
    ASSERT_EQ(gpu_depth24_stage_scanout(&d, buffer.data(), 10, 0), 3);
    for (int y = 0; y < d.field_height; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool staged = y >= 2 && y < 5 && x < 8;  // the row holds 8 pixels, the rest is zero
            const u32 want = staged ? 0xFF000000u | u32(y - 2) << 16 | u32(x) << 8 | 0xAB : 0xFF000000u;
            ASSERT_EQ(buffer[y * 10 + x], want) << "(" << x << ", " << y << ")";
        }
    // A null buffer stages nothing and reports 0 rows.
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, nullptr, 10, 0), 0);
    std::vector<u32> row(4);
    // Rows are counted here from the first displayed line, without the top pad: row 1 is VRAM row
    // 101, and its pixel 3 reads 01 03 AB.
    gpu_depth24_present_row(&d, 1, row.data(), 4);
    EXPECT_EQ(row[3], 0xFF0103ABu);
}

}  // namespace
