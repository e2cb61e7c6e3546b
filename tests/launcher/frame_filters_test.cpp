/*
 * Checks two in-place filters over 32-bit pixel frames: one averages a frame with the frame before
 * it, the other limits how fast brightness may jump. Each test creates a filter, feeds it frames
 * in order and compares the pixels, the return value (1 when the filter acted on the frame, 0 when
 * the frame passed) and the counters. Both filters carry state from call to call, so the order of
 * the frames matters, and after a reset the next frame counts as a first one again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "launcher/frame_filters.h"

namespace KV_TEST_FILE {

constexpr int kW = 8, kH = 4;

// Rows are packed without padding, so the matching stride is kW * 4 bytes. The filters write into
// the buffer, hence a fresh frame before each call.
std::vector<u32> frame(u32 colour) { return std::vector<u32>(kW * kH, colour); }

// The blue level of the frame's first pixel (all pixels here are grey).
int level(const std::vector<u32>& f) { return static_cast<int>(f[0] & 0xFF); }

}  // namespace KV_TEST_FILE

using namespace KV_TEST_FILE;

TEST(FrameBlend, AveragesEachFrameWithTheUnblendedOneBefore)
{
    TrenloFrameBlend* fb = trenlo_frame_blend_create();
    ASSERT_NE(fb, nullptr);
    const u32 a = 0xFF204060, b = 0x80A0C0E0, c = 0x00000000;
    std::vector<u32> f = frame(a);
    EXPECT_EQ(trenlo_frame_blend_apply(fb, f.data(), kW, kH, kW * 4), 0);
    EXPECT_EQ(f[0], a) << "the first frame passes";
    f = frame(b);
    EXPECT_EQ(trenlo_frame_blend_apply(fb, f.data(), kW, kH, kW * 4), 1);
    // Top byte: (0xFF + 0x80) / 2 = 0xBF, rounded down; next byte: (0x20 + 0xA0) / 2 = 0x60.
    EXPECT_EQ(f[5], 0xBF6080A0u) << "avg(A, B) per byte, alpha too";
    f = frame(c);
    EXPECT_EQ(trenlo_frame_blend_apply(fb, f.data(), kW, kH, kW * 4), 1);
    // Had the blended picture 0xBF6080A0 been remembered, this would be 0x5F304050.
    EXPECT_EQ(f[5], 0x40506070u) << "avg(B, C): the history holds B unblended";

    // Holding reuses the remembered frame (C) without replacing it.
    for (int i = 0; i < 2; i++) {
        f = frame(0xFFFFFFFF);
        EXPECT_EQ(trenlo_frame_blend_apply_holding(fb, f.data(), kW, kH, kW * 4), 1);
        // (0xFF + 0x00) / 2 = 0x7F on both passes; if the first pass had stored the white frame,
        // the second would give 0xFF.
        EXPECT_EQ(f[0], 0x7F7F7F7Fu);
    }

    trenlo_frame_blend_reset(fb);
    f = frame(b);
    EXPECT_EQ(trenlo_frame_blend_apply_holding(fb, f.data(), kW, kH, kW * 4), 0) << "nothing held after a reset";
    // Still 0, so the holding call just before did not store its frame either.
    EXPECT_EQ(trenlo_frame_blend_apply(fb, f.data(), kW, kH, kW * 4), 0);
    EXPECT_EQ(f[0], b);
    std::vector<u32> wide(16 * kH, a);
    EXPECT_EQ(trenlo_frame_blend_apply(fb, wide.data(), 16, kH, 16 * 4), 0) << "a new size starts over";
    EXPECT_EQ(wide[0], a);

    // Rejected input changes nothing; a padded stride is honoured.
    EXPECT_EQ(trenlo_frame_blend_apply(fb, wide.data(), 16, kH, 16 * 4 - 1), 0);
    EXPECT_EQ(trenlo_frame_blend_apply(fb, nullptr, 16, kH, 16 * 4), 0);
    EXPECT_EQ(trenlo_frame_blend_apply(fb, wide.data(), 0, kH, 16 * 4), 0);
    EXPECT_EQ(trenlo_frame_blend_apply(nullptr, wide.data(), 16, kH, 16 * 4), 0);
    std::vector<u32> padded(10 * 2, 0x12345678);
    // 8 by 2 differs from the remembered 16 by 4, so this frame passes and becomes the history for
    // the next one.
    EXPECT_EQ(trenlo_frame_blend_apply(fb, padded.data(), 8, 2, 10 * 4), 0);
    std::vector<u32> next(10 * 2, 0);
    EXPECT_EQ(trenlo_frame_blend_apply(fb, next.data(), 8, 2, 10 * 4), 1);
    // Pixel 7 is the last visible one of the row: 0x12 / 2 = 0x09, 0x34 / 2 = 0x1A, and so on.
    EXPECT_EQ(next[7], 0x091A2B3Cu);
    EXPECT_EQ(next[8], 0u) << "the padding is not touched";
    trenlo_frame_blend_destroy(fb);
    trenlo_frame_blend_destroy(nullptr);
}

TEST(FlashGuard, EasesInAJumpOverTwoFramesThenLetsItPass)
{
    TrenloFlashGuard* fg = trenlo_flash_guard_create();
    ASSERT_NE(fg, nullptr);
    EXPECT_EQ(trenlo_flash_guard_get_limit(fg), 12);
    std::vector<u32> f = frame(0xFF000000);
    EXPECT_EQ(trenlo_flash_guard_apply(fg, f.data(), kW, kH, kW * 4), 0);
    // With the limit at 12 the shown level climbs 0, 11, 22, and the third white frame passes in
    // full.
    const int expected[] = {11, 22, 255, 255};
    for (int want : expected) {
        f = frame(0xFFFFFFFF);
        const int limited = trenlo_flash_guard_apply(fg, f.data(), kW, kH, kW * 4);
        EXPECT_EQ(level(f), want);
        EXPECT_EQ(limited, want != 255);
        EXPECT_EQ(f[0] >> 24, 0xFFu) << "the new frame's alpha stays";
    }
    TrenloFlashGuardStats stats;
    trenlo_flash_guard_get_stats(fg, &stats);
    EXPECT_EQ(stats.frames, 5u);
    EXPECT_EQ(stats.limited_frames, 2u);
    // A single jump in one direction is no flash; it takes a reversal to count one.
    EXPECT_EQ(stats.flashes, 0u);
    EXPECT_EQ(stats.max_delta, 255);
    EXPECT_EQ(stats.holding, 0);

    trenlo_flash_guard_reset(fg);
    // The last picture was white, so without the reset this black frame would be a jump to ease.
    f = frame(0xFF000000);
    EXPECT_EQ(trenlo_flash_guard_apply(fg, f.data(), kW, kH, kW * 4), 0) << "the first frame after a reset passes";
    trenlo_flash_guard_get_stats(fg, &stats);
    EXPECT_EQ(stats.frames, 6u) << "a reset keeps the counters";
    trenlo_flash_guard_destroy(fg);
}

TEST(FlashGuard, FlashingKeepsItLimitingAndCountsEachHoldOnce)
{
    TrenloFlashGuard* fg = trenlo_flash_guard_create();
    std::vector<u32> f;
    TrenloFlashGuardStats stats;
    // Black, then white and black alternating: the first reversal starts the hold, later ones restart it.
    for (int i = 0; i < 12; i++) {
        // Frame 1 is the first jump and frame 2 the first reversal.
        f = frame(i % 2 ? 0xFFFFFFFF : 0xFF000000);
        const int limited = trenlo_flash_guard_apply(fg, f.data(), kW, kH, kW * 4);
        // The shown picture stays near black, so every white frame jumps and is eased.
        if (i % 2) {
            EXPECT_EQ(limited, 1) << "frame " << i << ": limited however long the streak";
            EXPECT_LT(level(f), 40) << "frame " << i;
        }
    }
    trenlo_flash_guard_get_stats(fg, &stats);
    EXPECT_EQ(stats.flashes, 1u) << "reversals inside a running hold count no new flash";
    EXPECT_EQ(stats.holding, 1);
    // Frame 11 was itself a reversal, so this is the hold as it stands right after a restart. The
    // first grey frame below restarts it to the same 44, and the other 44 grey frames run it down
    // to 0.
    EXPECT_EQ(fg->hold, 44);
    // Grey after white is one more reversal inside the hold: it restarts the hold, counts no flash, and every
    // grey frame is eased in while the hold runs, not just two of them.
    for (int i = 0; i < 45; i++) {
        f = frame(0xFF808080);
        const int limited = trenlo_flash_guard_apply(fg, f.data(), kW, kH, kW * 4);
        // Five is more than the two frames a lone jump is eased for, which shows that the hold is
        // at work.
        if (i < 5) {
            EXPECT_EQ(limited, 1) << "grey frame " << i;
        }
    }
    trenlo_flash_guard_get_stats(fg, &stats);
    EXPECT_EQ(stats.flashes, 1u);
    EXPECT_EQ(stats.holding, 0) << "45 frames after the last reversal";
    trenlo_flash_guard_destroy(fg);
}

TEST(FlashGuard, LimitZeroSwitchesItOffAndLimitsAreClamped)
{
    TrenloFlashGuard* fg = trenlo_flash_guard_create();
    trenlo_flash_guard_set_limit(fg, 300);
    EXPECT_EQ(trenlo_flash_guard_get_limit(fg), 255);
    trenlo_flash_guard_set_limit(fg, -5);
    EXPECT_EQ(trenlo_flash_guard_get_limit(fg), 0);
    std::vector<u32> f = frame(0xFF000000);
    EXPECT_EQ(trenlo_flash_guard_apply(fg, f.data(), kW, kH, kW * 4), 0);
    f = frame(0xFFFFFFFF);
    // The same black to white step comes out as 11 under the default limit.
    EXPECT_EQ(trenlo_flash_guard_apply(fg, f.data(), kW, kH, kW * 4), 0);
    EXPECT_EQ(f[0], 0xFFFFFFFFu);
    EXPECT_EQ(trenlo_flash_guard_get_limit(nullptr), 0);
    // Filled with ones so that the zero read below must have been written by the call.
    TrenloFlashGuardStats stats{1, 1, 1, 1, 1};
    trenlo_flash_guard_get_stats(nullptr, &stats);
    EXPECT_EQ(stats.frames, 0u);
    trenlo_flash_guard_destroy(fg);
    trenlo_flash_guard_destroy(nullptr);
}
