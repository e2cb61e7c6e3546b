// The memory-card services' first routines, compiled and interpreted alike: the frame checksum and the
// block-state tests, the chain repair, the format and the load against a card the test keeps (its frame
// requests served through the B0 table), the bad-frame relocation, the request words and the frame
// lookups; then the format and the load of a real card file through the kernel's driver, the serial
// port and the card protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "devices/interrupts.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"

namespace KV_TEST_FILE {

namespace {

using L = KernelLayout;
using namespace card_fixture;

// Guest addresses of the ROM routines. Format, load and relocation take a channel (0x00 or 0x10),
// while the chain repair, the finish and the lookups take a port index (0 or 1).
constexpr u32 kChecksumStore = 0xBFC0039C, kChecksumTest = 0xBFC003C4, kChainRepair = 0xBFC003F8;
constexpr u32 kIsMiddle = 0xBFC00514, kIsFirst = 0xBFC00520, kRelocate = 0xBFC0052C, kFormat = 0xBFC006C8;
constexpr u32 kLoad = 0xBFC00894, kStart = 0xBFC00C48, kStatus = 0xBFC00CFC, kFinish = 0xBFC00E98;
constexpr u32 kHalt = 0xBFC0153C, kFileFrame = 0xBFC02594, kSpareFrame = 0xBFC025EC;
constexpr u32 kFrame = 0x80040000;  // a frame of the test's own

// ---- checksums and state tests -------------------------------------------------------------------

TEST(CardFrames, TheChecksumIsTheXorOfBytesZeroTo126AndAnyChangedByteFailsTheTest)
{
    struct Case {
        const char* what;
        u8 b0, b1;
        // The sums can be checked by hand: 127 zero bytes give 0, and 0x4D ^ 0x43 = 0x0E with the
        // rest zero.
        u8 sum;
    } const cases[] = {{"zeros", 0, 0, 0x00}, {"\"MC\"", 0x4D, 0x43, 0x0E}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            for (u32 i = 0; i < 128; i++)
                m.cpu.write8(kFrame + i, 0);
            m.cpu.write8(kFrame, c.b0);
            m.cpu.write8(kFrame + 1, c.b1);
            // Junk in the checksum's own place. If the sum took in byte 127, the zero frame would
            // give 0x55 instead of 0.
            m.cpu.write8(kFrame + 127, 0x55);
            ASSERT_TRUE(m.call(kChecksumStore, {kFrame}));
            // The store routine doesn't return the checksum: v0 is left at 127, the offset of the
            // byte it wrote.
            EXPECT_EQ(m.cpu.gpr[kV0], 0x7Fu);
            EXPECT_EQ(m.read8(kFrame + 127), c.sum);
            ASSERT_TRUE(m.call(kChecksumTest, {kFrame}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            // The first two bytes, one in the middle, the last byte summed and the checksum
            // itself. Flipping one bit of any of them must break the match.
            for (u32 at : {0u, 1u, 64u, 126u, 127u}) {
                SCOPED_TRACE(at);
                const u8 kept = m.read8(kFrame + at);
                m.cpu.write8(kFrame + at, kept ^ 0x20);
                ASSERT_TRUE(m.call(kChecksumTest, {kFrame}));
                EXPECT_EQ(m.cpu.gpr[kV0], 0u);
                EXPECT_EQ(m.read8(kFrame + at), kept ^ 0x20) << "the test changes nothing";
                // Restored before the next pass, so that one byte at a time is wrong. Two bytes
                // left with the same bit flipped would cancel out in the XOR, and the frame would
                // pass again.
                m.cpu.write8(kFrame + at, kept);
            }
        });
    }
}

TEST(CardFrames, EachStateTestComparesAllThirtyTwoBits)
{
    struct Case {
        // The result reads backwards for a test: 0 means the mark matches and 1 means it doesn't.
        // 0x152 and 0x151 have the right low byte, so a comparison of bytes alone would wrongly
        // accept them.
        u32 routine, mark, v0;
    } const cases[] = {
        {kIsMiddle, 0x52, 0}, {kIsMiddle, 0x152, 1}, {kIsMiddle, 0x51, 1}, {kIsMiddle, 0x80000052, 1},
        {kIsFirst, 0x51, 0},  {kIsFirst, 0x151, 1},  {kIsFirst, 0x52, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.routine << " " << c.mark);
        expect_lockstep([&c](BiosMachine& m) {
            ASSERT_TRUE(m.call(c.routine, {c.mark}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        });
    }
}

// ---- chain repair --------------------------------------------------------------------------------

// Every entry not named keeps the pattern; entries named are set before and checked after.
TEST(CardChainRepair, AChainThatReachesBlocksOfTheWrongKindIsReleased)
{
    constexpr u16 kEnd = 0xFFFF;
    struct Set {
        u32 e;
        Entry v;
    };
    // The number of blocks is the size / 8192 rounded down. A size of 3 * 8192 + 5 walks 0, 9 and
    // 3 and leaves entry 11 alone; 16383 is one block, so the free block after it is never looked
    // at. The walk stops early at an index outside 0 to 14. A release frees the blocks it walks;
    // the first loses its name byte, the others keep theirs.
    struct Case {
        const char* what;
        u32 port, first;
        // An empty "after" is a check in itself: the repair may then store nothing at all.
        std::vector<Set> before, after;
        // 1 when the chain was released, 0 when it was left as it stood.
        u32 v0;
    } const cases[] = {
        {"one block: nothing after the first", 0, 2, {{2, {0x51, 8192, 5, 'A'}}, {5, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"in use through middle and last blocks",
         0,
         0,
         {{0, {0x51, 3 * 8192, 1, 'A'}}, {1, {0x52, 0, 2, 'B'}}, {2, {0x53, 0, kEnd, 'C'}}},
         {},
         0},
        {"in use, the second block free",
         1,
         4,
         {{4, {0x51, 3 * 8192, 6, 'A'}}, {6, {0xA0, 0, kEnd, 'B'}}, {7, {0x53, 0, kEnd, 'C'}}},
         {{4, {0xA0, 0, kEnd, 0}}, {6, {0xA0, 0, kEnd, 'B'}}},
         1},
        {"in use, the third block deleted: the second is freed too",
         0,
         0,
         {{0, {0x51, 3 * 8192 + 5, 9, 'A'}},
          {9, {0x52, 0, 3, 'B'}},
          {3, {0xA3, 0, 11, 'C'}},
          {11, {0x52, 7, kEnd, 'D'}}},
         {{0, {0xA0, 0, kEnd, 0}}, {9, {0xA0, 0, kEnd, 'B'}}, {3, {0xA0, 0, kEnd, 'C'}}},
         1},
        {"deleted, its chain reaching a block in use",
         0,
         1,
         {{1, {0xA1, 2 * 8192, 2, 'A'}}, {2, {0x52, 9, 3, 'B'}}},
         {{1, {0xA0, 0, kEnd, 0}}, {2, {0xA0, 0, kEnd, 'B'}}},
         1},
        {"a chain shorter than its size", 0, 0, {{0, {0x51, 5 * 8192, 1, 'A'}}, {1, {0x53, 0, kEnd, 'B'}}}, {}, 0},
        {"size 0", 0, 0, {{0, {0x51, 0, 1, 'A'}}, {1, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"size 16383", 0, 0, {{0, {0x51, 16383, 1, 'A'}}, {1, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"a negative size", 0, 0, {{0, {0x51, 0x80000000, 1, 'A'}}, {1, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"neither a first block nor a deleted one",
         0,
         0,
         {{0, {0x52, 3 * 8192, 1, 'A'}}, {1, {0xA0, 0, kEnd, 0}}},
         {},
         0},
        {"a looping chain: the walk ends after the size's blocks",
         0,
         0,
         {{0, {0x51, 4 * 8192, 1, 'A'}}, {1, {0x52, 0, 1, 'B'}}},
         {},
         0},
        {"next index 15 ends the chain", 0, 14, {{14, {0x51, 3 * 8192, 15, 'A'}}}, {}, 0},
        {"next index 0x7FFF ends the chain", 0, 0, {{0, {0x51, 3 * 8192, 0x7FFF, 'A'}}}, {}, 0},
        {"a damaged index inside the chain ends it",
         0,
         0,
         {{0, {0x51, 3 * 8192, 1, 'A'}}, {1, {0x52, 0, 0x20, 'B'}}},
         {},
         0},
        {"a damaged index while releasing ends the release",
         0,
         0,
         {{0, {0x51, 4 * 8192, 1, 'A'}}, {1, {0xA0, 0, 15, 'B'}}},
         {{0, {0xA0, 0, kEnd, 0}}, {1, {0xA0, 0, kEnd, 'B'}}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            // The pattern comes first, since it would overwrite the case's entries. With it in
            // place, an entry the case doesn't name holds no tidy values by accident.
            fill_tables(m);
            for (const Set& s : c.before)
                put_entry(m, c.port, s.e, s.v);
            std::vector<u8> before;
            for (u32 a = kernel::CARD_BAD_LIST; a < kernel::CARD_DIRECTORY + 2 * 480 + 32; a++)
                before.push_back(m.read8(a));
            const size_t stores = m.stores().size();
            ASSERT_TRUE(m.call(kChainRepair, {c.port, c.first}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            for (const Set& s : c.after)
                EXPECT_EQ(get_entry(m, c.port, s.e), s.v) << "entry " << s.e;
            // Looks at the call's own stores only, starting from the count taken before it.
            for (size_t i = stores; i < m.stores().size(); i++) {
                const StoreRecord& s = m.stores()[i];
                bool named = false;
                // The repair may touch the first 11 of an entry's 32 bytes: the state and size
                // words, the next index at offset 8 and the first byte of the name. The rest of
                // the name has to survive a release.
                for (const Set& a : c.after)
                    named |= s.address >= entry(c.port, a.e) && s.address < entry(c.port, a.e) + 11;
                EXPECT_TRUE(named) << "a store outside the released entries at " << std::hex << s.address;
            }
            if (c.after.empty()) {
                EXPECT_EQ(m.stores().size(), stores) << "nothing changed";
            }
        });
    }
}

// ---- format ----------------------------------------------------------------------------------------

TEST(CardFormat, WritesFramesZeroTo35InOrderAsAFreshCardHoldsThemAndResetsTheSecondPortsCaches)
{
    expect_lockstep([](BiosMachine& m) {
        TestCard card(m);
        fill_tables(m);
        // Each of these frames gets a value of its own, so a frame written by mistake, or written
        // in another's place, shows up below.
        for (u32 f = 36; f < 64; f++)
            card.frames[f].fill(static_cast<u8>(f));
        ASSERT_TRUE(m.call(kFormat, {0x10}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        // Frame 0 for the header, 1 to 15 for the directory and 16 to 35 for the list: 36 writes
        // and no read. The comparison below also fixes their order.
        ASSERT_EQ(card.requests.size(), 36u);
        for (u32 i = 0; i < 36; i++)
            EXPECT_EQ(card.requests[i], (TestCard::Request{true, 0x10, i}));
        // One call covers the whole format; it isn't repeated for each frame.
        ASSERT_EQ(m.calls(b0_row(kB0Allow)).size(), 1u);
        EXPECT_LT(m.calls(b0_row(kB0Allow))[0].cycle, m.calls(b0_row(kB0Write))[0].cycle) << "before the first request";
        std::vector<u8> fresh(MEMCARD_IMAGE_BYTES);
        memcard_format_image(fresh.data());
        for (u32 f = 0; f < 36; f++)
            EXPECT_TRUE(std::equal(card.frames[f].begin(), card.frames[f].end(), fresh.begin() + 128 * f))
                << "frame " << f;
        for (u32 f = 36; f < 64; f++) {
            Frame pattern;
            pattern.fill(static_cast<u8>(f));
            EXPECT_EQ(card.frames[f], pattern) << "frame " << f << " is not touched";
        }
        // Channel 0x10 is port 1 in the tables, since the index is the channel / 16.
        for (u32 e = 0; e < 15; e++)
            EXPECT_EQ(get_entry(m, 1, e), kFree) << e;
        for (u32 i = 0; i < 20; i++)
            EXPECT_EQ(m.read32(list(1) + 4 * i), 0xFFFFFFFFu) << i;
        // The fill pattern is address * 7 + 1 cut to a byte, so an untouched byte can be
        // recomputed from its address without a copy.
        EXPECT_EQ(m.read8(entry(0, 0)), static_cast<u8>(entry(0, 0) * 7 + 1)) << "the first port's tables are left";
        EXPECT_EQ(m.read8(list(0)), static_cast<u8>(list(0) * 7 + 1));
    });
}

// A refused request ends the format at once; so does one whose wait reports an error or a time-out,
// which the format would otherwise report as a formatted card.
TEST(CardFormat, EndsWithZeroAtTheFirstWriteThatIsRefusedOrFails)
{
    struct Case {
        const char* what;
        // The number of the request that fails. The format writes in frame order, so it is the
        // frame number as well.
        u32 at;
        Outcome outcome;
    } const cases[] = {
        {"refused at frame 5", 5, Outcome::Refused},   {"refused at frame 0", 0, Outcome::Refused},
        {"refused at frame 20", 20, Outcome::Refused}, {"an error at frame 0", 0, Outcome::Error},
        {"an error at frame 7", 7, Outcome::Error},    {"a time-out at frame 20", 20, Outcome::Timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            TestCard card(m);
            fill_tables(m);
            // Lets the first c.at requests through, then makes the next one fail.
            card.script.assign(c.at, Outcome::Done);
            card.script.push_back(c.outcome);
            std::vector<u8> list_before;
            for (u32 a = list(0); a < list(0) + 80; a++)
                list_before.push_back(m.read8(a));
            ASSERT_TRUE(m.call(kFormat, {0x00}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            ASSERT_EQ(card.requests.size(), c.at + 1) << "nothing after the failed one";
            // Frame e + 1 holds entry e, and the cached entry is reset before its frame is
            // written. A failure at frame 5 therefore leaves entries 0 to 4 reset, entry 4 being
            // the one whose write failed. At frame 0 none is reset, and from frame 15 on all
            // fifteen are.
            const u32 entries_reset = std::min(c.at, 15u);
            for (u32 e = 0; e < 15; e++) {
                if (e < entries_reset)
                    EXPECT_EQ(get_entry(m, 0, e), kFree) << e;
                else
                    EXPECT_EQ(m.read8(entry(0, e)), static_cast<u8>(entry(0, e) * 7 + 1)) << e << " keeps its contents";
            }
            // List slot i lives in frame 16 + i, so a failure at frame 15 or before never reaches
            // the list. The split also keeps c.at - 16 below from wrapping, as both are unsigned.
            if (c.at <= 15) {
                for (u32 a = list(0); a < list(0) + 80; a++)
                    EXPECT_EQ(m.read8(a), list_before[a - list(0)]) << "the list is unchanged";
            } else {
                for (u32 i = 0; i < 20; i++) {
                    // The cached slot is set before its frame is written here too: a failure at
                    // frame 20 leaves slots 0 to 4 set, slot 4 included.
                    if (i <= c.at - 16)
                        EXPECT_EQ(m.read32(list(0) + 4 * i), 0xFFFFFFFFu) << i;
                    else
                        EXPECT_EQ(m.read8(list(0) + 4 * i), list_before[4 * i]) << i << " keeps its contents";
                }
            }
        });
    }
}

// ---- load ------------------------------------------------------------------------------------------

void expect_emptied(BiosMachine& m, u32 p)
{
    // What a failed load leaves behind: no directory entry keeps any part of what was cached or
    // read. entry(p, 15) is one past the last entry. A fatal check ends this helper only, and the
    // calling test goes on.
    for (u32 a = entry(p, 0); a < entry(p, 15); a++)
        ASSERT_EQ(m.read8(a), 0u) << "the directory is all zero";
    for (u32 i = 0; i < 20; i++)
        ASSERT_EQ(m.read32(list(p) + 4 * i), 0xFFFFFFFFu) << "the list is empty";
}

TEST(CardLoad, AFreshCardLoadsAndOnlyItsHeaderCopyIsWritten)
{
    expect_lockstep([](BiosMachine& m) {
        TestCard card(m);
        fill_tables(m);
        card.format();
        // Unlike the header, so that the copy the load writes to frame 63 can be told from what
        // was there.
        card.frames[63].fill(0x77);
        // List slot 1 is frame 17. Only the low byte of the little-endian word changes, so the
        // slot reads 0xFFFFFF40 afterwards. The checksum has to be redone, because a list frame
        // that fails it makes the load fail.
        card.frames[17][0] = 0x40;  // slot 1 names frame 0x40
        checksum(card.frames[17]);
        ASSERT_TRUE(m.call(kLoad, {0x00}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(card.written(), std::vector<u32>{63});
        EXPECT_EQ(card.frames[63], card.frames[0]);
        for (u32 e = 0; e < 15; e++)
            EXPECT_EQ(get_entry(m, 0, e), kFree) << e;
        for (u32 i = 0; i < 20; i++)
            EXPECT_EQ(m.read32(list(0) + 4 * i), i == 1 ? 0xFFFFFF40u : 0xFFFFFFFFu) << i;
        EXPECT_EQ(m.calls(b0_row(kB0Allow)).size(), 2u) << "before the first request and before the header copy";
        EXPECT_EQ(m.read8(entry(1, 0)), static_cast<u8>(entry(1, 0) * 7 + 1)) << "the second port's tables are left";
    });
}

TEST(CardLoad, ACardWithoutItsHeaderIsRefusedOrFormattedAsTheFlagSays)
{
    for (u32 flag : {0u, 1u}) {
        SCOPED_TRACE(flag);
        expect_lockstep([flag](BiosMachine& m) {
            TestCard card(m);
            fill_tables(m);
            card.format();
            // One wrong letter in the "MC" mark is enough. The header's checksum needn't be
            // redone, as the load doesn't test it.
            card.frames[0][1] = 'X';
            m.cpu.write32(kernel::CARD_AUTO_FORMAT, flag);
            ASSERT_TRUE(m.call(kLoad, {0x10}));
            // With the flag clear the load gives up before it writes the header copy, and it
            // leaves the port's tables emptied.
            if (!flag) {
                EXPECT_EQ(m.cpu.gpr[kV0], 0u);
                EXPECT_TRUE(card.written().empty());
                expect_emptied(m, 1);
                return;
            }
            EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "the format's result";
            // Exactly the format's frames. The load returns straight after it, with no copy to
            // frame 63.
            ASSERT_EQ(card.written().size(), 36u);
            EXPECT_EQ(card.frames[0][1], 'C');
            // The way out through the format must unwind the load's stack frame as well.
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// The load's cases over card images the test writes (a formatted card with the changes of the case):
// its result, what it wrote (only frame 63), and the cache entries the case names.
TEST(CardLoad, RepairsChainsFreesWhatNoFileOwnsAndFailsOnABadFrame)
{
    constexpr u16 kEnd = 0xFFFF;
    struct Set {
        u32 e;
        Entry v;
    };
    struct Case {
        const char* what;
        std::vector<Set> card;   // directory entries written to the card
        std::vector<Set> cache;  // what the cache holds after the load
        // 0 means that no frame is damaged, so it can't also name the header; 0xFFFF stands for
        // frame 0 instead. Frame 3 holds entry 2, and frame 30 holds list slot 14.
        u32 bad_frame;           // a frame whose checksum is broken, or 0
        u32 v0;
    } const cases[] = {
        {"the header's checksum is not tested", {}, {{0, kFree}}, 0xFFFF, 1},
        {"a bad directory checksum", {}, {}, 3, 0},
        {"a bad list checksum", {}, {}, 30, 0},
        {"an orphan middle block is freed", {{4, {0x52, 8192, 5, 'A'}}}, {{4, {0xA0, 0, kEnd, 'A'}}}, 0, 1},
        {"a file in use keeps its chain",
         {{0, {0x51, 3 * 8192, 2, 'A'}}, {2, {0x52, 0, 1, 'B'}}, {1, {0x53, 0, kEnd, 'C'}}},
         {{0, {0x51, 3 * 8192, 2, 'A'}}, {2, {0x52, 0, 1, 'B'}}, {1, {0x53, 0, kEnd, 'C'}}},
         0,
         1},
        {"a deleted file keeps its chain",
         {{5, {0xA1, 2 * 8192, 6, 'A'}}, {6, {0xA3, 0, kEnd, 'B'}}},
         {{5, {0xA1, 2 * 8192, 6, 'A'}}, {6, {0xA3, 0, kEnd, 'B'}}},
         0,
         1},
        {"a file in use reaching a free block is released by the repair",
         {{0, {0x51, 2 * 8192, 1, 'A'}}, {1, {0xA0, 0, kEnd, 'B'}}},
         {{0, {0xA0, 0, kEnd, 0}}, {1, {0xA0, 0, kEnd, 'B'}}},
         0,
         1},
        {"a looping chain counts its size's blocks and no more",
         {{0, {0x51, 4 * 8192, 1, 'A'}}, {1, {0x52, 0, 1, 'B'}}, {2, {0x52, 0, kEnd, 'C'}}},
         {{0, {0x51, 4 * 8192, 1, 'A'}}, {1, {0x52, 0, 1, 'B'}}, {2, {0xA0, 0, kEnd, 'C'}}},
         0,
         1},
        {"next index 15 ends the count",
         {{14, {0x51, 3 * 8192, 15, 'A'}}, {3, {0x52, 0, kEnd, 'B'}}},
         {{14, {0x51, 3 * 8192, 15, 'A'}}, {3, {0xA0, 0, kEnd, 'B'}}},
         0,
         1},
        {"next index 0x7FFF ends the count",
         {{0, {0xA1, 3 * 8192, 0x7FFF, 'A'}}},
         {{0, {0xA1, 3 * 8192, 0x7FFF, 'A'}}},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            TestCard card(m);
            fill_tables(m);
            card.format();
            // A zero name byte becomes an empty name. The temporary string lives until the end of
            // the whole call, so the pointer is still valid inside it.
            for (const Set& s : c.card)
                put_dir(card, s.e, s.v, s.v.name0 ? std::string(1, static_cast<char>(s.v.name0)).c_str() : "");
            // Tested first because 0xFFFF is also non-zero: in the branch below it would index far
            // past the card's frames.
            if (c.bad_frame == 0xFFFF)
                card.frames[0][127] ^= 1;
            else if (c.bad_frame)
                card.frames[c.bad_frame][127] ^= 1;
            const u32 second = entry(1, 0);
            const size_t stores = m.stores().size();
            ASSERT_TRUE(m.call(kLoad, {0x00}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            // Holds for the failing cases too, because the copy of the header is written before
            // the directory and list frames are read.
            EXPECT_EQ(card.written(), std::vector<u32>{63}) << "a load writes nothing but frame 63";
            // Damage found late still throws away the frames that had already been read into the
            // caches.
            if (!c.v0) {
                expect_emptied(m, 0);
                return;
            }
            for (const Set& s : c.cache)
                EXPECT_EQ(get_entry(m, 0, s.e), s.v) << "entry " << s.e;
            // Port 1's directory follows port 0's, 15 entries of 32 bytes making 480. A walk that
            // ran past entry 14 would land in it.
            for (size_t i = stores; i < m.stores().size(); i++)
                ASSERT_FALSE(m.stores()[i].address >= second && m.stores()[i].address < second + 480)
                    << "nothing of the second port's cache is written";
        });
    }
}

TEST(CardLoad, ARefusedReadEmptiesTheCachesAndARefusedHeaderCopyIsNotWaitedFor)
{
    struct Case {
        const char* what;
        // Counts requests, not frames: 0 is the header, 1 its copy to frame 63, 2 to 16 the
        // directory and 17 to 36 the list. After the copy a frame's request is its number plus
        // one, so frame 9 is request 10 and frame 16 is request 17.
        u32 at;  // the request that the card refuses or fails
        Outcome outcome;
        u32 v0;
    } const cases[] = {
        {"the header read refused", 0, Outcome::Refused, 0},
        {"the header read fails", 0, Outcome::Error, 0},
        {"the header copy refused: no wait, the load goes on", 1, Outcome::Refused, 1},
        {"the header copy fails: not looked at", 1, Outcome::Error, 1},
        {"directory frame 9 refused", 10, Outcome::Refused, 0},
        {"list frame 16 times out", 17, Outcome::Timeout, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            TestCard card(m);
            fill_tables(m);
            card.format();
            card.script.assign(c.at, Outcome::Done);
            card.script.push_back(c.outcome);
            ASSERT_TRUE(m.call(kLoad, {0x00}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            if (c.v0) {
                // 1 + 1 + 15 + 20. The lost header copy is neither retried nor allowed to end the
                // load.
                EXPECT_EQ(card.requests.size(), 37u) << "the header, its copy, 15 directory and 20 list frames";
                EXPECT_EQ(get_entry(m, 0, 14), kFree);
            } else {
                // The request that fails is the last one made; the load tries nothing again.
                EXPECT_EQ(card.requests.size(), c.at + 1);
                expect_emptied(m, 0);
            }
        });
    }
}

// ---- relocation ------------------------------------------------------------------------------------

TEST(CardRelocation, ClaimsTheFirstEmptySlotWritesItsSpareThenItsListFrame)
{
    // Slot s has its spare at frame 36 + s and its list frame at 16 + s. With slots 0 to 2 in use,
    // slot 3 is claimed and frames 39 and 19 are written.
    struct Case {
        const char* what;
        u32 channel, used;  // slots 0 to used - 1 name frames
        // Applies to the requests in order, and those past its end succeed. {Error} therefore
        // fails the spare at 36 only, and the next slot is completed with 37 and 17.
        std::vector<Outcome> script;
        std::vector<u32> frames;  // the frames written
        // 20 is one past the last slot and means that none was claimed.
        u32 slot, v0;             // the slot that names the frame, or 20
    } const cases[] = {
        {"a fresh card", 0x00, 0, {}, {36, 16}, 0, 1},
        {"slots 0-2 in use", 0x00, 3, {}, {39, 19}, 3, 1},
        {"the second port", 0x10, 0, {}, {36, 16}, 0, 1},
        {"the spare write fails: the slot is retired", 0x00, 0, {Outcome::Error}, {36, 37, 17}, 1, 1},
        {"the spare write refused: likewise", 0x00, 1, {Outcome::Refused}, {37, 38, 18}, 2, 1},
        {"the list frame's write fails", 0x00, 0, {Outcome::Done, Outcome::Error}, {36, 16}, 0, 0},
        {"the list frame's write refused", 0x00, 0, {Outcome::Done, Outcome::Refused}, {36, 16}, 0, 0},
        {"every slot used", 0x00, 20, {}, {}, 20, 0},
        {"every write fails", 0x00, 18, {Outcome::Error, Outcome::Timeout}, {54, 55}, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            TestCard card(m);
            const u32 p = c.channel / 16;
            // Used slots hold numbers other than 0x2AB, so finding 0x2AB later proves that this
            // call put it there. 0xFFFFFFFF marks an empty slot.
            for (u32 i = 0; i < 20; i++)
                m.cpu.write32(list(p) + 4 * i, i < c.used ? 0x100 + i : 0xFFFFFFFF);
            for (u32 i = 0; i < 128; i++) {
                // If the list frame were built without clearing the rest of the buffer, this value
                // would end up between the number and the checksum and fail the last comparison.
                m.cpu.write8(buffer(p) + i, 0xEE);  // what the buffer held before
                m.cpu.write8(kFrame + i, static_cast<u8>(i + 1));
            }
            card.script = c.script;
            ASSERT_TRUE(m.call(kRelocate, {c.channel, 0x2AB, kFrame}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_EQ(card.written(), c.frames);
            for (const TestCard::Request& r : card.requests)
                EXPECT_EQ(r.channel, c.channel);
            // 0xFFFFFFFE is neither empty nor a frame number, so a slot whose spare couldn't be
            // written isn't picked again. This runs before the return below, so the case where
            // slots 18 and 19 both fail is covered too.
            for (u32 i = c.used; i < c.slot && i < 20; i++)
                EXPECT_EQ(m.read32(list(p) + 4 * i), 0xFFFFFFFEu) << "slot " << i << " retired";
            if (c.slot == 20)
                return;
            // The cached slot names the frame even when writing the list frame fails and the
            // result is 0.
            EXPECT_EQ(m.read32(list(p) + 4 * c.slot), 0x2ABu);
            if (c.slot + 1 < 20) {
                EXPECT_EQ(m.read32(list(p) + 4 * (c.slot + 1)), 0xFFFFFFFFu);
            }
            Frame data;
            for (u32 i = 0; i < 128; i++)
                data[i] = static_cast<u8>(i + 1);
            // The caller's data goes out as it is, without a checksum being put in byte 127.
            EXPECT_EQ(card.frames[36 + c.slot], data);
            // A refused request never reaches the card, so there is no list frame to compare. With
            // Error the frame is written and only the outcome is bad, so that case goes on.
            if (c.script.size() > 1 && c.script[1] == Outcome::Refused)
                return;
            // 0x2AB is stored low byte first as AB 02 00 00. With zeros up to byte 126, the
            // checksum is 0xAB ^ 0x02 = 0xA9.
            Frame listed{};
            listed[0] = 0xAB;
            listed[1] = 0x02;
            checksum(listed);
            EXPECT_EQ(card.frames[16 + c.slot], listed) << "the frame number, zeros and the checksum";
        });
    }
}

// ---- request words -----------------------------------------------------------------------------------

TEST(CardRequestState, FinishingIdlesThePortAndDeliversItsEventToTheCaller)
{
    expect_lockstep([](BiosMachine& m) {
        TestCard card(m);
        // Three pairs of words, port 0's first and port 1's four bytes after it. All start at 3,
        // so both the cleared and the kept ones can be told.
        for (u32 a : {0x4BA4u, 0x4BA8u, 0x4C78u, 0x4C7Cu, 0x4C80u, 0x4C84u})
            m.cpu.write32(a, 3);
        // The first argument is the port's index and the second the event specifier, which is
        // handed on unchanged.
        ASSERT_TRUE(m.call(kFinish, {1, 0x8000}));
        for (u32 a : {0x4BA8u, 0x4C84u, 0x4C7Cu})
            EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
        for (u32 a : {0x4BA4u, 0x4C80u, 0x4C78u})
            EXPECT_EQ(m.read32(a), 3u) << std::hex << a << " of port 0 is left";
        const auto& calls = m.calls(b0_row(kB0Deliver));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].gpr[kA0], 0xF4000001u);
        EXPECT_EQ(calls[0].gpr[kA1], 0x8000u);
        EXPECT_EQ(calls[0].gpr[kRa], BiosMachine::kReturn) << "B0 0x07 returns to the finishing routine's caller";
    });
}

TEST(CardRequestState, AStatusRequestMarksThePortBusyUnlessItIsRefused)
{
    struct Case {
        // "word" is the busy word of the port that the channel belongs to. The answer 0x10000 has
        // a zero low half: it still counts as accepted, and each non-zero answer comes back as
        // exactly 1.
        u32 channel, answer, word, state, v0;
    } const cases[] = {
        {0x10, 0x10000, 0x4BA8, 1, 1}, {0x10, 1, 0x4BA8, 1, 1},       {0x10, 0, 0x4BA8, 0, 0},
        {0x00, 7, 0x4BA4, 1, 1},       {0xFFFFFFFF, 2, 0x4BA4, 1, 1},  // a negative channel rounds to port 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.channel << " " << c.answer);
        expect_lockstep([&c](BiosMachine& m) {
            TestCard card(m);
            // Runs in the driver's place during the call. The busy word must already be 1 here, so
            // it is set before the request is known to be accepted, and taken back to 0 when the
            // answer is 0.
            m.serve(b0_row(kB0Status), [&c, &m](CPUState& cpu) {
                // The driver gets the channel as the caller gave it; the rounding only chooses the
                // busy word.
                EXPECT_EQ(cpu.gpr[kA0], c.channel);
                EXPECT_EQ(m.read32(c.word), 1u) << "busy while the driver takes it";
                return c.answer;
            });
            m.cpu.write32(c.word == 0x4BA4 ? 0x4BA8 : 0x4BA4, 9);
            ASSERT_TRUE(m.call(kStatus, {c.channel}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(c.word), c.state);
            EXPECT_EQ(m.read32(c.word == 0x4BA4 ? 0x4BA8 : 0x4BA4), 9u) << "the other port is left";
        });
    }
}

TEST(CardRequestState, TheStartUpIdlesBothPortsFreesBothCachesAndLoadsBothCards)
{
    expect_lockstep([](BiosMachine& m) {
        TestCard card(m);
        fill_tables(m);
        // Keeps the load from filling the tables, so what is read below is the start-up's own
        // work. Its answer of 1 also shows that the 0 in v0 isn't passed on from a load.
        m.replace(kLoad, 1);  // both cards load
        for (u32 a : {0x4BA0u, 0x4BA4u, 0x4BA8u, 0x4C00u, 0xAE9Cu, 0xAEA8u})
            m.cpu.write32(a, 5);
        ASSERT_TRUE(m.call(kStart));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "whatever the loads gave";
        for (u32 a : {0x4BA0u, 0x4BA4u, 0x4BA8u, 0x4C00u, 0xAE9Cu, 0xAEA8u})
            EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
        // One card status reset makes four acknowledge calls, so the reset runs once.
        EXPECT_EQ(m.calls(b0_row(kB0Acknowledge)).size(), 4u) << "the card events withdrawn";
        for (u32 p = 0; p < 2; p++)
            for (u32 e = 0; e < 15; e++) {
                EXPECT_EQ(get_entry(m, p, e), kFree) << p << " " << e;
                // get_entry doesn't cover the rest of the entry. These bytes held the fill
                // pattern, so the start-up has to clear the whole 32.
                for (u32 b = 11; b < 32; b++)
                    ASSERT_EQ(m.read8(entry(p, e) + b), 0u);
            }
        const auto& loads = m.calls(kLoad);
        // Port 0 is loaded before port 1, each by its channel.
        ASSERT_EQ(loads.size(), 2u);
        EXPECT_EQ(loads[0].gpr[kA0], 0x00u);
        EXPECT_EQ(loads[1].gpr[kA0], 0x10u);
    });
}

// The kernel laid out for interrupts and interrupts on: vertical blanks come and are served while the
// halt stays in its loop.
TEST(CardRequestState, TheHaltPrintsWhereItStoppedAndStaysWithInterruptsServed)
{
    // First the plain loop in lockstep, with nothing to interrupt it; the interrupts are tried
    // afterwards on a single machine.
    expect_lockstep([](BiosMachine& m) {
        m.replace(kPrint);
        ASSERT_TRUE(m.run_for(kHalt, 20000));
        EXPECT_EQ(m.calls(kPrint).size(), 2u);
    });
    BiosMachine m;
    L::place_for_interrupts(m);
    m.replace(kernel::EVENT_DELIVER);
    m.replace(kPrint);
    ASSERT_TRUE(m.call(kernel::PAD_TYPED_SETUP, {0x20000001, 0x80070000}));  // serves the vertical blank
    // Bit 0 turns interrupts on and bit 10 lets through the line that the console's interrupt
    // controller uses. Without either, no vertical blank would be served and the handler count
    // below would be 0.
    m.cpu.cop0[PSX_COP0_SR] = 0x40000401;
    check_recorder_start();
    // Two periods, so at least one vertical blank falls inside the run wherever it starts.
    ASSERT_TRUE(m.run_for(kHalt, 2 * g_psx_vblank_cycles));
    std::vector<CheckRecord> checks = check_recorder_stop();
    size_t in_handlers = 0;
    for (const CheckRecord& c : checks)
        in_handlers += c.in_exception;
    EXPECT_GT(in_handlers, 0u) << "the vertical blanks' handlers ran";
    const auto& prints = m.calls(kPrint);
    // Fatal, as both prints are indexed next.
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0].gpr[kA0], 0xBFC09638u);
    EXPECT_EQ(prints[0].gpr[kA1], 0xBFC09620u);
    EXPECT_EQ(prints[0].gpr[kA2], 5u);
    EXPECT_EQ(prints[1].gpr[kA0], 0xBFC09670u);
    std::vector<std::pair<u32, u32>> expansion;
    // The mask drops the segment bits and the low four address bits, so a store through any mirror
    // to 0x1F802080 to 0x1F80208F is collected, a stray neighbour included.
    for (const StoreRecord& s : m.stores())
        if ((s.address & 0x1FFFFFF0) == 0x1F802080)
            expansion.push_back({s.address, s.value});
    EXPECT_EQ(expansion, (std::vector<std::pair<u32, u32>>{{0x1F802081, 0}})) << "the byte 0 to expansion region 2";
    std::vector<u32> guest;
    // Handler code is left out: it runs elsewhere by design, and only the interrupted code has to
    // stay put.
    for (const CheckRecord& c : checks)
        if (!c.in_exception)
            guest.push_back(c.pc);
    // So many checks mean that the loop really turns; the two prints alone wouldn't give them.
    ASSERT_GT(guest.size(), 1000u);
    size_t outside = 0;
    // The halt covers 0x34 bytes, 0xBFC0153C up to 0xBFC01570. The print routine is allowed as
    // well, because the halt calls it.
    for (u32 pc : guest)
        outside += (pc < kHalt || pc >= kHalt + 0x34) && pc != kPrint;
    EXPECT_EQ(outside, 0u) << "the guest never leaves the halt";
    // 0x2C into the halt. The run ends while the guest is still at the loop's check.
    EXPECT_EQ(guest.back(), 0xBFC01568u) << "every pass checks at its loop";
}

// ---- frame lookups ---------------------------------------------------------------------------------

TEST(CardFrameLookup, AFilesFrameFollowsItsChainAndABadFrameFindsItsSpare)
{
    // A file's frame is (block's entry + 1) * 64 plus the index within the block, as block 0 of
    // the card holds the file system. Index 130 in the second port is two links and 2 frames: 3,
    // 5, 8, giving 9 * 64 + 2 = 578. Index -1 follows no link and gives 64 - 1 = 63. A spare is 36
    // plus the slot.
    struct Case {
        const char* what;
        u32 routine, a0, a1, a2;
        u32 v0;
    } const cases[] = {
        {"the first block's first frame", kFileFrame, 0, 0, 0, 64},
        {"entry 14's last frame", kFileFrame, 0, 14, 63, 1023},
        {"through the chain: 3 then 7", kFileFrame, 0, 3, 64, 512},
        {"through the second port's chain", kFileFrame, 1, 3, 130, 9 * 64 + 2},
        {"the chain ends first", kFileFrame, 0, 4, 64, 0xFFFFFFFF},
        {"a negative frame index", kFileFrame, 0, 0, 0xFFFFFFFF, 63},
        {"slot 5 names it", kSpareFrame, 0, 0x2AB, 0, 41},
        {"two slots name it: the lower wins", kSpareFrame, 0, 0x2AC, 0, 42},
        {"the second port's slot 0", kSpareFrame, 1, 0x2AB, 0, 36},
        {"no slot names it", kSpareFrame, 0, 0x123, 0, 0xFFFFFFFF},
        {"frame -1 finds the first unused slot", kSpareFrame, 0, 0xFFFFFFFF, 0, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            fill_tables(m);
            // The next index is the halfword at offset 8 of an entry. Entry 3 leads to different
            // blocks in the two ports, so using the wrong port's table gives a wrong frame.
            m.cpu.write16(entry(0, 3) + 8, 7);
            m.cpu.write16(entry(0, 4) + 8, 0xFFFF);
            m.cpu.write16(entry(1, 3) + 8, 5);
            m.cpu.write16(entry(1, 5) + 8, 8);
            // 0x2AC stands in slots 6 and 8, and the lookup must stop at 6, giving 42.
            const u32 slots[20] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x2AB, 0x2AC, 0x16, 0x2AC, 0xFFFFFFFE,
                                   0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C,  0x1D,  0x1E, 0x1F,  0xFFFFFFFF};
            for (u32 i = 0; i < 20; i++) {
                m.cpu.write32(list(0) + 4 * i, slots[i]);
                m.cpu.write32(list(1) + 4 * i, i == 0 ? 0x2AB : 0xFFFFFFFF);
            }
            // Replaces the retired mark from the table. Looking up -1 compares it with the slots
            // like any other number, so it stops at this empty one, 36 + 9 = 45, and not at slot
            // 19.
            m.cpu.write32(list(0) + 4 * 9, 0xFFFFFFFF);  // slot 9 unused
            const size_t stores = m.stores().size();
            ASSERT_TRUE(m.call(c.routine, {c.a0, c.a1, c.a2}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.stores().size(), stores) << "a lookup only reads";
            // Only the spare lookup is held to leaving a1 as it was.
            if (c.routine == kSpareFrame) {
                EXPECT_EQ(m.cpu.gpr[kA1], c.a1) << "a1 is kept";
            }
        });
    }
}

}  // namespace

// ---- a real card -------------------------------------------------------------------------------------

namespace {

TEST(CardServicesOnARealCard, AFormatWritesTheFreshFileSystemAndALoadReadsItBack)
{
    RealCards r;
    BiosMachine& m = r.m;
    // A copy of the file from before the format, to compare the untouched frames against.
    const std::vector<u8> before = r.file(0);
    ASSERT_EQ(before.size(), MEMCARD_IMAGE_BYTES);
    const size_t stores = m.stores().size();
    ASSERT_TRUE(m.call(kFormat, {0x00}, kCardBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    std::vector<u32> sectors;  // as the requests leave them in the driver's slot
    // Filtered by address and width, since the driver stores much else while it runs. Each request
    // leaves one word here, so the list shows order and repeats alike: 36 entries mean that no
    // frame was asked for twice.
    for (size_t i = stores; i < m.stores().size(); i++)
        if (m.stores()[i].address == kernel::CARD_SECTOR && m.stores()[i].size == 4)
            sectors.push_back(m.stores()[i].value);
    ASSERT_EQ(sectors.size(), 36u);
    for (u32 f = 0; f < 36; f++)
        EXPECT_EQ(sectors[f], f) << "frame " << f << " in order";
    std::vector<u8> fresh(MEMCARD_IMAGE_BYTES);
    memcard_format_image(fresh.data());
    std::vector<u8> after = r.file(0);
    ASSERT_EQ(after.size(), MEMCARD_IMAGE_BYTES);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 36 * 128, fresh.begin())) << "frames 0-35 as a fresh card";
    // Shows that the format stays within its 36 frames on the file itself, not just in the
    // requests it makes.
    EXPECT_TRUE(std::equal(after.begin() + 36 * 128, after.end(), before.begin() + 36 * 128))
        << "frames 36-1023 keep the pattern";

    // The format already left the caches as a blank card's. Without this refill, the checks below
    // would pass even if the load stored nothing.
    fill_tables(m);
    ASSERT_TRUE(m.call(kLoad, {0x00}, kCardBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    after = r.file(0);
    EXPECT_TRUE(std::equal(after.begin() + 63 * 128, after.begin() + 64 * 128, after.begin())) << "frame 63 is frame 0";
    // Starts at frame 64, the first data block, because the load has just rewritten frame 63.
    EXPECT_TRUE(std::equal(after.begin() + 64 * 128, after.end(), before.begin() + 64 * 128));
    for (u32 e = 0; e < 15; e++)
        EXPECT_EQ(get_entry(m, 0, e), kFree) << e;
    for (u32 i = 0; i < 20; i++)
        EXPECT_EQ(m.read32(list(0) + 4 * i), 0xFFFFFFFFu) << i;

    // Both of port 0's tables, the 80 bytes of the list and the 480 of the directory, taken before
    // and after the second card's load.
    auto first_port_tables = [&m] {
        std::vector<u8> bytes;
        for (u32 a = list(0); a < list(0) + 80; a++)
            bytes.push_back(m.read8(a));
        for (u32 a = entry(0, 0); a < entry(0, 15); a++)
            bytes.push_back(m.read8(a));
        return bytes;
    };
    const std::vector<u8> first_port = first_port_tables();
    ASSERT_TRUE(m.call(kLoad, {0x10}, kCardBudget)) << "the second card, fresh from its binding";
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    for (u32 e = 0; e < 15; e++)
        EXPECT_EQ(get_entry(m, 1, e), kFree) << e;
    for (u32 i = 0; i < 20; i++)
        EXPECT_EQ(m.read32(list(1) + 4 * i), 0xFFFFFFFFu) << i;
    EXPECT_EQ(first_port_tables(), first_port) << "the first port's tables are left";
}

// The start-up on the cards as bound: the first file holds no file system (its header is the pattern),
// so its port's caches are emptied; the second card, created formatted, loads with every entry free.
TEST(CardServicesOnARealCard, TheStartUpLoadsBothCards)
{
    RealCards r;
    BiosMachine& m = r.m;
    fill_tables(m);
    // Starts at 1 so that the start-up's clearing it can be seen. Left at 1, it would make the
    // load format a card without a header and destroy the first file's contents.
    m.cpu.write32(kernel::CARD_AUTO_FORMAT, 1);
    ASSERT_TRUE(m.call(kStart, {}, kCardBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.read32(kernel::CARD_AUTO_FORMAT), 0u) << "so the first card is not formatted";
    expect_emptied(m, 0);
    for (u32 e = 0; e < 15; e++)
        EXPECT_EQ(get_entry(m, 1, e), kFree) << e;
    for (u32 i = 0; i < 20; i++)
        EXPECT_EQ(m.read32(list(1) + 4 * i), 0xFFFFFFFFu) << i;
    // Not even frame 63 is written, because the missing header ends the load before the copy.
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole card images.
    EXPECT_TRUE(r.file(0) == r.pattern) << "nothing is written to the first card";
}

}  // namespace

}  // namespace KV_TEST_FILE
