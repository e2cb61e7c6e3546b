// The disc entry tables on the compiled text, in lockstep with the interpreter: the setter; the loader's
// head and frame; the loader on the test discs' entry-table files (table 0 read from the first file and
// based on it, table 1 read from the second and based on the third, which is never read), on tables of
// chosen sizes (the sectors read, the record, the cursor) and with the disc routines failing (each
// failure printed and its step repeated); and the lookup. The disc routines, the prints and the
// kernel-call stubs are not written yet and are rows: the search answers from a disc's directory and the
// reads copy its sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bus.h"
#include "disc/iso_reader.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_disc_rows.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// Checks how the entry tables get into guest memory and how an entry is found there. The setter
// points two globals at a record of three counts and three table addresses; the loader calls on
// the same layout, reads two tables behind it and turns each entry's offset into a disc position;
// the lookup goes through the globals to an entry's address. GameDiscRows stands for the disc
// routines and notes their sectors and counts, fed by a real disc image or by sized_disc. It has
// to be in place before the loader runs, and its failure counters set by then.
constexpr u32 kSetter = 0x801CF258, kLoader = 0x801CF26C, kLookup = 0x801CF4FC;
using namespace game_disc;
// Two pointers into one record: kCounts holds the record's address and kAddrs the address 12 bytes
// on, past the three counts.
constexpr u32 kCounts = 0x801E01D8, kAddrs = 0x801E01DC, kGpValue = 0x801E0108;
constexpr u32 kPaths[] = {0x801CBD24, 0x801CBD30, 0x801CBD3C};
constexpr u32 kSearchError = 0x801CBDDC, kNotFound = 0x801CBDE8, kSeekFailed = 0x801CBDFC, kReadFailed = 0x801CBE0C,
              kReadIncomplete = 0x801CBE1C;
constexpr u32 kRecord = 0x80016804;  // the record the boot data start-up gives the loader
constexpr u32 kFrame = BiosMachine::kStack - 120;

// Gives each saved register a value with its own number in it, so registers restored from each
// other's slots show up. expect_restored looks for the same values, and the two have to change
// together. False means the run did not come back.
bool run_loader(GameMachine& m)
{
    m.cpu.gpr[kGp] = kGpValue;
    for (u32 r = kS0; r <= kS5; r++)
        m.cpu.gpr[r] = 0x5A000000 | r;
    return m.call(kLoader, {kRecord, kPaths[0], kPaths[1], kPaths[2]});
}

void expect_restored(GameMachine& m)
{
    for (u32 r = kS0; r <= kS5; r++)
        EXPECT_EQ(m.cpu.gpr[r], 0x5A000000 | r) << "s" << r - kS0 << " restored";
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

// The caller must ask for no more words than the bytes hold, as nothing is checked here. The copy
// keeps the file's little-endian order, which the host is taken to share.
std::vector<u32> words_of(const std::vector<u8>& bytes, size_t count)
{
    std::vector<u32> w(count);
    std::memcpy(w.data(), bytes.data(), 4 * count);
    return w;
}

TEST(EntryTableSetter, PointsTheGlobalsAtTheRecordAndChangesNothingElse)
{
    expect_game_lockstep([](GameMachine& m) {
        m.cpu.gpr[kGp] = kGpValue;
        // The setter returns nothing, so v0 has to come out as it went in.
        m.cpu.gpr[kV0] = 0x77;
        ASSERT_TRUE(m.call(kSetter, {kRecord}));
        EXPECT_EQ(m.read32(kCounts), kRecord);
        EXPECT_EQ(m.read32(kAddrs), kRecord + 12);
        EXPECT_EQ(m.cpu.gpr[kA0], kRecord + 12);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x77u) << "no result";
        // Asserted, since the next lines index both stores.
        ASSERT_EQ(m.stores().size(), 2u) << "the two globals and nothing else";
        EXPECT_EQ(m.stores()[0].address, kCounts);
        EXPECT_EQ(m.stores()[1].address, kAddrs);
    });
}

