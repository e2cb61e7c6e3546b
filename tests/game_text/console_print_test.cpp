// The formatted print engine, the console output and the string helpers on the compiled text and in
// lockstep with the interpreter: a table of formats with their arguments, the bytes that reach the
// kernel's console write and the count; the count store through the bus; the console column with tab
// and line-feed expansion; case conversion, the bounded byte search and the string length; the shared
// body's entries and resume points; and the character classes those routines read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/child_run.h"
#include "support/fixtures.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr u32 kPrint = 0x801D2464, kConsolePut = 0x801D2BD8, kConsoleWrite = 0x801D2C8C;
constexpr u32 kToUpper = 0x801D2B28, kToLower = 0x801D2B58, kByteSearch = 0x801D2B88, kStringLength = 0x801D2C9C;
constexpr u32 kColumn = 0x801E28B8, kClasses = 0x801DE22D, kNullText = 0x801CBF00;
constexpr u32 kFormat = 0x80100000, kStore = 0x80100800;
constexpr u32 kAbcdef = 0x80101000, kAb = 0x80101010, kA = 0x80101018, kEmpty = 0x8010101C;

void put_string(u32 address, const std::string& text)
{
    for (size_t i = 0; i < text.size(); i++)
        psx_write_byte(address + u32(i), u8(text[i]));
    psx_write_byte(address + u32(text.size()), 0);
}

void place_strings()
{
    put_string(kAbcdef, "abcdef");
    put_string(kAb, "ab");
    put_string(kA, "a");
    put_string(kEmpty, "");
}

// What the kernel's console write is handed: every byte, each with a0 = 1, a2 = 1 and a1 pointing at the
// byte at the writer's sp+16.
struct Console {
    std::string bytes;
    std::vector<std::string> faults;

    void attach(GameMachine& m)
    {
        m.replace(kConsoleWrite, [this](CPUState& cpu) {
            if (cpu.gpr[kA0] != 1 || cpu.gpr[kA2] != 1 || cpu.gpr[kA1] != cpu.gpr[kSp] + 16)
                faults.push_back("a write with a0, a1 or a2 other than 1, sp+16, 1 at byte " +
                                 std::to_string(bytes.size()));
            bytes += char(psx_read_byte(cpu.gpr[kA1]));
            return 1u;
        });
    }
};

// A call of the print routine: the format at kFormat, the first three arguments in a1-a3 and the rest
// on the caller's stack from sp+16.
u32 print(GameMachine& m, const std::string& format, const std::vector<u32>& args, bool null_format = false)
{
    put_string(kFormat, format);
    u32 reg[3] = {0, 0, 0};
    for (size_t i = 0; i < args.size(); i++) {
        if (i < 3)
            reg[i] = args[i];
        else
            psx_write_word(BiosMachine::kStack + 16 + 4 * u32(i - 3), args[i]);
    }
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    for (u32 r = kS0; r < kS0 + 8; r++)
        m.cpu.gpr[r] = 0x5A000000 | r;
    m.cpu.gpr[kFp] = 0x5A00001E;
    EXPECT_TRUE(m.call(kPrint, {null_format ? 0u : kFormat, reg[0], reg[1], reg[2]}));
    for (u32 r = kS0; r < kS0 + 8; r++)
        EXPECT_EQ(m.cpu.gpr[r], 0x5A000000 | r) << "s" << r - kS0 << " kept";
    EXPECT_EQ(m.cpu.gpr[kFp], 0x5A00001Eu) << "fp kept";
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack) << "sp kept";
    return m.cpu.gpr[kV0];
}

struct PrintCase {
    const char* format;
    std::vector<u32> args;
    std::string bytes;
    u32 count;
};

