// The disc's files by path on the compiled text and in lockstep with the interpreter: the byte copy and
// the string compares, the directory table built from crafted path tables, the directory load into the
// file table, the path search over discs of the disc fixture's listed kind, and the cuts that keep long
// names inside their fields. There the synchronous sector read is a row that copies the disc's sectors
// and the formatted print a row that records its format. At the end the whole of it runs on the drive:
// a guest program on the interrupt environment finds files and reads one through the game's own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "disc/iso_reader.h"
#include "support/bios_lockstep.h"
#include "support/disc_fixture.h"
#include "support/environment_guest.h"
#include "support/game_disc_rows.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr u32 kSearch = 0x801DAE8C, kBuild = 0x801DB178, kLookup = 0x801DB458, kLoad = 0x801DB500, kCopy = 0x801DB818,
              kCompare = 0x801DB84C, kCompareBounded = 0x801DB8B0;
constexpr u32 kReadSectors = 0x801DB7AC, kPrint = 0x801D2464;
constexpr u32 kLevel = 0x801DE4E0, kMedia = 0x801DE4EC, kLoaded = 0x801DE7E0, kStamp = 0x801DE7E4;
constexpr u32 kFileTable = 0x801E2A48, kDirTable = 0x801E3048, kBuffer = 0x801E4648;
constexpr u32 kDepthFormat = 0x801CC890, kNotFoundFormat = 0x801CC8AC, kLoadFailedText = 0x801CC8C4,
              kScanFormat = 0x801CC8E0, kFoundFormat = 0x801CC900, kNoFileFormat = 0x801CC90C,
              kPvdFailedText = 0x801CC91C, kNotIsoText = 0x801CC950, kPathTableFailedFormat = 0x801CC980,
              kPathTableText = 0x801CC9A4, kDirEntryFormat = 0x801CC9C4, kDirCountFormat = 0x801CC9D8,
              kDirFailedText = 0x801CC9FC, kDirReadText = 0x801CCA1C, kFileEntryFormat = 0x801CCA40,
              kFileCountFormat = 0x801CCA5C;
constexpr u32 kText = 0x80100000, kText2 = 0x80100100, kRecord = 0x80100200, kPath = 0x80100300;

u32 dir_entry(u32 i) { return kDirTable + 44 * i; }
u32 file_entry(u32 i) { return kFileTable + 24 * i; }

void put_text(u32 address, const std::string& text)
{
    for (size_t i = 0; i <= text.size(); i++)
        psx_write_byte(address + static_cast<u32>(i), i < text.size() ? static_cast<u8>(text[i]) : 0);
}

// A disc of 2048-byte sectors served through the synchronous read's row: the reads recorded by their
// first sector, a read of `failing` (or past the disc) answering 0.
struct DiscRows {
    GameMachine& m;
    std::vector<u8> image;
    std::vector<u32> reads;
    u32 failing = 0xFFFFFFFF;

    DiscRows(GameMachine& machine, std::vector<u8> disc) : m(machine), image(std::move(disc))
    {
        m.replace(kReadSectors, [this](CPUState& cpu) -> u32 {
            const u32 count = cpu.gpr[kA0], sector = cpu.gpr[kA1], dest = cpu.gpr[kA2];
            reads.push_back(sector);
            if (sector == failing || (sector + count) * 2048 > image.size())
                return 0;
            for (u32 i = 0; i < count * 2048; i++)
                cpu.write8(dest + i, image[sector * 2048 + i]);
            return 1;
        });
        m.replace(kPrint);
    }
    std::vector<u32> formats() const
    {
        std::vector<u32> f;
        for (const RowCall& c : m.calls(kPrint))
            f.push_back(c.gpr[kA0]);
        return f;
    }
};

bool call(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    return m.call(entry, args);
}

// ---- byte copy and string compares