TEST(EntryTableLoader, TheHeadMakesTheFrameAndSearchesTheFirstPath)
{
    expect_game_lockstep([](GameMachine& m) {
        // Ends the run as the loader enters the search, while its frame is still in place and
        // before any result has come back.
        m.stop_at(kSearch);
        m.cpu.gpr[kGp] = kGpValue;
        for (u32 r = kS0; r <= kS5; r++)
            m.cpu.gpr[r] = 0x5A000000 | r;
        // run_from takes just an address, so the stack, return point and arguments that run_loader
        // passes through call are set here.
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        m.cpu.gpr[kA0] = kRecord;
        m.cpu.gpr[kA1] = kPaths[0], m.cpu.gpr[kA2] = kPaths[1], m.cpu.gpr[kA3] = kPaths[2];
        m.run_from(kLoader);
        ASSERT_EQ(m.calls(kSearch).size(), 1u);
        const RowCall& search = m.calls(kSearch)[0];
        const u32 s = BiosMachine::kStack;
        EXPECT_EQ(search.gpr[kSp], s - 120);
        // kRecord + 24: the tables are loaded right behind the three counts and three addresses.
        EXPECT_EQ(search.gpr[kS4], 0x8001681Cu) << "the load cursor";
        // sp+16, where the three paths are stored as an array; s0 and s1 both start at its first
        // element.
        EXPECT_EQ(search.gpr[kS0], s - 104);
        EXPECT_EQ(search.gpr[kS1], s - 104);
        EXPECT_EQ(search.gpr[kA0], s - 72) << "the result area";
        EXPECT_EQ(search.gpr[kA1], kPaths[0]);
        EXPECT_EQ(search.gpr[kRa], 0x801CF2BCu);
        EXPECT_EQ(m.read32(s - 104), kPaths[0]);
        EXPECT_EQ(m.read32(s - 100), kPaths[1]);
        EXPECT_EQ(m.read32(s - 96), kPaths[2]);
        EXPECT_EQ(m.read32(kCounts), kRecord);
        EXPECT_EQ(m.read32(kAddrs), kRecord + 12);
        // Offsets from the lowered sp for s0 to s5. ra follows at sp+112, which is s - 8.
        const u32 saved[] = {88, 92, 96, 100, 104, 108};
        for (u32 i = 0; i < 6; i++)
            EXPECT_EQ(m.read32(s - 120 + saved[i]), 0x5A000000 | (kS0 + i)) << "s" << i << " saved";
        EXPECT_EQ(m.read32(s - 8), BiosMachine::kReturn) << "ra saved";
    });
}

