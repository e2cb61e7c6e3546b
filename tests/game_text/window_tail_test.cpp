// The six functions entered in the data at the window's end, 0x801DE6F4 to 0x801DEB88, each the words from
// its entry to the window's end run as code: their rows and ranges, the resume switch (a case at every block
// start of the function's stretch, a token that is none of them taking the entry path), the roads a fresh
// entry takes, the nesting count under the function before them, the words' rules (loads and stores through
// r0, the divide's corner cases, the links, the reserved words and the system call), and every function
// from its entry and from each of its resume cases in lockstep with the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "core/bus.h"
#include "data_tail_exits.h"
#include "execution/dispatcher.h"
#include "execution/interpreter.h"
#include "game_text_decls.h"
#include "kivrel/slice_gate.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_load_timing.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/child_run.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "window_tail_words.h"

namespace KV_TEST_FILE {

constexpr u32 kWindowEnd = 0x801E0800;
constexpr u32 kVectorRam = 0x80000080, kVectorRom = 0xBFC00180;  // the exception vectors

struct Member {
    u32 entry;
    void (*function)(CPUState*);
    u32 covered;  // bytes from the entry to the window's end
};
const Member kMembers[] = {
    {0x801DE6F4, func_801DE6F4, 8460}, {0x801DE764, func_801DE764, 8348}, {0x801DE768, func_801DE768, 8344},
    {0x801DE8DC, func_801DE8DC, 7972}, {0x801DE9B8, func_801DE9B8, 7752}, {0x801DEB88, func_801DEB88, 7288},
};

constexpr u32 kFirstOfAll = 0x801DF8D0;  // the first block start all six share

// The resume cases of the function at `entry`: the first three resume at every shared block start, the
// last three at those from 0x801DF8D0 on.
std::vector<u32> cases_of(u32 entry)
{
    std::vector<u32> cases;
    for (const window_tail::Block& b : window_tail::kSharedBlocks)
        if (b.start >= (entry < 0x801DE7A0 ? 0x801DE7A0 : kFirstOfAll))
            cases.push_back(b.start);
    return cases;
}

// The machine ready for a direct call of a function with slicing off and no interrupt due.
void prepare(GameMachine& m)
{
    m.prepare();
    psx_precise_slice_set(0);
}

struct Road {
    std::vector<SliceOffer> offers;  // the blocks entered, in order
    std::vector<u32> checks;         // the interrupt checks made
};

// Calls `f` with `token` in the next-PC word, once with the slice gate looking on (declining every block)
// and once with slicing off, the checks of that second run recorded; the second run's state is kept.
Road run_member(GameMachine& m, void (*f)(CPUState*), u32 token, const std::function<void(CPUState&)>& seed)
{
    Road road;
    CPUState start = m.cpu;
    seed(start);
    slice_gate_reset();
    psx_precise_slice_set(1);
    m.cpu = start;
    m.cpu.next_pc = token;
    f(&m.cpu);
    psx_precise_slice_set(0);
    road.offers = slice_gate_offers();
    slice_gate_reset();
    m.cpu = start;
    m.cpu.next_pc = token;
    check_recorder_start();
    f(&m.cpu);
    road.checks = check_pcs(check_recorder_stop());
    return road;
}

std::vector<std::pair<u32, u32>> blocks(const std::vector<SliceOffer>& offers)
{
    std::vector<std::pair<u32, u32>> out;
    for (const SliceOffer& o : offers)
        out.emplace_back(o.pc, o.count);
    return out;
}

TEST(WindowTail, EachFunctionHasItsRowAndItsRangeToTheWindowsEndAndOnlyTheThirdHasResumeRows)
{
    const PsxGameTextTables& t = k_psx_game_text;
    ASSERT_EQ(cases_of(0x801DE6F4).size(), 78u);
    ASSERT_EQ(cases_of(0x801DEB88).size(), 62u);
    u32 previous_range = 0;
    for (const Member& f : kMembers) {
        SCOPED_TRACE(f.entry);
        const PsxGameDispatchEntry* row = game_text_row(f.entry);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->resume_pc, 0u);
        EXPECT_EQ(row->function, f.function);
        ASSERT_EQ(row->range_count, 1u);
        EXPECT_EQ(t.ranges[row->first_range].start, f.entry);
        EXPECT_EQ(t.ranges[row->first_range].length, f.covered) << "to the window's end";
        if (previous_range) {
            EXPECT_EQ(row->first_range, previous_range + 1) << "the ranges in entry order";
        }
        previous_range = row->first_range;
    }
    // From the first entry to the word before the next functions' data, only the six entries and the
    // sixteen resume rows of the third function have an index word.
    std::set<u32> rows;
    for (u32 a = 0x801DE6F4; a <= 0x801DEBEC; a += 4)
        if (t.index[(a - t.text_lo) / 4])
            rows.insert(a);
    std::set<u32> expected = {0x801DE6F4, 0x801DE764, 0x801DE768, 0x801DE8DC, 0x801DE9B8, 0x801DEB88};
    for (u32 a : cases_of(0x801DE6F4))
        if (a < kFirstOfAll) {
            expected.insert(a);
            const PsxGameDispatchEntry* r = game_text_row(a);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->resume_pc, a);
            EXPECT_EQ(r->function, func_801DE768) << std::hex << a;
            EXPECT_EQ(r->first_range, game_text_row(0x801DE768)->first_range);
        }
    EXPECT_EQ(rows, expected);
    // The points the six share belong to the later functions of the window: none of the six holds one.
    for (u32 a : cases_of(0x801DEB88)) {
        const PsxGameDispatchEntry* r = game_text_row(a);
        if (!r)
            continue;  // a later function's, not written yet
        for (const Member& f : kMembers)
            EXPECT_NE(r->function, f.function) << std::hex << a;
    }
}

