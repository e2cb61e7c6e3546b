// The boot program's EXE and the tables compiled from it: the EXE as the listings make it, the window
// and rows the dispatcher looks addresses up in, and the words the tables carry as the text reference.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/crc32.h"
#include "core/sha256.h"
#include "execution/game_text.h"
#include "game_text_decls.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/game_machine.h"
#include "support/temp_dir.h"

namespace {

// The tests hold three views of one image against each other: the EXE bytes, the compiled tables
// and the lookups that answer from them. An address becomes the slot (address - text_lo) / 4 of
// the index, the slot holds a row number plus one, and the row names its function and code range.
// Tests that call lookups or compiled code prepare a GameMachine first.
const PsxGameTextTables& t = k_psx_game_text;

// Compiled functions that have no dispatch row. The first lies 12 bytes below text_lo, so it has
// no index slot, and the unsigned subtraction would wrap for it.
constexpr u32 kStubs[] = {0x801C83CC, 0x801C8BB0, 0x801C8C98, 0x801C9FD0, 0x801CC91C, 0x801CCAD8};

TEST(BootProgramExe, HeaderAndTextAreWhatTheListingsPlace)
{
    const std::vector<u8>& exe = boot_program_exe();
    ASSERT_EQ(exe.size(), 2048u + 0x18800u);
    EXPECT_EQ(std::memcmp(exe.data(), "PS-X EXE", 8), 0);
    EXPECT_EQ(psx_load_le32(exe.data() + 0x10), 0x801CCBB8u) << "the entry point";
    EXPECT_EQ(psx_load_le32(exe.data() + 0x18), 0x801C8000u) << "the load address";
    EXPECT_EQ(psx_load_le32(exe.data() + 0x1C), 0x18800u) << "the text size";
    // Turns a guest address into a file offset past the 2048-byte header: 0x801CCBB0 gives 0x4BB0
    // + 0x800 = 0x53B0. Nothing checks the range, so addresses must stay within
    // 0x801C8000-0x801E07FC.
    auto word = [&](u32 a) { return psx_load_le32(exe.data() + 2048 + (a - 0x801C8000)); };
    EXPECT_EQ(word(0x801CCBB0), 0x03E00008u) << "jr ra, the empty routine";
    EXPECT_EQ(word(0x801CCC64), 0x00200000u) << "the memory-top table";
    EXPECT_EQ(word(0x801CCC68), 0x00200000u);
    EXPECT_EQ(word(0x801CCE50), 0u) << "the main routine's last delay slot";
    EXPECT_EQ(word(0x801CCE54), 0x27BDFFC0u) << "addiu sp, sp, -64, the list upload";
    EXPECT_EQ(word(0x801DF92C), 0x8000u) << "the stack reserve, 32 KiB";
    for (u32 a : {0x801C8024u, 0x801C83D4u, 0x801CCBACu, 0x801DE04Cu, 0x801DF930u, 0x801E07FCu})
        EXPECT_EQ(word(a), 0u) << std::hex << a << ": unwritten words are zero";
}

TEST(GameTextTables, TheWindowIsTheDocumentedOneAndRowsAreSortedAndUnique)
{
    EXPECT_EQ(t.text_lo, 0x801C83D8u);
    // The byte distance from text_lo to the last row, 0x801E0668. That row has slot 98960 / 4 =
    // 24740, and three more slots follow it.
    EXPECT_EQ(t.text_span, 98960u);
    EXPECT_EQ(t.index_count, 24744u);
    ASSERT_GT(t.dispatch_count, 0u);
    std::set<const void*> functions;
    for (u32 i = 0; i < t.dispatch_count; i++) {
        const PsxGameDispatchEntry& row = t.dispatch[i];
        if (i) {
            EXPECT_LT(t.dispatch[i - 1].address, row.address) << "sorted and unique at row " << i;
        }
        // Slots are one-based so that 0 can mean "no row": row 0 is stored as 1.
        EXPECT_EQ(t.index[(row.address - t.text_lo) / 4], i + 1) << std::hex << row.address;
        // A function's entry row has resume_pc 0; a row that resumes inside a function repeats its
        // own address.
        EXPECT_TRUE(row.resume_pc == 0 || row.resume_pc == row.address) << std::hex << row.address;
        EXPECT_EQ(row.range_count, 1u) << "one code range per row";
        ASSERT_LT(row.first_range, t.range_count);
        const PsxGameCodeRange& range = t.ranges[row.first_range];
        EXPECT_TRUE(row.address >= range.start && row.address < range.start + range.length)
            << "the row 0x" << std::hex << row.address << " lies in the text its function was compiled from";
        // Only entry rows count, so a function reachable through resume rows alone would leave the
        // total short.
        if (row.resume_pc == 0)
            functions.insert(reinterpret_cast<const void*>(row.function));
    }
    EXPECT_EQ(functions.size(), t.range_count) << "one range per function";
}

TEST(GameTextTables, LookupsFindOnlyTheExactKseg0SpellingOfARow)
{
    GameMachine m;
    m.prepare();
    struct Case {
        u32 address;
        int found;
    } cases[] = {{0x801CCBB8, 1}, {0x801CCBC8, 1}, {0xA01CCBB8, 0}, {0x001CCBB8, 0},
                 {0x801CCBB9, 0}, {0x801CCBBA, 0}, {0x801E066C, 0}, {0x801CCBBC, 0}};
    // 0x801CCBB9 and 0x801CCBBA divide down to the same slot as the row 0x801CCBB8, so a lookup
    // must reject them for alignment.
    for (const Case& c : cases) {
        EXPECT_EQ(psx_game_is_function_entry(c.address), c.found) << std::hex << c.address;
        // This answer also depends on guest memory: a changed byte in the row's range turns it to
        // 0.
        EXPECT_EQ(psx_game_text_native_ok(c.address), c.found) << std::hex << c.address;
    }
    EXPECT_EQ(psx_game_address_in_text(0x801E066C), 1) << "the window test is by page";
    EXPECT_EQ(psx_game_address_in_text(0x801CCBBA), 1) << "and does not care about alignment";
    EXPECT_EQ(psx_game_address_in_text(0x801E0800), 0);
}

TEST(GameTextTables, StubsAreFunctionsWithoutRows)
{
    for (u32 a : kStubs)
        EXPECT_EQ(psx_game_is_function_entry(a), 0) << std::hex << a;
    EXPECT_EQ(t.index[(0x801C8BB0 - t.text_lo) / 4], 0u);

    // Called directly with fail-fast on, the stub at the head's fall-through hands its address on, and
    // the words there (zero) are no trampoline: the run ends with the crash note.
    TempDir dir;
    // The expected end is a process exit with code 1, which would take the test runner down with
    // it.
    const ChildResult r = run_in_child(
        [] {
            GameMachine m;
            m.prepare();
            m.cpu.next_pc = 0x801CCBB8;  // not a resume token to a stub
            func_801C8BB0(&m.cpu);
            return 0;
        },
        dir.path(), {"PSX_FAIL_FAST_UNKNOWN_DISPATCH"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string note = test_read_file(dir.file("psx_crash.txt"));
    EXPECT_NE(note.find("FAIL-FAST unknown dispatch: addr=0x801C8BB0 phys=0x001C8BB0"), std::string::npos) << note;
}

TEST(GameTextTables, CarryTheWordsTheyWereCompiledFromWithTheExesFacts)
{
    const std::vector<u8>& exe = boot_program_exe();
    // The image leaves out the header, while both digests below cover the whole file. The size
    // must match before the memcmp reads that many bytes.
    ASSERT_EQ(t.image_size, exe.size() - 2048);
    EXPECT_EQ(t.image_lo, 0x801C8000u);
    EXPECT_EQ(std::memcmp(t.image, exe.data() + 2048, t.image_size), 0);
    EXPECT_EQ(t.image_crc32, crc32_compute(exe.data(), exe.size()));
    u8 digest[32];
    psx_sha256_compute(exe.data(), exe.size(), digest);
    EXPECT_EQ(std::string(t.image_sha256), psx_digest_hex(digest, sizeof digest));
}

}  // namespace