// The loader on a disc the build wrote: every path found in its root, the two tables in the record as
// their files hold them but for the positions.
void expect_disc_loaded(GameMachine& m, PS1::ISOReader& r, u32 expected_entries)
{
    GameDiscRows rows(m, iso_disc(r));
    ASSERT_TRUE(run_loader(m));
    expect_restored(m);
    PS1::ISOFileEntry files[3];
    const char* names[] = {"DATA.BIN", "XA.TBL", "XA.BIN"};
    // Asserted because the sizes and sectors below come from these entries.
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(r.FindFile(names[i], &files[i])) << names[i];
    std::vector<u8> tables[2];
    // Read a second time on the host, straight from the image, as the reference for what the
    // loader put in guest memory. The third file is needed for its sector alone.
    for (int i = 0; i < 2; i++) {
        tables[i].resize(files[i].size);
        r.ReadFile(names[i], tables[i].data(), tables[i].size());
    }
    // A table file starts with two words, the second of which is the number of entries.
    const u32 n0 = words_of(tables[0], 2)[1], n1 = words_of(tables[1], 2)[1];
    EXPECT_EQ(n0 + n1, expected_entries);
    // CD positions count from two seconds, or 150 sectors, before logical block 0, so the reader's
    // block numbers are moved up by that much.
    EXPECT_EQ(rows.seek_sectors, (std::vector<u32>{files[0].lba + 150, files[1].lba + 150}))
        << "the first and the second file read, the third never";
    // The base of a table is worked out once for the table, not once for each entry.
    EXPECT_EQ(m.calls(kSectorOf).size(), 2u);
    EXPECT_EQ(m.calls(kPositionOf).size(), n0 + n1) << "one conversion an entry";

    // A table keeps its 8-byte header in memory and has 8 bytes an entry. With three entries in
    // table 0, table 1 starts 32 bytes after it.
    const u32 table0 = kRecord + 24, table1 = table0 + 8 * n0 + 8;
    EXPECT_EQ(m.read32(kRecord), n0);
    EXPECT_EQ(m.read32(kRecord + 4), n1);
    EXPECT_EQ(m.read32(kRecord + 8), 0u);
    // The addresses in the record point past the header, at entry 0, so the lookup needs just 8
    // times the entry added.
    EXPECT_EQ(m.read32(kRecord + 12), table0 + 8);
    EXPECT_EQ(m.read32(kRecord + 16), table1 + 8);
    EXPECT_EQ(m.read32(kRecord + 20), m.read32(table1 + 8 * n1 + 16)) << "the word past table 1";
    EXPECT_EQ(m.cpu.gpr[kV0], table1 + 8 * n1 + 8) << "the cursor after table 1";
    // Table 1 is read from the second file, but its offsets count from the start of the third.
    const u32 bases[2] = {files[0].lba + 150, files[2].lba + 150};
    const u32 at[2] = {table0, table1};
    for (int t = 0; t < 2; t++) {
        // The two header words and two for each entry, so entry e is at words 2 + 2e and 3 + 2e.
        const std::vector<u32> w = words_of(tables[t], 2 + 2 * (t ? n1 : n0));
        EXPECT_EQ(m.read32(at[t] + 4), w[1]);
        for (u32 e = 0; e < (t ? n1 : n0); e++) {
            SCOPED_TRACE(testing::Message() << "table " << t << " entry " << e);
            EXPECT_EQ(m.read32(at[t] + 8 + 8 * e), w[2 + 2 * e]) << "the first word untouched";
            // The second word held an offset in sectors and now holds the position of base plus
            // offset, converted in place.
            EXPECT_EQ(m.read32(at[t] + 12 + 8 * e), disc_position_of(bases[t] + w[3 + 2 * e]));
        }
    }
    EXPECT_EQ(m.calls(kPrintText).size() + m.calls(kPrintFormat).size(), 0u);
}

TEST(EntryTableLoader, LoadsTheTestDiscsTablesAndMakesTheirOffsetsPositions)
{
    struct Case {
        const char* cue;
        // The entries of both tables together.
        u32 entries;
    } cases[] = {{KV_TEST_DISC_CUE, 6}, {KV_DATA_DISC_CUE, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(c.cue)) << r.GetLastError();
        expect_game_lockstep([&](GameMachine& m) { expect_disc_loaded(m, r, c.entries); });
    }
}

// Tables of chosen sizes, on a disc of the test's own: the first file's table at sector 1000, the
// second's at 2000, the third file at 3000; entry e's offset is 10 + e.
struct SizeCase {
    const char* name;
    u32 n0, n1;
    // The sector count of each read, in order. A table is read with the current count and, if its
    // header asks for more, read again whole.
    std::vector<u32> read_counts;
};