// A resume token is cleared and taken where a case has it, the entry left alone; any other token (a point
// below the entry, another function's entry, a word with no case) is a fresh entry.
TEST(WindowTail, TheResumeSwitchTakesEveryBlockStartOfTheStretchAndSendsAnythingElseToTheEntry)
{
    GameMachine m;
    prepare(m);
    const auto gp_positive = [](CPUState& c) { c.gpr[kGp] = 1; };
    g_psx_last_fn_entry = 0x12345678;
    Road r = run_member(m, func_801DE768, 0x801DE7A4, gp_positive);
    ASSERT_FALSE(r.offers.empty());
    EXPECT_EQ(r.offers[0].next_pc, 0u) << "the token cleared";
    EXPECT_EQ(blocks(r.offers), (std::vector<std::pair<u32, u32>>{{0x801DE7A4, 2}}));
    EXPECT_EQ(r.checks, (std::vector<u32>{0x801E47B4}));
    EXPECT_EQ(m.cpu.next_pc, 0x801E47B4u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x12345678u) << "a resume keeps the entry last entered";

    struct Fresh {
        void (*f)(CPUState*);
        u32 entry, words, token;
    } const fresh[] = {
        {func_801DE8DC, 0x801DE8DC, 1021, 0x801DE7A0},  // a point below its entry
        {func_801DE6F4, 0x801DE6F4, 43, 0x801DE764},    // another function's entry
        {func_801DE6F4, 0x801DE6F4, 43, 0x801DE6F8},    // no block start at all
        {func_801DE764, 0x801DE764, 15, 0},
    };
    for (const Fresh& c : fresh) {
        SCOPED_TRACE(c.token);
        g_psx_last_fn_entry = 0;
        r = run_member(m, c.f, c.token, gp_positive);
        ASSERT_FALSE(r.offers.empty());
        EXPECT_EQ(r.offers[0].pc, c.entry);
        EXPECT_EQ(r.offers[0].count, c.words);
        EXPECT_EQ(r.offers[0].next_pc, 0u);
        EXPECT_EQ(g_psx_last_fn_entry, c.entry);
    }
    // Every function resumes at the first block they all share, and at none of its own entry's words.
    for (const Member& f : kMembers) {
        SCOPED_TRACE(f.entry);
        g_psx_last_fn_entry = 0;
        r = run_member(m, f.function, kFirstOfAll, gp_positive);
        EXPECT_EQ(blocks(r.offers), (std::vector<std::pair<u32, u32>>{{kFirstOfAll, 2}}));
        EXPECT_EQ(m.cpu.next_pc, 0x801E3C94u);
        EXPECT_EQ(g_psx_last_fn_entry, 0u);
    }
}