TEST(DiscStrings, TheComparesTakeBytesUnsignedAndNullsInAFixedOrder)
{
    const struct {
        const char *a, *b;  // null for a null pointer
        s32 n, result, bounded;
    } cases[] = {
        {"abc", "abd", 5, -1, -1}, {"ab", "abc", 5, -99, -99},  {"\x80", "\x01", 5, 127, 127},
        {"abc", "abc", 5, 0, 0},   {nullptr, nullptr, 5, 0, 0}, {"a", nullptr, 5, 1, 1},
        {nullptr, "a", 0, -1, -1}, {"abc", "abd", 2, -1, 0},    {"x", "y", 0, -1, 0},
        {"x", "y", -4, -1, 0},     {"ab", "ab", 9, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null") + " / " + std::to_string(c.n));
        GameMachine m;
        if (c.a)
            put_text(kText, c.a);
        if (c.b)
            put_text(kText2, c.b);
        const u32 a = c.a ? kText : 0, b = c.b ? kText2 : 0;
        ASSERT_TRUE(call(m, kCompare, {a, b}));
        EXPECT_EQ(static_cast<s32>(m.cpu.gpr[kV0]), c.result);
        ASSERT_TRUE(call(m, kCompareBounded, {a, b, static_cast<u32>(c.n)}));
        EXPECT_EQ(static_cast<s32>(m.cpu.gpr[kV0]), c.bounded);
    }
}

TEST(DiscStrings, TheCopyRunsUpwardsAndACountOfZeroStoresNothing)
{
    GameMachine m;
    put_text(kText, "abcd");
    put_text(kText2, "z");
    ASSERT_TRUE(call(m, kCopy, {kText2, kText, 0}));
    EXPECT_EQ(guest_text(m.cpu, kText2), "z") << "no byte stored";
    EXPECT_EQ(m.cpu.gpr[kV1], 0xFFFFFFFFu);
    EXPECT_EQ(m.cpu.gpr[kA0], kText2);
    ASSERT_TRUE(call(m, kCopy, {kText + 1, kText, 3}));
    EXPECT_EQ(guest_text(m.cpu, kText), "aaaa") << "the first byte smeared forwards";
    EXPECT_EQ(m.cpu.gpr[kA0], kText + 4);
    EXPECT_EQ(m.cpu.gpr[kA2], 0xFFFFFFFFu);
}

// ---- the directory table

// A path-table record: identifier, first sector, parent.
struct PathRecord {
    std::string id;
    u32 sector, parent;
};

// A disc of a volume descriptor at 16 (its path table at 18) and the records given in the path table,
// across as many sectors as they take.
std::vector<u8> path_table_disc(const std::vector<PathRecord>& records, const char* id = "CD001")
{
    std::vector<u8> disc(40 * 2048);
    disc[16 * 2048] = 1;
    std::memcpy(&disc[16 * 2048 + 1], id, 5);
    disc[16 * 2048 + 140] = 18;
    size_t at = 18 * 2048;
    for (const PathRecord& r : records) {
        disc[at] = static_cast<u8>(r.id.size());
        for (u32 i = 0; i < 4; i++)
            disc[at + 2 + i] = static_cast<u8>(r.sector >> (8 * i));
        disc[at + 6] = static_cast<u8>(r.parent);
        disc[at + 7] = static_cast<u8>(r.parent >> 8);
        std::memcpy(&disc[at + 8], r.id.data(), r.id.size());
        at += 8 + r.id.size() + (r.id.size() & 1);
    }
    return disc;
}

std::string dir_name(GameMachine& m, u32 i) { return guest_text(m.cpu, dir_entry(i) + 12); }

TEST(DiscDirectoryTable, TheRecordsOfThePathTableBecomeEntriesUpToTheMarker)
{
    GameMachine m;
    DiscRows d(
        m, path_table_disc(
               {{std::string(1, '\0'), 20, 1}, {"DATA", 22, 1}, {"ODD", 23, 2}, {"DATA", 24, 1}, {"FAR", 25, 300}}));
    ASSERT_TRUE(call(m, kBuild, {}));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(d.reads, (std::vector<u32>{16, 18}));
    const struct {
        u32 parent, sector;
        const char* name;
    } want[] = {{1, 20, ""}, {1, 22, "DATA"}, {2, 23, "ODD"}, {1, 24, "DATA"}, {300 & 0xFF, 25, "FAR"}};
    for (u32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.read32(dir_entry(i)), i + 1);
        EXPECT_EQ(m.read32(dir_entry(i) + 4), want[i].parent);
        EXPECT_EQ(m.read32(dir_entry(i) + 8), want[i].sector);
        EXPECT_EQ(dir_name(m, i), want[i].name);
    }
    EXPECT_EQ(m.read32(dir_entry(5) + 4), 0u) << "the end marker";
    EXPECT_EQ(m.read32(kLoaded), 0u);

    const struct {
        u32 parent;
        const char* name;
        s32 number;
    } lookups[] = {{1, "", 1}, {1, "DATA", 2}, {2, "ODD", 3}, {2, "DATA", -1}, {44, "FAR", 5}, {1, "DAT", -1}};
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.name);
        put_text(kText, l.name);
        ASSERT_TRUE(call(m, kLookup, {l.parent, kText}));
        EXPECT_EQ(static_cast<s32>(m.cpu.gpr[kV0]), l.number) << "the first of two equal entries wins";
    }
}

