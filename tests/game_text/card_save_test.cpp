// The saved-game load from the memory card on the compiled text, in lockstep with the interpreter too.
// The directory listing, the name search and the file read run against a B0 table the test serves (the
// directory entries, the open, the read and the close) and rows for the service events' single test and
// clear, which answer as each case scripts; the formatter that builds the pattern and the path is the
// compiled one. The save-file read and the image read run on them with a row for the card check; the
// load runs with a row for the image read that leaves each case's result and records. Last, on the console
// booted from the reset vector with a card file holding the save file, guest/card_save_guest.S starts the
// card layer and runs the load, every card call reaching the project's BIOS and its card driver.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "devices/memcard_files.h"
#include "support/bios_lockstep.h"
#include "support/environment_guest.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kListing = 0x801D203C, kSearch = 0x801D20BC, kFileRead = 0x801D2148;
constexpr u32 kServiceTest = 0x801D1E84, kServiceClear = 0x801D1F08;
constexpr u32 kB0Vector = 0xB0;
constexpr u32 kDirectory = 0x801F8E88, kPastDirectory = 0x801F90E0, kEntryBytes = 40;
constexpr u32 kSaveName = 0x801CBEBC;
constexpr u32 kName = 0x80100000, kDestination = 0x80110000;

void write_bytes(CPUState& cpu, u32 at, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        cpu.write8(at + static_cast<u32>(i), static_cast<u8>(bytes[i]));
}
void write_text(CPUState& cpu, u32 at, const std::string& text) { write_bytes(cpu, at, text + std::string(1, '\0')); }

// --- the directory listing ---------------------------------------------------------------------

// A card the B0 rows list: `files` entries, each written as a name into the record the call names.
struct ListedCard {
    u32 files = 0;
    u32 listed = 0;
    std::string pattern;
    std::vector<u32> next_records;  // a0 of each B0 0x43 call
    void serve(GameMachine& m)
    {
        m.serve(kB0Vector, [this](CPUState& cpu) {
            const u32 n = cpu.gpr[kT1];
            const u32 record = n == 0x42 ? cpu.gpr[kA1] : cpu.gpr[kA0];
            if (n == 0x42) {
                pattern = guest_text(cpu, cpu.gpr[kA0]);
                listed = 0;
            } else {
                EXPECT_EQ(n, 0x43u) << "only the directory calls";
                next_records.push_back(record);
            }
            if (listed == files)
                return 0u;
            write_text(cpu, record, "FILE" + std::to_string(listed++));
            return record;
        });
    }
};