// Answers from memory in place of an image. Sectors here are already absolute, so the tests using
// it add no 150.
Disc sized_disc(u32 n0, u32 n1)
{
    auto block = [](u32 n) {
        // Three spare sectors of zeros follow the table, because the second table may be read with
        // the larger count of the first: with 600 and 2 entries, three sectors are read for a
        // table of 24 bytes.
        std::vector<u8> bytes(8 + 8 * n + 2048 * 3);
        const u32 head[2] = {0xAAAA5555, n};
        std::memcpy(bytes.data(), head, 8);
        for (u32 e = 0; e < n; e++) {
            // Both words differ from entry to entry, so an entry taken from the wrong place is
            // noticed.
            const u32 entry[2] = {0x100 + e, 10 + e};
            std::memcpy(bytes.data() + 8 + 8 * e, entry, 8);
        }
        return bytes;
    };
    // Shared, since the read function keeps using the map after this function has returned.
    auto files = std::make_shared<std::map<u32, std::vector<u8>>>();
    (*files)[1000] = block(n0);
    (*files)[2000] = block(n1);
    (*files)[3000] = std::vector<u8>(2048, 0xEE);
    return {
        [](const std::string& path, u32* sector) {
            // The paths as the loader's strings give them, with the root's backslash and the
            // version number.
            const std::map<std::string, u32> at = {{"\\DATA.BIN;1", 1000}, {"\\XA.TBL;1", 2000}, {"\\XA.BIN;1", 3000}};
            auto it = at.find(path);
            if (it == at.end())
                return false;
            *sector = it->second;
            return true;
        },
        [files](u32 sector) {
            for (const auto& [start, bytes] : *files)
                if (sector >= start && sector - start < (bytes.size() + 2047) / 2048) {
                    // The first test keeps the unsigned difference from wrapping. The size is
                    // rounded up: one entry makes 16 + 6144 bytes, so four sectors are served.
                    std::vector<u8> data(2048);
                    const size_t from = (sector - start) * 2048;
                    // The last sector may be partly filled; the rest of it stays zero.
                    std::memcpy(data.data(), bytes.data() + from, std::min<size_t>(2048, bytes.size() - from));
                    return data;
                }
            // Marks the test as failed but still hands back a full sector, so the loader can run
            // on.
            ADD_FAILURE() << "a read of sector " << sector << ", outside the tables";
            return std::vector<u8>(2048);
        }};
}

TEST(EntryTableLoader, ReadsEnoughSectorsForEachTableAndNeverFewerForTheSecond)
{
    // 255 entries and the header make exactly 2048 bytes; 256 make 2056 and need two sectors. The
    // count does not go back down, so 256 and 1 give reads of 1, 2 and then 2 for the small table,
    // while 2 and 300 give 1, 1 and then 2 for the 2408 bytes of table 1.
    const SizeCase cases[] = {
        {"two empty tables", 0, 0, {1, 1}},
        {"255 entries fit one sector with the header", 255, 1, {1, 1}},
        {"256 entries need two", 256, 1, {1, 2, 2}},
        {"a large table 0, a small table 1", 600, 2, {1, 3, 3}},
        {"a small table 0, a large table 1", 2, 300, {1, 1, 2}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            GameDiscRows rows(m, sized_disc(c.n0, c.n1));
            ASSERT_TRUE(run_loader(m));
            expect_restored(m);
            EXPECT_EQ(rows.read_counts, c.read_counts);
            const u32 table0 = kRecord + 24, table1 = table0 + 8 * c.n0 + 8;
            EXPECT_EQ(m.read32(kRecord), c.n0);
            EXPECT_EQ(m.read32(kRecord + 4), c.n1);
            EXPECT_EQ(m.read32(kRecord + 12), table0 + 8);
            EXPECT_EQ(m.read32(kRecord + 16), table1 + 8);
            EXPECT_EQ(m.cpu.gpr[kV0], table1 + 8 * c.n1 + 8);
            EXPECT_EQ(m.calls(kPositionOf).size(), c.n0 + c.n1);
            // For an empty table n0 - 1 wraps to 0xFFFFFFFF, which the comparison below drops
            // along with entry 0.
            for (u32 e : {0u, c.n0 / 2, c.n0 - 1})
                if (e < c.n0) {
                    EXPECT_EQ(m.read32(table0 + 8 + 8 * e), 0x100 + e);
                    EXPECT_EQ(m.read32(table0 + 12 + 8 * e), disc_position_of(1000 + 10 + e)) << e;
                }
            for (u32 e : {0u, c.n1 - 1})
                if (e < c.n1) {
                    EXPECT_EQ(m.read32(table1 + 12 + 8 * e), disc_position_of(3000 + 10 + e)) << e;
                }
            EXPECT_EQ(m.calls(kPrintText).size(), 0u);
        });
    }
}