const std::vector<PrintCase>& print_cases()
{
    static const std::vector<PrintCase> cases = {
        {"plain text, not counted", {}, "plain text, not counted", 0},
        {"%d", {0x80000000}, "-2147483648", 11},
        {"%.3d", {u32(-7)}, "-07", 3},  // the sign counts towards the precision
        {"%5.3d", {u32(-7)}, "  -07", 5},
        {"%.3d", {7}, "007", 3},
        {"%#.4x", {0x1F}, "0x1f", 4},  // the prefix counts too: no zeros added
        {"[%.0d]", {0}, "[]", 0},
        {"[%5.0d]", {0}, "[     ]", 5},
        {"[%#.0o]", {0}, "[]", 0},
        {"%#x", {0}, "0", 1},
        {"%hu", {0xFFFF}, "4294967295", 10},
        {"%ho", {0xFFFF}, "37777777777", 11},
        {"%hx", {0xFFFF}, "ffffffff", 8},
        {"%hd", {0x1234FFFF}, "-1", 2},
        {"%hD|%hO|%hU", {0xFFFF, 0xFFFF, 0xFFFF}, "65535|177777|65535", 16},  // long wins over short
        {"%lhd|%Lhd|%ld", {0x18000, 0xFFFF, 0xFFFFFFFF}, "98304|-1|-1", 9},
        {"[%*d]", {u32(-5), 42}, "[42   ]", 5},
        {"%.*d", {u32(-1), 42}, "42", 2},
        {"[%-05d]", {42}, "[42   ]", 5},
        {"[%05.3d]", {42}, "[  042]", 5},
        {"[%05d]", {u32(-42)}, "[-0042]", 5},
        {"[%05s]", {kAb}, "[000ab]", 5},
        {"[%03c]", {'x'}, "[00x]", 3},
        {"%.3s", {kAbcdef}, "abc", 3},
        {"%.3s", {kA}, "a", 1},
        {"%.0X%x", {0, 255}, "FF", 2},  // no digits printed: the upper-case string stays chosen
        {"%X%x", {255, 255}, "FFff", 4},
        {"%#X|%p|%hp", {0xAB, 0xABC, 0x12345}, "0XAB|abc|12345", 12},
        {"ab%d%", {5}, "ab5", 1},
        {"%s|%s|%5s|%-5s|", {0, kEmpty, kAb, kAb}, "(null)||   ab|ab   |", 16},
        {"%z%%%\xC9", {}, "z%\xC9", 3},
        {"% d|%+d|%+ d|% +d", {5, 5, 5, 5}, " 5|+5|+5|+5", 8},
        {"%o|%#o|%#o", {8, 8, 0}, "10|010|0", 6},
        {"%12u|%-4c|", {123, 'A'}, "         123|A   |", 16},
        {"%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6}, "123456", 6},  // three in registers, three on the stack
    };
    return cases;
}

void print_case(GameMachine& m, const PrintCase& c)
{
    Console console;
    console.attach(m);
    place_strings();
    EXPECT_EQ(print(m, c.format, c.args), c.count);
    EXPECT_EQ(console.bytes, c.bytes);
    EXPECT_EQ(console.faults, std::vector<std::string>{});
}

TEST(ConsolePrint, EachFormatPrintsItsBytesAndCountsItsConversions)
{
    for (const PrintCase& c : print_cases()) {
        SCOPED_TRACE(c.format);
        GameMachine m;
        print_case(m, c);
    }
}

TEST(ConsolePrint, EachFormatRunsAlikeInLockstep)
{
    for (const PrintCase& c : print_cases()) {
        SCOPED_TRACE(c.format);
        expect_game_lockstep([&c](GameMachine& m) { print_case(m, c); });
    }
}

// Each format again with an interrupt taken at its checks, as often as the runtime takes one (the kernel's
// handler runs, the vertical blank's request acknowledged, and the print goes on where the check was):
// the bytes and the count are those of the run without, and interrupts are taken inside the shared body.
TEST(ConsolePrint, EachFormatGivesTheSameBytesWithInterruptsAtItsChecks)
{
    std::set<u32> in_body;  // where the print was interrupted inside the shared body's stretch
    for (const PrintCase& c : print_cases()) {
        SCOPED_TRACE(c.format);
        GameMachine m;
        Console console;
        console.attach(m);
        place_strings();
        psx_write_word(0x1F801074, 1);
        m.cpu.cop0[PSX_COP0_SR] = 0x401;
        check_recorder_start();
        check_recorder_raise_at_checks(true);
        const u32 count = print(m, c.format, c.args);
        const std::vector<CheckRecord> checks = check_recorder_stop();
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(console.bytes, c.bytes);
        size_t taken = 0;
        for (size_t i = 0; i + 1 < checks.size(); i++)
            if (!checks[i].in_exception && checks[i + 1].in_exception) {
                taken++;
                if (checks[i].pc > 0x801D24F0 && checks[i].pc < 0x801D2B28)
                    in_body.insert(checks[i].pc);
            }
        EXPECT_GT(taken, 0u) << "interrupts taken";
    }
    EXPECT_GE(in_body.size(), 10u) << "places of the shared body's stretch where an interrupt was taken";
}

TEST(ConsolePrint, ANullFormatWritesNothingAndCountsZero)
{
    GameMachine m;
    Console console;
    console.attach(m);
    EXPECT_EQ(print(m, "", {}, true), 0u);
    EXPECT_EQ(console.bytes, "");
    EXPECT_EQ(m.calls(kConsoleWrite).size(), 0u);
}

// The count store: 16 bits with the short modifier, 32 otherwise, of the count without the literals,
// through the bus wherever the pointer points (a mirror of RAM, or nowhere at all).
struct StoreCase {
    const char* format;
    std::vector<u32> args;
    u32 pointer;    // where the store goes
    u32 read_back;  // where its value shows, 0 for nowhere
    u8 size;
    u32 word_after;  // the word at read_back afterwards
};
const StoreCase kStoreCases[] = {
    {"ab%n", {kStore}, kStore, kStore, 4, 0},
    {"ab%d%n", {7, kStore}, kStore, kStore, 4, 1},
    {"ab%d%ln", {7, kStore}, kStore, kStore, 4, 1},
    {"ab%d%hn", {7, kStore}, kStore, kStore, 2, 0xEEEE0001},
    {"ab%d%lhn", {7, kStore}, kStore, kStore, 4, 1},
    {"ab%d%n", {7, 0xA0000000 | (kStore & PSX_PHYS_MASK)}, 0xA0000000 | (kStore & PSX_PHYS_MASK), kStore, 4, 1},
    {"ab%d%hn", {7, 0x1F000100}, 0x1F000100, 0, 2, 0},  // no memory there
};

void count_store(GameMachine& m, const StoreCase& c)
{
    Console console;
    console.attach(m);
    psx_write_word(kStore, 0xEEEEEEEE);
    const bool converts = c.args.size() == 2;
    EXPECT_EQ(print(m, c.format, c.args), converts ? 1u : 0u) << "the store itself counts nothing";
    EXPECT_EQ(console.bytes, converts ? "ab7" : "ab");
    if (c.read_back) {
        EXPECT_EQ(m.read32(c.read_back), c.word_after);
    }
    int seen = 0;
    for (const StoreRecord& s : m.stores())
        if (s.address == c.pointer) {
            EXPECT_EQ(s.size, c.size);
            seen++;
        }
    EXPECT_EQ(seen, 1) << "one store, through the bus";
}

TEST(ConsolePrint, TheCountStoreWritesTheCountOfConversionsThroughTheBus)
{
    for (const StoreCase& c : kStoreCases) {
        SCOPED_TRACE(std::string(c.format) + " at " + std::to_string(c.pointer));
        {
            GameMachine m;
            count_store(m, c);
        }
        expect_game_lockstep([&c](GameMachine& m) { count_store(m, c); });
    }
}

// The console output on its own: the bytes handed to the kernel and the column after them.
struct OutputCase {
    const char* name;
    u32 column_before;
    std::vector<u32> characters;
    std::string bytes;
    u32 column_after;
};
const OutputCase kOutputCases[] = {
    {"A, tab, B from column 0", 0, {'A', 9, 'B'}, "A       B", 9},
    {"a tab at column 8", 8, {9}, "        ", 16},
    {"a tab at column 13", 13, {9}, "   ", 16},
    {"a line feed", 5, {10}, "\r\n", 0},
    {"a carriage return alone", 5, {13}, "\r", 5},
    {"0x109 is a tab", 2, {0x109}, "      ", 8},
    {"0x141 is an A", 0, {0x141}, "A", 1},
    {"a control character does not advance", 3, {7}, "\a", 3},
};

void console_output(GameMachine& m, const OutputCase& c)
{
    Console console;
    console.attach(m);
    psx_write_word(kColumn, c.column_before);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    for (u32 ch : c.characters)
        EXPECT_TRUE(m.call(kConsolePut, {ch}));
    EXPECT_EQ(console.bytes, c.bytes);
    EXPECT_EQ(m.read32(kColumn), c.column_after);
    EXPECT_EQ(console.faults, std::vector<std::string>{});
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

TEST(ConsolePrint, TheConsoleOutputExpandsTabsAndLineFeedsAndKeepsTheColumn)
{
    for (const OutputCase& c : kOutputCases) {
        SCOPED_TRACE(c.name);
        {
            GameMachine m;
            console_output(m, c);
        }
        expect_game_lockstep([&c](GameMachine& m) { console_output(m, c); });
    }
}

// The string helpers, one call each: (routine, a0, a1, a2, v0).
struct HelperCase {
    const char* name;
    u32 entry, a0, a1, a2, v0;
};
const HelperCase kHelperCases[] = {
    {"to upper of 0x161", kToUpper, 0x161, 0, 0, 0x41},
    {"to upper of A", kToUpper, 'A', 0, 0, 'A'},
    {"to upper of 0x1FF (no lower-case bit)", kToUpper, 0x1FF, 0, 0, 0xFF},
    {"to lower of 0x141", kToLower, 0x141, 0, 0, 0x61},
    {"to lower of z", kToLower, 'z', 0, 0, 'z'},
    {"to lower of 7", kToLower, 0x337, 0, 0, '7'},
    {"search, match in the last of 3", kByteSearch, kAbcdef, 'c', 3, kAbcdef + 2},
    {"search, match just beyond 2", kByteSearch, kAbcdef, 'c', 2, 0},
    {"search by the low byte", kByteSearch, kAbcdef, 0x162, 6, kAbcdef + 1},
    {"search for the terminator within", kByteSearch, kAb, 0, 5, kAb + 2},
    {"search for the terminator beyond", kByteSearch, kAbcdef, 0, 6, 0},
    {"search, null string", kByteSearch, 0, 'a', 5, 0},
    {"length of abcdef", kStringLength, kAbcdef, 0, 0, 6},
    {"length of empty", kStringLength, kEmpty, 0, 0, 0},
    {"length of null", kStringLength, 0, 0, 0, 0},
};

void helper(GameMachine& m, const HelperCase& c)
{
    place_strings();
    EXPECT_TRUE(m.call(c.entry, {c.a0, c.a1, c.a2}));
    EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
}

TEST(ConsolePrint, TheStringHelpersGiveTheirResults)
{
    for (const HelperCase& c : kHelperCases) {
        SCOPED_TRACE(c.name);
        {
            GameMachine m;
            helper(m, c);
        }
        expect_game_lockstep([&c](GameMachine& m) { helper(m, c); });
    }
}

// A count of 0 or less reads nothing: the bytes sit where every read is counted (kernel segment 2).
TEST(ConsolePrint, TheByteSearchReadsNothingForACountOfZeroOrLess)
{
    constexpr u32 kCounted = 0xC0000000;
    const struct {
        u32 a2;
        u64 reads;
    } cases[] = {{0, 0}, {u32(-1), 0}, {0x80000000, 0}, {1, 1}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a2);
        GameMachine m;
        const u64 before = g_kseg2_ignored_reads;
        EXPECT_TRUE(m.call(kByteSearch, {kCounted, 0x55, c.a2}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(g_kseg2_ignored_reads - before, c.reads);
    }
}

// The checks at the shared body's exits name the forwarder last entered: the table jump after each
// character that follows a '%' enters one, so a flag costs one more.
std::set<u32> forwarders_entered(const std::vector<CheckRecord>& checks)
{
    std::set<u32> seen;
    for (const CheckRecord& c : checks)
        if (c.function >= 0x801D2500 && c.function <= 0x801D2AD4)
            seen.insert(c.function);
    return seen;
}

TEST(ConsolePrint, AFlagCostsOneMoreEntryThroughAForwarder)
{
    const struct {
        const char* format;
        std::set<u32> forwarders;
    } cases[] = {
        {"%d", {0x801D26C0}},
        {"% d", {0x801D2558, 0x801D26C0}},
        {"%-5d", {0x801D258C, 0x801D2630, 0x801D26C0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        GameMachine m;
        Console console;
        console.attach(m);
        check_recorder_start();
        print(m, c.format, {5});
        EXPECT_EQ(forwarders_entered(check_recorder_stop()), c.forwarders);
    }
}

// The table jump goes through the dispatcher with the word the table holds in RAM: in a patched copy, a
// word that names no compiled routine nor code of the text (here a page of the expansion area) ends the
// run in the unknown-dispatch report, with fail-fast on.
TEST(ConsolePrint, TheHandlerTableIsReadFromRamAndDispatched)
{
    TempDir dir;
    const ChildResult r = run_in_child(
        [] {
            GameMachine m;
            Console console;
            console.attach(m);
            psx_write_word(0x801CBF1C + 4 * 'd', 0x1F000000);
            print(m, "%d", {5});
            return 0;
        },
        dir.path(), {"PSX_FAIL_FAST_UNKNOWN_DISPATCH"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string note = test_read_file(dir.file("psx_crash.txt"));
    EXPECT_NE(note.find("FAIL-FAST unknown dispatch: addr=0x1F000000"), std::string::npos) << note;
}

// A resume inside the main loop's stretch comes through the lowest label's forwarder and goes on in the
// body: here the space flag's test is done and its sign is set next, in a print of "% d" under way.
TEST(ConsolePrint, AResumeInTheFlagsGoesOnInTheSharedBody)
{
    const PsxGameDispatchEntry* row = game_text_row(0x801D2560);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->resume_pc, 0x801D2560u);
    EXPECT_EQ(row->function, game_text_row(0x801D2500)->function) << "the forwarder of 0x801D2500";

    GameMachine m;
    Console console;
    console.attach(m);
    constexpr u32 kFrame = BiosMachine::kStack - 136;
    put_string(kFormat, "% d.");
    psx_write_word(kFrame + 132, BiosMachine::kReturn);  // the engine's saved ra
    psx_write_word(kFrame + 56, 0);                      // the count
    psx_write_word(kFrame + 64, 0);
    psx_write_word(kFrame + 72, 0);
    psx_write_word(kFrame + 80, 0);
    psx_write_word(kFrame + 88, 0x801CBEEC);  // the default digits
    psx_write_word(kStore, 42);
    m.cpu.gpr[kSp] = kFrame;
    m.cpu.gpr[23] = kFormat + 1;  // s7 on the space
    m.cpu.gpr[17] = kStore;       // s1: the arguments
    m.cpu.gpr[19] = 0;            // no flags
    m.cpu.gpr[20] = u32(-1);      // no precision
    m.cpu.gpr[kFp] = 0;
    ASSERT_TRUE(m.run_from(0x801D2560));
    EXPECT_EQ(console.bytes, " 42.");
    EXPECT_EQ(m.cpu.gpr[kV0], 3u);
}

// A forwarder entered with a next-PC word that names none of the body's resume points starts at its own
// label: the plus flag, then the conversion after it.
TEST(ConsolePrint, AForwarderWithAStrayNextPcRunsFromItsLabel)
{
    for (u32 stray : {0x801D2464u, 0x801D2794u, 0x801D26D8u}) {
        SCOPED_TRACE(stray);
        GameMachine m;
        Console console;
        console.attach(m);
        constexpr u32 kFrame = BiosMachine::kStack - 136;
        put_string(kFormat, "%+d");
        psx_write_word(kFrame + 132, BiosMachine::kReturn);
        for (u32 slot : {56u, 64u, 72u, 80u})
            psx_write_word(kFrame + slot, 0);
        psx_write_word(kFrame + 88, 0x801CBEEC);
        psx_write_word(kStore, 9);
        m.cpu.gpr[kSp] = kFrame;
        m.cpu.gpr[23] = kFormat + 1;  // s7 on the '+'
        m.cpu.gpr[17] = kStore;
        m.cpu.gpr[20] = u32(-1);
        m.prepare();
        m.cpu.next_pc = stray;
        game_text_row(0x801D2594)->function(&m.cpu);
        ASSERT_TRUE(m.run_from(m.cpu.next_pc));
        EXPECT_EQ(console.bytes, "+9");
        EXPECT_EQ(m.cpu.gpr[kV0], 2u);
    }
}

// The character classes the routines read, and the words they make where they are also decoded as
// code: the branches at 0x801DE24C-0x801DE268, 0x801DE288 and 0x801DE2A8 land where those routines go,
// and the two tests of r0 among them are bltz, never taken.
TEST(ConsolePrint, TheCharacterClassesMakeTheDecodedBranches)
{
    GameMachine m;
    const struct {
        u32 first, last, cls;
    } runs[] = {{0x00, 0x08, 0x20}, {0x09, 0x0D, 0x08}, {0x0E, 0x1F, 0x20}, {0x20, 0x20, 0x18}, {0x21, 0x2F, 0x10},
                {0x30, 0x39, 0x04}, {0x3A, 0x40, 0x10}, {0x41, 0x5A, 0x01}, {0x5B, 0x60, 0x10}, {0x61, 0x7A, 0x02},
                {0x7B, 0x7E, 0x10}, {0x7F, 0x7F, 0x20}, {0x80, 0x82, 0x00}};
    for (const auto& r : runs)
        for (u32 c = r.first; c <= r.last; c++)
            EXPECT_EQ(m.read8(kClasses + c), r.cls) << "class of " << c;

    const struct {
        u32 at, target;
        bool r0_test;
    } branches[] = {{0x801DE24C, 0x801E42D0, false}, {0x801DE254, 0x801E2298, false}, {0x801DE258, 0x801E229C, false},
                    {0x801DE25C, 0x801DF2A0, true},  {0x801DE260, 0x801DF274, true},  {0x801DE264, 0x801DF278, false},
                    {0x801DE268, 0x801E22AC, false}, {0x801DE288, 0x801E22CC, false}, {0x801DE2A8, 0x801E22EC, false}};
    for (const auto& b : branches) {
        SCOPED_TRACE(b.at);
        const u32 w = m.read32(b.at);
        const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        const u32 target = b.at + 4 + (u32(s32(s16(w & 0xFFFF))) << 2);
        EXPECT_EQ(target, b.target);
        if (b.r0_test) {
            EXPECT_EQ(op, 1u) << "a register-immediate branch";
            EXPECT_EQ(rs, 0u) << "on r0";
            EXPECT_EQ(rt & 1, 0u) << "bltz: never taken on r0";
            EXPECT_NE(rt & 0x1E, 0x10u) << "no link";
        } else {
            EXPECT_TRUE(op == 4 || op == 5) << "beq or bne";
        }
    }
    EXPECT_EQ(m.read32(0x801DE234), 0x08082020u) << "the jump to 0x80208080";
    EXPECT_EQ(m.read32(0x801DE238), 0x20080808u) << "t0 := 0x808 in its delay slot";
    std::string null_text;
    for (u32 a = kNullText; m.read8(a); a++)
        null_text += char(m.read8(a));
    EXPECT_EQ(null_text, "(null)");
}

// End to end, through the game dispatcher and the project's BIOS: the console booted from the reset
// vector with the boot program's disc, its first kernel call (the heap's, when the kernel's tables are in
// place) goes on into the guest program beside the EXE, which prints its table of formats. Every byte
// comes through the real stub, the kernel's vector and its table dispatcher to the kernel's write for
// B0 0x35, whose entry records it (descriptor 1, one byte): the bytes are the fixture, byte for byte,
// and the counts are the formats' conversions. (The kernel's console stream itself puts written bytes
// nowhere, so the entry is where they show. The caller runs interpreted, and so does what it reaches
// other than by its calls; the formats' lockstep runs above are the print's on its own.)
struct PrintedTable {
    static constexpr u32 kHeap = 0x801D2344, kKernelWrite = 0xBFC04974;
    GuestImage program;
    std::string written;
    u32 odd_writes = 0;

    void run(GameMachine& m)
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("console_print_guest", &program, &error)) << error;
        m.insert_boot_disc(boot_program_exe());
        m.replace(kHeap, [this](CPUState& cpu) {
            guest_image_place_in_ram(program);
            guest_image_mark_as_code(program);
            cpu.gpr[kRa] = program.symbol("_start");
            return 0u;
        });
        m.replace(kKernelWrite, [this](CPUState& cpu) {
            if (cpu.gpr[kA0] != 1 || cpu.gpr[kA2] != 1)
                odd_writes++;
            written += char(psx_read_byte(cpu.gpr[kA1]));
            return cpu.gpr[kA2];
        });
        m.stop_at(program.symbol("finished"));
        m.run_from(0xBFC00000, 2000000000);
        ASSERT_EQ(m.calls(kHeap).size(), 1u) << "booted as far as the boot program's first kernel call";
        ASSERT_EQ(m.calls(program.symbol("finished")).size(), 1u) << "the table printed";
    }
};

TEST(ConsolePrint, AGuestProgramsTablePrintsTheFixturesLinesThroughTheBios)
{
    std::ifstream in(test_fixture_path("game/console_print_lines.txt"), std::ios::binary);
    const std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(fixture.empty());
    GameMachine m;
    PrintedTable t;
    t.run(m);
    EXPECT_EQ(t.written, fixture);
    EXPECT_EQ(t.odd_writes, 0u) << "every write: descriptor 1, one byte";
    const u32 counts[] = {0, 23, 14, 31, 7, 18, 19, 7, 3, 6, 1};
    for (u32 i = 0; i < 11; i++)
        EXPECT_EQ(m.read32(t.program.symbol("results") + 4 * i), counts[i]) << "row " << i;
}

}  // namespace KV_TEST_FILE
