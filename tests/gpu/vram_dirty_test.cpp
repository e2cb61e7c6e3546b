/*
 * Tests the record of which of the 512 VRAM rows have been written, kept as one bit per row in
 * eight 64-bit words. The tracking switch is global, so the fixture turns it off around each of
 * its tests. Turning it on counts all rows as dirty, so tests that look at single marks clear
 * first and mark afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/vram_dirty.h"

namespace {

// Row 70, for example, is bit 6 of word 1.
bool row_marked(int row) { return (gpu_vram_dirty_mask()[row >> 6] >> (row & 63)) & 1; }

class VramDirty : public testing::Test {
protected:
    void SetUp() override { gpu_vram_dirty_set_tracking(0); }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST_F(VramDirty, TrackingOffReportsEveryRowWhateverWasMarked)
{
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    gpu_vram_dirty_mark_rows(3, 2);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(gpu_vram_dirty_mask()[w], 0u) << "marking does nothing while tracking is off";
}

TEST_F(VramDirty, TurningTrackingOnCountsEveryRowUntilTheFirstClear)
{
    // Any nonzero value should do as "on": 5 is accepted and the call answers 1.
    EXPECT_EQ(gpu_vram_dirty_set_tracking(5), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    gpu_vram_dirty_mark_all();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(VramDirty, MarksWrapAtRow512)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rows(510, 3);
    EXPECT_TRUE(row_marked(510));
    EXPECT_TRUE(row_marked(511));
    EXPECT_TRUE(row_marked(0));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);

    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(700, -1, 4, 2);  // rows -1 and 0: 511 and 0
    EXPECT_TRUE(row_marked(511));
    EXPECT_TRUE(row_marked(0));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);

    gpu_vram_dirty_clear();
    // 576 wraps to row 64, the first bit of the second word.
    gpu_vram_dirty_mark_row_impl(64 + 512);
    EXPECT_TRUE(row_marked(64));
}

TEST_F(VramDirty, EmptyRectanglesMarkNothingAndTallOnesMarkAll)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 10, 0, 5);
    gpu_vram_dirty_mark_rect(0, 10, 5, 0);
    gpu_vram_dirty_mark_rows(10, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_mark_rect(0, 100, 1, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    // 600 rows from row 7 wrap past their own start, and the count stops at 512 because a row has
    // only one bit.
    gpu_vram_dirty_mark_rows(7, 600);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(VramDirty, TheInlineMarkHonoursTheTrackingFlag)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_row(9);
    EXPECT_TRUE(row_marked(9));
    gpu_vram_dirty_set_tracking(0);
    gpu_vram_dirty_mark_row(9);
    // The mark made while tracking was on must be gone by now too, since it was the same row.
    EXPECT_FALSE(row_marked(9));
}

TEST(VramDirtyVerify, ZeroLeavesVerificationOffAndTheAnswerIsReadOnce)
{
    // This must come before the first query in the process, because that answer is kept.
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "0", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0) << "the switch is read once per process";
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
}

}  // namespace
