// The first entries the generator compiles over the data at the window's end, on the compiled text and
// against the interpreter on the same words: their rows and ranges (none before 0x801DE204), the jump
// both first entries end with, the call with a signed divide in its delay slot, the resume block that
// runs into the shared body and its call, whose return goes to the row of the block after it, the guarded
// fall-throughs, words the game writes taking the entries off the native path, the reserved-instruction
// exception, the system call with no handler and the run to the window's end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "execution/game_text.h"
#include "game_text_decls.h"
#include "psx_game_text_rows.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr u32 kVector = 0x80000080, kBootVector = 0xBFC00180;
constexpr u32 kDataLo = 0x801DE04C, kFirstEntry = 0x801DE204, kWindowEnd = 0x801E0800;

struct Entry {
    u32 entry, length;
    void (*host)(CPUState*);
};
const Entry kEntries[] = {
    {0x801DE204, 132, &func_801DE204},  {0x801DE210, 120, &func_801DE210},  {0x801DE288, 412, &func_801DE288},
    {0x801DE424, 9180, &func_801DE424}, {0x801DE504, 8956, &func_801DE504}, {0x801DE66C, 136, &func_801DE66C},
};

// A routine at `at` outside the text that returns at once: jr ra and its delay slot, in RAM.
void plant_return(u32 at)
{
    psx_write_word(at, 0x03E00008);
    psx_write_word(at + 4, 0);
}

// A compiled function entered through the next-PC word (0: its entry, else a resume token) with
// interrupts off, as the dispatcher enters it.
void enter(GameMachine& m, void (*host)(CPUState*), u32 token)
{
    m.prepare();
    m.cpu.cop0[PSX_COP0_SR] = 0x00000400;
    m.cpu.next_pc = token;
    host(&m.cpu);
}

// What a run leaves that the interpreter must leave too.
struct Outcome {
    u32 gpr[32];
    u32 hi, lo, epc, cause, sr;
};
Outcome outcome(const CPUState& cpu)
{
    Outcome o;
    std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
    o.hi = cpu.hi;
    o.lo = cpu.lo;
    o.epc = cpu.cop0[PSX_COP0_EPC];
    o.cause = cpu.cop0[PSX_COP0_CAUSE];
    o.sr = cpu.cop0[PSX_COP0_SR];
    return o;
}
void expect_same(const Outcome& compiled, const Outcome& interpreted)
{
    for (u32 r = 1; r < 32; r++)
        EXPECT_EQ(compiled.gpr[r], interpreted.gpr[r]) << "r" << r;
    EXPECT_EQ(compiled.hi, interpreted.hi);
    EXPECT_EQ(compiled.lo, interpreted.lo);
    EXPECT_EQ(compiled.epc, interpreted.epc);
    EXPECT_EQ(compiled.cause, interpreted.cause);
    EXPECT_EQ(compiled.sr, interpreted.sr);
}

// A point of the shared body that has no row of its own yet (the entries above 0x801DE6F4 hold them):
// the compiled function resumed there by a direct call, leaving with `exit` in the next-PC word, against
// the interpreter run from the same word until it reaches `stop` (`exit`, or where a routine planted
// there returns to). `setup` gives both the same registers and memory.
template <typename Setup>
Outcome resumed_in_lockstep(u32 token, u32 exit, u32 stop, Setup setup)
{
    GameMachine compiled;
    compiled.prepare();
    setup(compiled);
    compiled.cpu.next_pc = token;
    func_801DE424(&compiled.cpu);
    EXPECT_EQ(compiled.cpu.next_pc, exit);

    GameMachine interpreted(GameCode::Interpreted);
    interpreted.stop_at(stop);
    interpreted.prepare();
    setup(interpreted);
    interpreted.run_from(token);
    EXPECT_EQ(interpreted.calls(stop).size(), 1u) << "the interpreter reaches the same place";
    EXPECT_TRUE(words_interpreted(token, token + 4));
    const Outcome o = outcome(compiled.cpu);
    expect_same(o, outcome(interpreted.cpu));
    return o;
}