// 130 records: 128 entries and no marker (where it would lie, the sector buffer keeps the path table's
// bytes); records past the first sector of the path table are never read.
TEST(DiscDirectoryTable, TheTableHoldsAtMost128EntriesFromThePathTablesFirstSector)
{
    std::vector<PathRecord> full;
    for (u32 i = 0; i < 130; i++)
        full.push_back({"D" + std::to_string(i % 10), 30 + i, 1});
    GameMachine m;
    DiscRows d(m, path_table_disc(full));
    ASSERT_TRUE(call(m, kBuild, {}));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(m.read32(dir_entry(127)), 128u);
    EXPECT_EQ(m.read32(dir_entry(127) + 8), 30u + 127);
    EXPECT_EQ(m.read32(dir_entry(128) + 4), m.read32(kBuffer + 4)) << "no marker";
    EXPECT_NE(m.read32(kBuffer + 4), 0u);

    std::vector<PathRecord> spill;
    for (u32 i = 0; i < 110; i++)
        spill.push_back({"DIRECTORY" + std::to_string(100 + i), 30 + i, 1});  // 20 bytes a record
    GameMachine s;
    DiscRows e(s, path_table_disc(spill));
    ASSERT_TRUE(call(s, kBuild, {}));
    EXPECT_EQ(e.reads, (std::vector<u32>{16, 18}));
    EXPECT_EQ(s.read32(dir_entry(102)), 103u) << "the record that starts inside the sector is taken";
    EXPECT_EQ(s.read32(dir_entry(102) + 8), 30u + 102);
    EXPECT_EQ(s.read32(dir_entry(103) + 4), 0u);
}

// A 200-character identifier fills its name field with 31 characters and ends there; the next record is
// read from where the disc puts it and the next entry is intact.
TEST(DiscDirectoryTable, ALongIdentifierIsCutAtItsField)
{
    GameMachine m;
    DiscRows d(m, path_table_disc({{std::string(1, '\0'), 20, 1}, {std::string(200, 'L'), 21, 1}, {"NEXT", 22, 2}}));
    ASSERT_TRUE(call(m, kBuild, {}));
    EXPECT_EQ(dir_name(m, 1), std::string(31, 'L'));
    EXPECT_EQ(m.read32(dir_entry(2)), 3u);
    EXPECT_EQ(m.read32(dir_entry(2) + 4), 2u);
    EXPECT_EQ(m.read32(dir_entry(2) + 8), 22u);
    EXPECT_EQ(dir_name(m, 2), "NEXT");
    EXPECT_EQ(m.read32(dir_entry(3) + 4), 0u);
}

