// The memory-card services' first routines, compiled and interpreted alike: the frame checksum and the
// block-state tests, the chain repair, the format and the load against a card the test keeps (its frame
// requests served through the B0 table), the bad-frame relocation, the request words and the frame
// lookups; then the format and the load of a real card file through the kernel's driver, the serial
// port and the card protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/interrupts.h"
#include "devices/memcard_files.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/guest_image.h"

namespace {

using L = KernelLayout;
enum { kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kS0 = 16, kSp = 29, kRa = 31 };

// Entry points in the BIOS ROM. The tests call them by address, so each must match the start of
// its routine.
constexpr u32 kChecksumStore = 0xBFC0039C, kChecksumTest = 0xBFC003C4, kChainRepair = 0xBFC003F8;
constexpr u32 kIsMiddle = 0xBFC00514, kIsFirst = 0xBFC00520, kRelocate = 0xBFC0052C, kFormat = 0xBFC006C8;
constexpr u32 kLoad = 0xBFC00894, kStart = 0xBFC00C48, kStatus = 0xBFC00CFC, kFinish = 0xBFC00E98;
constexpr u32 kHalt = 0xBFC0153C, kFileFrame = 0xBFC02594, kSpareFrame = 0xBFC025EC;
constexpr u32 kPrint = 0xBFC091EC;  // written by another issue
constexpr u32 kFrame = 0x80040000;  // a frame of the test's own

// The card services' tables of port p.
u32 list(u32 p) { return kernel::CARD_BAD_LIST + 80 * p; }
// One frame of 128 bytes per port. The relocation builds the list frame it writes to the card
// here.
u32 buffer(u32 p) { return kernel::CARD_FRAME_BUFFER + 128 * p; }
// A port's directory is 15 entries of 32 bytes, 480 in all, so entry(0, 15) is both the end of the
// first port's directory and entry(1, 0).
u32 entry(u32 p, u32 e) { return kernel::CARD_DIRECTORY + 480 * p + 32 * e; }

// B0 services through the table, rows of the test's own.
u32 b0_row(u32 n) { return 0x80061000 + 0x10 * n; }
// A service number picks both its table word, at 4 * n, and its row. Rows are 16 bytes apart, so
// 0x4E has its word at offset 0x138 and its row at 0x800614E0.
constexpr u32 kB0Deliver = 0x07, kB0Acknowledge = 0x20, kB0Status = 0x4D, kB0Write = 0x4E, kB0Read = 0x4F;
constexpr u32 kB0Allow = 0x50;

using Frame = std::array<u8, 128>;

// The host's counterpart of the guest's checksum routine. Call it after the last change to a
// frame, since byte 127 covers the 127 bytes before it. Loads in these tests fail on directory or
// list frames whose sum is stale.
void checksum(Frame& f)
{
    u8 x = 0;
    for (int i = 0; i < 127; i++)
        x ^= f[i];
    f[127] = x;
}

// How a frame request ends: taken and ended well, refused by the driver, or taken and ended with the
// card error or time-out word set.
enum class Outcome { Done, Refused, Error, Timeout };

// A card the test keeps, behind B0 0x4E and 0x4F: every request is recorded as (write?, channel,
// frame) and ends as its script says (Done by default), setting the word the card waits poll. The
// byte copy and the zero fill, which another issue writes, are recording rows that do their work.
struct TestCard {
    // The served rows call back into this object through its address, so a card must stay where it
    // was built for as long as the machine may run guest code that makes frame requests.
    BiosMachine& m;
    // All frames start as zeros. They lie next to each other in memory, which lets format() treat
    // them as one card image.
    std::vector<Frame> frames = std::vector<Frame>(1024);
    struct Request {
        bool write;
        u32 channel, frame;
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests;
    std::vector<Outcome> script;  // the outcome of request n; Done beyond