TEST(DataTail, EachEntryNamesItsOneRangeAndTheDataBeforeThemHasNone)
{
    const PsxGameTextTables& t = k_psx_game_text;
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(testing::Message() << std::hex << e.entry);
        const PsxGameDispatchEntry* row = game_text_row(e.entry);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->function, e.host);
        EXPECT_EQ(row->resume_pc, 0u);
        ASSERT_EQ(row->range_count, 1u);
        EXPECT_EQ(t.ranges[row->first_range].start, e.entry);
        EXPECT_EQ(t.ranges[row->first_range].length, e.length);
    }
    // The nine points the two first entries share resume the second, the nearest entry below them.
    for (u32 a : {0x801DE23Cu, 0x801DE254u, 0x801DE258u, 0x801DE25Cu, 0x801DE260u, 0x801DE264u, 0x801DE268u,
                  0x801DE26Cu, 0x801DE270u, 0x801DE4D4u}) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        const PsxGameDispatchEntry* row = game_text_row(a);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->function, a == 0x801DE4D4 ? &func_801DE424 : &func_801DE210);
        EXPECT_EQ(row->resume_pc, a);
    }
    for (u32 a = kDataLo; a < kFirstEntry; a += 4)
        EXPECT_EQ(game_text_row(a), nullptr) << std::hex << a;
    for (u32 i = 0; i < t.range_count; i++)
        EXPECT_FALSE(t.ranges[i].start < kFirstEntry && t.ranges[i].start + t.ranges[i].length > kDataLo)
            << std::hex << t.ranges[i].start << ": a code range over the data before the entries";
}

// The long entries check their words to the window's last one: a byte changed there refuses them and
// their resume row, and leaves the entries that end earlier native.
TEST(DataTail, AChangeAtTheWindowsLastWordRefusesOnlyTheEntriesRunningToIt)
{
    GameMachine m;
    m.prepare();
    for (const Entry& e : kEntries)
        ASSERT_EQ(psx_game_text_native_ok(e.entry), 1) << std::hex << e.entry;
    psx_write_byte(kWindowEnd - 4, 0x5A);
    for (const Entry& e : kEntries) {
        const bool long_entry = e.entry + e.length == kWindowEnd;
        EXPECT_EQ(psx_game_text_native_ok(e.entry), long_entry ? 0 : 1) << std::hex << e.entry;
    }
    EXPECT_EQ(psx_game_text_native_ok(0x801DE4D4), 0);
}

// Both first entries run their words to the jump at 0x801DE234 and leave with its target, t0 set in its
// delay slot. The target lies past the 2 MiB of RAM, which the dispatcher finds at its mirror.
constexpr u32 kJumpInRam = 0x80008080;
TEST(DataTail, TheFirstTwoEntriesLeaveThroughTheJumpWithT0Set)
{
    for (u32 entry : {0x801DE204u, 0x801DE210u}) {
        SCOPED_TRACE(testing::Message() << std::hex << entry);
        GameMachine m;
        m.cpu.gpr[kT0] = 0x77;
        enter(m, entry == 0x801DE204 ? &func_801DE204 : &func_801DE210, 0);
        EXPECT_EQ(m.cpu.next_pc, 0x80208080u);
        EXPECT_EQ(m.cpu.gpr[kT0], 0x808u);
        expect_game_lockstep([entry](GameMachine& g) {
            g.stop_at(kJumpInRam);
            g.run_from(entry);
            ASSERT_EQ(g.calls(kJumpInRam).size(), 1u);
            EXPECT_EQ(g.calls(kJumpInRam)[0].gpr[kT0], 0x808u);
        });
    }
}

// The entry 0x801DE424 calls 0x8011CD40 with ra at its resume row and the divide of at by s7 in the
// delay slot: by zero, rounding toward zero with the dividend's sign left, and the one overflowing case.
TEST(DataTail, TheCallOf0x8011CD40DividesAtByS7InItsDelaySlot)
{
    struct Case {
        u32 at, s7, lo, hi;
    };
    const Case cases[] = {
        {5, 0, 0xFFFFFFFF, 5},
        {0xFFFFFFF9, 2, 0xFFFFFFFD, 0xFFFFFFFF},
        {0x80000000, 0xFFFFFFFF, 0x80000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.at << " / " << c.s7);
        GameMachine m;
        m.cpu.gpr[kAt] = c.at;
        m.cpu.gpr[kS7] = c.s7;
        enter(m, &func_801DE424, 0);
        EXPECT_EQ(m.cpu.next_pc, 0x8011CD40u);
        EXPECT_EQ(m.cpu.gpr[kRa], 0x801DE4D4u);
        EXPECT_EQ(m.cpu.lo, c.lo);
        EXPECT_EQ(m.cpu.hi, c.hi);
        expect_game_lockstep([&c](GameMachine& g) {
            plant_return(0x8011CD40);
            g.stop_at(0x801DE4D4);
            g.cpu.gpr[kAt] = c.at;
            g.cpu.gpr[kS7] = c.s7;
            g.run_from(0x801DE424);
            ASSERT_EQ(g.calls(0x801DE4D4).size(), 1u) << "the called routine returned to the resume row";
            EXPECT_EQ(g.cpu.lo, c.lo);
            EXPECT_EQ(g.cpu.hi, c.hi);
        });
    }
}