TEST(DiscDirectoryTable, AFailedReadOrIdentifierLeavesTheTableAndPrintsByVerbosity)
{
    const struct {
        const char* id;
        u32 failing, message;
    } cases[] = {
        {"CD001", 16, kPvdFailedText}, {"CD002", 0xFFFFFFFF, kNotIsoText}, {"CD001", 18, kPathTableFailedFormat}};
    for (const auto& c : cases) {
        for (u32 level : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::to_string(c.message) + " at " + std::to_string(level));
            GameMachine m;
            DiscRows d(m, path_table_disc({{std::string(1, '\0'), 20, 1}}, c.id));
            d.failing = c.failing;
            for (u32 i = 0; i < 44 * 2; i += 4)
                psx_write_word(kDirTable + i, 0xABABABAB);
            psx_write_word(kLoaded, 3);
            psx_write_word(kLevel, level);
            ASSERT_TRUE(call(m, kBuild, {}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            for (u32 i = 0; i < 44 * 2; i += 4)
                ASSERT_EQ(m.read32(kDirTable + i), 0xABABABABu);
            EXPECT_EQ(m.read32(kLoaded), 3u);
            EXPECT_EQ(d.formats(), level ? std::vector<u32>(1, c.message) : std::vector<u32>());
            if (level && c.message == kPathTableFailedFormat) {
                EXPECT_EQ(m.calls(kPrint)[0].gpr[kA1], 18u);
            }
        }
    }
    // Progress at 2: the path table read, an entry each, the count.
    for (u32 level : {1u, 2u}) {
        GameMachine m;
        DiscRows d(m, path_table_disc({{std::string(1, '\0'), 20, 1}, {"A", 21, 1}}));
        psx_write_word(kLevel, level);
        ASSERT_TRUE(call(m, kBuild, {}));
        const std::vector<u32> progress = {kPathTableText, kDirEntryFormat, kDirEntryFormat, kDirCountFormat};
        EXPECT_EQ(d.formats(), level == 2 ? progress : std::vector<u32>());
        if (level == 2) {
            const RowCall& entry = m.calls(kPrint)[2];
            EXPECT_EQ(entry.gpr[kA1], 21u);
            EXPECT_EQ(entry.gpr[kA2], 2u);
            EXPECT_EQ(entry.gpr[7], 1u);
            EXPECT_EQ(m.read32(entry.gpr[kSp] + 16), dir_entry(1) + 12);
            EXPECT_EQ(m.calls(kPrint)[3].gpr[kA1], 2u);
        }
    }
}

// ---- the directory load and the path search, on discs of the fixture's listed kind

using disc_fixture::ListedPlace;
using disc_fixture::ListedTree;

std::vector<u8> bytes_of(u32 size, u32 seed)
{
    std::vector<u8> b(size);
    for (u32 i = 0; i < size; i++)
        b[i] = static_cast<u8>(seed * 29 + i * 7);
    return b;
}

struct Listed {
    std::vector<u8> image;
    std::map<std::string, ListedPlace> places;
    explicit Listed(const ListedTree& tree) { image = disc_fixture::build_listed_iso(tree, &places); }
};

ListedTree search_tree()
{
    ListedTree t;
    t.directories = {"A",
                     "A/B",
                     "D1",
                     "D1/D2",
                     "D1/D2/D3",
                     "D1/D2/D3/D4",
                     "D1/D2/D3/D4/D5",
                     "D1/D2/D3/D4/D5/D6",
                     "D1/D2/D3/D4/D5/D6/D7"};
    t.files = {{"FILE", bytes_of(3000, 1)},
               {"A/FILE", bytes_of(100, 2)},
               {"A/B/FILE", bytes_of(5000, 3)},
               {"A/B/ABCDEFGHIJKL.A", bytes_of(10, 4)},
               {"A/B/ABCDEFGHIJKL.B", bytes_of(20, 5)},
               {"D1/D2/D3/D4/D5/D6/SIX", bytes_of(60, 6)},
               {"D1/D2/D3/D4/D5/D6/D7/SEVEN", bytes_of(70, 7)}};
    return t;
}

u32 position_of(u32 lba) { return disc_position_of(lba + 150); }

// A search from kPath into kRecord; v0 its result.
u32 search(GameMachine& m, const std::string& path)
{
    put_text(kPath, path);
    EXPECT_TRUE(call(m, kSearch, {kRecord, kPath}));
    return m.cpu.gpr[kV0];
}

TEST(DiscPathSearch, APathResolvesToItsFileTableEntry)
{
    const Listed disc(search_tree());
    const struct {
        const char* path;
        const char* file;  // its place, or null when the search fails
        const char* name;  // the entry's name
    } cases[] = {
        {"\\A\\B\\FILE;1", "A/B/FILE", "FILE;1"},
        {"\\FILE;1", "FILE", "FILE;1"},
        {"\\A\\FILE;1", "A/FILE", "FILE;1"},
        {"\\A\\B\\ABCDEFGHIJKL.B;1", "A/B/ABCDEFGHIJKL.A", "ABCDEFGHIJKL.A;"},  // 12 compared, 15 kept
        {"\\D1\\D2\\D3\\D4\\D5\\D6\\SIX;1", "D1/D2/D3/D4/D5/D6/SIX", "SIX;1"},  // six below the root
        {"\\A\\B\\FILE", nullptr, nullptr},  // a shorter name must end where the entry's does
        {"\\A\\C\\FILE;1", nullptr, nullptr},
    };
    GameMachine m;
    DiscRows d(m, disc.image);
    psx_write_word(kMedia, 1);  // the drive's first status counted the lid
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (u32 i = 0; i < 24; i += 4)
            psx_write_word(kRecord + i, 0xEEEEEEEE);
        const u32 result = search(m, c.path);
        if (!c.file) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(m.read32(kRecord), 0xEEEEEEEEu) << "the record is written only on success";
            continue;
        }
        ASSERT_NE(result, 0u);
        EXPECT_EQ((result - kFileTable) % 24, 0u) << "an entry of the file table";
        EXPECT_EQ(guest_text(m.cpu, result + 8), c.name);
        for (u32 i = 0; i < 24; i += 4)
            EXPECT_EQ(m.read32(kRecord + i), m.read32(result + i));
        EXPECT_EQ(m.read32(kRecord) & 0xFFFFFF, position_of(disc.places.at(c.file).lba));
        EXPECT_EQ(m.read32(kRecord + 4), disc.places.at(c.file).size);
    }
    EXPECT_EQ(std::count(d.reads.begin(), d.reads.end(), 16u), 1) << "the table built once";
}