TEST(WindowTail, AFreshEntryTakesTheRoadItsLoadsAndBranchesGive)
{
    GameMachine m;
    prepare(m);
    // The last three: gp and sp loaded 0 from the bus, no branch taken, out through the call at 0x801DF934.
    for (const Member& f : {kMembers[3], kMembers[4], kMembers[5]}) {
        SCOPED_TRACE(f.entry);
        const Road r = run_member(m, f.function, 0, [](CPUState& c) {
            c.gpr[kGp] = 5;
            c.gpr[kS0] = 0x5A5A5A5A;
            c.gpr[kAt] = static_cast<u32>(-7);
            c.gpr[kS7] = 2;
        });
        EXPECT_EQ(blocks(r.offers), (std::vector<std::pair<u32, u32>>{{f.entry, (0x801DF8D0 - f.entry) / 4},
                                                                      {0x801DF8D0, 2},
                                                                      {0x801DF8D8, 11},
                                                                      {0x801DF904, 1},
                                                                      {0x801DF908, 9},
                                                                      {0x801DF92C, 4}}));
        EXPECT_EQ(r.checks, (std::vector<u32>{0x801DF8D0, 0x801DF8D8, 0x801DF904, 0x801DF92C, 0x8045CD40}))
            << "a check after each branch not taken, none from 0x801DF904 into 0x801DF908";
        EXPECT_EQ(m.cpu.gpr[kGp], 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], 0u);
        EXPECT_EQ(m.cpu.gpr[kS0], 0u);
        EXPECT_EQ(m.cpu.gpr[kRa], 0x801DF93Cu);
        EXPECT_EQ(m.cpu.lo, static_cast<u32>(-3)) << "the divide in the call's delay slot";
        EXPECT_EQ(m.cpu.hi, static_cast<u32>(-1));
        EXPECT_EQ(m.cpu.next_pc, 0x8045CD40u);
    }
    // The first: gp above 0 leaves at once; at 0 the road loads fp from low RAM and leaves through the call
    // at 0x801DE824.
    Road r = run_member(m, func_801DE6F4, 0, [](CPUState& c) { c.gpr[kGp] = 1; });
    EXPECT_EQ(blocks(r.offers), (std::vector<std::pair<u32, u32>>{{0x801DE6F4, 43}}));
    EXPECT_EQ(r.checks, (std::vector<u32>{0x801E479C}));
    EXPECT_EQ(m.cpu.next_pc, 0x801E479Cu);
    psx_write_byte(0x00002A20, 0x80);
    r = run_member(m, func_801DE6F4, 0, [](CPUState& c) { c.gpr[kGp] = 0; });
    EXPECT_EQ(blocks(r.offers), (std::vector<std::pair<u32, u32>>{{0x801DE6F4, 43},
                                                                  {0x801DE7A0, 2},
                                                                  {0x801DE7A8, 2},
                                                                  {0x801DE7B0, 1},
                                                                  {0x801DE7B4, 8},
                                                                  {0x801DE7D4, 2},
                                                                  {0x801DE7DC, 2},
                                                                  {0x801DE7E4, 16},
                                                                  {0x801DE824, 2}}));
    EXPECT_EQ(m.cpu.gpr[kFp], 0xFFFFFF80u) << "the byte at 0x2A20, sign-extended";
    EXPECT_EQ(m.cpu.gpr[kGp], 0u) << "the byte at 0xFFFFC838, which the bus answers 0";
    EXPECT_EQ(m.cpu.gpr[kRa], 0x801DE82Cu);
    EXPECT_EQ(m.cpu.next_pc, 0x8019CD40u);
    // Resumed at 0x801DE828 the divide alone runs there and the next block follows with no check.
    r = run_member(m, func_801DE768, 0x801DE828, [](CPUState& c) {
        c.gpr[kGp] = 1;
        c.gpr[kAt] = 5;
        c.gpr[kS7] = 0;
    });
    EXPECT_EQ(blocks(r.offers), (std::vector<std::pair<u32, u32>>{{0x801DE828, 1}, {0x801DE82C, 2}}));
    EXPECT_EQ(r.checks, (std::vector<u32>{0x801E4880}));
    EXPECT_EQ(m.cpu.lo, 0xFFFFFFFFu);
    EXPECT_EQ(m.cpu.hi, 5u);
}