// The disc routines failing: each failure printed and the step repeated, or (the wait) the whole table.
TEST(EntryTableLoader, RepeatsEachFailedStepAfterItsMessage)
{
    // failures names the counter of GameDiscRows to set. A clean run makes 3 searches, 2 seeks and
    // 2 read starts, and each failure adds its repeats: three failed searches make 6. An
    // incomplete read goes back to the seek, so it adds one seek and one start.
    struct Case {
        const char* name;
        u32 GameDiscRows::*failures;
        u32 count;
        u32 message;
        u32 searches, seeks, read_starts;  // the calls made
    } cases[] = {
        {"the search erring", &GameDiscRows::search_failures, 3, kSearchError, 6, 2, 2},
        {"the seek refused", &GameDiscRows::seek_failures, 2, kSeekFailed, 3, 4, 2},
        {"the read start refused", &GameDiscRows::read_failures, 2, kReadFailed, 3, 2, 4},
        {"the read incomplete", &GameDiscRows::incomplete, 1, kReadIncomplete, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            GameDiscRows rows(m, sized_disc(1, 1));
            // Reads as rows.*(c.failures), the counter that the case points to.
            rows.*c.failures = c.count;
            ASSERT_TRUE(run_loader(m));
            expect_restored(m);
            ASSERT_EQ(m.calls(kPrintText).size(), c.count) << "one message a failure";
            for (const RowCall& print : m.calls(kPrintText))
                EXPECT_EQ(print.gpr[kA0], c.message);
            EXPECT_EQ(m.calls(kSearch).size(), c.searches);
            EXPECT_EQ(m.calls(kSeek).size(), c.seeks);
            EXPECT_EQ(m.calls(kReadStart).size(), c.read_starts);
            for (const RowCall& seek : m.calls(kSeek))
                EXPECT_EQ(seek.gpr[kA0], 2u);
            // The repeated starts must carry the same arguments as the first ones.
            for (const RowCall& start : m.calls(kReadStart)) {
                EXPECT_EQ(start.gpr[kA0], 1u);
                EXPECT_EQ(start.gpr[kA2], 0x80u);
            }
            EXPECT_EQ(m.calls(kSearch)[0].gpr[kA1], kPaths[0]);
            EXPECT_EQ(m.calls(kSearch).back().gpr[kA1], kPaths[2]);
            // Table 0 with one entry takes 16 bytes, then come the 8 of table 1's header.
            EXPECT_EQ(m.read32(kRecord + 16), kRecord + 24 + 16 + 8) << "both tables in place all the same";
            // The second word of table 0's only entry: the file at sector 1000 plus offset 10.
            EXPECT_EQ(m.read32(kRecord + 24 + 12), disc_position_of(1010));
            EXPECT_EQ(m.calls(kPrintFormat).size(), 0u);
        });
    }
    expect_game_lockstep([](GameMachine& m) {
        GameDiscRows rows(m, sized_disc(1, 1));
        // More failures than the bounded run can use up, so the loader stays in its search loop to
        // the end.
        rows.search_failures = 1000000;
        m.cpu.gpr[kGp] = kGpValue;
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        m.cpu.gpr[kA0] = kRecord;
        m.cpu.gpr[kA1] = kPaths[0], m.cpu.gpr[kA2] = kPaths[1], m.cpu.gpr[kA3] = kPaths[2];
        EXPECT_FALSE(m.run_bounded(kLoader, 200000)) << "a search that keeps erring ends only with the run";
        const size_t searches = m.calls(kSearch).size(), prints = m.calls(kPrintText).size();
        EXPECT_GT(prints, 10u);
        // The run may be cut off between a search and its message, which leaves the messages one
        // behind.
        EXPECT_TRUE(prints == searches || prints + 1 == searches) << "one message a search";
        for (const RowCall& search : m.calls(kSearch))
            EXPECT_EQ(search.gpr[kA1], kPaths[0]) << "the same path again";
    });
}