// The stamp the image starts with matches no count of lid changes, so the first search after a boot
// builds the table whether or not the drive's first status counted the lid.
TEST(DiscPathSearch, TheFirstSearchAfterABootBuildsTheTable)
{
    const Listed disc(search_tree());
    for (u32 media : {0u, 1u}) {
        SCOPED_TRACE(media);
        GameMachine m;
        DiscRows d(m, disc.image);
        psx_write_word(kMedia, media);
        EXPECT_NE(search(m, "\\FILE;1"), 0u);
        EXPECT_EQ(std::count(d.reads.begin(), d.reads.end(), 16u), 1);
        EXPECT_EQ(m.read32(kStamp), media);
    }
}

TEST(DiscPathSearch, TheDepthTheSeparatorAndTheMediaCounterDecide)
{
    const Listed disc(search_tree());
    GameMachine m;
    DiscRows d(m, disc.image);
    psx_write_word(kMedia, 1);  // the drive's first status counted the lid
    psx_write_word(kLevel, 1);
    EXPECT_EQ(search(m, "\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\SEVEN;1"), 0u);
    ASSERT_EQ(d.formats(), std::vector<u32>{kDepthFormat});
    EXPECT_EQ(m.calls(kPrint)[0].gpr[kA1], kPath);
    EXPECT_EQ(m.calls(kPrint)[0].gpr[kA2], 8u);
    EXPECT_EQ(m.read32(kStamp), m.read32(kMedia));

    for (const char* failing : {"\\", "\\NONE\\FILE;1"}) {
        SCOPED_TRACE(failing);
        const size_t before = d.formats().size();
        EXPECT_EQ(search(m, failing), 0u);
        ASSERT_EQ(d.formats().size(), before + 1);
        EXPECT_EQ(d.formats().back(), kNotFoundFormat);
    }

    // The lid opened and closed: the next search rebuilds the table, even one without the separator,
    // which then fails without a message.
    const size_t prints = d.formats().size();
    d.reads.clear();
    psx_write_word(kMedia, m.read32(kMedia) + 1);
    EXPECT_EQ(search(m, "FILE;1"), 0u);
    EXPECT_EQ(d.reads, (std::vector<u32>{16, 18}));
    EXPECT_EQ(d.formats().size(), prints);
    EXPECT_EQ(m.read32(kStamp), m.read32(kMedia));
}

// A component of 32 characters or more fails the search with the not-found message and leaves the frame's
// saved registers alone; a failed directory load fails it without scanning the directory loaded before.
TEST(DiscPathSearch, ALongComponentOrAFailedLoadFailsTheSearch)
{
    ListedTree t = search_tree();
    t.directories.push_back(std::string(31, 'N'));
    t.files.push_back({std::string(31, 'N') + "/X", bytes_of(5, 8)});
    const Listed disc(t);
    GameMachine m;
    DiscRows d(m, disc.image);
    psx_write_word(kMedia, 1);  // the drive's first status counted the lid
    psx_write_word(kLevel, 1);
    EXPECT_NE(search(m, "\\" + std::string(31, 'N') + "\\X;1"), 0u) << "31 characters fit";
    for (u32 r = 16; r <= 20; r++)
        m.cpu.gpr[r] = 0x5EED0000 + r;
    EXPECT_EQ(search(m, "\\" + std::string(40, 'N') + "\\X;1"), 0u);
    EXPECT_EQ(d.formats().back(), kNotFoundFormat);
    for (u32 r = 16; r <= 20; r++)
        EXPECT_EQ(m.cpu.gpr[r], 0x5EED0000 + r) << "s" << (r - 16) << " restored";

    ASSERT_NE(search(m, "\\FILE;1"), 0u) << "the root's table loaded";
    d.failing = disc.places.at("A").lba;
    EXPECT_EQ(search(m, "\\A\\FILE;1"), 0u);
    EXPECT_EQ(d.formats().back(), kLoadFailedText);
    EXPECT_EQ(m.read32(kLoaded), 1u) << "the root's table stays";
}

