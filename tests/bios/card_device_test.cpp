// The memory-card device, compiled and interpreted alike against a card the test keeps: create, open
// and delete with the directory written back, the card check and the name search, the foreground and
// the event-driven transfers with the completion handler carrying them, the asynchronous load, the
// notifiers, the listing and the rename, and the device's registration; then the device end to end on
// a real card file through the file layer, the kernel's driver, the serial port and the card protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "launcher/model_cards.h"
#include "startup/launcher_adapters.h"
#include "support/bios_lockstep.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace card_fixture;
using L = KernelLayout;

// Routine addresses in the ROM: kHandler is run once for each finished card request, and kCommit
// writes changed directory entries back to the card.
constexpr u32 kHandler = 0xBFC00EE0, kCommit = 0xBFC0175C;
constexpr u32 kNotifyError = 0xBFC01570, kNotifyTimeout = 0xBFC015E0, kNotifyNewCard = 0xBFC01650;
constexpr u32 kProbe = 0xBFC016C0, kIdle = 0xBFC017D0, kCheck = 0xBFC01830, kFormatOp = 0xBFC019B4;
constexpr u32 kSearch = 0xBFC01A84, kOpen = 0xBFC01BC4, kDelete = 0xBFC01EEC, kNext = 0xBFC02144;
constexpr u32 kFirst = 0xBFC02258, kRename = 0xBFC023C8, kRead = 0xBFC02640, kWrite = 0xBFC029A4;
constexpr u32 kAdd = 0xBFC02DD8, kStart = 0xBFC00C48, kDescriptor = 0xBFC09FD0;

// Guest memory of the tests: a file record, names, a directory-entry record and a data buffer.
constexpr u32 kRecord = 0x80030000, kName = 0x80030100, kNewName = 0x80030140, kFound = 0x80030200;
constexpr u32 kData = 0x80040000;
constexpr u32 kHandle = 3;  // the record's handle number, the class of its file event

constexpr u32 kCardEvent = 0xF4000001;
// Kernel words of the card device: the entry index of the last match, the 21-byte search pattern
// behind it, the last transfer error, and the find mode, where 0 looks for files in use and 1 for
// deleted ones.
constexpr u32 kPosition = 0x51F0, kPattern = 0x51F4, kLastError = 0x51E8, kFindMode = 0xB158;
// Bits of the open mode. The number of blocks to create goes in the upper halfword.
constexpr u32 kAsync = 0x8000, kCreate = 0x200;

// blocks(3) is 0x30200: three blocks of 8192 bytes with the create bit.
u32 blocks(u32 n) { return n << 16 | kCreate; }

// A directory entry the case names, with its whole name when it has one.
struct Set {
    // The entry's index within its port, 0 to 14; its directory frame on the card is the index
    // plus 1.
    u32 e;
    // State, size, next index and the name's first letter. States 0x51, 0x52 and 0x53 are the
    // first, middle and last block of a file in use, 0xA1 to 0xA3 the same of a deleted one, and
    // next index 0xFFFF ends a chain.
    Entry v;
    // Null leaves the rest of the name as it is; an empty string clears its 20 bytes.
    const char* name = nullptr;
};

void put_name(BiosMachine& m, u32 p, u32 e, const std::string& name)
{
    // The name field is 20 bytes at +10, padded with zeros. A longer name is cut and has no
    // terminator, and bytes 30 and 31 of the entry stay untouched.
    for (u32 i = 0; i < 20; i++)
        m.cpu.write8(entry(p, e) + 10 + i, i < name.size() ? static_cast<u8>(name[i]) : 0);
}

std::string get_name(BiosMachine& m, u32 at, u32 limit = 21)
{
    // Stops at the first zero or at the limit. The default of 21 reads one byte past a full
    // 20-byte name, so a missing terminator shows as an extra character.
    std::string s;
    for (u32 i = 0; i < limit && m.read8(at + i); i++)
        s += static_cast<char>(m.read8(at + i));
    return s;
}

std::vector<u8> bytes(BiosMachine& m, u32 from, u32 to)
{
    // The range is half open: the byte at the upper address is not read.
    std::vector<u8> out;
    for (u32 a = from; a < to; a++)
        out.push_back(m.read8(a));
    return out;
}

// The card device on a formatted card the test keeps: every entry of both ports free with no name, the
// lists empty, status requests ending at once, the context rows, and B0 0x58 answering the channel the
// test names.
struct Device {
    BiosMachine& m;
    TestCard card;
    u32 last_channel = 0;

    explicit Device(BiosMachine& machine) : m(machine), card(machine)
    {
        card.format();
        card.serve_status();
        m.cpu.write32(kernel::B0_TABLE + 4 * kB0LastPort, b0_row(kB0LastPort));
        // The row captures this Device, so the object must stay alive and in place while the
        // machine can still run the handler.
        m.serve(b0_row(kB0LastPort), [this](CPUState&) { return last_channel; });
        // Entry 15 is the end of a port's table: 15 entries of 32 bytes are zeroed first, then
        // marked free, so no name bytes are left. In the list, 0xFFFFFFFF means a slot replaces no
        // frame.
        for (u32 p = 0; p < 2; p++) {
            for (u32 a = entry(p, 0); a < entry(p, 15); a++)
                m.cpu.write8(a, 0);
            for (u32 e = 0; e < 15; e++)
                put_entry(m, p, e, kFree);
            for (u32 i = 0; i < 20; i++)
                m.cpu.write32(list(p) + 4 * i, 0xFFFFFFFF);
        }
        // A commit that copied its entry without clearing the rest would send these bytes to the
        // card, and the frame check would find 0xEE between bytes 32 and 126.
        for (u32 p = 0; p < 2; p++)
            for (u32 i = 0; i < 128; i++)
                m.cpu.write8(buffer(p) + i, 0xEE);  // what an earlier frame left
    }
    void set(u32 p, const Set& s)
    {
        put_entry(m, p, s.e, s.v);
        if (s.name)
            put_name(m, p, s.e, s.name);
    }
    void record(u32 channel, u32 mode = 0, u32 position = 0, u32 size = 0, u32 first = 0)
    {
        // The file record is 44 bytes, cleared first so that a field from an earlier step cannot
        // pass for a result. The offsets used are mode +0, channel +4, position +0x10, error
        // +0x18, size +0x20, first entry +0x24 and handle +0x28.
        for (u32 i = 0; i < 44; i += 4)
            m.cpu.write32(kRecord + i, 0);
        m.cpu.write32(kRecord + 0x00, mode);
        m.cpu.write32(kRecord + 0x04, channel);
        m.cpu.write32(kRecord + 0x10, position);
        m.cpu.write32(kRecord + 0x20, size);
        m.cpu.write32(kRecord + 0x24, first);
        m.cpu.write32(kRecord + 0x28, kHandle);
    }
    void text(u32 at, const std::string& s) { L::write_text(m, at, s); }
    u32 error() { return m.read32(kRecord + 0x18); }
    u32 position() { return m.read32(kRecord + 0x10); }
    // The events delivered, as (class, specifier).
    std::vector<std::pair<u32, u32>> events()
    {
        // Read from the calls to the B0 delivery row, so the list is in delivery order and covers
        // the machine's whole run.
        std::vector<std::pair<u32, u32>> out;
        for (const RowCall& c : m.calls(b0_row(kB0Deliver)))
            out.push_back({c.gpr[kA0], c.gpr[kA1]});
        return out;
    }
    // Every frame written to the directory holds its entry, zeros and its checksum.
    void expect_directory_frames(u32 p)
    {
        // Scripted outcomes are matched to requests by position, so index n serves both lists. A
        // refused write is skipped, as the frame on the card need not match the cache then.
        for (size_t n = 0; n < card.requests.size(); n++) {
            const u32 f = card.requests[n].frame;
            if (!card.requests[n].write || f < 1 || f > 15 ||
                (n < card.script.size() && card.script[n] == Outcome::Refused))
                continue;
            SCOPED_TRACE(testing::Message() << "directory frame " << f);
            const Frame& frame = card.frames[f];
            for (u32 i = 0; i < 32; i++)
                ASSERT_EQ(frame[i], m.read8(entry(p, f - 1) + i)) << "byte " << i << " is the cache entry's";
            for (u32 i = 32; i < 127; i++)
                ASSERT_EQ(frame[i], 0u) << "byte " << i << " is zero";
            // The sum is worked out again on a copy, so the comparison is with the byte the card
            // really holds.
            Frame sum = frame;
            checksum(sum);
            EXPECT_EQ(sum[127], frame[127]) << "the checksum";
        }
    }
};

// ---- create, open and delete -----------------------------------------------------------------------

struct OperationCase {
    const char* what;
    std::vector<Set> before;
    const char* name;
    u32 mode;
    // Result 0 is success and 1 failure. The error codes seen below are 2 for no such file, 16 for
    // a busy port or a failed transfer, 17 for a name that exists and 28 for too few free entries.
    u32 v0, error;
    std::vector<Set> after;    // the entries that change
    std::vector<u32> written;  // the frames written, in order
    u32 first = 0, size = 0;   // record +0x24 and +0x20 after a success
    u32 state = 0;             // the port's state word
};