// The function before the six runs into the first by a direct call: the nesting count goes up once for
// each and comes back to where it was, whatever it was (the interpreter's checks below run nested too).
TEST(WindowTail, UnderTheFunctionBeforeThemTheCountGoesUpOnceForEachAndBack)
{
    for (i32 n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        GameMachine m;
        prepare(m);
        g_psx_cyc_bb_defer = n;
        m.cpu.gpr[kGp] = 1;
        m.cpu.next_pc = 0;
        slice_gate_reset();
        psx_precise_slice_set(1);
        func_801DE66C(&m.cpu);
        psx_precise_slice_set(0);
        const std::vector<SliceOffer> offers = slice_gate_offers();
        slice_gate_reset();
        ASSERT_EQ(blocks(offers), (std::vector<std::pair<u32, u32>>{{0x801DE66C, 34}, {0x801DE6F4, 43}}));
        EXPECT_EQ(offers[0].defer, n + 1);
        EXPECT_EQ(offers[1].defer, n + 2);
        EXPECT_EQ(g_psx_cyc_bb_defer, n);
        EXPECT_EQ(m.cpu.next_pc, 0x801E479Cu) << "the first of the six left through its branch";
        EXPECT_EQ(g_psx_last_fn_entry, 0x801DE6F4u);
        g_psx_cyc_bb_defer = 0;
    }
}

// The words of the tail by their rules, each through the function that runs it from a resume case.
TEST(WindowTail, TheWordsFollowTheirRules)
{
    GameMachine m;
    prepare(m);
    // The divide of at by s7 at 0x801DF938, with its corner cases.
    struct Divide {
        u32 at, s7, lo, hi;
    } const divides[] = {
        {5, 0, 0xFFFFFFFF, 5},
        {static_cast<u32>(-5), 0, 1, static_cast<u32>(-5)},
        {static_cast<u32>(-7), 2, static_cast<u32>(-3), static_cast<u32>(-1)},
        {0x80000000, static_cast<u32>(-1), 0x80000000, 0},
    };
    for (const Divide& d : divides) {
        SCOPED_TRACE(d.at);
        run_member(m, func_801DEB88, 0x801DF92C, [&](CPUState& c) {
            c.gpr[kAt] = d.at;
            c.gpr[kS7] = d.s7;
        });
        EXPECT_EQ(m.cpu.lo, d.lo);
        EXPECT_EQ(m.cpu.hi, d.hi);
        EXPECT_EQ(m.cpu.next_pc, 0x8045CD40u);
    }
    // The last block: the byte load into fp is seen at once, v0 gets r0, and the window's end is the exit.
    psx_write_byte(0x00000228, 0xFF);
    Road r = run_member(m, func_801DE9B8, 0x801E00E0, [](CPUState& c) {
        c.gpr[kV0] = 9;
        c.gpr[kS3] = 0x00100000;
        c.gpr[kT2] = 3;
    });
    EXPECT_EQ(m.cpu.gpr[kFp], 0xFFFFFFFFu);
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.cpu.hi, 0u) << "the multiply of v0 by r0 comes last";
    EXPECT_EQ(r.checks, (std::vector<u32>{kWindowEnd}));
    EXPECT_EQ(m.cpu.next_pc, kWindowEnd);
    // The multiply's latency goes by its first operand alone.
    for (const auto& [s3, cycles] : std::vector<std::pair<u32, u32>>{
             {0xFFFFF800, 7}, {static_cast<u32>(-2049), 10}, {0x000FFFFF, 10}, {0x00100000, 14}})
        EXPECT_EQ(psx_mult_latency_s(s3), cycles) << std::hex << s3;
    // The store right of r0 at s4 keeps the low byte of its word and clears the three above it.
    psx_write_word(0x80001000, 0xA1B2C3D4);
    run_member(m, func_801DE6F4, 0x801DFEB4, [](CPUState& c) { c.gpr[kS4] = 0x80001001; });
    EXPECT_EQ(m.read32(0x80001000), 0x000000D4u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801DFEB8u) << "the reserved word after it";
    // The branch and link is not taken with a1 = 5 and links all the same.
    run_member(m, func_801DE768, 0x801DFF9C, [](CPUState& c) {
        c.gpr[kA1] = 5;
        c.gpr[kRa] = 0;
    });
    EXPECT_EQ(m.cpu.gpr[kRa], 0x801DFFA4u);
    // The call at 0x801DFFD4 links; the call in its delay slot does not.
    run_member(m, func_801DE764, 0x801DFFD4, [](CPUState& c) { c.gpr[kRa] = 0; });
    EXPECT_EQ(m.cpu.gpr[kRa], 0x801DFFDCu);
    EXPECT_EQ(m.cpu.next_pc, 0x870446F0u);
    // The reserved word at 0x801E0000 is not fetched and raises its exception; the word after it does not run.
    r = run_member(m, func_801DE8DC, 0x801DFFF4, [](CPUState& c) {
        c.cop0[PSX_COP0_SR] = 0x00400404;
        c.cop0[PSX_COP0_CAUSE] = 0x80000000;
        c.gpr[3] = 0x77;  // v1, which the word after the reserved one would set
    });
    EXPECT_EQ(m.cpu.gpr[3], 0x77u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x00400410u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801E0000u);
    EXPECT_EQ((m.cpu.cop0[PSX_COP0_CAUSE] >> 2) & 0x1F, 10u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE] >> 31, 0u) << "not in a delay slot";
    EXPECT_EQ(m.cpu.next_pc, kVectorRom);
    EXPECT_TRUE(r.checks.empty()) << "no interrupt check before the vector";
}