    explicit TestCard(BiosMachine& machine) : m(machine)
    {
        L::place(m);
        // The status service gets only its table word here. A test that reaches it has to serve
        // the row itself, as the status request's test does.
        for (u32 n : {kB0Deliver, kB0Acknowledge, kB0Allow, kB0Status})
            m.cpu.write32(kernel::B0_TABLE + 4 * n, b0_row(n));
        m.stand_in(b0_row(kB0Deliver));
        m.stand_in(b0_row(kB0Acknowledge));
        m.stand_in(b0_row(kB0Allow));
        for (u32 n : {kB0Write, kB0Read}) {
            m.cpu.write32(kernel::B0_TABLE + 4 * n, b0_row(n));
            m.serve(b0_row(n), [this, n](CPUState& cpu) { return request(cpu, n == kB0Write); });
        }
    }
    // Takes the channel in a0, the frame number in a1 and the guest address in a2, and returns the
    // driver's answer in v0: 0 for a refusal, 1 otherwise. The frame number indexes the card
    // directly, so it must be below 1024.
    u32 request(CPUState& cpu, bool write)
    {
        const u32 frame = cpu.gpr[kA1], at = cpu.gpr[kA2];
        // The number of requests recorded so far is this request's index in the script, so the
        // outcome has to be picked before the request is added. With a script of Done, Error, the
        // second request fails and the third ends well.
        const Outcome o = requests.size() < script.size() ? script[requests.size()] : Outcome::Done;
        requests.push_back({write, cpu.gpr[kA0], frame});
        // A refused request is still recorded, but it moves no data and sets no outcome word.
        if (o == Outcome::Refused)
            return 0;
        // The bytes move for an error or a time-out as well. A write that fails therefore still
        // changes the card's frame, which the relocation test relies on.
        for (u32 i = 0; i < 128; i++) {
            if (write)
                frames[frame][i] = cpu.read8(at + i);
            else
                cpu.write8(at + i, frames[frame][i]);
        }
        // Exactly one word is set, and before the request returns, so the guest's wait finds its
        // answer at the first poll without an interrupt.
        cpu.write32(o == Outcome::Done ? kernel::CARD_DONE : o == Outcome::Error ? kernel::CARD_ERROR : kernel::CARD_TIMEOUT,
                    1);
        return 1;
    }
    void format() { memcard_format_image(frames[0].data()); }
    // Frames of the write requests in the order made. Refused and failed writes are included, so
    // this is what the guest tried to write, not what ended well.
    std::vector<u32> written() const
    {
        std::vector<u32> out;
        for (const Request& r : requests)
            if (r.write)
                out.push_back(r.frame);
        return out;
    }
    Frame guest_frame(u32 address)
    {
        Frame f;
        for (u32 i = 0; i < 128; i++)
            f[i] = m.read8(address + i);
        return f;
    }
    void put_frame(u32 address, const Frame& f)
    {
        for (u32 i = 0; i < 128; i++)
            m.cpu.write8(address + i, f[i]);
    }
};
// The header and image copies count on frames of exactly 128 bytes with no padding between them.
static_assert(sizeof(Frame) == 128);

// A directory entry as the cache holds it.
struct Entry {
    // In use, 0x51 marks a file's first block, 0x52 a middle one and 0x53 the last; 0xA1 and 0xA3
    // are a deleted file's first and last blocks, and 0xA0 is a free block. The size is in bytes,
    // and a block holds 8192.
    u32 state, size;
    // Entry index of the file's next block. 0xFFFF is the normal end, and an index outside 0 to 14
    // ends the chain too.
    u16 next;
    u8 name0;
};

// Writes the first 11 of the entry's 32 bytes; the others keep what they held, normally the
// pattern from fill_tables.
void put_entry(BiosMachine& m, u32 p, u32 e, const Entry& v)
{
    m.cpu.write32(entry(p, e), v.state);
    m.cpu.write32(entry(p, e) + 4, v.size);
    m.cpu.write16(entry(p, e) + 8, v.next);
    m.cpu.write8(entry(p, e) + 10, v.name0);
}

Entry get_entry(BiosMachine& m, u32 p, u32 e)
{
    return {m.read32(entry(p, e)), m.read32(entry(p, e) + 4), m.cpu.read16(entry(p, e) + 8), m.read8(entry(p, e) + 10)};
}

// Together with the printing operator below, this lets EXPECT_EQ compare entries and show their
// fields. Both have to stay in the namespace of Entry for the test library to find them.
bool operator==(const Entry& a, const Entry& b)
{
    return a.state == b.state && a.size == b.size && a.next == b.next && a.name0 == b.name0;
}

std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    // The plus sign widens the name byte to an int; a u8 would print as a character.
    return os << std::hex << "{" << e.state << ", " << e.size << ", " << e.next << ", " << +e.name0 << "}";
}

// What the format and the start-up leave in an unused entry. The chain repair releases a file's
// first entry to this value, but its later entries keep their name byte.
constexpr Entry kFree = {0xA0, 0, 0xFFFF, 0};

// Fills every byte of both ports' tables with a pattern, so that what a routine leaves alone shows.
void fill_tables(BiosMachine& m)
{
    // The value depends on the address alone, so a test can work out later what an untouched byte
    // must hold without saving a copy. Fill before setting entries or lists by hand, since this
    // overwrites both ports' lists and directories.
    for (u32 a = kernel::CARD_BAD_LIST; a < kernel::CARD_DIRECTORY + 2 * 480; a++)
        m.cpu.write8(a, static_cast<u8>(a * 7 + 1));
}

// ---- checksums and state tests -------------------------------------------------------------------

TEST(CardFrames, TheChecksumIsTheXorOfBytesZeroTo126AndAnyChangedByteFailsTheTest)
{
    // The bytes not named are zero, so the second sum is 0x4D ^ 0x43 = 0x0E.
    struct Case {
        const char* what;
        u8 b0, b1;
        u8 sum;
    } const cases[] = {{"zeros", 0, 0, 0x00}, {"\"MC\"", 0x4D, 0x43, 0x0E}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            for (u32 i = 0; i < 128; i++)
                m.cpu.write8(kFrame + i, 0);
            m.cpu.write8(kFrame, c.b0);
            m.cpu.write8(kFrame + 1, c.b1);
            // 0x55 is neither expected sum. It shows that the routine stores byte 127 and does not
            // take the old value into the sum.
            m.cpu.write8(kFrame + 127, 0x55);
            ASSERT_TRUE(m.call(kChecksumStore, {kFrame}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0x7Fu);
            EXPECT_EQ(m.read8(kFrame + 127), c.sum);
            ASSERT_TRUE(m.call(kChecksumTest, {kFrame}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            // Both ends of the summed range, one byte inside it, and the checksum itself. Flipping
            // one bit changes the XOR in one bit, so each change has to be noticed; the byte is
            // put back afterwards so that the next offset is tried alone.
            for (u32 at : {0u, 1u, 64u, 126u, 127u}) {
                SCOPED_TRACE(at);
                const u8 kept = m.read8(kFrame + at);
                m.cpu.write8(kFrame + at, kept ^ 0x20);
                ASSERT_TRUE(m.call(kChecksumTest, {kFrame}));
                EXPECT_EQ(m.cpu.gpr[kV0], 0u);
                EXPECT_EQ(m.read8(kFrame + at), kept ^ 0x20) << "the test changes nothing";
                m.cpu.write8(kFrame + at, kept);
            }
        });
    }
}

TEST(CardFrames, EachStateTestComparesAllThirtyTwoBits)
{
    // The result is 0 for a match and 1 for a difference. 0x152 and 0x80000052 end in the byte
    // 0x52, so a routine that compared only the low byte would take them for a middle block.
    struct Case {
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
    // The size divided by 8192, rounded down, limits the walk. In the case of the deleted third
    // block, 3 * 8192 + 5 gives 3 blocks: entries 0, 9 and 3 are released, and entry 11, to which
    // 3 points, is not reached. Size 16383 gives 1, so the free second block is not looked at and
    // nothing is released.
    struct Case {
        const char* what;
        u32 port, first;
        // The second list names the entries the repair has to release, and it is also the list of
        // places it may write to. An empty one means that the repair must store nothing at all.
        std::vector<Set> before, after;
        u32 v0;
    } const cases[] = {
        {"one block: nothing after the first", 0, 2, {{2, {0x51, 8192, 5, 'A'}}, {5, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"in use through middle and last blocks", 0, 0,
         {{0, {0x51, 3 * 8192, 1, 'A'}}, {1, {0x52, 0, 2, 'B'}}, {2, {0x53, 0, kEnd, 'C'}}}, {}, 0},
        {"in use, the second block free", 1, 4,
         {{4, {0x51, 3 * 8192, 6, 'A'}}, {6, {0xA0, 0, kEnd, 'B'}}, {7, {0x53, 0, kEnd, 'C'}}},
         {{4, {0xA0, 0, kEnd, 0}}, {6, {0xA0, 0, kEnd, 'B'}}}, 1},
        {"in use, the third block deleted: the second is freed too", 0, 0,
         {{0, {0x51, 3 * 8192 + 5, 9, 'A'}}, {9, {0x52, 0, 3, 'B'}}, {3, {0xA3, 0, 11, 'C'}}, {11, {0x52, 7, kEnd, 'D'}}},
         {{0, {0xA0, 0, kEnd, 0}}, {9, {0xA0, 0, kEnd, 'B'}}, {3, {0xA0, 0, kEnd, 'C'}}}, 1},
        {"deleted, its chain reaching a block in use", 0, 1,
         {{1, {0xA1, 2 * 8192, 2, 'A'}}, {2, {0x52, 9, 3, 'B'}}},
         {{1, {0xA0, 0, kEnd, 0}}, {2, {0xA0, 0, kEnd, 'B'}}}, 1},
        {"a chain shorter than its size", 0, 0, {{0, {0x51, 5 * 8192, 1, 'A'}}, {1, {0x53, 0, kEnd, 'B'}}}, {}, 0},
        {"size 0", 0, 0, {{0, {0x51, 0, 1, 'A'}}, {1, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"size 16383", 0, 0, {{0, {0x51, 16383, 1, 'A'}}, {1, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"a negative size", 0, 0, {{0, {0x51, 0x80000000, 1, 'A'}}, {1, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"neither a first block nor a deleted one", 0, 0, {{0, {0x52, 3 * 8192, 1, 'A'}}, {1, {0xA0, 0, kEnd, 0}}}, {}, 0},
        {"a looping chain: the walk ends after the size's blocks", 0, 0,
         {{0, {0x51, 4 * 8192, 1, 'A'}}, {1, {0x52, 0, 1, 'B'}}}, {}, 0},
        {"next index 15 ends the chain", 0, 14, {{14, {0x51, 3 * 8192, 15, 'A'}}}, {}, 0},
        {"next index 0x7FFF ends the chain", 0, 0, {{0, {0x51, 3 * 8192, 0x7FFF, 'A'}}}, {}, 0},
        {"a damaged index inside the chain ends it", 0, 0,
         {{0, {0x51, 3 * 8192, 1, 'A'}}, {1, {0x52, 0, 0x20, 'B'}}}, {}, 0},
        {"a damaged index while releasing ends the release", 0, 0,
         {{0, {0x51, 4 * 8192, 1, 'A'}}, {1, {0xA0, 0, 15, 'B'}}},
         {{0, {0xA0, 0, kEnd, 0}}, {1, {0xA0, 0, kEnd, 'B'}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            // The pattern goes in first, as it would overwrite the entries of the case.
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
            // Comparing the final values would miss a store that writes back what was there, so
            // each store's address is checked. The limit of 11 bytes covers the state, the size,
            // the next index and the first name byte; the rest of a released entry has to stay as
            // it was.
            for (size_t i = stores; i < m.stores().size(); i++) {
                const StoreRecord& s = m.stores()[i];
                bool named = false;
                for (const Set& a : c.after)
                    named |= s.address >= entry(c.port, a.e) && s.address < entry(c.port, a.e) + 11;
                EXPECT_TRUE(named) << "a store outside the released entries at " << std::hex << s.address;
            }
            if (c.after.empty())
                EXPECT_EQ(m.stores().size(), stores) << "nothing changed";
        });
    }
}

// ---- format ----------------------------------------------------------------------------------------

TEST(CardFormat, WritesFramesZeroTo35InOrderAsAFreshCardHoldsThemAndResetsTheSecondPortsCaches)
{
    expect_lockstep([](BiosMachine& m) {
        TestCard card(m);
        fill_tables(m);
        // Each frame past the ones a format writes gets its own number as contents, so a stray
        // write, or frames swapped around, would show.
        for (u32 f = 36; f < 64; f++)
            card.frames[f].fill(static_cast<u8>(f));
        // Channel 0x10 is the second port's card. Requests carry the channel, while the cache
        // tables are indexed by the port, here 1.
        ASSERT_TRUE(m.call(kFormat, {0x10}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        ASSERT_EQ(card.requests.size(), 36u);
        for (u32 i = 0; i < 36; i++)
            EXPECT_EQ(card.requests[i], (TestCard::Request{true, 0x10, i}));
        ASSERT_EQ(m.calls(b0_row(kB0Allow)).size(), 1u);
        EXPECT_LT(m.calls(b0_row(kB0Allow))[0].cycle, m.calls(b0_row(kB0Write))[0].cycle) << "before the first request";
        // The expected frames come from the emulator's own card formatter, so the guest's format
        // and the host's are held to the same layout.
        std::vector<u8> fresh(MEMCARD_IMAGE_BYTES);
        memcard_format_image(fresh.data());
        for (u32 f = 0; f < 36; f++)
            EXPECT_TRUE(std::equal(card.frames[f].begin(), card.frames[f].end(), fresh.begin() + 128 * f)) << "frame " << f;
        for (u32 f = 36; f < 64; f++) {
            Frame pattern;
            pattern.fill(static_cast<u8>(f));
            EXPECT_EQ(card.frames[f], pattern) << "frame " << f << " is not touched";
        }
        // The format also brings the port's cache in line with the new card: every entry is free
        // and all 20 list words are 0xFFFFFFFF, which means unused.
        for (u32 e = 0; e < 15; e++)
            EXPECT_EQ(get_entry(m, 1, e), kFree) << e;
        for (u32 i = 0; i < 20; i++)
            EXPECT_EQ(m.read32(list(1) + 4 * i), 0xFFFFFFFFu) << i;
        EXPECT_EQ(m.read8(entry(0, 0)), static_cast<u8>(entry(0, 0) * 7 + 1)) << "the first port's tables are left";
        EXPECT_EQ(m.read8(list(0)), static_cast<u8>(list(0) * 7 + 1));
    });
}

// A refused request ends the format at once; so does one whose wait reports an error or a time-out,
// which the format would otherwise report as a formatted card.
TEST(CardFormat, EndsWithZeroAtTheFirstWriteThatIsRefusedOrFails)
{
    // Frames are written in order from 0, so the number of the failing request is also the number
    // of its frame.
    struct Case {
        const char* what;
        u32 at;
        Outcome outcome;
    } const cases[] = {
        {"refused at frame 5", 5, Outcome::Refused},     {"refused at frame 0", 0, Outcome::Refused},
        {"refused at frame 20", 20, Outcome::Refused},   {"an error at frame 0", 0, Outcome::Error},
        {"an error at frame 7", 7, Outcome::Error},      {"a time-out at frame 20", 20, Outcome::Timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            TestCard card(m);
            fill_tables(m);
            card.script.assign(c.at, Outcome::Done);
            card.script.push_back(c.outcome);
            std::vector<u8> list_before;
            for (u32 a = list(0); a < list(0) + 80; a++)
                list_before.push_back(m.read8(a));
            ASSERT_TRUE(m.call(kFormat, {0x00}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            ASSERT_EQ(card.requests.size(), c.at + 1) << "nothing after the failed one";
            // Frame e + 1 holds directory entry e, and the entry's cache copy is reset before the
            // frame is written. A failure at frame 7 therefore leaves entries 0 to 6 reset, the
            // last of them belonging to the failed frame. A failure at frame 0 resets none, and
            // from frame 15 on all 15 are reset.
            const u32 entries_reset = std::min(c.at, 15u);
            for (u32 e = 0; e < 15; e++) {
                if (e < entries_reset)
                    EXPECT_EQ(get_entry(m, 0, e), kFree) << e;
                else
                    EXPECT_EQ(m.read8(entry(0, e)), static_cast<u8>(entry(0, e) * 7 + 1)) << e << " keeps its contents";
            }
            // List slot i belongs to frame 16 + i, so a failure up to frame 15 comes before the
            // first list word is touched.
            if (c.at <= 15) {
                for (u32 a = list(0); a < list(0) + 80; a++)
                    EXPECT_EQ(m.read8(a), list_before[a - list(0)]) << "the list is unchanged";
            } else {
                for (u32 i = 0; i < 20; i++) {
                    // As with the directory, the failing frame's own slot is already reset: a
                    // time-out at frame 20 leaves slots 0 to 4 at 0xFFFFFFFF and slots 5 to 19
                    // with their pattern.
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

// Directory frame k of a card image the test writes.
void put_dir(TestCard& card, u32 e, const Entry& v, const char* name = "")
{
    // Frame 0 is the header, so entry 0 is in frame 1. The name comes from the string argument;
    // the entry's own name byte is not used here.
    Frame& f = card.frames[e + 1];
    f.fill(0);
    // The fields are copied in the host's byte order, which has to be little-endian to match the
    // guest's.
    std::memcpy(f.data(), &v.state, 4);
    std::memcpy(f.data() + 4, &v.size, 4);
    std::memcpy(f.data() + 8, &v.next, 2);
    std::memcpy(f.data() + 10, name, std::strlen(name));
    // Last, since the sum covers every byte written above.
    checksum(f);
}

// An emptied directory is not a free one: its states are 0, not 0xA0. This is how the tests tell a
// failed load from a card with nothing on it. An assertion here ends the helper at the first wrong
// byte but not the calling test.
void expect_emptied(BiosMachine& m, u32 p)
{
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
        card.frames[63].fill(0x77);
        // Frame 17 is the list frame of slot 1. A fresh slot is four bytes of 0xFF and only the
        // lowest is changed, so the guest reads 0xFFFFFF40. The sum is redone because the load
        // would otherwise fail on this frame.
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
            // Breaks the "MC" mark with which a header begins. The sum is left stale, which does
            // not matter because the load does not test the header's checksum.
            card.frames[0][1] = 'X';
            m.cpu.write32(kernel::CARD_AUTO_FORMAT, flag);
            ASSERT_TRUE(m.call(kLoad, {0x10}));
            if (!flag) {
                EXPECT_EQ(m.cpu.gpr[kV0], 0u);
                EXPECT_TRUE(card.written().empty());
                expect_emptied(m, 1);
                // Leaves the lambda only; the loop goes on to the next flag.
                return;
            }
            EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "the format's result";
            // Exactly the format's own frames 0 to 35. The load returns the format's result at
            // once, so there is no header copy to frame 63 among the writes.
            ASSERT_EQ(card.written().size(), 36u);
            EXPECT_EQ(card.frames[0][1], 'C');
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
    // A block is kept if the walk from some first block reaches it within that file's size. In the
    // looping case, size 4 * 8192 visits entries 0, 1, 1, 1 and stops, so entry 2, though marked
    // as a middle block, belongs to no file and is freed. A freed block keeps its name byte but
    // loses its size and next index.
    struct Case {
        const char* what;
        std::vector<Set> card;  // directory entries written to the card
        std::vector<Set> cache; // what the cache holds after the load
        u32 bad_frame;          // a frame whose checksum is broken, or 0
        u32 v0;
    } const cases[] = {
        {"the header's checksum is not tested", {}, {{0, kFree}}, 0xFFFF, 1},
        {"a bad directory checksum", {}, {}, 3, 0},
        {"a bad list checksum", {}, {}, 30, 0},
        {"an orphan middle block is freed", {{4, {0x52, 8192, 5, 'A'}}}, {{4, {0xA0, 0, kEnd, 'A'}}}, 0, 1},
        {"a file in use keeps its chain",
         {{0, {0x51, 3 * 8192, 2, 'A'}}, {2, {0x52, 0, 1, 'B'}}, {1, {0x53, 0, kEnd, 'C'}}},
         {{0, {0x51, 3 * 8192, 2, 'A'}}, {2, {0x52, 0, 1, 'B'}}, {1, {0x53, 0, kEnd, 'C'}}}, 0, 1},
        {"a deleted file keeps its chain", {{5, {0xA1, 2 * 8192, 6, 'A'}}, {6, {0xA3, 0, kEnd, 'B'}}},
         {{5, {0xA1, 2 * 8192, 6, 'A'}}, {6, {0xA3, 0, kEnd, 'B'}}}, 0, 1},
        {"a file in use reaching a free block is released by the repair",
         {{0, {0x51, 2 * 8192, 1, 'A'}}, {1, {0xA0, 0, kEnd, 'B'}}},
         {{0, {0xA0, 0, kEnd, 0}}, {1, {0xA0, 0, kEnd, 'B'}}}, 0, 1},
        {"a looping chain counts its size's blocks and no more",
         {{0, {0x51, 4 * 8192, 1, 'A'}}, {1, {0x52, 0, 1, 'B'}}, {2, {0x52, 0, kEnd, 'C'}}},
         {{0, {0x51, 4 * 8192, 1, 'A'}}, {1, {0x52, 0, 1, 'B'}}, {2, {0xA0, 0, kEnd, 'C'}}}, 0, 1},
        {"next index 15 ends the count", {{14, {0x51, 3 * 8192, 15, 'A'}}, {3, {0x52, 0, kEnd, 'B'}}},
         {{14, {0x51, 3 * 8192, 15, 'A'}}, {3, {0xA0, 0, kEnd, 'B'}}}, 0, 1},
        {"next index 0x7FFF ends the count", {{0, {0xA1, 3 * 8192, 0x7FFF, 'A'}}},
         {{0, {0xA1, 3 * 8192, 0x7FFF, 'A'}}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            TestCard card(m);
            fill_tables(m);
            card.format();
            // The temporary string lives until the end of the whole statement, so the pointer
            // stays valid while put_dir copies from it.
            for (const Set& s : c.card)
                put_dir(card, s.e, s.v, s.v.name0 ? std::string(1, static_cast<char>(s.v.name0)).c_str() : "");
            // 0xFFFF stands for the header, frame 0, because 0 in this field already means that no
            // frame is broken.
            if (c.bad_frame == 0xFFFF)
                card.frames[0][127] ^= 1;
            else if (c.bad_frame)
                card.frames[c.bad_frame][127] ^= 1;
            const u32 second = entry(1, 0);
            const size_t stores = m.stores().size();
            ASSERT_TRUE(m.call(kLoad, {0x00}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            // Holds for the failing cases too: the header copy is made before the directory and
            // list frames are read, so a bad frame 3 or 30 is found only after frame 63 has been
            // written.
            EXPECT_EQ(card.written(), std::vector<u32>{63}) << "a load writes nothing but frame 63";
            if (!c.v0) {
                expect_emptied(m, 0);
                return;
            }
            for (const Set& s : c.cache)
                EXPECT_EQ(get_entry(m, 0, s.e), s.v) << "entry " << s.e;
            // The final contents of the second port's directory could be right by chance, so the
            // addresses of the stores are checked instead.
            for (size_t i = stores; i < m.stores().size(); i++)
                ASSERT_FALSE(m.stores()[i].address >= second && m.stores()[i].address < second + 480)
                    << "nothing of the second port's cache is written";
        });
    }
}

TEST(CardLoad, ARefusedReadEmptiesTheCachesAndARefusedHeaderCopyIsNotWaitedFor)
{
    // Request 0 reads the header and request 1 writes its copy, so from there on frame f is
    // request f + 1: directory frame 9 is request 10, and list frame 16 is request 17.
    struct Case {
        const char* what;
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
            // A refused request sets no outcome word, so a wait after the refused copy would have
            // nothing to end it. The load has to skip that wait and go straight on to the
            // directory.
            card.script.push_back(c.outcome);
            ASSERT_TRUE(m.call(kLoad, {0x00}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            if (c.v0) {
                EXPECT_EQ(card.requests.size(), 37u) << "the header, its copy, 15 directory and 20 list frames";
                EXPECT_EQ(get_entry(m, 0, 14), kFree);
            } else {
                // The failing request is counted but none follows it: the load gives up at once
                // and clears whatever it had cached so far.
                EXPECT_EQ(card.requests.size(), c.at + 1);
                expect_emptied(m, 0);
            }
        });
    }
}

// ---- relocation ------------------------------------------------------------------------------------

TEST(CardRelocation, ClaimsTheFirstEmptySlotWritesItsSpareThenItsListFrame)
{
    // Slot i owns spare frame 36 + i and list frame 16 + i. With slots 0 to 2 in use, slot 3 gives
    // frames 39 and 19. If the write to spare 36 fails, slot 0 is retired and slot 1 is tried,
    // which gives 36, 37, 17. From slot 18 on with two failures, spares 54 and 55 are tried and no
    // list frame is written.
    struct Case {
        const char* what;
        u32 channel, used;  // slots 0 to used - 1 name frames
        std::vector<Outcome> script;
        std::vector<u32> frames;  // the frames written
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
            // A used slot holds a frame number, here from 0x100 up, and 0xFFFFFFFF marks one that
            // can be claimed.
            for (u32 i = 0; i < 20; i++)
                m.cpu.write32(list(p) + 4 * i, i < c.used ? 0x100 + i : 0xFFFFFFFF);
            for (u32 i = 0; i < 128; i++) {
                // The buffer must not be zero beforehand: the list frame checked at the end is
                // zero after its first two bytes, and the routine has to see to that itself.
                m.cpu.write8(buffer(p) + i, 0xEE);  // what the buffer held before
                // Bytes 1 to 128 are all different, so a shifted or shortened copy of the frame
                // would not compare equal.
                m.cpu.write8(kFrame + i, static_cast<u8>(i + 1));
            }
            card.script = c.script;
            // The arguments are the channel, the number of the bad frame and the address of the
            // data that could not be written there.
            ASSERT_TRUE(m.call(kRelocate, {c.channel, 0x2AB, kFrame}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_EQ(card.written(), c.frames);
            for (const TestCard::Request& r : card.requests)
                EXPECT_EQ(r.channel, c.channel);
            // 0xFFFFFFFE marks a slot whose spare is bad. It differs from 0xFFFFFFFF, so later
            // searches for an unused slot pass over it.
            for (u32 i = c.used; i < c.slot && i < 20; i++)
                EXPECT_EQ(m.read32(list(p) + 4 * i), 0xFFFFFFFEu) << "slot " << i << " retired";
            if (c.slot == 20)
                return;
            // The slot names the bad frame even where the write of its list frame fails and the
            // result is 0.
            EXPECT_EQ(m.read32(list(p) + 4 * c.slot), 0x2ABu);
            if (c.slot + 1 < 20)
                EXPECT_EQ(m.read32(list(p) + 4 * (c.slot + 1)), 0xFFFFFFFFu);
            Frame data;
            for (u32 i = 0; i < 128; i++)
                data[i] = static_cast<u8>(i + 1);
            EXPECT_EQ(card.frames[36 + c.slot], data);
            // A refused write leaves the card's list frame as it was, so there is nothing to
            // compare. After a write that ends in an error the test card does hold the bytes, and
            // the check below still applies.
            if (c.script.size() > 1 && c.script[1] == Outcome::Refused)
                return;
            // Frame number 0x2AB is stored low byte first, as AB 02 00 00, and its checksum is
            // 0xAB ^ 0x02 = 0xA9.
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
    // The words are three pairs with port 1's copy 4 bytes after port 0's. All six start at 3, so
    // the test shows both that port 1's are cleared and that port 0's are not.
    expect_lockstep([](BiosMachine& m) {
        TestCard card(m);
        for (u32 a : {0x4BA4u, 0x4BA8u, 0x4C78u, 0x4C7Cu, 0x4C80u, 0x4C84u})
            m.cpu.write32(a, 3);
        ASSERT_TRUE(m.call(kFinish, {1, 0x8000}));
        for (u32 a : {0x4BA8u, 0x4C84u, 0x4C7Cu})
            EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
        for (u32 a : {0x4BA4u, 0x4C80u, 0x4C78u})
            EXPECT_EQ(m.read32(a), 3u) << std::hex << a << " of port 0 is left";
        const auto& calls = m.calls(b0_row(kB0Deliver));
        ASSERT_EQ(calls.size(), 1u);
        // The event class is fixed, and the second argument of the finishing routine is passed on
        // as the event's specifier.
        EXPECT_EQ(calls[0].gpr[kA0], 0xF4000001u);
        EXPECT_EQ(calls[0].gpr[kA1], 0x8000u);
        EXPECT_EQ(calls[0].gpr[kRa], BiosMachine::kReturn) << "B0 0x07 returns to the finishing routine's caller";
    });
}

TEST(CardRequestState, AStatusRequestMarksThePortBusyUnlessItIsRefused)
{
    // The word is the port's busy flag, and the state is what it holds after the call. Any nonzero
    // answer from the driver counts as taken and comes back as 1; 0x10000 makes sure that the
    // whole word is tested and not just its low half.
    struct Case {
        u32 channel, answer, word, state, v0;
    } const cases[] = {
        {0x10, 0x10000, 0x4BA8, 1, 1}, {0x10, 1, 0x4BA8, 1, 1}, {0x10, 0, 0x4BA8, 0, 0},
        {0x00, 7, 0x4BA4, 1, 1},       {0xFFFFFFFF, 2, 0x4BA4, 1, 1},  // a negative channel rounds to port 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.channel << " " << c.answer);
        expect_lockstep([&c](BiosMachine& m) {
            TestCard card(m);
            // The check inside the callback runs in the middle of the guest's call. It shows the
            // order: the flag goes to 1 before the driver is asked, and is taken back to 0 if the
            // answer is a refusal.
            m.serve(b0_row(kB0Status), [&c, &m](CPUState& cpu) {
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
        // With the load replaced, the caches still hold what the start-up itself put there when
        // they are checked, and each load's arguments are recorded.
        m.replace(kLoad, 1);  // both cards load
        for (u32 a : {0x4BA0u, 0x4BA4u, 0x4BA8u, 0x4C00u, 0xAE9Cu, 0xAEA8u})
            m.cpu.write32(a, 5);
        ASSERT_TRUE(m.call(kStart));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "whatever the loads gave";
        for (u32 a : {0x4BA0u, 0x4BA4u, 0x4BA8u, 0x4C00u, 0xAE9Cu, 0xAEA8u})
            EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
        EXPECT_EQ(m.calls(b0_row(kB0Acknowledge)).size(), 4u) << "the card events withdrawn";
        for (u32 p = 0; p < 2; p++)
            for (u32 e = 0; e < 15; e++) {
                EXPECT_EQ(get_entry(m, p, e), kFree) << p << " " << e;
                // get_entry covers the first 11 bytes only. The other 21 held the pattern, so
                // zeros here mean that the start-up clears the whole entry.
                for (u32 b = 11; b < 32; b++)
                    ASSERT_EQ(m.read8(entry(p, e) + b), 0u);
            }
        const auto& loads = m.calls(kLoad);
        // The loads take channels, not port numbers, so the second card is 0x10.
        ASSERT_EQ(loads.size(), 2u);
        EXPECT_EQ(loads[0].gpr[kA0], 0x00u);
        EXPECT_EQ(loads[1].gpr[kA0], 0x10u);
    });
}

// The kernel laid out for interrupts and interrupts on: vertical blanks come and are served while the
// halt stays in its loop.
TEST(CardRequestState, TheHaltPrintsWhereItStoppedAndStaysWithInterruptsServed)
{
    expect_lockstep([](BiosMachine& m) {
        m.stand_in(kPrint);
        // The halt does not return, so it is run for a length of time; m.call would wait for a
        // return.
        ASSERT_TRUE(m.run_for(kHalt, 20000));
        EXPECT_EQ(m.calls(kPrint).size(), 2u);
    });
    BiosMachine m;
    L::place_for_interrupts(m);
    m.replace(kernel::EVENT_DELIVER);
    m.stand_in(kPrint);
    ASSERT_TRUE(m.call(kernel::PAD_TYPED_SETUP, {0x20000001, 0x80070000}));  // serves the vertical blank
    // On this processor bit 0 turns interrupts on, bit 10 admits the hardware interrupt line and
    // bit 30 makes coprocessor 2 usable. It is set after the handler set-up, so no interrupt can
    // arrive before there is a handler for it.
    m.cpu.cop0[PSX_COP0_SR] = 0x40000401;
    // Started just before the run and stopped right after it, so the records hold nothing of the
    // set-up.
    check_recorder_start();
    // Two vertical-blank periods, so that a blank is sure to come during the run wherever in a
    // period it starts.
    ASSERT_TRUE(m.run_for(kHalt, 2 * g_psx_vblank_cycles));
    std::vector<CheckRecord> checks = check_recorder_stop();
    size_t in_handlers = 0;
    for (const CheckRecord& c : checks)
        in_handlers += c.in_exception;
    EXPECT_GT(in_handlers, 0u) << "the vertical blanks' handlers ran";
    const auto& prints = m.calls(kPrint);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0].gpr[kA0], 0xBFC09638u);
    EXPECT_EQ(prints[0].gpr[kA1], 0xBFC09620u);
    EXPECT_EQ(prints[0].gpr[kA2], 5u);
    EXPECT_EQ(prints[1].gpr[kA0], 0xBFC09670u);
    std::vector<std::pair<u32, u32>> expansion;
    // The mask drops the segment bits and the low four address bits, so a store to 0x1F802080 to
    // 0x1F80208F is found through any mirror of the region. The comparison then asks for exactly
    // one.
    for (const StoreRecord& s : m.stores())
        if ((s.address & 0x1FFFFFF0) == 0x1F802080)
            expansion.push_back({s.address, s.value});
    EXPECT_EQ(expansion, (std::vector<std::pair<u32, u32>>{{0x1F802081, 0}})) << "the byte 0 to expansion region 2";
    std::vector<u32> guest;
    for (const CheckRecord& c : checks)
        if (!c.in_exception)
            guest.push_back(c.pc);
    // A long run of checks shows that the halt kept looping, and it makes the call to back() below
    // valid, which an empty vector would not allow.
    ASSERT_GT(guest.size(), 1000u);
    size_t outside = 0;
    // The halt's code is 0x34 bytes long. The print routine is the one place outside it that the
    // guest may be in; the handlers were filtered out above.
    for (u32 pc : guest)
        outside += (pc < kHalt || pc >= kHalt + 0x34) && pc != kPrint;
    EXPECT_EQ(outside, 0u) << "the guest never leaves the halt";
    EXPECT_EQ(guest.back(), 0xBFC01568u) << "every pass checks at its loop";
}

// ---- frame lookups ---------------------------------------------------------------------------------

TEST(CardFrameLookup, AFilesFrameFollowsItsChainAndABadFrameFindsItsSpare)
{
    // A file frame is 64 * (entry + 1) plus the index within the block. Index 130 from entry 3 of
    // the second port is two blocks on, 3 to 5 to 8, and frame 2 there: 9 * 64 + 2 = 578. Index -1
    // divides to 0 blocks with remainder -1, hence 64 - 1 = 63. A spare lookup gives 36 plus the
    // slot, so slot 5 is frame 41.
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
            m.cpu.write16(entry(0, 3) + 8, 7);
            m.cpu.write16(entry(0, 4) + 8, 0xFFFF);
            m.cpu.write16(entry(1, 3) + 8, 5);
            m.cpu.write16(entry(1, 5) + 8, 8);
            // 0x2AC is in slots 6 and 8, and the answer 42 shows that slot 6 wins. Once slot 9 is
            // set below, 0xFFFFFFFF is in slots 9 and 19, and a search for it gives 45, not 55.
            const u32 slots[20] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x2AB, 0x2AC, 0x16, 0x2AC, 0xFFFFFFFE,
                                   0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0xFFFFFFFF};
            for (u32 i = 0; i < 20; i++) {
                m.cpu.write32(list(0) + 4 * i, slots[i]);
                m.cpu.write32(list(1) + 4 * i, i == 0 ? 0x2AB : 0xFFFFFFFF);
            }
            m.cpu.write32(list(0) + 4 * 9, 0xFFFFFFFF);  // slot 9 unused
            const size_t stores = m.stores().size();
            ASSERT_TRUE(m.call(c.routine, {c.a0, c.a1, c.a2}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.stores().size(), stores) << "a lookup only reads";
            if (c.routine == kSpareFrame)
                EXPECT_EQ(m.cpu.gpr[kA1], c.a1) << "a1 is kept";
        });
    }
}

}  // namespace

// ---- a real card -------------------------------------------------------------------------------------

namespace {

// Until the card services' completion side lands, A0 0xA7 to 0xAA (which the driver calls when a
// request ends well, fails, times out or meets a new card) are guest routines of the test's own that
// set the word the card waits poll.
constexpr u32 kOutcomeRoutines = 0x80062000;

// Lays out four routines of four instructions, 16 bytes each, and points the A0 table at them, one
// outcome word per routine. The rows go in before the driver starts, as it calls them when a
// request ends.
void place_outcome_routines(BiosMachine& m)
{
    const u32 words[4] = {kernel::CARD_DONE, kernel::CARD_ERROR, kernel::CARD_TIMEOUT, kernel::CARD_NEW_CARD};
    for (u32 i = 0; i < 4; i++) {
        const u32 at = kOutcomeRoutines + 16 * i;
        // The store's offset is signed, so the upper half is rounded up when the lower half is
        // 0x8000 or more. For a word at 0xAE9C the upper half is 1, and 0x10000 - 0x5164 gives the
        // address back.
        const u32 hi = (words[i] + 0x8000) >> 16;
        // The store sits in the delay slot of the jump, so it is carried out before the caller
        // goes on.
        guest_words_place_as_code(at, {0x3C030000 | hi,                           // lui v1, hi
                                       0x24020001,                                // addiu v0, zero, 1
                                       0x03E00008,                                // jr ra
                                       0xAC620000 | (words[i] & 0xFFFF)});        // sw v0, lo(v1)
        m.cpu.write32(kernel::A0_TABLE + 4 * (0xA7 + i), at);
    }
}

// Both cards bound to files of the test's own, the kernel's driver set up and started on the real
// serial port, the card services' words as the reset leaves them.
struct RealCards {
    BiosMachine m;
    std::string folder;
    std::vector<u8> pattern = std::vector<u8>(MEMCARD_IMAGE_BYTES);  // the first card's file as written

    RealCards()
    {
        folder = m.dir.path();
        // 128 bytes times 13 is 1664, which is 128 modulo 256, so without the added frame number
        // every second frame would be the same. The first bytes are 0 and 13, not "MC", so this
        // card has no valid header until it is formatted.
        for (u32 i = 0; i < MEMCARD_IMAGE_BYTES; i++)
            pattern[i] = static_cast<u8>(i * 13 + i / 128);
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the slots are bound to it.
        std::ofstream(folder + "/card1.mcd", std::ios::binary).write(reinterpret_cast<const char*>(pattern.data()),
                                                                    pattern.size());
        MemcardConfig config = {{{nullptr, 1}, {nullptr, 1}}};
        memcard_init_slots(folder.c_str(), &config);
        L::place_for_interrupts(m);
        m.replace(kernel::EVENT_DELIVER);
        m.cpu.write32(kernel::B0_TABLE + 4 * kB0Acknowledge, b0_row(kB0Acknowledge));  // the events' withdrawal
        m.stand_in(b0_row(kB0Acknowledge));
        place_outcome_routines(m);
        m.call(kernel::CARD_SETUP, {0});
        m.call(kernel::CARD_START);
        // Interrupts go on last, when the driver has been set up and started and the outcome
        // routines are in the table.
        m.cpu.cop0[PSX_COP0_SR] = 0x40000401;
    }
    // Flushes the slot first and then reads the file again from disk, so the tests compare what
    // was really stored and not the emulator's copy in memory.
    std::vector<u8> file(int slot)
    {
        memcard_flush(slot);
        std::ifstream in(folder + (slot ? "/card2.mcd" : "/card1.mcd"), std::ios::binary);
        return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

constexpr u64 kCardBudget = 400000000;  // every frame request waits for the driver's next turn

TEST(CardServicesOnARealCard, AFormatWritesTheFreshFileSystemAndALoadReadsItBack)
{
    RealCards r;
    BiosMachine& m = r.m;
    // Read back through the same path as the later copy, so the two differ only by what the format
    // wrote.
    const std::vector<u8> before = r.file(0);
    ASSERT_EQ(before.size(), MEMCARD_IMAGE_BYTES);
    const size_t stores = m.stores().size();
    ASSERT_TRUE(m.call(kFormat, {0x00}, kCardBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    std::vector<u32> sectors;  // as the requests leave them in the driver's slot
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
    EXPECT_TRUE(std::equal(after.begin() + 36 * 128, after.end(), before.begin() + 36 * 128))
        << "frames 36-1023 keep the pattern";

    // The format has just reset these caches to what the load should produce. Filling them with
    // the pattern again makes sure that the values checked below were read from the card.
    fill_tables(m);
    ASSERT_TRUE(m.call(kLoad, {0x00}, kCardBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    after = r.file(0);
    EXPECT_TRUE(std::equal(after.begin() + 63 * 128, after.begin() + 64 * 128, after.begin())) << "frame 63 is frame 0";
    EXPECT_TRUE(std::equal(after.begin() + 64 * 128, after.end(), before.begin() + 64 * 128));
    for (u32 e = 0; e < 15; e++)
        EXPECT_EQ(get_entry(m, 0, e), kFree) << e;
    for (u32 i = 0; i < 20; i++)
        EXPECT_EQ(m.read32(list(0) + 4 * i), 0xFFFFFFFFu) << i;

    // Copies the first port's list and directory as bytes. It is called before and after the
    // second card's load, which must not change either.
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
    // The start-up has to clear this flag before it loads the cards. Were it still 1, the load
    // would format the first card, which has no header, and both checks on that card below would
    // fail.
    m.cpu.write32(kernel::CARD_AUTO_FORMAT, 1);
    ASSERT_TRUE(m.call(kStart, {}, kCardBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.read32(kernel::CARD_AUTO_FORMAT), 0u) << "so the first card is not formatted";
    expect_emptied(m, 0);
    for (u32 e = 0; e < 15; e++)
        EXPECT_EQ(get_entry(m, 1, e), kFree) << e;
    for (u32 i = 0; i < 20; i++)
        EXPECT_EQ(m.read32(list(1) + 4 * i), 0xFFFFFFFFu) << i;
    // Not even frame 63 is written: the load finds no header and gives up before it makes the
    // copy.
    EXPECT_TRUE(r.file(0) == r.pattern) << "nothing is written to the first card";
}

}  // namespace