// Runs an open, create or delete case: its result and error, the entries it names and no other byte of
// either port's caches changed, the frames written with their contents.
void run_operation(const OperationCase& c, u32 routine)
{
    SCOPED_TRACE(c.what);
    expect_lockstep([&c, routine](BiosMachine& m) {
        Device d(m);
        for (const Set& s : c.before)
            d.set(0, s);
        // Position, size and first entry start with junk values, so a successful open must set
        // them itself to pass.
        d.record(0x00, c.mode, 0x1234, 0x5678, 0x9A);
        m.cpu.write32(state_word(0), c.state);
        d.text(kName, c.name);
        // The expected cache is built by the same writers: snapshot, apply the case's changes,
        // snapshot again, then put the first bytes back before the call. Comparing both ports
        // whole catches a stray write that a check of the named entries would miss.
        std::vector<u8> cache = bytes(m, entry(0, 0), entry(1, 15));
        for (const Set& s : c.after) {
            d.set(0, s);  // what the case expects, to compare whole entries below
        }
        const std::vector<u8> expected = bytes(m, entry(0, 0), entry(1, 15));
        for (u32 i = 0; i < cache.size(); i++)
            m.cpu.write8(entry(0, 0) + i, cache[i]);
        if (routine == kOpen)
            ASSERT_TRUE(m.call(kOpen, {kRecord, kName, c.mode}));
        else
            ASSERT_TRUE(m.call(kDelete, {kRecord, kName}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(d.error(), c.error);
        EXPECT_EQ(bytes(m, entry(0, 0), entry(1, 15)), expected) << "the cache as the case says";
        EXPECT_EQ(d.card.written(), c.written);
        d.expect_directory_frames(0);
        // The find mode is shared state. A routine that looked for deleted entries and left 1 here
        // would make the next open miss files in use.
        EXPECT_EQ(m.read32(kFindMode), 0u) << "files in use";
        EXPECT_EQ(m.read32(state_word(0)), c.state);
        // The record's fields are compared after a successful open alone; a new or reopened file
        // starts at position 0.
        if (routine == kOpen && c.v0 == 0) {
            EXPECT_EQ(m.read32(kRecord + 0x24), c.first);
            EXPECT_EQ(m.read32(kRecord + 0x20), c.size);
            EXPECT_EQ(d.position(), 0u);
        }
    });
}

TEST(CardDevice, CreateTakesFreeEntriesInOrderAndWritesTheFirstBlockLast)
{
    const Entry one = {0x51, 8192, 0xFFFF, 'A'};
    // Three blocks on an empty card: entry 0 becomes 0x51 with size 24,576 and next 1, entry 1
    // becomes 0x52 with next 2, entry 2 becomes 0x53. Their frames go out as 2, 3, 1, so a create
    // that stops midway has put no first block, and with it no named file, on the card.
    const OperationCase cases[] = {
        {"one block", {}, "A", blocks(1), 0, 0, {{0, one, "A"}}, {1}, 0, 8192},
        {"three blocks: 0, 1, 2",
         {},
         "SAVE",
         blocks(3),
         0,
         0,
         {{0, {0x51, 3 * 8192, 1, 'S'}, "SAVE"}, {1, {0x52, 0, 2, 0}}, {2, {0x53, 0, 0xFFFF, 0}}},
         {2, 3, 1},
         0,
         3 * 8192},
        {"free entries 0, 2 and 4",
         {{1, one, "X"}, {3, one, "Y"}},
         "A",
         blocks(3),
         0,
         0,
         {{0, {0x51, 3 * 8192, 2, 'A'}, "A"}, {2, {0x52, 0, 4, 0}}, {4, {0x53, 0, 0xFFFF, 0}}},
         {3, 5, 1},
         0,
         3 * 8192},
        {"a deleted file's entries are reused, their other words kept",
         {{0, {0xA1, 2 * 8192, 1, 'D'}, "D"}, {1, {0xA3, 777, 0xFFFF, 'E'}, "E"}},
         "A",
         blocks(2),
         0,
         0,
         {{0, {0x51, 2 * 8192, 1, 'A'}, "A"}, {1, {0x53, 777, 0xFFFF, 'E'}, "E"}},
         {2, 1},
         0,
         2 * 8192},
        {"a name only a deleted file has",
         {{0, {0xA1, 8192, 0xFFFF, 'A'}, "A"}},
         "A",
         blocks(1),
         0,
         0,
         {{0, one, "A"}},
         {1},
         0,
         8192},
        {"0 blocks: one entry of size 0", {}, "A", blocks(0), 0, 0, {{0, {0x51, 0, 0xFFFF, 'A'}, "A"}}, {1}, 0, 0},
        {"the name exists", {{3, one, "A"}}, "A", blocks(1), 1, 17, {}, {}},
        {"'?' matches a file in use", {{3, one, "AB"}}, "A?", blocks(1), 1, 17, {}, {}},
        {"the port is busy", {}, "A", blocks(1), 1, 16, {}, {}, 0, 0, 2},
        {"open: the entry's size and index", {{5, {0x51, 2 * 8192, 6, 'A'}, "A"}}, "A", 0, 0, 0, {}, {}, 5, 2 * 8192},
        {"open: a missing name", {{5, one, "B"}}, "A", 0, 1, 2, {}, {}},
        {"open: '?' takes the first match", {{5, one, "AX"}, {7, one, "AY"}}, "A?", 0, 0, 0, {}, {}, 5, 8192},
    };
    for (const OperationCase& c : cases)
        run_operation(c, kOpen);
}

TEST(CardDevice, CreateWithTooFewFreeEntriesGives28AndChangesNothing)
{
    const Entry one = {0x51, 8192, 0xFFFF, 'X'};
    std::vector<Set> all, but_one;
    // Entry 9 is the single free one in the second list, so two blocks cannot be found though one
    // can.
    for (u32 e = 0; e < 15; e++) {
        all.push_back({e, one, "X"});
        if (e != 9)
            but_one.push_back({e, one, "X"});
    }
    const OperationCase cases[] = {
        {"two blocks, one free", but_one, "A", blocks(2), 1, 28, {}, {}},
        {"one block, none free", all, "A", blocks(1), 1, 28, {}, {}},
        // Nothing could be taken: the file would not exist on the card while the create reported it made.
        {"0 blocks, none free", all, "A", blocks(0), 1, 28, {}, {}},
    };
    for (const OperationCase& c : cases) {
        run_operation(c, kOpen);
        // The same case runs again to look at the record: after a failed create of two blocks its
        // size word reads 16,384.
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            for (const Set& s : c.before)
                d.set(0, s);
            d.record(0x00);
            d.text(kName, c.name);
            ASSERT_TRUE(m.call(kOpen, {kRecord, kName, c.mode}));
            EXPECT_EQ(m.read32(kRecord + 0x20), (c.mode >> 16) * 8192) << "the requested size stays in the record";
        });
    }
}

TEST(CardDevice, DeleteMarksTheChainDeletedAsFarAsTheSizeAndTheEntriesGo)
{
    // The walk is bounded three ways: by size / 8192 blocks, by a next index of 15 or more, and by
    // an entry that is already marked deleted. In the looping case entries 0, 1, 1 are met, the
    // second 1 is already 0xA2, and the walk ends with two frames written.
    const OperationCase cases[] = {
        {"one block", {{2, {0x51, 8192, 0xFFFF, 'A'}, "A"}}, "A", 0, 0, 0, {{2, {0xA1, 8192, 0xFFFF, 'A'}, "A"}}, {3}},
        {"three blocks",
         {{0, {0x51, 3 * 8192, 4, 'A'}, "A"}, {4, {0x52, 0, 7, 0}}, {7, {0x53, 0, 0xFFFF, 0}}},
         "A",
         0,
         0,
         0,
         {{0, {0xA1, 3 * 8192, 4, 'A'}, "A"}, {4, {0xA2, 0, 7, 0}}, {7, {0xA3, 0, 0xFFFF, 0}}},
         {5, 8, 1}},
        {"the size says fewer blocks than the chain has",
         {{0, {0x51, 8192, 1, 'A'}, "A"}, {1, {0x53, 0, 0xFFFF, 0}}},
         "A",
         0,
         0,
         0,
         {{0, {0xA1, 8192, 1, 'A'}, "A"}},
         {1}},
        {"a looping chain stops at a block already changed",
         {{0, {0x51, 4 * 8192, 1, 'A'}, "A"}, {1, {0x52, 0, 1, 0}}},
         "A",
         0,
         0,
         0,
         {{0, {0xA1, 4 * 8192, 1, 'A'}, "A"}, {1, {0xA2, 0, 1, 0}}},
         {2, 1}},
        {"next index 15 ends the walk inside the port's entries",
         {{14, {0x51, 3 * 8192, 15, 'A'}, "A"}},
         "A",
         0,
         0,
         0,
         {{14, {0xA1, 3 * 8192, 15, 'A'}, "A"}},
         {15}},
        {"next index 0x7FFF likewise",
         {{0, {0x51, 3 * 8192, 0x7FFF, 'A'}, "A"}},
         "A",
         0,
         0,
         0,
         {{0, {0xA1, 3 * 8192, 0x7FFF, 'A'}, "A"}},
         {1}},
        {"'?' deletes the first match",
         {{1, {0x51, 8192, 0xFFFF, 'B'}, "BX"}, {2, {0x51, 8192, 0xFFFF, 'B'}, "BY"}},
         "B?",
         0,
         0,
         0,
         {{1, {0xA1, 8192, 0xFFFF, 'B'}, "BX"}},
         {2}},
        {"a missing name", {{1, {0xA1, 8192, 0xFFFF, 'A'}, "A"}}, "A", 0, 1, 2, {}, {}},
        {"the port is busy", {{2, {0x51, 8192, 0xFFFF, 'A'}, "A"}}, "A", 0, 1, 16, {}, {}, 0, 0, 3},
    };
    for (const OperationCase& c : cases)
        run_operation(c, kDelete);
}