// ---- the directory load

// A directory sector of the records given: (record length, first sector, size, identifier).
struct DirRecord {
    u32 length, sector, size;
    std::string id;
};
std::vector<u8> directory_sector(const std::vector<DirRecord>& records)
{
    std::vector<u8> s(2048);
    size_t at = 0;
    for (const DirRecord& r : records) {
        if (at + 33 + r.id.size() > s.size())
            s.resize(at + 33 + r.id.size());
        s[at] = static_cast<u8>(r.length);
        for (u32 i = 0; i < 4; i++) {
            s[at + 2 + i] = static_cast<u8>(r.sector >> (8 * i));
            s[at + 10 + i] = static_cast<u8>(r.size >> (8 * i));
        }
        s[at + 32] = static_cast<u8>(r.id.size());
        std::memcpy(&s[at + 33], r.id.data(), r.id.size());
        at += r.length;
    }
    s.resize(2048);
    return s;
}

// Directory 1 at sector 20 in the table, that sector the one given, the file table filled with 0x5A.
void load_setup(DiscRows& d, const std::vector<u8>& sector)
{
    d.image.assign(30 * 2048, 0);
    std::copy(sector.begin(), sector.end(), d.image.begin() + 20 * 2048);
    psx_write_word(dir_entry(0) + 8, 20);
    for (u32 i = 0; i < 64 * 24; i += 4)
        psx_write_word(kFileTable + i, 0x5A5A5A5A);
}

TEST(DiscDirectoryLoad, TheFirstSectorsRecordsBecomeTheFileTable)
{
    GameMachine m;
    DiscRows d(m, {});
    load_setup(d, directory_sector({{34, 20, 2048, std::string(1, '\0')},
                                    {34, 19, 2048, std::string(1, '\1')},
                                    {40, 100, 1234, "HELLO;1"},
                                    {234, 101, 99, std::string(200, 'Q')},
                                    {38, 102, 7, "AB;1"}}));
    psx_write_word(kLevel, 2);
    ASSERT_TRUE(call(m, kLoad, {1}));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(d.reads, (std::vector<u32>{20}));
    const struct {
        u32 sector, size;
        std::string name;
    } want[] = {
        {20, 2048, "."}, {19, 2048, ".."}, {100, 1234, "HELLO;1"}, {101, 99, std::string(15, 'Q')}, {102, 7, "AB;1"}};
    for (u32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.read32(file_entry(i)) & 0xFFFFFF, position_of(want[i].sector));
        EXPECT_EQ(m.read8(file_entry(i) + 3), 0x5Au) << "byte 3 kept";
        EXPECT_EQ(m.read32(file_entry(i) + 4), want[i].size);
        EXPECT_EQ(guest_text(m.cpu, file_entry(i) + 8), want[i].name);
    }
    EXPECT_EQ(m.read8(file_entry(5) + 8), 0u) << "the end marker";
    EXPECT_EQ(m.read8(file_entry(5) + 9), 0x5Au);
    EXPECT_EQ(m.read32(kLoaded), 1u);
    std::vector<u32> want_prints = {kDirReadText};
    for (u32 i = 0; i < 5; i++)
        want_prints.push_back(kFileEntryFormat);
    want_prints.push_back(kFileCountFormat);
    EXPECT_EQ(d.formats(), want_prints);
    EXPECT_EQ(m.calls(kPrint).back().gpr[kA1], 5u);

    // The same directory again reads nothing.
    ASSERT_TRUE(call(m, kLoad, {1}));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(d.reads.size(), 1u);
}

