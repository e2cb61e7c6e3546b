// Segment misses: the home address in another segment, the unique table's counts and order, and the ring.
#include <gtest/gtest.h>

#include <vector>

#include "execution/segment_miss.h"

namespace {

// Drives the segment-miss recorder with a fake entry predicate and checks the home it finds, its
// running total, its table of unique misses and its ring. The recorder's state outlives a single
// call, so the fixture resets it around each test; the absolute totals and ring positions checked
// below depend on that. The predicate takes just an address, so the one known entry is passed to
// it through a file-level variable, set before each lookup.
u32 s_entry = 0;
int is_entry(u32 a) { return a == s_entry ? 1 : 0; }

class SegmentMiss : public testing::Test {
protected:
    void SetUp() override { psx_segment_miss_reset(); }
    void TearDown() override { psx_segment_miss_reset(); }
};

TEST_F(SegmentMiss, HomeIsTheSegmentThatKnowsTheEntry)
{
    struct Case {
        u32 entry, address, home;
    };
    const Case cases[] = {
        {0x80012340, 0xA0012340, 0x80012340}, {0x80012340, 0x00012340, 0x80012340},
        {0xA0012340, 0x00012340, 0xA0012340}, {0x00012340, 0x80012340, 0x00012340},
        {0x80012340, 0x80012340, 0},  // the address is itself the entry
        {0x80012344, 0xA0012340, 0},  // no segment has it
    };
    for (const Case& c : cases) {
        s_entry = c.entry;
        EXPECT_EQ(psx_segment_miss_home(c.address, is_entry), c.home) << std::hex << c.address;
        // The total is compared as a difference because the cases share one recorder: the four
        // with a home add 1 each, the last two add nothing.
        const u64 before = psx_segment_miss_total();
        EXPECT_EQ(psx_segment_miss_note(c.address, is_entry, 1, 2, 3), c.home);
        EXPECT_EQ(psx_segment_miss_total() - before, c.home ? 1u : 0u);
    }
    EXPECT_EQ(psx_segment_miss_note(0xA0012340, nullptr, 0, 0, 0), 0u);
    PsxSegmentMiss r;
    // Index 0 is a ring slot, not the newest record: it still holds the first case after three
    // more were noted.
    psx_segment_miss_get(&r, 0);
    EXPECT_EQ(r.address, 0xA0012340u);
    EXPECT_EQ(r.home, 0x80012340u);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.frame, 3u);
}

TEST_F(SegmentMiss, RepeatsCountOnceInTheTableAndTheSummaryRanksByCount)
{
    psx_segment_miss_record_kind(0xA0000100, 0x80000100, 0, 0, 0, 1);
    for (int i = 0; i < 3; i++)
        psx_segment_miss_record(0x00012340, 0x80012340, 0, 0, 0);
    psx_segment_miss_record(0x00012000, 0x80012000, 0, 0, 0);
    // Explains the two counts below: 1 + 3 + 1 + 1 records make a total of 6, but address 0 gets
    // no table row, leaving 3 unique.
    psx_segment_miss_record(0, 0, 0, 0, 0);  // kept in the ring only
    EXPECT_EQ(psx_segment_miss_total(), 6u);
    EXPECT_EQ(psx_segment_miss_unique(), 3u);
    std::vector<u32> addresses(8), kinds(8);
    std::vector<u64> counts(8);
    ASSERT_EQ(psx_segment_miss_summary(addresses.data(), nullptr, counts.data(), kinds.data(), 8), 3u);
    EXPECT_EQ(addresses[0], 0x00012340u);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(addresses[1], 0x00012000u) << "equal counts in ascending address order";
    EXPECT_EQ(addresses[2], 0xA0000100u);
    EXPECT_STREQ(psx_segment_miss_kind_name(kinds[2]), "bios");
    // Null output arrays are accepted, and the row limit caps the result at 1 although three rows
    // exist.
    EXPECT_EQ(psx_segment_miss_summary(nullptr, nullptr, nullptr, nullptr, 1), 1u);
}

TEST_F(SegmentMiss, TheRingWrapsAfter4096Records)
{
    // The inclusive bound writes one record more than the ring holds, so record 4096 replaces
    // record 0 in slot 0. Passing i as the frame shows the payload was replaced along with the
    // sequence number.
    for (u32 i = 0; i <= kSegmentMissRingEntries; i++)
        psx_segment_miss_record(0x100 + 4 * (i % 8), 0x80000100, 0, 0, i);
    PsxSegmentMiss r;
    psx_segment_miss_get(&r, 0);
    EXPECT_EQ(r.seq, 4096u);
    EXPECT_EQ(r.frame, 4096u);
}

}  // namespace