// A commit that fails puts the entries back as they were: the create's stay free, the deleted file
// stays in use, and no later create can hand out blocks the card still holds.
TEST(CardDevice, ACreateOrDeleteWhoseDirectoryWriteFailsLeavesTheCacheAsItWas)
{
    // Each outcome answers one request in turn, and the first is the header read, so a script's
    // second entry is the first directory write.
    struct Case {
        const char* what;
        u32 routine, mode;
        std::vector<Outcome> script;
        std::vector<u32> written;
    } const cases[] = {
        {"create, its first write refused", kOpen, blocks(2), {Outcome::Done, Outcome::Refused}, {2}},
        {"create, its first block's write failing",
         kOpen,
         blocks(2),
         {Outcome::Done, Outcome::Done, Outcome::Error},
         {2, 1}},
        {"delete, its second write timing out", kDelete, 0, {Outcome::Done, Outcome::Done, Outcome::Timeout}, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            if (c.routine == kDelete) {
                // The file to delete owns entries 1 and 2, whose frames are 2 and 3; the last
                // block's frame 3 goes out before frame 2.
                d.set(0, {1, {0x51, 2 * 8192, 2, 'A'}, "A"});
                d.set(0, {2, {0x53, 0, 0xFFFF, 0}});
            }
            // The create takes entry 0 over first, so undoing it must bring back the size 99 and
            // the name OLD and not merely a free mark.
            d.set(0, {0, {0xA3, 99, 0xFFFF, 'O'}, "OLD"});  // free, with words of its own
            d.record(0x00);
            d.text(kName, "A");
            d.card.script = c.script;  // the first request reads the header
            const std::vector<u8> before = bytes(m, entry(0, 0), entry(1, 15));
            ASSERT_TRUE(m.call(c.routine, {kRecord, kName, c.mode}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(d.error(), 16u);
            EXPECT_EQ(d.card.written(), c.written);
            EXPECT_EQ(bytes(m, entry(0, 0), entry(1, 15)), before);
        });
    }
}

// ---- the directory's write-back, the card check and the name search ---------------------------------

TEST(CardDevice, TheCommitWritesMiddleBlocksThenTheFirstEachWithZerosAfterItsEntry)
{
    struct Case {
        const char* what;
        std::vector<Outcome> script;
        u32 v0;
        std::vector<u32> written;
        // Closing status requests: one after the middle blocks and one after the first block. A
        // failure skips those that would follow.
        size_t statuses;
    } const cases[] = {
        {"all written", {}, 0, {1, 15, 6}, 2},
        {"the second write refused: the context comes back with 1", {Outcome::Done, Outcome::Refused}, 1, {1, 15}, 0},
        {"the first block's write fails", {Outcome::Done, Outcome::Done, Outcome::Error}, 1, {1, 15, 6}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            d.set(0, {0, {0x52, 1, 2, 'A'}, "ENTRY0"});
            d.set(0, {5, {0x51, 3, 4, 'B'}, "ENTRY5"});
            d.set(0, {14, {0x53, 5, 0xFFFF, 'C'}, "ENTRY14"});
            // One word per entry tells the commit what changed: 0 leaves the entry alone, and 0x51
            // marks the first block, kept for last. Entries 0, 5 and 14 therefore go out as frames
            // 1, 15, 6.
            for (u32 i = 0; i < 15; i++)
                m.cpu.write32(kData + 4 * i, i == 0 || i == 14 ? 0x52 : i == 5 ? 0x51 : 0);
            d.card.script = c.script;
            ASSERT_TRUE(m.call(kCommit, {0x00, kData}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(d.card.written(), c.written);
            EXPECT_EQ(d.card.statuses.size(), c.statuses);
            d.expect_directory_frames(0);
            // The stack frame is given back on the failing paths too, where the routine leaves
            // from the middle of its work.
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

TEST(CardDevice, TheCardCheckReadsTheHeaderAndActsOnTheWaitsAnswer)
{
    constexpr u32 kLoad = 0xBFC00894, kFormat = 0xBFC006C8;
    struct Case {
        const char* what;
        Outcome outcome;
        u8 second;  // the header's second byte
        u32 flag;   // the automatic format
        u32 v0;
        bool emptied;
    } const cases[] = {
        {"\"MC\"", Outcome::Done, 'C', 0, 1, false},
        {"no \"MC\"", Outcome::Done, 'X', 0, 0, false},
        {"no \"MC\", formatted", Outcome::Done, 'X', 1, 5, false},
        {"a new card is loaded", Outcome::NewCard, 'C', 0, 7, false},
        {"an error", Outcome::Error, 'C', 0, 0, false},
        {"the read refused: the caches emptied", Outcome::Refused, 'C', 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            m.replace(kLoad, 7);
            m.replace(kFormat, 5);
            // Both ports' caches get known bytes, since an untouched cache and an emptied one must
            // look different.
            fill_tables(m);
            d.card.frames[0][1] = c.second;
            d.card.script = {c.outcome};
            m.cpu.write32(kernel::CARD_AUTO_FORMAT, c.flag);
            auto caches = [&m] {
                std::vector<u8> b = bytes(m, list(0), list(2));
                const std::vector<u8> dir = bytes(m, entry(0, 0), entry(1, 15));
                b.insert(b.end(), dir.begin(), dir.end());
                return b;
            };
            const std::vector<u8> before = caches();
            ASSERT_TRUE(m.call(kCheck, {0x10}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            // Channel 0x10 is the second port, and the check costs a single read of frame 0,
            // whatever the outcome.
            EXPECT_EQ(d.card.requests, (std::vector<TestCard::Request>{{false, 0x10, 0}}));
            if (!c.emptied) {
                EXPECT_EQ(caches(), before) << "the caches are left";
                return;
            }
            // Emptied means plain zeros in the directory and 0xFFFFFFFF in the list's slots.
            for (u32 a = entry(1, 0); a < entry(1, 15); a++)
                ASSERT_EQ(m.read8(a), 0u);
            for (u32 i = 0; i < 20; i++)
                EXPECT_EQ(m.read32(list(1) + 4 * i), 0xFFFFFFFFu);
        });
    }
}

TEST(CardDevice, TheNameSearchTakesQuestionMarksAsWildcardsInTheFindModesState)
{
    // A question mark also matches the end of a name: "AB?" finds both AB and ABC, yet "?" passes
    // over them to X, whose name is one letter. An empty pattern finds nothing, not even entry 4
    // with its empty name, and a start of 15 is past the last entry.
    struct Case {
        const char* pattern;
        u32 from, mode, v0;
    } const cases[] = {
        {"?", 0, 0, 3},           {"AB?", 0, 0, 0},          {"AB?", 1, 0, 1},           {"AB", 0, 0, 0},
        {"AB", 1, 0, 0xFFFFFFFF}, {"ABC", 0, 0, 1},          {"ABCD", 0, 0, 0xFFFFFFFF}, {"", 0, 0, 0xFFFFFFFF},
        {"AB", 0, 1, 2},          {"AB", 15, 0, 0xFFFFFFFF}, {"AB", 14, 1, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.pattern << "\" from " << c.from << " mode " << c.mode);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            // Entries 0 and 2 share a name but differ in state: mode 0 finds the first, mode 1 the
            // deleted second. The AB on the other port must not be found from channel 0x10.
            d.set(1, {0, {0x51, 0, 0xFFFF, 'A'}, "AB"});
            d.set(1, {1, {0x51, 0, 0xFFFF, 'A'}, "ABC"});
            d.set(1, {2, {0xA1, 0, 0xFFFF, 'A'}, "AB"});
            d.set(1, {3, {0x51, 0, 0xFFFF, 'X'}, "X"});
            d.set(1, {4, {0x51, 0, 0xFFFF, 0}, ""});
            d.set(0, {5, {0x51, 0, 0xFFFF, 'A'}, "AB"});  // the other port's
            m.cpu.write32(kFindMode, c.mode);
            // 0x77 is no entry index, so it shows that a failed search leaves the listing's
            // position alone.
            m.cpu.write32(kPosition, 0x77);
            d.text(kName, c.pattern);
            ASSERT_TRUE(m.call(kSearch, {0x10, c.from, kName}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kPosition), c.v0 == 0xFFFFFFFF ? 0x77 : c.v0) << "a match moves the listing";
        });
    }
}

TEST(CardDevice, TheFormatOperationAndTheIdleCheckRefuseABusyPort)
{
    constexpr u32 kFormat = 0xBFC006C8;
    struct Case {
        const char* what;
        u32 routine, state, formatted, v0, error;
    } const cases[] = {
        {"format", kFormatOp, 0, 1, 0, 0},
        {"format fails", kFormatOp, 0, 0, 1, 16},
        {"format, busy", kFormatOp, 4, 1, 1, 16},
        {"idle", kIdle, 0, 0, 0, 0x55},
        {"busy: the record untouched", kIdle, 2, 0, 1, 0x55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            m.replace(kFormat, c.formatted);
            d.record(0x10);
            // The error word starts as 0x55: the format operation must set it, to 0 or 16, while
            // the idle check answers through v0 and leaves it.
            m.cpu.write32(kRecord + 0x18, 0x55);
            m.cpu.write32(state_word(1), c.state);
            ASSERT_TRUE(m.call(c.routine, {kRecord}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(d.error(), c.error);
            // A busy port must be refused before formatting starts, not after.
            EXPECT_EQ(m.calls(kFormat).size(), c.routine == kFormatOp && !c.state ? 1u : 0u);
        });
    }
}

// ---- reads and writes --------------------------------------------------------------------------------

// A file of two blocks, entries 2 and 9, on port 0; each card frame holds bytes of its own.
void two_block_file(Device& d, u32 mode, u32 position)
{
    // Entry e's data begins at frame 64 * (e + 1): entry 2 at 192 and entry 9 at 640. File frames
    // 0 to 63 are therefore card frames 192 to 255, and 64 to 127 are 640 to 703.
    d.set(0, {2, {0x51, 2 * 8192, 9, 'F'}, "FILE"});
    d.set(0, {9, {0x53, 0, 0xFFFF, 0}});
    // Card bytes are f * 7 + i and memory bytes i * 5 + 3, so a transfer in the wrong direction,
    // or from a neighbouring frame, leaves bytes that do not match.
    for (u32 f = 0; f < 1024; f++)
        for (u32 i = 0; i < 128; i++)
            d.card.frames[f][i] = static_cast<u8>(f * 7 + i);
    for (u32 i = 0; i < 128 * 10; i++)
        d.m.cpu.write8(kData + i, static_cast<u8>(i * 5 + 3));
    d.record(0x00, mode, position, 2 * 8192, 2);
    d.m.cpu.write32(kRecord + 0x18, 0x55);
}

// The end is left out: frames(252, 256) gives 252, 253, 254, 255.
std::vector<u32> frames(u32 from, u32 to)
{
    std::vector<u32> out;
    for (u32 f = from; f < to; f++)
        out.push_back(f);
    return out;
}

std::vector<u32> join(std::vector<u32> a, const std::vector<u32>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CardDevice, AForegroundTransferMovesWholeFramesAlongTheChainAndEndsEarlyWithANegativeResult)
{
    constexpr u32 kFail = 0xFFFFFFFF;
    // Position 60 * 128 is file frame 60, card frame 252. Four frames finish entry 2's block, and
    // the chain goes on with six from 640.
    const std::vector<u32> ten = join(frames(252, 256), frames(640, 646));
    struct Case {
        const char* what;
        bool write;
        u32 position, count;
        std::vector<Outcome> script, status_script;
        // A failure answers minus the last error, or -1 when none was recorded: a time-out, 2,
        // gives 0xFFFFFFFE. The position advances by finished chunks, so an error in the second
        // chunk keeps the 512 bytes of the first.
        u32 v0, error, advance;
        // The frames asked of the card, the failing one included.
        std::vector<u32> requested;
        // listed is a frame number put into slot 5 of the port's list of replaced frames. Slot n
        // stands for spare frame 36 + n, so 253 in slot 5 sends the transfer to frame 41.
        u32 last_error = 0, last_before = 0, listed = 0, state = 0;
        // A write is closed by one status request per chunk; a read makes none.
        size_t statuses = 0;
        u16 next = 9;  // entry 2's next index
    } const cases[] = {
        {"10 frames from frame 60 across entries 2 and 9", false, 60 * 128, 1280, {}, {}, 1280, 0, 1280, ten},
        {"the same written, each chunk closed by a status request",
         true,
         60 * 128,
         1280,
         {},
         {},
         1280,
         0,
         1280,
         ten,
         0,
         0,
         0,
         0,
         2},
        {"a frame listed in slot 5 is read from frame 41",
         false,
         61 * 128,
         256,
         {},
         {},
         256,
         0,
         256,
         {41, 254},
         0,
         0,
         253},
        {"and written there", true, 61 * 128, 256, {}, {}, 256, 0, 256, {41, 254}, 0, 0, 253, 0, 1},
        {"position 64", false, 64, 128, {}, {}, kFail, 22, 0, {}},
        {"the position at the size", true, 16384, 128, {}, {}, kFail, 22, 0, {}},
        {"a range past the chain's end", false, 120 * 128, 1280, {}, {}, kFail, 22, 0, {}},
        {"and written", true, 127 * 128, 256, {}, {}, kFail, 22, 0, {}},
        {"a next index beyond the port's entries ends the chain",
         false,
         60 * 128,
         1280,
         {},
         {},
         kFail,
         22,
         0,
         {},
         0,
         0,
         0,
         0,
         0,
         15},
        {"and written", true, 63 * 128, 256, {}, {}, kFail, 22, 0, {}, 0, 0, 0, 0, 0, 0x7FFF},
        {"no bytes", false, 60 * 128, 0, {}, {}, 0, 0, 0, {}},
        {"200 bytes: one frame, then minus the last error",
         false,
         60 * 128,
         200,
         {},
         {},
         0xFFFFFFFD,
         0,
         128,
         {252},
         3,
         3},
        {"an error at the third frame",
         false,
         60 * 128,
         1280,
         {Outcome::Done, Outcome::Done, Outcome::Error},
         {},
         kFail,
         16,
         0,
         {252, 253, 254},
         1},
        {"a time-out in the second chunk",
         false,
         60 * 128,
         1280,
         {Outcome::Done, Outcome::Done, Outcome::Done, Outcome::Done, Outcome::Done, Outcome::Timeout},
         {},
         0xFFFFFFFE,
         16,
         512,
         {252, 253, 254, 255, 640, 641},
         2},
        {"a refused request: a negative result though no error was ever recorded",
         false,
         60 * 128,
         1280,
         {Outcome::Refused},
         {},
         kFail,
         16,
         0,
         {252}},
        {"an error at the second frame written",
         true,
         60 * 128,
         1280,
         {Outcome::Done, Outcome::Error},
         {},
         kFail,
         16,
         0,
         {252, 253},
         1},
        {"a refused closing status request",
         true,
         60 * 128,
         128,
         {},
         {Outcome::Refused},
         kFail,
         16,
         0,
         {252},
         0,
         0,
         0,
         0,
         1},
        {"a closing status request that times out",
         true,
         60 * 128,
         128,
         {},
         {Outcome::Timeout},
         0xFFFFFFFE,
         16,
         0,
         {252},
         2,
         0,
         0,
         0,
         1},
        {"the port busy: the record untouched", false, 60 * 128, 128, {}, {}, kFail, 0x55, 0, {}, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            two_block_file(d, 0, c.position);
            m.cpu.write16(entry(0, 2) + 8, c.next);
            d.card.script = c.script;
            d.card.status_script = c.status_script;
            m.cpu.write32(kLastError, c.last_before);
            m.cpu.write32(state_word(0), c.state);
            if (c.listed)
                m.cpu.write32(list(0) + 4 * 5, c.listed);
            // A copy taken before the call, since a read is compared with what the card held and a
            // write with the guest's buffer.
            const std::vector<Frame> before = d.card.frames;
            ASSERT_TRUE(m.call(c.write ? kWrite : kRead, {kRecord, kData, c.count}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(d.error(), c.error);
            EXPECT_EQ(d.position(), c.position + c.advance);
            EXPECT_EQ(c.write ? d.card.written() : d.card.read(), c.requested);
            // The other direction must stay empty: a read writes no frame and a write reads none.
            EXPECT_EQ(c.write ? d.card.read() : d.card.written(), std::vector<u32>{});
            EXPECT_EQ(d.card.statuses.size(), c.statuses);
            EXPECT_EQ(m.read32(kLastError), c.last_error);
            EXPECT_EQ(m.read32(state_word(0)), c.state) << "the port idle again";
            // Short and failed transfers end here; the bytes are compared when the full count came
            // back.
            if (c.v0 != c.count)
                return;
            for (u32 i = 0; i < c.requested.size(); i++) {
                // The requested list is in the order of the data: its frame i pairs with the 128
                // bytes at kData + 128 * i, even where the replacement list turned the request to
                // frame 41.
                const u32 f = c.requested[i];
                for (u32 b = 0; b < 128; b++)
                    ASSERT_EQ(c.write ? d.card.frames[f][b] : m.read8(kData + 128 * i + b),
                              c.write ? m.read8(kData + 128 * i + b) : before[f][b])
                        << "frame " << f << " byte " << b;
            }
        });
    }
}

// When the wait says a frame written earlier failed, the frame last written moves to a spare frame:
// the one before it in the transfer, the first frame itself when none is, or the chunk's last frame
// after its closing status request.
TEST(CardDevice, AWriteMovesTheFrameLastWrittenWhenTheCardReportsItFailed)
{
    // Each move adds two writes: 36, the spare frame with the data, and 16, the list frame of slot
    // 0. In the first case the card reports the failure while frame 640 is written, the fifth
    // request, so the frame moved is 255, the one before, whose bytes are the fourth 128 of the
    // data.
    struct Case {
        const char* what;
        u32 count;
        std::vector<Outcome> script, status_script;
        std::vector<u32> written;
        u32 moved, buffer;  // the frame moved and the offset of its bytes in the data
    } const cases[] = {
        {"after the second chunk's first frame: the first chunk's last",
         1280,
         {Outcome::Done, Outcome::Done, Outcome::Done, Outcome::Done, Outcome::Fourth},
         {},
         join(join(frames(252, 256), {640, 36, 16}), frames(641, 646)),
         255,
         3 * 128},
        {"after the transfer's first frame: that frame", 256, {Outcome::Fourth}, {}, {252, 36, 16, 253}, 252, 0},
        {"after a closing status request: the chunk's last frame",
         256,
         {},
         {Outcome::Fourth},
         {252, 253, 36, 16},
         253,
         128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            two_block_file(d, 0, 60 * 128);
            d.card.script = c.script;
            d.card.status_script = c.status_script;
            ASSERT_TRUE(m.call(kWrite, {kRecord, kData, c.count}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.count);
            EXPECT_EQ(d.error(), 0u);
            EXPECT_EQ(d.card.written(), c.written);
            // Later transfers find the frame through this slot, which holds the number of the
            // frame replaced.
            EXPECT_EQ(m.read32(list(0)), c.moved) << "slot 0 names the frame moved";
            for (u32 b = 0; b < 128; b++)
                ASSERT_EQ(d.card.frames[36][b], m.read8(kData + c.buffer + b)) << "spare frame 36 holds its bytes";
        });
    }
}

// The event-driven transfers: the routine starts the first frame, each completion the next, and the
// last ends the request with the card event and the file's event.
TEST(CardDevice, AnAsyncReadOfThreeFramesRunsThreeCompletionsAndDeliversTheFileEventLast)
{
    expect_lockstep([](BiosMachine& m) {
        Device d(m);
        // Position 5 * 128 in entry 2's block is card frame 192 + 5 = 197.
        two_block_file(d, kAsync, 5 * 128);
        ASSERT_TRUE(m.call(kRead, {kRecord, kData, 384}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(d.error(), 0u);
        // State 2 marks a read in flight; the kernel's transfer words then carry the work from one
        // completion to the next.
        EXPECT_EQ(m.read32(state_word(0)), 2u);
        EXPECT_EQ(m.read32(kernel::CARD_TRANSFER_RECORD), kRecord);
        EXPECT_EQ(m.read32(kernel::CARD_TRANSFER_BUFFER), kData);
        EXPECT_EQ(m.read32(kernel::CARD_TRANSFER_FRAME), 197u);
        EXPECT_EQ(m.read32(kernel::CARD_FRAMES_LEFT), 3u);
        EXPECT_EQ(m.read32(kernel::CARD_FILE_FRAME), 5u);
        EXPECT_EQ(d.card.read(), std::vector<u32>{197});
        // The test plays the interrupt: each handler call is one finished frame. Run 1 starts 198,
        // run 2 starts 199, and run 3 starts nothing and ends the request.
        for (u32 run = 1; run <= 3; run++) {
            ASSERT_TRUE(m.call(kHandler));
            EXPECT_EQ(d.card.read(), frames(197, 197 + std::min(run + 1, 3u))) << "run " << run;
        }
        EXPECT_EQ(m.read32(state_word(0)), 0u);
        // The position moves when a completion starts another frame, which happens twice here, so
        // it has advanced by 256 bytes after three frames.
        EXPECT_EQ(d.position(), 5 * 128 + 256u);
        EXPECT_EQ(d.events(), (std::vector<std::pair<u32, u32>>{{kCardEvent, 4}, {kHandle, 4}}));
        for (u32 i = 0; i < 3; i++)
            for (u32 b = 0; b < 128; b++)
                ASSERT_EQ(m.read8(kData + 128 * i + b), static_cast<u8>((197 + i) * 7 + b));
    });
}

TEST(CardDevice, AnAsyncWriteClosesWithAStatusRequestAndDeliversTheFileEventFirst)
{
    constexpr u32 kSuccess = 0xBFC00FB0;  // the closed write's piece runs on into it
    expect_lockstep(
        [](BiosMachine& m) {
            Device d(m);
            two_block_file(d, kAsync, 0);
            ASSERT_TRUE(m.call(kWrite, {kRecord, kData, 256}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            // State 3 is a write in flight, 7 a write waiting for its closing status request.
            EXPECT_EQ(m.read32(state_word(0)), 3u);
            ASSERT_TRUE(m.call(kHandler));
            EXPECT_EQ(d.card.written(), (std::vector<u32>{192, 193}));
            EXPECT_EQ(m.read32(kernel::CARD_TRANSFER_FRAME), 193u);
            ASSERT_TRUE(m.call(kHandler));
            EXPECT_EQ(d.card.statuses, std::vector<u32>{0x00});
            EXPECT_EQ(m.read32(state_word(0)), 7u);
            // The data is out, but no event may be delivered until the closing status request is
            // answered.
            EXPECT_TRUE(d.events().empty());
            ASSERT_TRUE(m.call(kHandler));
            EXPECT_EQ(m.read32(state_word(0)), 0u);
            EXPECT_EQ(d.position(), 256u);
            // The reverse of a read's order, where the card event comes first.
            EXPECT_EQ(d.events(), (std::vector<std::pair<u32, u32>>{{kHandle, 4}, {kCardEvent, 4}}));
            for (u32 b = 0; b < 256; b++)
                ASSERT_EQ(d.card.frames[192 + b / 128][b % 128], m.read8(kData + b));
        },
        shipped_bios(), {kSuccess});
}

// A refused first request or closing status request leaves the port idle, so that later operations
// are not refused as busy until the next start-up; a transfer of no frames ends at once.
TEST(CardDevice, AsyncTransfersThatCannotGoOnLeaveThePortIdle)
{
    // A count is taken in whole frames before anything is asked of the card: 100 bytes is none,
    // and 0xFFFFFF00 is -256 as a signed number. Both succeed at once with the card event 4 and no
    // file event.
    struct Case {
        const char* what;
        bool write;
        u32 count;
        std::vector<Outcome> script, status_script;
        // v0 answers whether the transfer started: -1 and error 16 when its first request was
        // refused, 0 otherwise. A failure after that shows in the card event and the error word.
        u32 v0, error, completions;
        std::vector<std::pair<u32, u32>> events;
        u32 done, failed;  // the completion word and the error word afterwards
        u32 position = 0;
    } const cases[] = {
        {"a read whose first request is refused", false, 256, {Outcome::Refused}, {}, 0xFFFFFFFF, 16, 0, {}, 0, 0},
        {"a write whose first request is refused", true, 256, {Outcome::Refused}, {}, 0xFFFFFFFF, 16, 0, {}, 0, 0},
        {"a write whose closing status request is refused",
         true,
         128,
         {},
         {Outcome::Refused},
         0,
         0,
         1,
         {{kCardEvent, 0x8000}},
         0,
         1},
        {"a next frame refused: the position keeps its advance",
         false,
         256,
         {Outcome::Done, Outcome::Refused},
         {},
         0,
         0,
         1,
         {{kCardEvent, 0x8000}},
         0,
         1,
         128},
        {"fewer than 128 bytes", false, 100, {}, {}, 0, 0, 0, {{kCardEvent, 4}}, 1, 0},
        {"a negative count moves no frames either", true, 0xFFFFFF00, {}, {}, 0, 0, 0, {{kCardEvent, 4}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            two_block_file(d, kAsync, 0);
            d.card.script = c.script;
            d.card.status_script = c.status_script;
            ASSERT_TRUE(m.call(c.write ? kWrite : kRead, {kRecord, kData, c.count}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(d.error(), c.error);
            for (u32 i = 0; i < c.completions; i++)
                ASSERT_TRUE(m.call(kHandler));
            // A state left at 2, 3 or 7 would make later operations on this port fail as busy.
            EXPECT_EQ(m.read32(state_word(0)), 0u) << "idle";
            EXPECT_EQ(d.events(), c.events);
            EXPECT_EQ(m.read32(kernel::CARD_DONE), c.done);
            EXPECT_EQ(m.read32(kernel::CARD_ERROR), c.failed);
            EXPECT_EQ(d.position(), c.position);
        });
    }
}

TEST(CardDevice, TheHandlerTakesTheErrorExitForAStateBeyondItsTable)
{
    // Values between and above the states in use, with 0xFFFFFFFF for an index that would be
    // negative if taken as signed.
    for (u32 state : {5u, 6u, 8u, 9u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(state);
        expect_lockstep([state](BiosMachine& m) {
            Device d(m);
            // The handler asks which port finished: channel 0x10 selects the second, whose state
            // is the bad one.
            d.last_channel = 0x10;
            m.cpu.write32(state_word(1), state);
            m.cpu.write32(state_word(0), 2);
            ASSERT_TRUE(m.call(kHandler));
            EXPECT_EQ(m.read32(kernel::CARD_DONE), 0u);
            EXPECT_EQ(m.read32(kernel::CARD_ERROR), 1u);
            EXPECT_EQ(d.events(), (std::vector<std::pair<u32, u32>>{{kCardEvent, 0x8000}}));
            EXPECT_EQ(m.read32(state_word(1)), 0u);
            EXPECT_EQ(m.read32(state_word(0)), 2u) << "the other port is left";
        });
    }
}

// ---- the asynchronous load and the notifiers ----------------------------------------------------------

TEST(CardDevice, AnAsyncLoadRunsThirtySixCompletionsAndKeepsOnlyWhatFilesInUseOwn)
{
    expect_lockstep([](BiosMachine& m) {
        Device d(m);
        d.last_channel = 0x10;
        TestCard& card = d.card;
        // The card is laid out before the load: frame e + 1 for entry e, frames 16 to 35 for the
        // list. The entries differ in what ties them to a file in use, which decides whether the
        // load keeps them.
        put_dir(card, 0, {0x51, 4 * 8192, 1, 'L'}, "LOOP");  // a chain that loops on entry 1
        put_dir(card, 1, {0x52, 0, 1, 0});
        put_dir(card, 3, {0x51, 3 * 8192, 5, 'F'}, "FILE");
        put_dir(card, 5, {0x52, 0, 9, 0});
        put_dir(card, 9, {0x53, 0, 0xFFFF, 0});
        put_dir(card, 7, {0xA1, 2 * 8192, 8, 'D'}, "D");  // a deleted file: its blocks read as free
        put_dir(card, 8, {0xA3, 0, 0xFFFF, 'E'}, "E");
        put_dir(card, 12, {0x52, 0, 0xFFFF, 'O'}, "O");     // a middle block no chain reaches
        put_dir(card, 14, {0x51, 3 * 8192, 15, 'X'}, "X");  // next index 15: the count stays in range
        put_dir(card, 6, {0x51, 8192, 0xFFFF, 'Z'}, "Z");
        card.frames[7][127] ^= 1;  // its frame's checksum broken
        // Slot 1 of the list is frame 17; its first word is little-endian, so 0x23, 0x01 read back
        // as 0x123.
        card.frames[17][0] = 0x23;
        card.frames[17][1] = 0x01;
        card.frames[17][2] = card.frames[17][3] = 0;
        checksum(card.frames[17]);
        card.frames[20][0] = 0x45;  // a list frame with a broken checksum
        // The guest's caches get old bytes, so anything the load keeps from before would show.
        fill_tables(m);
        ASSERT_TRUE(m.call(kProbe, {0x10}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read32(state_word(1)), 4u);
        EXPECT_EQ(m.read32(kernel::CARD_LOAD_PHASE + 4), 1u);
        u32 runs = 0;
        // The cap of 50 turns a load that never ends into a failed count instead of a hang.
        while (m.read32(state_word(1)) != 0 && runs < 50) {
            ASSERT_TRUE(m.call(kHandler));
            runs++;
        }
        // One completion per frame: the header, 15 directory frames and 20 list frames make 36.
        EXPECT_EQ(runs, 36u);
        EXPECT_EQ(card.read(), frames(0, 36));
        for (const TestCard::Request& r : card.requests)
            EXPECT_EQ(r.channel, 0x10u);
        // Blocks no file in use reaches become free, 0xA0 with size 0 and next 0xFFFF, but keep
        // their name's first letter, as entries 7, 8 and 12 show. Entry 6 is dropped for its
        // checksum and keeps none.
        const struct {
            u32 e;
            Entry v;
        } expected[] = {
            {0, {0x51, 4 * 8192, 1, 'L'}},
            {1, {0x52, 0, 1, 0}},
            {2, kFree},
            {3, {0x51, 3 * 8192, 5, 'F'}},
            {4, kFree},
            {5, {0x52, 0, 9, 0}},
            {6, kFree},
            {7, {0xA0, 0, 0xFFFF, 'D'}},
            {8, {0xA0, 0, 0xFFFF, 'E'}},
            {9, {0x53, 0, 0xFFFF, 0}},
            {10, kFree},
            {11, kFree},
            {12, {0xA0, 0, 0xFFFF, 'O'}},
            {13, kFree},
            {14, {0x51, 3 * 8192, 15, 'X'}},
        };
        for (const auto& x : expected)
            EXPECT_EQ(get_entry(m, 1, x.e), x.v) << "entry " << x.e;
        for (u32 b = 11; b < 32; b++)
            EXPECT_EQ(m.read8(entry(1, 6) + b), 0u) << "entry 6 keeps the header step's zeros";
        // Slot 4's frame had a broken checksum, so it reads as unused like the other slots.
        for (u32 i = 0; i < 20; i++)
            EXPECT_EQ(m.read32(list(1) + 4 * i), i == 1 ? 0x123u : 0xFFFFFFFFu) << "slot " << i;
        EXPECT_EQ(d.events(), (std::vector<std::pair<u32, u32>>{{kCardEvent, 4}}));
        EXPECT_EQ(m.read8(entry(0, 0)), static_cast<u8>(entry(0, 0) * 7 + 1)) << "the first port's cache is left";
    });
}

TEST(CardDevice, AnAsyncLoadOfACardWithoutItsHeaderEndsWithTheNewCardEvent)
{
    expect_lockstep([](BiosMachine& m) {
        Device d(m);
        d.card.frames[0][1] = 'X';
        fill_tables(m);
        const std::vector<u8> before = bytes(m, entry(0, 0), entry(1, 15));
        ASSERT_TRUE(m.call(kProbe, {0x00}));
        ASSERT_TRUE(m.call(kHandler));
        EXPECT_EQ(m.read32(state_word(0)), 0u);
        // A missing header counts as a new card: that word is set in place of the done word, and
        // the directory is neither read nor changed.
        EXPECT_EQ(m.read32(kernel::CARD_NEW_CARD), 1u);
        EXPECT_EQ(m.read32(kernel::CARD_DONE), 0u);
        EXPECT_EQ(d.events(), (std::vector<std::pair<u32, u32>>{{kCardEvent, 0x2000}}));
        EXPECT_EQ(bytes(m, entry(0, 0), entry(1, 15)), before);
        EXPECT_EQ(d.card.requests.size(), 1u);
    });
}

TEST(CardDevice, ANotifierRecordsItsWordAndFinishesTheReportedPortsRequestWhenItIsBusy)
{
    struct Case {
        const char* what;
        u32 routine, channel, word, specifier;
        // The states of both ports before the call; 0 is idle, and a notifier on an idle port
        // records its word but finishes nothing.
        u32 state0, state1;
        bool finished;
    } const cases[] = {
        {"an error on the busy second port", kNotifyError, 0x10, kernel::CARD_ERROR, 0x8000, 2, 3, true},
        {"a time-out on the idle second port", kNotifyTimeout, 0x10, kernel::CARD_TIMEOUT, 0x100, 2, 0, false},
        {"a new card on the busy first port", kNotifyNewCard, 0x00, kernel::CARD_NEW_CARD, 0x2000, 4, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            d.last_channel = c.channel;
            const u32 states[2] = {c.state0, c.state1};
            // Both ports get a load in progress, phase 2 and counter 5, so clearing the wrong
            // port's words would show.
            for (u32 p = 0; p < 2; p++) {
                m.cpu.write32(state_word(p), states[p]);
                m.cpu.write32(kernel::CARD_LOAD_PHASE + 4 * p, 2);
                m.cpu.write32(kernel::CARD_LOAD_COUNTER + 4 * p, 5);
            }
            ASSERT_TRUE(m.call(c.routine));
            for (u32 w : {kernel::CARD_ERROR, kernel::CARD_TIMEOUT, kernel::CARD_NEW_CARD})
                EXPECT_EQ(m.read32(w), w == c.word ? 1u : 0u) << std::hex << w;
            // Channel 0x10 / 16 is port 1. A finished port is back at state 0, with its load phase
            // and counter at 0 too.
            const u32 p = c.channel / 16;
            for (u32 q = 0; q < 2; q++) {
                const bool cleared = q == p && c.finished;
                EXPECT_EQ(m.read32(state_word(q)), cleared ? 0 : states[q]) << "port " << q;
                EXPECT_EQ(m.read32(kernel::CARD_LOAD_PHASE + 4 * q), cleared ? 0u : 2u);
                EXPECT_EQ(m.read32(kernel::CARD_LOAD_COUNTER + 4 * q), cleared ? 0u : 5u);
            }
            std::vector<std::pair<u32, u32>> events;
            if (c.finished)
                events.push_back({kCardEvent, c.specifier});
            EXPECT_EQ(d.events(), events);
        });
    }
}

TEST(CardDevice, TheHaltsPrintWhichPartStoppedAndWhereFromThenStayInTheirLoop)
{
    struct Case {
        u32 routine;
        const char* what;
    } const cases[] = {{0xBFC01A44, "card device"}, {0xBFC02554, "card frames"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            // The halt prints its caller's address from ra, and run_for starts it without a call,
            // so ra and sp are set first.
            m.cpu.gpr[kRa] = 0x80012345;
            m.cpu.gpr[kSp] = BiosMachine::kStack;
            ASSERT_TRUE(m.run_for(c.routine, 20000));
            EXPECT_TRUE(m.abandoned()) << "the halt does not return";
            std::string port;
            // The message goes out a byte at a time on the expansion port, so it is gathered from
            // the one-byte stores there.
            for (const StoreRecord& st : m.stores())
                if (st.address == 0x1F802080 && st.size == 1)
                    port += static_cast<char>(st.value);
            EXPECT_EQ(port, std::string("halt: ") + c.what + ", called from 80012345\nmachine stopped\n")
                << "where the caller would have gone on, then the stop's line";
        });
    }
}

TEST(CardDevice, TheAutomaticFormatsSetterAnswersTheFlagItReplaces)
{
    expect_lockstep([](BiosMachine& m) {
        m.cpu.write32(kernel::CARD_AUTO_FORMAT, 7);
        ASSERT_TRUE(m.call(0xBFC017C0, {1}));
        // The old flag comes back in v0, so a caller can restore it later.
        EXPECT_EQ(m.cpu.gpr[kV0], 7u);
        ASSERT_TRUE(m.call(0xBFC017C0, {0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read32(kernel::CARD_AUTO_FORMAT), 0u);
    });
}

// ---- the listing and the rename -------------------------------------------------------------------------

TEST(CardDevice, FirstFileKeepsAtMostTwentyPatternBytesWithStarsAsQuestionMarks)
{
    // A star becomes question marks up to the pattern's 20 bytes, and what follows it is dropped:
    // "A*B" is kept as A and 19 question marks. The 25-letter pattern is cut after T. Byte 20 then
    // holds the terminator.
    const std::string q(20, '?');
    struct Case {
        const char* pattern;
        std::string stored;  // the 21 bytes at 0x51F4, then whatever the routine left after them
        u8 after;            // the byte at 0x5209
    } const cases[] = {
        {"AB*", "AB" + q.substr(0, 18) + std::string(1, '\0'), 0x77},
        {"", q.substr(0, 19) + std::string(1, '\0') + "w", 0x77},
        {"*", q + std::string(1, '\0'), 0x77},
        {"A*B", "A" + q.substr(0, 19) + std::string(1, '\0'), 0x77},
        {"AB", std::string("AB\0", 3) + q.substr(0, 16) + "ww", 0x77},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", std::string("ABCDEFGHIJKLMNOPQRST") + std::string(1, '\0'), 0x77},
        {"ABCDEFGHIJKLMNOPQRST*", std::string("ABCDEFGHIJKLMNOPQRST") + std::string(1, '\0'), 0x77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.pattern << "\"");
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            // The pattern area is filled with 'w' and one guard byte 0x77 is put behind it, at
            // 0x5209, so both the bytes not written and a write too far can be seen.
            for (u32 a = kPattern; a < kPattern + 22; a++)
                m.cpu.write8(a, a == kPattern + 21 ? 0x77 : 'w');
            d.record(0x00);
            d.text(kName, c.pattern);
            ASSERT_TRUE(m.call(kFirst, {kRecord, kName, kFound}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "nothing on the card matches";
            EXPECT_EQ(d.error(), 2u);
            std::string stored;
            for (u32 i = 0; i < 21; i++)
                stored += static_cast<char>(m.read8(kPattern + i));
            EXPECT_EQ(stored, c.stored);
            EXPECT_EQ(m.read8(kPattern + 21), c.after) << "nothing beyond the pattern's 21 bytes";
            // The listing starts before entry 0; with no match the position is still there, as -1.
            EXPECT_EQ(m.read32(kPosition), 0xFFFFFFFFu);
        });
    }
}

TEST(CardDevice, TheListingGoesThroughTheMatchesAndKeepsErrorTwoAfterTheLast)
{
    expect_lockstep([](BiosMachine& m) {
        Device d(m);
        // Entries 1, 4 and 14 match the pattern. Entry 5 is a continuation block without a name, 6
        // has another name and 8 is deleted.
        d.set(0, {1, {0x51, 8192, 0xFFFF, 'A'}, "AB1"});
        d.set(0, {4, {0x51, 2 * 8192, 5, 'A'}, "AB2"});
        d.set(0, {5, {0x53, 0, 0xFFFF, 0}});
        d.set(0, {6, {0x51, 8192, 0xFFFF, 'X'}, "XY"});
        d.set(0, {8, {0xA1, 8192, 0xFFFF, 'A'}, "AB3"});
        d.set(0, {14, {0x51, 8192, 0xFFFF, 'A'}, "ABCDEFGHIJKLMNOPQRST"});  // 20 bytes, its end at +30
        d.record(0x00);
        d.text(kName, "AB*");
        // frame is where the file's data starts, 64 * (entry + 1): entry 4 gives 320 and entry 14
        // gives 960. attributes is the state's upper digit, 0x51 giving 0x50.
        struct Found {
            std::string name;
            u32 attributes, size, frame;
        } const expected[] = {
            {"AB1", 0x50, 8192, 128},
            {"AB2", 0x50, 2 * 8192, 320},
            {"ABCDEFGHIJKLMNOPQRST", 0x00, 8192, 960},  // its terminator lands on the attributes' first byte
        };
        for (u32 i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            // Refilled for each match, so the words at +0x1C and +0x24 prove untouched and nothing
            // carries over from the match before.
            for (u32 a = kFound; a < kFound + 0x30; a++)
                m.cpu.write8(a, 0xCC);
            ASSERT_TRUE(i == 0 ? m.call(kFirst, {kRecord, kName, kFound}) : m.call(kNext, {kRecord, kFound}));
            EXPECT_EQ(m.cpu.gpr[kV0], kFound);
            EXPECT_EQ(d.error(), 0u);
            EXPECT_EQ(get_name(m, kFound), expected[i].name);
            EXPECT_EQ(m.read32(kFound + 0x14), expected[i].attributes);
            EXPECT_EQ(m.read32(kFound + 0x18), expected[i].size);
            EXPECT_EQ(m.read32(kFound + 0x1C), 0xCCCCCCCCu) << "not written";
            EXPECT_EQ(m.read32(kFound + 0x20), expected[i].frame);
            EXPECT_EQ(m.read32(kFound + 0x24), 0xCCCCCCCCu) << "not written";
        }
        // Asked twice, the listing gives the same answer: it does not start over after its end,
        // since the position stays at 14.
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(m.call(kNext, {kRecord, kFound}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(d.error(), 2u);
            EXPECT_EQ(m.read32(kPosition), 14u) << "the position is kept";
        }
        // A busy port is refused before the card is touched, so the request count taken here must
        // still hold after both calls.
        m.cpu.write32(state_word(0), 2);
        const size_t requests = d.card.requests.size();
        ASSERT_TRUE(m.call(kNext, {kRecord, kFound}));
        EXPECT_EQ(d.error(), 16u) << "busy";
        ASSERT_TRUE(m.call(kFirst, {kRecord, kName, kFound}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(d.error(), 16u);
        EXPECT_EQ(d.card.requests.size(), requests) << "a busy port's card is not read";
    });
}

TEST(CardDevice, RenameWritesTheFirstBlocksFrameAndGivesTheEntryItsOwnNameBackWhenThatFails)
{
    // The new name is searched as a pattern too, so one with a question mark that matches a file
    // in use is refused with 17, and so is the file's own name.
    struct Case {
        const char* what;
        const char* old_name;
        const char* new_name;
        std::vector<Outcome> script;
        u32 v0, error;
        std::string name;  // entry 1's name afterwards
        std::vector<u32> written;
    } const cases[] = {
        {"renamed", "AB", "ZZ", {}, 0, 0, "ZZ", {2}},
        {"the old name a pattern", "A?", "ZZ", {}, 0, 0, "ZZ", {2}},
        {"a new name that \"B?\" matches in use", "AB", "B?", {}, 1, 17, "AB", {}},
        {"its own name", "AB", "AB", {}, 1, 17, "AB", {}},
        {"no such file", "QQ", "ZZ", {}, 1, 2, "AB", {}},
        {"a deleted file is not renamed", "CD", "ZZ", {}, 1, 2, "AB", {}},
        {"the write refused: the entry's own bytes back, not the pattern",
         "A?",
         "ZZ",
         {Outcome::Done, Outcome::Refused},
         1,
         16,
         "AB",
         {2}},
        {"a new name of 24 bytes: its first 20",
         "AB",
         "NEWNAMEOFTWENTYFIVEBYTES",
         {},
         0,
         0,
         "NEWNAMEOFTWENTYFIVEB",
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Device d(m);
            // The file sits in entry 1, so its name lives in directory frame 2, the one frame a
            // rename writes; the second block holds no name.
            d.set(0, {1, {0x51, 2 * 8192, 2, 'A'}, "AB"});
            d.set(0, {2, {0x53, 0, 0xFFFF, 0}});
            d.set(0, {3, {0x51, 8192, 0xFFFF, 'B'}, "BX"});
            d.set(0, {5, {0xA1, 8192, 0xFFFF, 'C'}, "CD"});
            // Marks right behind the name field, at +30 and +31: a 20-letter name written with a
            // terminator, or past its 20 bytes, would change them.
            m.cpu.write8(entry(0, 1) + 30, 0x5A);
            m.cpu.write8(entry(0, 1) + 31, 0x5B);
            d.record(0x00);
            d.text(kName, c.old_name);
            d.text(kNewName, c.new_name);
            d.card.script = c.script;
            ASSERT_TRUE(m.call(kRename, {kRecord, kName, kRecord + 0x40, kNewName}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(d.error(), c.error);
            // The limit is 20 because a full name runs straight into the mark at +30, with no zero
            // between.
            EXPECT_EQ(get_name(m, entry(0, 1) + 10, 20), c.name);
            EXPECT_EQ(m.read8(entry(0, 1) + 30), 0x5A) << "nothing past the name's 20 bytes";
            EXPECT_EQ(m.read8(entry(0, 1) + 31), 0x5B);
            EXPECT_EQ(d.card.written(), c.written);
            if (c.v0 == 0)
                d.expect_directory_frames(0);
        });
    }
}

// ---- registration ---------------------------------------------------------------------------------------

TEST(CardDevice, RegistrationAddsTheDeviceBuWithItsRoutinesAndStartsTheCardServices)
{
    expect_lockstep([](BiosMachine& m) {
        Device d(m);
        L::place_a0_table(m);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x2A, 0x80062000);  // the byte copy, a row of the test's
        // The row takes destination, source and count and really copies, because the device table
        // is read back below.
        m.serve(0x80062000, [](CPUState& cpu) {
            for (u32 i = 0; i < cpu.gpr[kA2]; i++)
                cpu.write8(cpu.gpr[kA0] + i, cpu.read8(cpu.gpr[kA1] + i));
            return cpu.gpr[kA0];
        });
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x44, 0x80062010);
        m.stand_in(0x80062010);
        // The init answers 9, so the 1 expected in v0 below is not simply its result passed on.
        m.replace(kStart, 9);
        // The device table, ten records of 80 bytes, is cleared, so the first record holds nothing
        // but what the registration puts there.
        for (u32 a = 0x5F18; a < 0x6238; a++)
            m.cpu.write8(a, 0);
        // The routine's address is read from the template table rather than the live one, where
        // slots have been changed above.
        ASSERT_TRUE(m.call(m.read32(kernel::A0_TEMPLATE + 4 * 0x97)));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "B0 0x47's result";
        EXPECT_EQ(m.calls(kStart).size(), 1u) << "its init";
        EXPECT_EQ(get_name(m, m.read32(0x5F18)), "bu");
        // The record's words in order. Zeros here are words the test does not check, apart from
        // word 3, the description, which is compared with the descriptor's.
        const u32 words[20] = {0,      0x10,    128, 0,      kStart, kOpen,     0, kIdle,   0, kRead,
                               kWrite, kDelete, 0,   kFirst, kNext,  kFormatOp, 0, kRename, 0, 0};
        for (u32 i = 1; i < 20; i++) {
            if (words[i] || i == 3) {
                EXPECT_EQ(m.read32(0x5F18 + 4 * i), i == 3 ? m.read32(kDescriptor + 12) : words[i])
                    << "+0x" << std::hex << 4 * i;
            }
        }
        EXPECT_FALSE(get_name(m, m.read32(0x5F18 + 12)).empty()) << "a description";
    });
}

// ---- end to end on a real card ----------------------------------------------------------------------------

constexpr u32 kFileStartup = 0xBFC04080, kFileOpen = 0xBFC046C0, kFileRead = 0xBFC04840, kFileWrite = 0xBFC04974;
constexpr u32 kFileClose = 0xBFC04AA8, kFileRename = 0xBFC04FA4, kFileDelete = 0xBFC050DC;
constexpr u32 kLoad = 0xBFC00894, kFileErrorWord = 0x4BF0;
constexpr u32 kPath = 0x80032000, kPath2 = 0x80032040, kBack = 0x80044000;
constexpr u32 kCopyRow = 0x80063000, kCdRow = 0x80063010;

std::vector<u8> formatted_card()
{
    std::vector<u8> image(MEMCARD_IMAGE_BYTES);
    memcard_format_image(image.data());
    return image;
}

// The file layer started on the cards as bound (its start-up adds the card device through A0 0x97 and
// so starts the card services, which load both cards), with rows for the CD-ROM device's addition and
// the byte copy, which other issues write.
struct CardFiles {
    // Owns the machine; m below is a reference into it, so this member must be declared first.
    RealCards r;
    BiosMachine& m;

    explicit CardFiles(const std::vector<u8>& first) : r(&first, rows), m(r.m)
    {
        // Placing the A0 table rewrites its slots, so what the set-up had put into 0x3F and 0x44
        // is saved and then put back.
        const u32 print = m.read32(kernel::A0_TABLE + 4 * 0x3F), flush = m.read32(kernel::A0_TABLE + 4 * 0x44);
        L::place_a0_table(m);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x3F, print);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x44, flush);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x2A, kCopyRow);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x96, kCdRow);
        // Start-up calls through the slots set above, so it has to come after them; the budget
        // covers the card traffic of the load.
        EXPECT_TRUE(m.call(kFileStartup, {1}, kCardBudget));
        EXPECT_EQ(get_name(m, m.read32(0x5F18)), "bu") << "the card device is added";
    }
    // Static because the rows are handed over while r is being constructed, before the members of
    // this object can be used.
    static void rows(BiosMachine& m)
    {
        m.serve(kCopyRow, [](CPUState& cpu) {
            for (u32 i = 0; i < cpu.gpr[kA2]; i++)
                cpu.write8(cpu.gpr[kA0] + i, cpu.read8(cpu.gpr[kA1] + i));
            return cpu.gpr[kA0];
        });
        m.stand_in(kCdRow);
    }
    u32 call(u32 routine, std::initializer_list<u32> args)
    {
        // A call that does not return is reported here but does not end the test; the caller still
        // gets whatever v0 holds.
        EXPECT_TRUE(m.call(routine, args, kCardBudget)) << std::hex << routine;
        return m.cpu.gpr[kV0];
    }
    u32 open(const std::string& path, u32 mode)
    {
        L::write_text(m, kPath, path);
        return call(kFileOpen, {kPath, mode});
    }
    // The first file the pattern lists on the first card, through the device's own routine.
    u32 first(const std::string& pattern)
    {
        // A cleared record means channel 0, the first card, and mode 0.
        for (u32 i = 0; i < 44; i += 4)
            m.cpu.write32(kRecord + i, 0);
        L::write_text(m, kName, pattern);
        return call(kFirst, {kRecord, kName, kFound});
    }
    // The card events and the events of a file delivered since the event numbered `from`, in order.
    std::vector<std::pair<u32, u32>> events(u32 handle, size_t from)
    {
        std::vector<std::pair<u32, u32>> out;
        // The machine keeps its calls from the start-up on, so a test notes the count before a
        // transfer and passes it as the first index.
        const std::vector<RowCall>& calls = m.calls(kernel::EVENT_DELIVER);
        for (size_t i = from; i < calls.size(); i++)
            if (calls[i].gpr[kA0] == kCardEvent || calls[i].gpr[kA0] == handle)
                out.push_back({calls[i].gpr[kA0], calls[i].gpr[kA1]});
        return out;
    }
    // Runs interrupts in the idle loop until the first port has no request in flight.
    void wait_idle()
    {
        // Transfers finish through interrupts, which run while the idle loop does. The 400 rounds
        // bound the wait, so a stuck transfer fails the check below instead of hanging.
        for (int i = 0; i < 400 && m.read32(state_word(0)) != 0; i++)
            m.run_for(L::kIdle, 1000000);
        EXPECT_EQ(m.read32(state_word(0)), 0u) << "the transfer ended";
    }
};

u32 frame_word(const std::vector<u8>& card, u32 frame, u32 offset)
{
    u32 w;
    // Copied bytewise, as nothing promises that the word is aligned; the card's little-endian word
    // is taken in the host's order.
    std::memcpy(&w, card.data() + 128 * frame + offset, 4);
    return w;
}

// A directory frame as the card holds it: state, size and next index, the name, zeros and the checksum.
void expect_directory_frame(const std::vector<u8>& card, u32 frame, u32 state, u32 size, u16 next,
                            const std::string& name)
{
    SCOPED_TRACE(testing::Message() << "directory frame " << frame);
    const u8* f = card.data() + 128 * frame;
    EXPECT_EQ(frame_word(card, frame, 0), state);
    EXPECT_EQ(frame_word(card, frame, 4), size);
    EXPECT_EQ(static_cast<u16>(f[8] | f[9] << 8), next);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 10), name.size()), name);
    // The checked zeros start right after the given name, so a leftover letter of a longer old
    // name is caught as well.
    for (u32 i = 10 + name.size(); i < 127; i++)
        ASSERT_EQ(f[i], 0u) << "byte " << i;
    u8 x = 0;
    // The checksum is the exclusive or of bytes 0 to 126, kept in byte 127.
    for (u32 i = 0; i < 127; i++)
        x ^= f[i];
    EXPECT_EQ(f[127], x) << "the checksum";
}

TEST(CardDeviceOnARealCard, AGuestCreatesWritesListsReadsRenamesAndDeletesASave)
{
    CardFiles c(formatted_card());
    BiosMachine& m = c.m;
    for (u32 i = 0; i < 384; i++)
        m.cpu.write8(kData + i, static_cast<u8>(i * 11 + 7));

    // The mode is 0x20202: two blocks, create, and the low value used here for writing, where the
    // later read opens with 1.
    const u32 h = c.open("bu00:BESAVE01", 2 << 16 | kCreate | 2);
    ASSERT_LT(h, 16u) << "a handle";
    EXPECT_EQ(c.call(kFileWrite, {h, kData, 384}), 384u);
    EXPECT_EQ(c.call(kFileClose, {h}), h);

    ASSERT_EQ(c.first("BESAVE*"), kFound);
    EXPECT_EQ(get_name(m, kFound), "BESAVE01");
    // The size is the two blocks reserved, 16,384 bytes, and not the 384 written.
    EXPECT_EQ(m.read32(kFound + 0x18), 16384u);
    EXPECT_EQ(m.read32(kFound + 0x20), 64u) << "entry 0's block begins at frame 64";

    // The image is taken from the card's file, so the checks below see what reached the card and
    // not the guest's cache.
    const std::vector<u8> written = c.r.file(0);
    ASSERT_EQ(written.size(), MEMCARD_IMAGE_BYTES);
    expect_directory_frame(written, 1, 0x51, 16384, 1, "BESAVE01");
    expect_directory_frame(written, 2, 0x53, 0, 0xFFFF, "");
    for (u32 i = 0; i < 384; i++)
        ASSERT_EQ(written[64 * 128 + i], m.read8(kData + i)) << "byte " << i << " of the file";
    MemcardSummary summary;
    ASSERT_EQ(memcard_summary_path((c.r.folder + "/card1.mcd").c_str(), &summary), 0);
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.used, 2);

    const u32 h2 = c.open("bu00:BESAVE01", 1);
    ASSERT_LT(h2, 16u);
    EXPECT_EQ(c.call(kFileRead, {h2, kBack, 384}), 384u);
    EXPECT_EQ(bytes(m, kBack, kBack + 384), bytes(m, kData, kData + 384)) << "read back equal";
    EXPECT_EQ(c.call(kFileClose, {h2}), h2);

    L::write_text(m, kPath, "bu00:BESAVE01");
    L::write_text(m, kPath2, "bu00:BESAVE02");
    EXPECT_EQ(c.call(kFileRename, {kPath, kPath2}), 1u);
    ASSERT_EQ(c.first("*"), kFound);
    EXPECT_EQ(get_name(m, kFound), "BESAVE02");
    EXPECT_EQ(c.call(kFileDelete, {kPath2}), 1u);
    EXPECT_EQ(c.first("*"), 0u) << "nothing listed";

    const std::vector<u8> after = c.r.file(0);
    // Deleting turns 0x51 into 0xA1 and 0x53 into 0xA3; size, next index and name stay. The data
    // stays too: from frame 3 on the image equals the one before.
    expect_directory_frame(after, 1, 0xA1, 16384, 1, "BESAVE02");
    expect_directory_frame(after, 2, 0xA3, 0, 0xFFFF, "");
    ASSERT_EQ(memcard_summary_path((c.r.folder + "/card1.mcd").c_str(), &summary), 0);
    EXPECT_EQ(summary.used, 0);
    EXPECT_TRUE(std::equal(after.begin() + 3 * 128, after.end(), written.begin() + 3 * 128))
        << "only the directory frames changed";
}

// A card the launcher creates is one the project's card services save on, and the launcher's count of
// used blocks, through the game's card check, shows none before the save and the save's blocks after.
TEST(CardDeviceOnARealCard, ACardTheLauncherMadeTakesASaveThatTheLauncherThenCounts)
{
    TempDir dir;
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.memcard_inspect = yorn_memcard_inspect;
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &info, nullptr);
    const std::string made = dir.file("new.mcd");
    ASSERT_EQ(launcher_model_new_memcard(model.get(), 0, made.c_str()), 1) << "created and inspected";
    // known starts false and must come back true, since a count of 0 alone would not show that the
    // card was inspected.
    bool known = false;
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0, &known), 0u);
    EXPECT_TRUE(known);
    TrenloLauncherCSettings settings{};
    launcher_model_commit(model.get(), &settings);
    ASSERT_EQ(settings.memcard_path[0], made);

    // The path is taken from the committed settings, so the image used is the one the launcher
    // settled on.
    const std::string image = test_read_file(settings.memcard_path[0]);
    ASSERT_EQ(image.size(), MEMCARD_IMAGE_BYTES);
    // CardFiles works on its own copy of the image; the launcher's count is therefore asked again
    // for that copy's path further down.
    CardFiles c(std::vector<u8>(image.begin(), image.end()));
    ASSERT_EQ(c.first("*"), 0u) << "the new card holds no file";
    for (u32 i = 0; i < 384; i++)
        c.m.cpu.write8(kData + i, static_cast<u8>(i * 5 + 1));
    const u32 h = c.open("bu00:BESAVE01", 2 << 16 | kCreate | 2);
    ASSERT_LT(h, 16u) << "a handle";
    EXPECT_EQ(c.call(kFileWrite, {h, kData, 384}), 384u);
    EXPECT_EQ(c.call(kFileClose, {h}), h);
    const std::vector<u8> written = c.r.file(0);
    expect_directory_frame(written, 1, 0x51, 16384, 1, "BESAVE01");

    const std::string card = c.r.folder + "/card1.mcd";
    launcher_model_set_memcard_path(model.get(), 0, card.c_str());
    // The answer is a mask with one bit per block: bits 1 and 2 are the save's two blocks, which
    // makes 6, and bit 0, the directory's block, is not set.
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0, &known), (1u << 1) | (1u << 2));
    EXPECT_TRUE(known);
}

// A save of three blocks that the card services create is what the launcher's card summary reads: a
// formatted card whose directory frames 1 to 3 are in use (first, middle and last block) and no others.
TEST(CardDeviceOnARealCard, AThreeBlockSaveIsWhatTheCardSummaryShows)
{
    CardFiles c(formatted_card());
    // No data is written: creating and closing are enough for the directory to name the three
    // blocks.
    const u32 h = c.open("bu00:BESAVE03", 3 << 16 | kCreate | 2);
    ASSERT_LT(h, 16u) << "a handle";
    EXPECT_EQ(c.call(kFileClose, {h}), h);

    const std::vector<u8> written = c.r.file(0);
    ASSERT_EQ(written.size(), MEMCARD_IMAGE_BYTES);
    expect_directory_frame(written, 1, 0x51, 3 * 8192, 1, "BESAVE03");
    // The next index counts entries from 0 while their frames count from 1: entry 1, in frame 2,
    // names entry 2, which is frame 3.
    expect_directory_frame(written, 2, 0x52, 0, 2, "");
    expect_directory_frame(written, 3, 0x53, 0, 0xFFFF, "");
    MemcardSummary summary;
    ASSERT_EQ(memcard_summary_path((c.r.folder + "/card1.mcd").c_str(), &summary), 0);
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.used, 3);
    EXPECT_EQ(std::vector<u8>(summary.in_use, summary.in_use + MEMCARD_DIR_FRAMES),
              std::vector<u8>({1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The kernel's directory search (B0 0x42, 0x43) lists a card's files through the file layer and the card
// device: the first match into the caller's record, then each next one into the record it is given, 0 after
// the last; a pattern matching nothing and a prefix naming no device give 0.
TEST(CardDeviceOnARealCard, TheKernelsDirectorySearchListsTheMatchingFilesThenAnswers0)
{
    CardFiles c(formatted_card());
    BiosMachine& m = c.m;
    for (const char* name : {"BESAVE01", "OTHER", "BESAVE02"}) {
        // One block each, so the files take entries 0, 1 and 2, and the one that does not match
        // lies between the two that do.
        const u32 h = c.open(std::string("bu00:") + name, 1 << 16 | kCreate | 2);
        ASSERT_LT(h, 16u) << name;
        EXPECT_EQ(c.call(kFileClose, {h}), h);
    }
    const auto b0 = [&](u32 number, u32 a0, u32 a1 = 0) {
        // The function number goes in t1 and is set again for each call, since guest code is free
        // to change that register.
        m.cpu.gpr[kT1] = number;
        return c.call(kernel::B0_VECTOR, {a0, a1});
    };
    // The second match gets a record of its own, so a write into the first record would show.
    constexpr u32 kSecond = kFound + 0x40;
    L::write_text(m, kName, "bu00:BESAVE??");
    ASSERT_EQ(b0(0x42, kName, kFound), kFound);
    EXPECT_EQ(get_name(m, kFound), "BESAVE01");
    EXPECT_EQ(m.read32(kFound + 0x18), 8192u);
    ASSERT_EQ(b0(0x43, kSecond), kSecond);
    EXPECT_EQ(get_name(m, kSecond), "BESAVE02");
    EXPECT_EQ(get_name(m, kFound), "BESAVE01") << "the first record is left";
    EXPECT_EQ(b0(0x43, kSecond + 0x40), 0u) << "no third match";

    L::write_text(m, kName, "bu00:NOSUCH");
    EXPECT_EQ(b0(0x42, kName, kFound), 0u);
    L::write_text(m, kName, "zz00:BESAVE01");
    EXPECT_EQ(b0(0x42, kName, kFound), 0u);
    EXPECT_EQ(m.read32(kFileErrorWord), 19u) << "no device has the prefix";
}

TEST(CardDeviceOnARealCard, TransfersOpenedForCardEventsEndWithTheCardEventAndTheFilesEvent)
{
    CardFiles c(formatted_card());
    BiosMachine& m = c.m;
    for (u32 i = 0; i < 256; i++)
        m.cpu.write8(kData + i, static_cast<u8>(i * 3 + 1));
    // The async bit makes each read and write return 0 at once; completion shows in the events and
    // the record's position.
    const u32 h = c.open("bu00:EVENTS", 1 << 16 | kCreate | kAsync | 3);
    ASSERT_LT(h, 16u);
    // Noted before the transfer starts, so that no event of its own can be missed.
    size_t from = m.calls(kernel::EVENT_DELIVER).size();
    EXPECT_EQ(c.call(kFileWrite, {h, kData, 256}), 0u) << "started";
    c.wait_idle();
    EXPECT_EQ(c.events(h, from), (std::vector<std::pair<u32, u32>>{{h, 4}, {kCardEvent, 4}}))
        << "the file's event first";
    // The kernel's file records start at 0x6238, 44 bytes for each handle, with the position at
    // +0x10.
    EXPECT_EQ(m.read32(0x6238 + 44 * h + 0x10), 256u);
    m.cpu.write32(0x6238 + 44 * h + 0x10, 0);  // back to the start
    from = m.calls(kernel::EVENT_DELIVER).size();
    EXPECT_EQ(c.call(kFileRead, {h, kBack, 256}), 0u);
    c.wait_idle();
    EXPECT_EQ(c.events(h, from), (std::vector<std::pair<u32, u32>>{{kCardEvent, 4}, {h, 4}}))
        << "the card's event first";
    EXPECT_EQ(bytes(m, kBack, kBack + 256), bytes(m, kData, kData + 256));
    EXPECT_EQ(c.call(kFileClose, {h}), h);
    const std::vector<u8> card = c.r.file(0);
    EXPECT_TRUE(
        std::equal(card.begin() + 64 * 128, card.begin() + 64 * 128 + 256, bytes(m, kData, kData + 256).begin()));
}

// A card the test broke is reported and left as it was, but for the header's copy a load writes.
TEST(CardDeviceOnARealCard, ABrokenCardIsReportedAndLeftAlone)
{
    struct Case {
        const char* what;
        u32 frame, offset;  // the byte the test changes
        // Opening a name and creating a new one fail differently: with a bad checksum the
        // directory offers no such name (2) and no free entry (28), while a missing header stops
        // both with 16.
        u32 open_error, create_error;
        bool header_copy;
    } const cases[] = {
        {"a bad directory checksum", 3, 127, 2, 28, true},
        {"no \"MC\"", 0, 1, 16, 16, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<u8> image = formatted_card();
        // An exclusive or with 0x5A always changes the byte. Byte 127 of frame 3 is the checksum
        // of entry 2's frame; byte 1 of frame 0 is the C of the header.
        image[128 * k.frame + k.offset] ^= 0x5A;
        // Frame 63 is where a load puts its copy of the header, so it is filled with 0x33 to make
        // that write visible.
        std::memset(image.data() + 63 * 128, 0x33, 128);
        CardFiles c(image);
        BiosMachine& m = c.m;
        // The load is called once more directly, as the one during start-up leaves no result to
        // look at here.
        EXPECT_EQ(c.call(kLoad, {0x00}), 0u) << "the load reports it";
        EXPECT_EQ(c.open("bu00:ANY", 1), 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(kFileErrorWord), k.open_error);
        EXPECT_EQ(c.open("bu00:NEW", 1 << 16 | kCreate | 2), 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(kFileErrorWord), k.create_error);
        std::vector<u8> expected = image;
        if (k.header_copy)
            std::copy(image.begin(), image.begin() + 128, expected.begin() + 63 * 128);
        // Compared as a plain condition, so a mismatch does not print both images.
        EXPECT_TRUE(c.r.file(0) == expected);
    }
}

}  // namespace KV_TEST_FILE