// Resumed at 0x801DE4D4, the block's byte loads leave gp 0 (their addresses read as 0), so the branch
// on gp > 0 at 0x801DE798 is not taken and the shared body runs: its loads give fp the byte at 0x2A20,
// the branches on gp stay untaken, and it leaves through the call at 0x801DE824. 0x801DE504, entered
// fresh, runs its 167 words and then does the same.
TEST(DataTail, TheResumeBlockRunsIntoTheSharedBodyAndItsCallAsTheSecondEntryDoes)
{
    auto start = [](GameMachine& m) {
        m.cpu.gpr[kGp] = 5;
        m.cpu.gpr[kAt] = 100;
        m.cpu.gpr[kS7] = 7;
        psx_write_byte(0x80002A20, 0x85);
    };
    GameMachine resumed;
    start(resumed);
    enter(resumed, &func_801DE424, 0x801DE4D4);
    EXPECT_EQ(resumed.cpu.next_pc, 0x8019CD40u);
    EXPECT_EQ(resumed.cpu.gpr[kRa], 0x801DE82Cu);
    EXPECT_EQ(resumed.cpu.gpr[kGp], 0u);
    EXPECT_EQ(resumed.cpu.gpr[kFp], 0xFFFFFF85u) << "the byte at 0x2A20, sign-extended";
    EXPECT_EQ(resumed.cpu.lo, 14u);
    EXPECT_EQ(resumed.cpu.hi, 2u);

    GameMachine second;
    start(second);
    enter(second, &func_801DE504, 0);
    EXPECT_EQ(second.cpu.next_pc, 0x8019CD40u);
    expect_same(outcome(second.cpu), outcome(resumed.cpu));
}

// The call at 0x801DE824 returns to 0x801DE82C, whose row belongs to the entry 0x801DE768 (a recording
// row here): the return goes there through the dispatcher, not back into the function that called.
TEST(DataTail, TheBodysCallReturnsIntoTheRowOfTheBlockAfterIt)
{
    expect_game_lockstep([](GameMachine& g) {
        plant_return(0x8019CD40);
        g.stop_at(0x801DE82C);
        g.run_from(0x801DE504);
        ASSERT_EQ(g.calls(0x801DE82C).size(), 1u);
        EXPECT_EQ(g.calls(0x801DE82C)[0].gpr[kRa], 0x801DE82Cu);
        EXPECT_EQ(g.row_order(), (std::vector<u32>{0x001DE82C}));
    });
}

// 0x801DE66C runs its 34 words and falls into the entry 0x801DE6F4, whose words (gp at 0, so its
// branches stay untaken) lead to the call at 0x801DE824; the called routine returns to 0x801DE82C. The
// interpreter on the same words reaches the same place with the same registers. With a word of
// 0x801DE6F4's range changed the entry leaves 0x801DE6F4 in the next-PC word instead.
TEST(DataTail, TheThirdEntryFallsIntoTheNextUnderTheGuard)
{
    std::vector<Outcome> runs;
    for (GameCode code : {GameCode::Compiled, GameCode::Interpreted}) {
        SCOPED_TRACE(code == GameCode::Compiled ? "compiled" : "interpreted");
        GameMachine m(code);
        plant_return(0x8019CD40);
        m.stop_at(0x801DE82C);
        m.cpu.gpr[kAt] = 9;
        m.cpu.gpr[kS7] = 4;
        m.run_from(0x801DE66C);
        ASSERT_EQ(m.calls(0x801DE82C).size(), 1u);
        EXPECT_EQ(words_interpreted(0x801DE66C, 0x801DE6F4), code == GameCode::Interpreted);
        runs.push_back(outcome(m.cpu));
    }
    expect_same(runs[0], runs[1]);
    EXPECT_EQ(runs[0].lo, 2u) << "the divide in the call's delay slot";

    GameMachine m;
    m.prepare();
    psx_write_word(0x801DE700, 0x12345678);
    enter(m, &func_801DE66C, 0);
    EXPECT_EQ(m.cpu.next_pc, 0x801DE6F4u);
}

// The block at 0x801DE270 calls 0x801DE288 in place while that entry's words are intact (with s0 set its
// branches stay untaken up to the call at 0x801DE2BC); once the GPU queue's record word 0x801DE414 holds a
// command it leaves 0x801DE288 in the next-PC word instead.
TEST(DataTail, AWordTheQueueWritesTakesTheFallThroughOffTheNativePath)
{
    for (bool written : {false, true}) {
        SCOPED_TRACE(written ? "a command at 0x801DE414" : "intact");
        GameMachine m;
        m.prepare();
        if (written)
            psx_write_word(0x801DE414, 0xE1000000);
        m.cpu.gpr[kS0] = 1;
        enter(m, &func_801DE210, 0x801DE270);
        EXPECT_EQ(m.cpu.next_pc, written ? 0x801DE288u : 0x8009CD40u);
        EXPECT_EQ(m.cpu.gpr[kRa], written ? 0u : 0x801DE2C4u);
    }
}