TEST(CardListing, ListsIntoTheBufferUntilTheNextEntryCallAnswersNothing)
{
    struct Case {
        u32 files, port, slot;
        const char* pattern;
    } cases[] = {{0, 0, 0, "bu00:*"}, {1, 0, 0, "bu00:*"}, {3, 1, 2, "bu12:*"}, {15, 0, 0, "bu00:*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files");
        GameMachine m;
        ListedCard card;
        card.files = c.files;
        card.serve(m);
        m.cpu.write32(kPastDirectory, 0x5EA1CAFE);
        m.cpu.gpr[kS0] = 0x5050;
        m.cpu.gpr[kS1] = 0x5151;
        ASSERT_TRUE(m.call(kListing, {c.port, c.slot}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.files);
        EXPECT_EQ(card.pattern, c.pattern);
        std::vector<u32> want;
        for (u32 i = 1; c.files && i <= c.files; i++)
            want.push_back(kDirectory + kEntryBytes * i);
        EXPECT_EQ(card.next_records, want) << "no next-entry call after a first call finding nothing";
        for (u32 i = 0; i < c.files; i++)
            EXPECT_EQ(guest_text(m.cpu, kDirectory + kEntryBytes * i), "FILE" + std::to_string(i));
        EXPECT_EQ(m.read32(kPastDirectory), 0x5EA1CAFEu) << "the word past the buffer";
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
        EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

// --- the name search ---------------------------------------------------------------------------

TEST(CardNameSearch, FindsAnEntryBeginningWithTheNameAmongTheFirstN)
{
    const std::string long_name = "ABCDEFGHIJKLMNOPQRSTU";  // 21 bytes, no terminator among them
    struct Case {
        const char* what;
        int n;
        std::string name;
        u32 found;
    } cases[] = {
        {"no entries", 0, "BEKVN", 0},
        {"a negative count", -1, "BEKVN", 0},
        {"the name as an entry's", 4, "BEKVN-00001KELVARION", 1},
        {"past the entries examined", 3, "BEKVN-00001KELVARION", 0},
        {"two letters of a longer name", 1, "BE", 1},
        {"an empty name: the first entry", 1, "", 1},
        {"a differing last byte", 4, "BEKVN-00001KELVARIOM", 0},
        {"21 equal bytes, the text going on", 3, long_name + "XYZ", 1},
        {"a name longer than the entry's", 4, "BEKVN-00001KELVARIONS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameMachine m;
        write_text(m.cpu, kDirectory, "BEKVN-00002OTHER");
        write_text(m.cpu, kDirectory + kEntryBytes, "OTHER");
        write_bytes(m.cpu, kDirectory + 2 * kEntryBytes, long_name + "!");  // no terminator at byte 21
        write_text(m.cpu, kDirectory + 3 * kEntryBytes, "BEKVN-00001KELVARION");
        write_text(m.cpu, kName, c.name);
        ASSERT_TRUE(m.call(kSearch, {static_cast<u32>(c.n), kName}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.found);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

// --- the file read -------------------------------------------------------------------------------

// The open, the read and the close served, each logged; the single test answering its script (then 1)
// and the clear logged.
struct CardFile {
    u32 handle = 3;
    std::vector<u32> tests;  // the single test's answers in turn
    size_t tested = 0;
    std::vector<std::string> log;
    void serve(GameMachine& m)
    {
        m.serve(kB0Vector, [this](CPUState& cpu) {
            const u32 n = cpu.gpr[kT1];
            char line[96];
            if (n == 0x32)
                std::snprintf(line, sizeof line, "open %s %X", guest_text(cpu, cpu.gpr[kA0]).c_str(), cpu.gpr[kA1]);
            else
                std::snprintf(line, sizeof line, "B0 %X %X %X %X", n, cpu.gpr[kA0], cpu.gpr[kA1], cpu.gpr[kA2]);
            log.push_back(line);
            return n == 0x32 ? handle : 0x77u;  // the read's own result is never looked at
        });
        m.replace(kServiceClear, [this](CPUState&) {
            log.push_back("clear");
            return 0u;
        });
        m.replace(kServiceTest, [this](CPUState&) {
            log.push_back("test");
            return tested < tests.size() ? tests[tested++] : 1u;
        });
    }
};

void start_read(GameMachine& m, u32 blocks)
{
    m.cpu.write32(BiosMachine::kStack + 16, blocks);
    write_text(m.cpu, kName, "BEKVN-00001KELVARION");
    m.cpu.gpr[kS0] = 0x5050;
    m.cpu.gpr[kS1] = 0x5151;
    m.cpu.gpr[kS2] = 0x5252;
}

TEST(CardFileRead, OpensTheFormedPathReadsTheBlocksAndTakesTheOutcomeFromTheEvents)
{
    struct Case {
        const char* what;
        u32 handle, blocks;
        std::vector<u32> tests;
        u32 result;
        std::vector<std::string> log;
    } cases[] = {
        {"done at once",
         3,
         1,
         {1},
         0,
         {"open bu00:BEKVN-00001KELVARION 8001", "clear", "B0 34 3 80110000 2000", "test", "B0 36 3 0 0"}},
        {"two blocks, done after two empty tests",
         5,
         2,
         {0, 0, 1},
         0,
         {"open bu00:BEKVN-00001KELVARION 8001", "clear", "B0 34 5 80110000 4000", "test", "test", "test",
          "B0 36 5 0 0"}},
        {"failed",
         3,
         1,
         {0, 2},
         0xFFFFFFFF,
         {"open bu00:BEKVN-00001KELVARION 8001", "clear", "B0 34 3 80110000 2000", "test", "test", "B0 36 3 0 0"}},
        {"timed out",
         3,
         1,
         {3},
         0xFFFFFFFF,
         {"open bu00:BEKVN-00001KELVARION 8001", "clear", "B0 34 3 80110000 2000", "test", "B0 36 3 0 0"}},
        {"a new card",
         3,
         1,
         {4},
         0xFFFFFFFF,
         {"open bu00:BEKVN-00001KELVARION 8001", "clear", "B0 34 3 80110000 2000", "test", "B0 36 3 0 0"}},
        {"the open failing", 0xFFFFFFFF, 1, {}, 0xFFFFFFFF, {"open bu00:BEKVN-00001KELVARION 8001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameMachine m;
        CardFile file;
        file.handle = c.handle;
        file.tests = c.tests;
        file.serve(m);
        start_read(m, c.blocks);
        ASSERT_TRUE(m.call(kFileRead, {0, 0, kName, kDestination}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        // The close's a1 and a2 are what the read left; only its handle is given.
        for (std::string& line : file.log)
            if (line.rfind("B0 36 ", 0) == 0)
                line = line.substr(0, line.find(' ', 6)) + " 0 0";
        EXPECT_EQ(file.log, c.log);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
        EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
        EXPECT_EQ(m.cpu.gpr[kS2], 0x5252u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

// --- the save-file read and the image read --------------------------------------------------------

constexpr u32 kImageRead = 0x801D1824, kSaveFileRead = 0x801D1A38, kCardCheck = 0x801D2214;
constexpr u32 kReadBuffer = 0x801E0CF8, kReadResult = 0x801F9218, kStatePointer = 0x801DE228;
constexpr u32 kBlock = 0x80120000;  // the game-state block B of these tests
constexpr u32 kFileBytes = 8192;

u8 file_byte(u32 i) { return static_cast<u8>(i * 7 + i / 256 + 1); }

// A card behind the B0 table: the card check's answers scripted, a directory of the files named, and
// each read of the file copying its 8 KiB at once and ending as the script says (1 done, else failed).
struct SaveCard {
    std::vector<u32> answers;  // the card check's, in turn (1 beyond)
    std::vector<std::string> files = {"BEKVN-00002OTHER", "BEKVN-00001KELVARION"};
    std::vector<u32> outcomes;  // each read's event (1 beyond)
    u32 checks = 0, listings = 0, opens = 0, reads = 0;
    size_t listed = 0;
    void serve(GameMachine& m)
    {
        m.replace(kCardCheck, [this](CPUState& cpu) {
            EXPECT_EQ(cpu.gpr[kA0], 0u);
            EXPECT_EQ(cpu.gpr[kA1], 0u);
            return checks < answers.size() ? answers[checks++] : (checks++, 1u);
        });
        m.serve(kB0Vector, [this](CPUState& cpu) {
            const u32 n = cpu.gpr[kT1];
            if (n == 0x42 || n == 0x43) {
                listings += n == 0x42;
                if (n == 0x42)
                    listed = 0;
                const u32 record = n == 0x42 ? cpu.gpr[kA1] : cpu.gpr[kA0];
                if (listed == files.size())
                    return 0u;
                write_text(cpu, record, files[listed++]);
                return record;
            }
            if (n == 0x32) {
                opens++;
                EXPECT_EQ(guest_text(cpu, cpu.gpr[kA0]), "bu00:BEKVN-00001KELVARION");
                return 4u;
            }
            if (n == 0x34) {
                EXPECT_EQ(cpu.gpr[kA2], kFileBytes) << "one block";
                for (u32 i = 0; i < kFileBytes; i++)
                    cpu.write8(cpu.gpr[kA1] + i, file_byte(i));
                reads++;
            }
            return 0u;
        });
        m.replace(kServiceClear, 0);
        m.replace(kServiceTest, [this](CPUState&) { return reads <= outcomes.size() ? outcomes[reads - 1] : 1u; });
    }
};

TEST(CardSaveFileRead, RetriesTheCardCheckAndTheReadAndGivesTheirCodes)
{
    struct Case {
        const char* what;
        std::vector<u32> answers;
        bool listed;
        std::vector<u32> outcomes;
        u32 code, checks, opens;
    } cases[] = {
        {"-3, -3, 1 goes ahead", {0xFFFFFFFD, 0xFFFFFFFD, 1}, true, {}, 0, 3, 1},
        {"three -3", {0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD}, true, {}, 3, 3, 0},
        {"-1, no retry", {0xFFFFFFFF}, true, {}, 1, 1, 0},
        {"-2, no retry", {0xFFFFFFFE}, true, {}, 2, 1, 0},
        {"2 as 1", {2}, true, {}, 0, 1, 1},
        {"-4 as ready", {0xFFFFFFFC}, true, {}, 0, 1, 1},
        {"3 as ready", {3}, true, {}, 0, 1, 1},
        {"two failed reads, then one", {1}, true, {2, 3}, 0, 1, 3},
        {"three failed reads", {1}, true, {2, 2, 4}, 8, 1, 3},
        {"an empty directory", {1}, false, {}, 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameMachine m;
        SaveCard card;
        card.answers = c.answers;
        card.outcomes = c.outcomes;
        if (!c.listed)
            card.files.clear();
        card.serve(m);
        m.cpu.gpr[kS0] = 0x5050;
        m.cpu.gpr[kS1] = 0x5151;
        m.cpu.gpr[kS2] = 0x5252;
        ASSERT_TRUE(m.call(kSaveFileRead, {kDestination}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.code);
        EXPECT_EQ(card.checks, c.checks);
        EXPECT_EQ(card.listings, c.code == 0 || c.code >= 7 ? 1u : 0u) << "listed only after a card check passed";
        EXPECT_EQ(card.opens, c.opens);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
        EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
        EXPECT_EQ(m.cpu.gpr[kS2], 0x5252u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

constexpr u8 kCanary = 0xC5;

void canary_block(GameMachine& m)
{
    m.cpu.write32(kStatePointer, kBlock);
    for (u32 i = 0x800; i < 0x3600; i += 4)
        m.cpu.write32(kBlock + i, 0xC5C5C5C5);
}

// What B+0xE30 on holds after a good read: file bytes 0x000-0x1FF, 0x200-0x55F and 0x1640-0x199F at their
// offsets, the canary between and after them.
void expect_image(GameMachine& m, bool read)
{
    for (u32 i = 0; i < 0x2000; i++) {
        const bool copied = i < 0x560 || (i >= 0x1640 && i < 0x19A0);
        ASSERT_EQ(m.read8(kBlock + 0xE30 + i), read && copied ? file_byte(i) : kCanary)
            << "image byte 0x" << std::hex << i;
    }
    EXPECT_EQ(m.read8(kBlock + 0xE2F), kCanary) << "the byte before the image";
}

TEST(CardImageRead, CopiesTheHeaderAndBothRecordsOnlyAfterAGoodRead)
{
    struct Case {
        const char* what;
        std::vector<u32> answers, outcomes;
        u32 code;
    } cases[] = {
        {"a good read", {}, {}, 0},
        {"three -3", {0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD}, {}, 3},
        {"three failed reads", {}, {2, 2, 2}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameMachine m;
        SaveCard card;
        card.answers = c.answers;
        card.outcomes = c.outcomes;
        card.serve(m);
        canary_block(m);
        m.cpu.write32(kReadResult, 0x99);
        m.cpu.gpr[kS0] = 0x5050;
        ASSERT_TRUE(m.call(kImageRead));
        EXPECT_EQ(m.cpu.gpr[kV0], c.code);
        EXPECT_EQ(m.read32(kReadResult), c.code);
        expect_image(m, c.code == 0);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

// --- the saved-game load and the checksum test ----------------------------------------------------

constexpr u32 kLoad = 0x801D13BC, kFrames = 0x801D1478, kThird = 0x801D1630, kRecordCheck = 0x801D1B48;
constexpr u32 kTitle = 0x801CBEA4, kPalette = 0x801DE088;
constexpr u32 kImage = kBlock + 0xE30, kPrimary = kBlock + 0x1030, kBackup = kBlock + 0x2470;
constexpr u32 kWorking = kBlock + 0x8B4, kStatus = kBlock + 0x8AC, kRecordBytes = 0x360;

// A record of 860 bytes from the seed with its checksum word, or a wrong one.
void write_record(GameMachine& m, u32 at, u32 seed, bool good)
{
    u32 sum = 0;
    for (u32 i = 0; i < 860; i++) {
        const u8 b = static_cast<u8>(i * seed + seed);
        m.cpu.write8(at + i, b);
        sum += b;
    }
    m.cpu.write32(at + 860, good ? sum : sum + 1);
}
std::vector<u8> bytes(GameMachine& m, u32 at, u32 n)
{
    std::vector<u8> out(n);
    for (u32 i = 0; i < n; i++)
        out[i] = m.read8(at + i);
    return out;
}

TEST(CardRecordCheck, MatchesOnlyTheWholeByteSum)
{
    struct Case {
        const char* what;
        u8 fill;
        u32 word, result;
    } cases[] = {
        {"860 zero bytes and a zero word", 0, 0, 1},
        {"all 0xFF and their sum", 0xFF, 219300, 1},
        {"the sum less one", 0xFF, 219299, 0},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (u32 bit = 18; bit < 32; bit++)
        all.push_back({"an upper bit set", 0xFF, 219300u | 1u << bit, 0});
    for (const Case& c : all) {
        SCOPED_TRACE(testing::Message() << c.what << " 0x" << std::hex << c.word);
        GameMachine m;
        for (u32 i = 0; i < 860; i++)
            m.cpu.write8(kPrimary + i, c.fill);
        m.cpu.write32(kPrimary + 860, c.word);
        ASSERT_TRUE(m.call(kRecordCheck, {kPrimary}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        EXPECT_EQ(m.cpu.gpr[kA0], kPrimary) << "a0 is left";
    }
}

// The image read as a row: its code stored as the read result, the records it read written in.
struct LoadCase {
    const char* what;
    u32 code;
    bool primary_good, backup_good;
    u32 result, status;
};

void expect_built_header(GameMachine& m)
{
    const std::vector<u8> h = bytes(m, kImage, 0x200);
    EXPECT_EQ(std::vector<u8>(h.begin(), h.begin() + 4), (std::vector<u8>{0x53, 0x43, 0x11, 0x01}));
    EXPECT_EQ(std::vector<u8>(h.begin() + 4, h.begin() + 25), bytes(m, kTitle, 21)) << "the title";
    for (u32 i = 0x19; i < 0x44; i++)
        ASSERT_EQ(h[i], kCanary) << "title byte 0x" << std::hex << i << " is left";
    for (u32 i = 0x44; i < 0x60; i++)
        ASSERT_EQ(h[i], 0) << "byte 0x" << std::hex << i;
    EXPECT_EQ(std::vector<u8>(h.begin() + 0x60, h.end()), bytes(m, kPalette, 0x1A0)) << "palette and frames";
}

TEST(CardSaveLoad, HandsTheFirstGoodCopyToTheGameAndRepairsThePrimaryFromTheBackup)
{
    const LoadCase cases[] = {
        {"a good primary", 0, true, false, 0, 2},
        {"a bad primary, a good backup", 0, false, true, 0, 2},
        {"both bad", 0, false, false, 0xFFFFFFFF, 0},
        {"no save file", 7, true, true, 0xFFFFFFFF, 0},
        {"three failed reads", 8, true, true, 0xFFFFFFFF, 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        GameMachine m;
        canary_block(m);
        for (u32 i = 0; i < kRecordBytes; i++)
            m.cpu.write8(kWorking + i, static_cast<u8>(0xA0 + i));
        m.cpu.write32(kStatus, 0x99);
        m.replace(kImageRead, [&c](CPUState& cpu) {
            cpu.write32(kReadResult, c.code);
            return c.code;
        });
        write_record(m, kPrimary, 3, c.primary_good);
        write_record(m, kBackup, 5, c.backup_good);
        const std::vector<u8> primary = bytes(m, kPrimary, kRecordBytes), backup = bytes(m, kBackup, kRecordBytes);
        std::vector<u8> working = bytes(m, kWorking, kRecordBytes);
        m.cpu.gpr[kS0] = 0x5050;
        ASSERT_TRUE(m.call(kLoad));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        EXPECT_EQ(m.read32(kStatus), c.status);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        expect_built_header(m);
        EXPECT_EQ(bytes(m, kBackup, kRecordBytes), backup) << "the backup area is not touched";
        const bool from_backup = c.code == 0 && !c.primary_good && c.backup_good;
        EXPECT_EQ(bytes(m, kPrimary, kRecordBytes), from_backup ? backup : primary);
        if (c.status == 2) {
            EXPECT_EQ(bytes(m, kWorking, kRecordBytes), c.primary_good ? primary : backup);
        } else {
            working[0x20A] = 0xFF;  // the preset half-word 0x4FFF
            working[0x20B] = 0x4F;
            EXPECT_EQ(bytes(m, kWorking, kRecordBytes), working) << "only the preset field changed";
        }
        for (u32 at : {kBlock + 0x1390, kBlock + 0x27D0, kWorking - 1, kWorking + kRecordBytes})
            EXPECT_EQ(m.read8(at), kCanary) << std::hex << at;
    }
}

// The frames' loops of the other form: the palette and the first two frames copied to a destination of
// each other alignment give the bytes the aligned form gives (the load above), and go on to the third.
TEST(CardSaveLoad, TheUnalignedFrameLoopsCopyTheSameBytesAsTheAlignedOnes)
{
    for (u32 shift : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "destination + " << shift);
        GameMachine m;
        const u32 h = kBlock + 0x100 + shift;
        u32 source = 0, destination = 0;
        m.replace(kThird, [&](CPUState& cpu) {
            source = cpu.gpr[kA1];
            destination = cpu.gpr[kA2];
            return 0u;
        });
        ASSERT_TRUE(m.call(kFrames, {h, 0x801E0000}));  // a1: the palette's upper half
        EXPECT_EQ(source, kPalette + 0x20 + 0x100) << "on to the third frame";
        EXPECT_EQ(destination, h + 0x180);
        EXPECT_EQ(bytes(m, h + 0x60, 0x120), bytes(m, kPalette, 0x120));
    }
}

// --- end to end on the project's BIOS -----------------------------------------------------------------

constexpr u32 kReady = 0x801DE1C4, kBooted = 0x80140000;

u8 exe_byte(u32 address) { return boot_program_exe()[0x800 + (address - 0x801C8000)]; }

enum class Saved { Good, BadPrimary, BothBad, NoFile };

// A formatted card file; but for NoFile its first directory frame names the save file and block 1 holds
// it: the header from the program's own bytes, the record at 0x200 and its backup at 0x1640, each good or
// with a wrong checksum word.
std::vector<u8> card_file(Saved saved)
{
    std::vector<u8> card(MEMCARD_IMAGE_BYTES);
    memcard_format_image(card.data());
    if (saved == Saved::NoFile)
        return card;
    u8* frame = card.data() + 128;
    std::memset(frame, 0, 128);
    frame[0] = 0x51;
    frame[5] = 0x20;  // 8192 bytes
    frame[8] = frame[9] = 0xFF;
    for (u32 i = 0; i < 20; i++)
        frame[10 + i] = exe_byte(kSaveName + i);
    for (u32 i = 0; i < 127; i++)
        frame[127] ^= frame[i];
    u8* file = card.data() + 8192;
    for (u32 i = 0; i < 8192; i++)
        file[i] = static_cast<u8>(i * 5 + 3);
    const u8 magic[4] = {0x53, 0x43, 0x11, 0x01};
    std::memcpy(file, magic, 4);
    for (u32 i = 0; i < 21; i++)
        file[4 + i] = exe_byte(kTitle + i);
    for (u32 i = 0; i < 0x1A0; i++)
        file[0x60 + i] = exe_byte(kPalette + i);
    for (u32 at : {0x200u, 0x1640u}) {
        u32 sum = 0;
        for (u32 i = 0; i < 860; i++)
            sum += file[at + i];
        const bool good = saved == Saved::Good || (saved == Saved::BadPrimary && at == 0x1640);
        const u32 word = good ? sum : sum ^ 0x100;
        std::memcpy(file + at + 860, &word, 4);
    }
    return card;
}

// The console booted with the card file in the first slot; the block B at kBooted is set when the program
// has started the environment, its working record and save image a canary.
struct BootedSave {
    EnvironmentGuest guest;
    std::vector<u8> before, after;
    void run(GameMachine& m, Saved saved)
    {
        before = card_file(saved);
        const std::string folder = m.dir.path();
        std::ofstream(folder + "/card1.mcd", std::ios::binary)
            .write(reinterpret_cast<const char*>(before.data()), before.size());
        const MemcardConfig first_only = {{{nullptr, 1}, {nullptr, 0}}};
        memcard_init_slots(folder.c_str(), &first_only);
        m.insert_boot_disc(boot_program_exe());
        m.serve(kReady, [&m](CPUState&) {
            m.cpu.write32(kStatePointer, kBooted);
            for (u32 i = 0x800; i < 0x3600; i += 4)
                m.cpu.write32(kBooted + i, 0xC5C5C5C5);
            return 0u;
        });
        guest.run(m, "card_save_guest");
        memcard_flush(0);
        std::ifstream in(folder + "/card1.mcd", std::ios::binary);
        after.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    u32 result(GameMachine& m) { return m.read32(guest.program.symbol("results")); }
};

TEST(CardSaveOnTheProjectsBios, ALoadFromACardFileHandsTheGameAGoodRecordOrAResultCode)
{
    const std::vector<u8> canary(kRecordBytes, kCanary);
    struct Case {
        const char* what;
        Saved saved;
        u32 result, status, read_result;
    } cases[] = {
        {"a good primary", Saved::Good, 0, 2, 0},
        {"a bad primary, a good backup", Saved::BadPrimary, 0, 2, 0},
        {"both bad", Saved::BothBad, 0xFFFFFFFF, 0, 0},
        {"no save file", Saved::NoFile, 0xFFFFFFFF, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameMachine m;
        BootedSave b;
        b.run(m, c.saved);
        ASSERT_EQ(m.calls(EnvironmentGuest::kDone).size(), 1u) << "the program ran to its end";
        EXPECT_EQ(b.result(m), c.result);
        EXPECT_EQ(m.read32(kReadResult), c.read_result);
        EXPECT_EQ(m.read32(kBooted + 0x8AC), c.status);
        const u8* file = b.before.data() + 8192;
        const std::vector<u8> primary(file + 0x200, file + 0x560), backup(file + 0x1640, file + 0x19A0);
        const u32 image = kBooted + 0xE30, working = kBooted + 0x8B4;
        if (c.saved == Saved::NoFile) {
            EXPECT_EQ(bytes(m, image, 4), (std::vector<u8>{0x53, 0x43, 0x11, 0x01}));
            EXPECT_EQ(bytes(m, image + 4, 21), bytes(m, kTitle, 21));
            EXPECT_EQ(bytes(m, image + 0x19, 0x2B), std::vector<u8>(0x2B, kCanary));
            EXPECT_EQ(bytes(m, image + 0x44, 0x1C), std::vector<u8>(0x1C, 0));
            EXPECT_EQ(bytes(m, image + 0x60, 0x1A0), bytes(m, kPalette, 0x1A0));
        } else {
            EXPECT_EQ(bytes(m, image, 0x200), std::vector<u8>(file, file + 0x200)) << "the header as read";
            EXPECT_EQ(bytes(m, image + 0x1640, kRecordBytes), backup) << "the backup as read";
            EXPECT_EQ(bytes(m, image + 0x200, kRecordBytes), c.saved == Saved::BadPrimary ? backup : primary);
            EXPECT_EQ(bytes(m, image + 0x560, 0x10E0), std::vector<u8>(0x10E0, kCanary)) << "between the records";
        }
        std::vector<u8> want = c.status == 2 ? (c.saved == Saved::Good ? primary : backup) : canary;
        if (c.status != 2) {
            want[0x20A] = 0xFF;
            want[0x20B] = 0x4F;
        }
        EXPECT_EQ(bytes(m, working, kRecordBytes), want) << "the working record";
        // The card is new to the console, so the card check's write test rewrites its test frame 0x3F; no
        // other byte changes.
        ASSERT_EQ(b.after.size(), b.before.size());
        for (size_t i = 0; i < b.before.size(); i++)
            if ((i < 0x3F * 128 || i >= 0x40 * 128) && b.after[i] != b.before[i]) {
                ADD_FAILURE() << "card byte 0x" << std::hex << i << " changed";
                break;
            }
    }
}

TEST(CardSaveLockstep, EveryRoutineRunsAlikeCompiledAndInterpreted)
{
    expect_game_lockstep([](GameMachine& m) {
        ListedCard card;
        card.files = 2;
        card.serve(m);
        ASSERT_TRUE(m.call(kListing, {0, 0}));
        ASSERT_TRUE(m.call(kSearch, {m.cpu.gpr[kV0], kSaveName}));
    });
    expect_game_lockstep([](GameMachine& m) {
        write_text(m.cpu, kDirectory, "BEKVN-00002OTHER");
        write_text(m.cpu, kDirectory + kEntryBytes, "BEKVN-00001KELVARION");
        write_text(m.cpu, kName, "BEKVN-00001KELVARION");
        ASSERT_TRUE(m.call(kSearch, {2, kName}));
    });
    expect_game_lockstep([](GameMachine& m) {
        SaveCard card;
        card.answers = {0xFFFFFFFD, 2};
        card.outcomes = {2};
        card.serve(m);
        canary_block(m);
        ASSERT_TRUE(m.call(kImageRead));
    });
    expect_game_lockstep([](GameMachine& m) {
        SaveCard card;
        card.serve(m);
        canary_block(m);
        ASSERT_TRUE(m.call(kLoad));
    });
    expect_game_lockstep([](GameMachine& m) {
        m.replace(kThird, 0);
        ASSERT_TRUE(m.call(kFrames, {kBlock + 0x103, 0x801E0000}));
    });
    expect_game_lockstep([](GameMachine& m) {
        CardFile file;
        file.tests = {0, 2};
        file.serve(m);
        start_read(m, 1);
        ASSERT_TRUE(m.call(kFileRead, {0, 0, kName, kDestination}));
    });
}

}  // namespace KV_TEST_FILE