// The loads of r0 through the bus leave every register and still make their load.
TEST(WindowTail, ALoadIntoR0WritesNoRegister)
{
    GameMachine m;
    prepare(m);
    CPUState before = m.cpu;
    for (u32 r = 1; r < 32; r++)
        before.gpr[r] = 0x01000000 * r + 1;
    before.cop0[PSX_COP0_SR] = 0;
    m.cpu = before;
    m.cpu.next_pc = 0x801DFFF4;
    func_801DE6F4(&m.cpu);
    for (u32 r = 1; r < 32; r++)
        EXPECT_EQ(m.cpu.gpr[r], before.gpr[r]) << "r" << r;
    EXPECT_EQ(m.cpu.next_pc, kVectorRam);
}

TEST(WindowTail, TheSystemCallGivesItsAddressAndTheFunctionLeavesWhenControlMoves)
{
    {
        GameMachine m;
        prepare(m);
        Road r = run_member(m, func_801DEB88, 0x801DFEC0, [](CPUState& c) {
            c.gpr[kA0] = 1;
            c.cop0[PSX_COP0_SR] = 0x401;
            c.gpr[27] = 0;  // k1: the branch at 0x801DFF44 taken
        });
        EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "the old interrupt enable";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x400u);
        EXPECT_EQ(m.cpu.next_pc, 0x801E2358u) << "the words after it ran on to the branch";
        psx_write_word(kVectorRam, 0x3C1A0000);
        r = run_member(m, func_801DEB88, 0x801DFEC0, [](CPUState& c) {
            c.gpr[kA0] = 5;
            c.cop0[PSX_COP0_SR] = 0x401;
        });
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801DFF24u);
        EXPECT_EQ(m.cpu.next_pc, kVectorRam) << "left at once for the handler";
        EXPECT_TRUE(r.checks.empty());
    }
    const ChildResult child = run_in_child([] {
        GameMachine m;
        prepare(m);
        psx_write_word(kVectorRam, 0);
        m.cpu.gpr[kA0] = 5;
        m.cpu.next_pc = 0x801DFEC0;
        func_801DE6F4(&m.cpu);
        return 0;
    });
    EXPECT_NE(child.exit_code, 0);
    EXPECT_NE(child.err.find("SYSCALL 5 with no handler @ PC=0x801DFF24"), std::string::npos) << child.err;
}