TEST(DiscDirectoryLoad, AFullSectorGives64EntriesAndAFailedReadChangesNothing)
{
    GameMachine m;
    DiscRows d(m, {});
    std::vector<DirRecord> many;
    for (u32 i = 0; i < 70; i++)
        many.push_back({29, 200 + i, i, ""});  // short records, 70 start inside the sector
    load_setup(d, directory_sector(many));
    psx_write_word(dir_entry(0) + 8, 20);
    psx_write_word(kLevel, 2);
    ASSERT_TRUE(call(m, kLoad, {1}));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(m.read32(file_entry(63) + 4), 63u);
    EXPECT_EQ(m.read32(dir_entry(0) + 8), 20u) << "no marker past the table";
    EXPECT_EQ(m.calls(kPrint).back().gpr[kA1], 64u);

    GameMachine f;
    DiscRows e(f, {});
    load_setup(e, directory_sector(many));
    e.failing = 20;
    psx_write_word(kLoaded, 7);
    psx_write_word(kLevel, 1);
    ASSERT_TRUE(call(f, kLoad, {1}));
    EXPECT_EQ(f.cpu.gpr[kV0], 0xFFFFFFFFu);
    EXPECT_EQ(f.read32(kLoaded), 7u);
    EXPECT_EQ(f.read32(file_entry(0)), 0x5A5A5A5Au);
    EXPECT_EQ(e.formats(), std::vector<u32>{kDirFailedText});
}

TEST(DiscFiles, AllRunInLockstep)
{
    expect_game_lockstep([](GameMachine& m) {
        const Listed disc(search_tree());
        DiscRows d(m, disc.image);
        psx_write_word(kMedia, 1);
        psx_write_word(kLevel, 2);
        search(m, "\\A\\B\\FILE;1");
        search(m, "\\A\\B\\ABCDEFGHIJKL.B;1");
        search(m, "\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\SEVEN;1");
        search(m, "\\" + std::string(40, 'N'));
        search(m, "\\NONE\\X");
        search(m, "\\A\\NOFILE");
        put_text(kText, "ab");
        put_text(kText2, "abc");
        ASSERT_TRUE(call(m, kCompare, {kText, kText2}));
        ASSERT_TRUE(call(m, kCopy, {kText + 1, kText, 3}));
    });
    // The build's three failures and the load's, printed.
    expect_game_lockstep([](GameMachine& m) {
        DiscRows d(m, path_table_disc({{std::string(1, '\0'), 20, 1}, {std::string(40, 'L'), 21, 1}}, "CD002"));
        psx_write_word(kLevel, 1);
        for (u32 failing : {16u, 0xFFFFFFFFu}) {  // the read, then the identifier
            d.failing = failing;
            ASSERT_TRUE(call(m, kBuild, {}));
        }
        d.image[16 * 2048 + 5] = '1';
        for (u32 failing : {18u, 0xFFFFFFFFu}) {  // the path table's read, then none
            d.failing = failing;
            ASSERT_TRUE(call(m, kBuild, {}));
        }
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        d.failing = 20;
        ASSERT_TRUE(call(m, kLoad, {1}));
    });
}

// ---- on the drive

// The guest program guest/disc_files_guest.S on the interrupt environment, the build's test disc booted:
// the paths given searched in turn (the lid opened and closed before the first and before the one
// numbered `second_lid`, the disc `swap` mounted at the first), then the first path's file read.
struct DriveRun {
    std::vector<u32> results, records;
    std::vector<u8> read;
    u32 read_result = 0, stamp = 0, media = 0;
    std::vector<RowCall> prints;
    std::vector<size_t> prints_at_lid;  // the prints made when the program reached each lid
    bool done = false;
};