TEST(EntryTableLoader, ANotFoundFileIsPrintedTheKernelToldAndTheResultAreaTakenAsItStands)
{
    expect_game_lockstep([](GameMachine& m) {
        GameDiscRows rows(m, sized_disc(1, 1));
        rows.search_failures = 1;  // the first path
        // Makes the failed search answer zero, for a file that is not there, which the loader
        // treats differently from an error: it prints, calls the kernel and goes on.
        rows.search_zero = true;
        // The address the search was given for its result in the head test. As the failed search
        // writes nothing there, this position is what the loader goes on with.
        psx_write_word(BiosMachine::kStack - 72, disc_position_of(2000));  // what the result area holds
        ASSERT_TRUE(run_loader(m));
        const std::vector<u32> first = {kSearch & PSX_PHYS_MASK,      kPrintFormat & PSX_PHYS_MASK,
                                        kKernelA0 & PSX_PHYS_MASK,    kKernelB0_10 & PSX_PHYS_MASK,
                                        kKernelB0_38 & PSX_PHYS_MASK, kSearch & PSX_PHYS_MASK};
        // Asserted so that the six elements taken below exist.
        ASSERT_GE(m.row_order().size(), first.size());
        EXPECT_EQ(std::vector<u32>(m.row_order().begin(), m.row_order().begin() + 6), first);
        ASSERT_EQ(m.calls(kPrintFormat).size(), 1u);
        EXPECT_EQ(m.calls(kPrintFormat)[0].gpr[kA0], kNotFound);
        EXPECT_EQ(m.calls(kPrintFormat)[0].gpr[kA1], kPaths[0]);
        EXPECT_EQ(m.calls(kKernelA0)[0].gpr[kA0], 0x43u);
        EXPECT_EQ(m.calls(kKernelA0)[0].gpr[kA1], 2u);
        EXPECT_EQ(m.calls(kKernelB0_10)[0].gpr[kA0], 0u);
        EXPECT_EQ(m.calls(kKernelB0_38)[0].gpr[kA0], 0u);
        EXPECT_EQ(m.calls(kSearch).size(), 3u) << "the path is not searched again";
        // 2000 is the second file's sector, so both tables come from the same data, and entry 0
        // with offset 10 becomes 2010.
        EXPECT_EQ(rows.seek_sectors, (std::vector<u32>{2000, 2000})) << "table 0 read from the stale position";
        EXPECT_EQ(m.read32(kRecord + 24 + 12), disc_position_of(2010)) << "and based on it too";
    });
}

TEST(EntryTableLookup, GivesAnEntrysAddressOrZero)
{
    // The record: counts 3, 2, 0, then the tables' addresses; table 3 reads the words at +12 and +24.
    constexpr u32 kT0 = 0x80020000, kT1 = 0x80021000, kT2 = 0x80022000, kLoaded = 0x80023000;
    // Entries are compared unsigned. Table 3 has the word at +12 for its count, here 0x80020000,
    // so entry 5 is within it and gives kLoaded + 5 * 8, while 0xFFFFFFFF is beyond it and gives
    // zero. Table numbers above 3 give zero as well.
    struct Case {
        u32 table, entry, result;
    } cases[] = {
        {0, 0, kT0},        {0, 2, kT0 + 16},   {0, 3, 0},       {1, 1, kT1 + 8},      {1, 2, 0},
        {1, 0xFFFFFFFF, 0}, {2, 0, 0},          {3, 0, kLoaded}, {3, 5, kLoaded + 40}, {3, 0xFFFFFFFF, 0},
        {4, 0, 0},          {0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.table << " " << c.entry);
        expect_game_lockstep([&c](GameMachine& m) {
            const u32 record[7] = {3, 2, 0, kT0, kT1, kT2, kLoaded};
            for (u32 i = 0; i < 7; i++)
                psx_write_word(kRecord + 4 * i, record[i]);
            // The two globals as the setter leaves them, written directly so that the lookup is
            // tested without it.
            psx_write_word(kCounts, kRecord);
            psx_write_word(kAddrs, kRecord + 12);
            m.cpu.gpr[kGp] = kGpValue;
            // Nonzero, so a result of zero has to come from the lookup.
            m.cpu.gpr[kV0] = 0x77;
            ASSERT_TRUE(m.call(kLookup, {c.table, c.entry}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.result);
            EXPECT_EQ(m.stores().size(), 0u);
        });
    }
}

}  // namespace KV_TEST_FILE