// The interpreter takes every word of the tail as the generator does (the words' own test checks the
// generator's decode against the same table): one word at a time, its step's mask, whether it runs in
// place and changes nothing, is a transfer, or raises the reserved-instruction exception.
TEST(WindowTail, TheInterpreterRunsEveryWordOfTheTailAsTheDecodeHasIt)
{
    using window_tail::WordClass;
    GameMachine m;
    prepare(m);
    psx_write_word(kVectorRam, 0x3C1A0000);
    CPUState base = m.cpu;
    for (u32 r = 1; r < 32; r++)
        base.gpr[r] = 0x00010000u * r + 0x100;
    base.gpr[kS4] = 0x80010000;
    base.gpr[kT0] = 0x80020000;
    base.gpr[kA0] = 1;  // the system call that turns interrupts off
    base.gpr[kA2] = kWindowEnd;
    size_t words = 0;
    for (const window_tail::Word& w : window_tail::kWords) {
        SCOPED_TRACE(testing::Message() << std::hex << w.address);
        const u32 word = m.read32(w.address);
        if (w.mask_checked) {
            EXPECT_EQ(psx_cyc_dep_res_mask(word), w.mask);
        } else if (w.kind == WordClass::Quiet) {
            EXPECT_EQ(psx_cyc_dep_res_mask(word) & ~1u, 0u) << "no register but r0";
        }
        if (w.kind == WordClass::NotRun)
            continue;
        words++;
        // A transfer is the interpreter's too; where it leads (a place of no code, often) is the functions'
        // lockstep's to show.
        EXPECT_EQ(exec_word_is_control_transfer(word), w.kind == WordClass::Transfer);
        if (w.kind == WordClass::Transfer)
            continue;
        m.cpu = base;
        g_unsupported_seen = 0;
        u32 next = 0;
        const int moved = exec_one_fetched(&m.cpu, w.address, word, &next);
        EXPECT_EQ(g_unsupported_seen != 0, w.kind == WordClass::Reserved);
        switch (w.kind) {
        case WordClass::Quiet:
            EXPECT_EQ(moved, 0);
            EXPECT_EQ(next, w.address + 4);
            EXPECT_TRUE(std::equal(base.gpr, base.gpr + 32, m.cpu.gpr)) << "no register written";
            EXPECT_EQ(m.cpu.hi, base.hi);
            EXPECT_EQ(m.cpu.lo, base.lo);
            break;
        case WordClass::Load:
            EXPECT_EQ(moved, 0);
            EXPECT_EQ(next, w.address + 4);
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(words, 2115u - 8u) << "every word of the tail but the eight after the reserved ones";
}

// The shipped rows with every resume case of one function naming it, so that a run from any case enters
// that function (the shipped rows name one function a point).
struct MemberTables {
    std::vector<PsxGameDispatchEntry> rows;
    std::vector<u16> index;
    PsxGameTextTables tables;

    explicit MemberTables(const Member& f)
    {
        const PsxGameTextTables& t = k_psx_game_text;
        std::map<u32, PsxGameDispatchEntry> by_address;
        for (u32 i = 0; i < t.dispatch_count; i++)
            by_address[t.dispatch[i].address] = t.dispatch[i];
        const PsxGameDispatchEntry entry = by_address.at(f.entry);
        for (u32 a : cases_of(f.entry))
            by_address[a] = {a, a, entry.first_range, entry.range_count, f.function};
        for (const auto& [a, row] : by_address)
            rows.push_back(row);
        index.assign(t.index_count, 0);
        for (size_t n = 0; n < rows.size(); n++)
            index[(rows[n].address - t.text_lo) / 4] = static_cast<u16>(n + 1);
        tables = t;
        tables.dispatch = rows.data();
        tables.dispatch_count = static_cast<u32>(rows.size());
        tables.index = index.data();
    }
};

enum class Seed { Zero, Negative, Mixed };

void seed(GameMachine& m, Seed s)
{
    for (u32 r = 1; r < 32; r++) {
        const u32 negative = 0xFFFFFF00u | (r * 4);
        const u32 mixed = r & 1 ? 0x80000000u | (r << 12) : 0x00001000u * r;
        m.cpu.gpr[r] = s == Seed::Zero ? 0 : s == Seed::Negative ? negative : mixed;
    }
    if (s != Seed::Zero)
        m.cpu.gpr[kA2] = kWindowEnd;  // the register jump at 0x801DFE54 leaves for a place with a stop
    if (s == Seed::Mixed) {
        m.cpu.gpr[kS4] = 0x80010001;  // an odd half-word address for the store at 0x801DFF80
        m.cpu.gpr[kT0] = 0x80020000;
        m.cpu.gpr[kA0] = 1;
    }
    m.cpu.hi = 0x11111111;
    m.cpu.lo = 0x22222222;
}

TEST(WindowTail, EveryFunctionAgreesWithTheInterpreterFromItsEntryAndFromEachCase)
{
    for (const Member& f : kMembers) {
        SCOPED_TRACE(f.entry);
        for (Seed s : {Seed::Zero, Seed::Negative, Seed::Mixed})
            expect_game_lockstep([&](GameMachine& m) {
                stop_at_data_tail_exits(m);
                seed(m, s);
                m.run_from(f.entry);
            });
        const MemberTables member(f);
        const std::vector<u32> cases = cases_of(f.entry);
        for (size_t i = 0; i < cases.size(); i++) {
            SCOPED_TRACE(cases[i]);
            expect_game_lockstep(
                [&](GameMachine& m) {
                    stop_at_data_tail_exits(m);
                    seed(m, static_cast<Seed>(i % 3));
                    m.run_from(cases[i]);
                },
                member.tables);
        }
    }
}

}  // namespace KV_TEST_FILE