DriveRun run_on_drive(const std::vector<std::string>& paths, u32 second_lid, const std::string& swap, u32 level,
                      u32 read_bytes)
{
    DriveRun r;
    GameMachine m;
    EnvironmentGuest guest;
    m.insert_boot_disc(KV_TEST_DISC_CUE);
    m.replace(0x801DC5A8);  // the environment's start-up front end: the program started it itself
    m.replace(0x801D3594);
    m.serve(0x801DE1C4, [&](CPUState&) {
        r.prints_at_lid.push_back(m.calls(EnvironmentGuest::kPrint).size());
        if (!swap.empty() && r.prints_at_lid.size() == 1)
            cdrom_init(swap.c_str());
        debug_force_cd_reinsert();
        return 0u;
    });
    guest.run(m, "disc_files_guest", [&] {
        const GuestImage& p = guest.program;
        psx_write_word(p.symbol("path_count"), static_cast<u32>(paths.size()));
        psx_write_word(p.symbol("second_lid"), second_lid);
        for (size_t i = 0; i < paths.size(); i++)
            put_text(p.symbol("paths") + 64 * static_cast<u32>(i), paths[i]);
        psx_write_word(kLevel, level);
    });
    cdrom_init(nullptr);
    const GuestImage& p = guest.program;
    r.done = !m.calls(EnvironmentGuest::kDone).empty();
    for (size_t i = 0; i < paths.size(); i++) {
        r.results.push_back(m.read32(p.symbol("results") + 4 * static_cast<u32>(i)));
        for (u32 w = 0; w < 24; w += 4)
            r.records.push_back(m.read32(p.symbol("records") + 24 * static_cast<u32>(i) + w));
    }
    r.read_result = m.read32(p.symbol("read_result"));
    for (u32 i = 0; i < read_bytes; i++)
        r.read.push_back(m.read8(0x80100000 + i));
    r.stamp = m.read32(kStamp);
    r.media = m.read32(kMedia);
    r.prints = m.calls(EnvironmentGuest::kPrint);
    return r;
}

TEST(DiscFilesOnTheDrive, SystemCnfIsFoundAndReadFromTheTestDisc)
{
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(KV_TEST_DISC_CUE));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("SYSTEM.CNF", &entry));
    std::vector<u8> want((entry.size + 2047) / 2048 * 2048);
    for (u32 i = 0; i < want.size() / 2048; i++)
        ASSERT_TRUE(reader.ReadSector(entry.lba + i, want.data() + 2048 * i));
    want.resize(entry.size);

    const DriveRun r = run_on_drive({"\\SYSTEM.CNF;1"}, 0, "", 0, entry.size);
    ASSERT_TRUE(r.done) << "the program ran to its end";
    EXPECT_NE(r.results[0], 0u);
    EXPECT_EQ(r.records[0] & 0xFFFFFF, position_of(entry.lba));
    EXPECT_EQ(r.records[1], entry.size) << "the entry's size is the file's";
    EXPECT_EQ(r.read_result, 1u);
    EXPECT_EQ(r.read, want);
    EXPECT_EQ(r.stamp, r.media) << "the table built after the lid moved the counter";
}

TEST(DiscFilesOnTheDrive, AListedDiscResolvesToItsDepthAndRebuildsAfterTheLid)
{
    TempDir dir;
    const ListedTree tree = search_tree();
    const Listed disc(tree);
    const std::string image = dir.write("listed.iso", disc.image);
    const std::vector<u8> want = tree.files[2].second;  // A/B/FILE
    const DriveRun r = run_on_drive(
        {"\\A\\B\\FILE;1", "\\D1\\D2\\D3\\D4\\D5\\D6\\SIX;1", "\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\SEVEN;1", "FILE;1"}, 3,
        image, 1, static_cast<u32>(want.size()));
    ASSERT_TRUE(r.done) << "the program ran to its end";
    EXPECT_EQ(r.records[1], 5000u);
    EXPECT_EQ(r.records[0] & 0xFFFFFF, position_of(disc.places.at("A/B/FILE").lba));
    EXPECT_EQ(r.read_result, 1u);
    EXPECT_EQ(r.read, want);
    EXPECT_NE(r.results[1], 0u) << "six directories below the root";
    EXPECT_EQ(r.results[2], 0u) << "a seventh";
    EXPECT_EQ(r.results[3], 0u) << "no leading separator";
    ASSERT_EQ(r.prints_at_lid.size(), 2u);
    // The search's own messages (the drive library's prints its retries too): the depth before the
    // second lid, none after it.
    std::vector<std::pair<u32, u32>> before, after;
    for (size_t i = 0; i < r.prints.size(); i++) {
        const u32 format = r.prints[i].gpr[kA0];
        if (format >= kDepthFormat && format < 0x801CCA7C)
            (i < r.prints_at_lid[1] ? before : after).push_back({format, r.prints[i].gpr[kA2]});
    }
    EXPECT_EQ(before, (std::vector<std::pair<u32, u32>>{{kDepthFormat, 8}}));
    EXPECT_TRUE(after.empty()) << "the last search prints nothing";
    EXPECT_EQ(r.stamp, r.media) << "rebuilt after the second lid";
}

}  // namespace KV_TEST_FILE