// Once the queue's read index at 0x801DE424 moves, the entry there is no longer native: the dispatcher
// hands it to the interpreter, which runs the same words to the same call and divide.
TEST(DataTail, AMovedReadIndexHandsTheEntryToTheInterpreterWithTheSameResult)
{
    std::vector<Outcome> runs;
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "read index 5" : "intact");
        GameMachine m;
        plant_return(0x8011CD40);
        m.stop_at(0x801DE4D4);
        m.prepare();
        if (moved)
            psx_write_word(0x801DE424, 5);
        EXPECT_EQ(psx_game_text_native_ok(0x801DE424), moved ? 0 : 1);
        m.cpu.gpr[kAt] = 0xFFFFFFF9;
        m.cpu.gpr[kS7] = 2;
        m.run_from(0x801DE424);
        ASSERT_EQ(m.calls(0x801DE4D4).size(), 1u);
        EXPECT_EQ(words_interpreted(0x801DE424, 0x801DE4D4), moved);
        runs.push_back(outcome(m.cpu));
    }
    expect_same(runs[0], runs[1]);
    EXPECT_EQ(runs[1].lo, 0xFFFFFFFDu);
}

// The reserved word at 0x801DFEAC, reached from the block at 0x801DFE60: EPC the word, code 10 with the
// branch-delay bit cleared, SR's pair pushed, and the vector of SR bit 22.
TEST(DataTail, TheReservedWordRaisesItsExceptionCompiledAsInterpreted)
{
    for (u32 bev : {0u, 1u}) {
        SCOPED_TRACE(bev ? "BEV set" : "BEV clear");
        const u32 vector = bev ? kBootVector : kVector;
        const Outcome o = resumed_in_lockstep(0x801DFE60, vector, vector, [bev](GameMachine& m) {
            m.cpu.cop0[PSX_COP0_SR] = 0x00000405 | bev << 22;
            m.cpu.cop0[PSX_COP0_CAUSE] = 0x80000300;
        });
        EXPECT_EQ(o.epc, 0x801DFEACu);
        EXPECT_EQ(o.cause, 0x00000328u);
        EXPECT_EQ(o.sr, 0x00000414u | bev << 22);
    }
}

// The block at 0x801E00E0 runs to the window's end: fp gets the byte at 0x228, v0 is cleared and the
// two multiplies leave hi and lo 0. The interpreter runs on past the end, into a routine planted there.
TEST(DataTail, TheLastBlockRunsToTheWindowsEnd)
{
    const Outcome o = resumed_in_lockstep(0x801E00E0, kWindowEnd, BiosMachine::kReturn, [](GameMachine& m) {
        plant_return(kWindowEnd);
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        m.cpu.cop0[PSX_COP0_SR] = 0x00000400;
        m.cpu.gpr[kV0] = 7;
        m.cpu.gpr[kS3] = 3;
        m.cpu.gpr[kT2] = 4;
        psx_write_byte(0x80000228, 0x9C);
    });
    EXPECT_EQ(o.gpr[kFp], 0xFFFFFF9Cu);
    EXPECT_EQ(o.gpr[kV0], 0u);
    EXPECT_EQ(o.hi, 0u);
    EXPECT_EQ(o.lo, 0u);
}

// The system call at 0x801DFF24 with no exception handler in place stops the run with the system call's
// report, compiled as interpreted.
TEST(DataTailDeathTest, TheSystemCallWithNoHandlerStopsWithItsReport)
{
    for (GameCode code : {GameCode::Compiled, GameCode::Interpreted}) {
        SCOPED_TRACE(code == GameCode::Compiled ? "compiled" : "interpreted");
        TempDir crash_dir;  // the forked child writes its crash note here
        EXPECT_EXIT(
            {
                if (chdir(crash_dir.path().c_str()) != 0)
                    std::exit(2);
                GameMachine m(code);
                m.prepare();
                psx_write_word(kVector, 0);
                m.cpu.gpr[kA0] = 7;
                m.cpu.cop0[PSX_COP0_SR] = 0x00000400;
                if (code == GameCode::Compiled) {
                    m.cpu.next_pc = 0x801DFEC0;
                    func_801DE424(&m.cpu);
                } else {
                    m.run_from(0x801DFEC0);
                }
                std::exit(0);
            },
            testing::ExitedWithCode(1), "SYSCALL 7 with no handler @ PC=0x801DFF24");
    }
}

}  // namespace KV_TEST_FILE
