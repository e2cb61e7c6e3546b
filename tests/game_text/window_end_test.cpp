// The last sixteen entries of the text window, 0x801DF520-0x801E0668, on the compiled text: their rows,
// ranges and index up to the window's last row, the head blocks with their gates, fetches and cycles, the
// short run at 0x801DF8B4 with its guarded fall-through into 0x801DF8E0, the resume cases of every one of
// them, blocks of the shared tail they hold, the fetch sites of the last nine, and each entry and resume row
// in lockstep with the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus.h"
#include "data_tail_exits.h"
#include "devices/interrupts.h"
#include "execution/game_text.h"
#include "execution/traps.h"
#include "game_text_decls.h"
#include "kivrel/slice_gate.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_game_text_rows.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/fetch_recorder.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "window_tail_words.h"

namespace KV_TEST_FILE {

constexpr u32 kWindowEnd = 0x801E0800, kLastEntry = 0x801E0668;
constexpr u32 kVector = 0x80000080;
constexpr u32 kHeadExit = 0x801E3A8C;   // the head blocks' branch at 0x801DF8C8, taken
constexpr u32 kTailCall = 0x8045CD40;   // the call at 0x801DF934, the road's end from a head
constexpr u32 kGateTook = 0x80123450;   // what the gate leaves in the next-PC word when it takes a block
constexpr u32 kUntouched = 0x12345678;  // g_psx_last_fn_entry before a run

using Host = void (*)(CPUState*);

struct Entry {
    u32 entry;
    Host host;
    u32 end;   // the end of its code range
    u32 head;  // the words its first block gives the gate
};
const Entry kEntries[] = {
    {0x801DF520, &func_801DF520, kWindowEnd, 236}, {0x801DF58C, &func_801DF58C, kWindowEnd, 209},
    {0x801DF6C8, &func_801DF6C8, kWindowEnd, 130}, {0x801DF744, &func_801DF744, kWindowEnd, 99},
    {0x801DF800, &func_801DF800, kWindowEnd, 52},  {0x801DF8B4, &func_801DF8B4, 0x801DF8E0, 7},
    {0x801DF8E0, &func_801DF8E0, kWindowEnd, 9},   {0x801DF9FC, &func_801DF9FC, kWindowEnd, 237},
    {0x801DFA60, &func_801DFA60, kWindowEnd, 212}, {0x801DFE08, &func_801DFE08, kWindowEnd, 17},
    {0x801E0140, &func_801E0140, kWindowEnd, 432}, {0x801E044C, &func_801E044C, kWindowEnd, 237},
    {0x801E0528, &func_801E0528, kWindowEnd, 182}, {0x801E0584, &func_801E0584, kWindowEnd, 159},
    {0x801E05E4, &func_801E05E4, kWindowEnd, 135}, {0x801E0668, &func_801E0668, kWindowEnd, 102},
};

const Entry& entry_at(u32 address)
{
    for (const Entry& e : kEntries)
        if (e.entry == address)
            return e;
    ADD_FAILURE() << std::hex << address << " is none of the sixteen";
    return kEntries[0];
}

// The blocks of the shared tail: each start is a resume point, with the words its gate receives.
using window_tail::Block;
constexpr const auto& kTail = window_tail::kTailBlocks;

// The entry whose row a resume point of the tail has: the nearest entry below it that has rows there.
u32 row_owner(u32 point)
{
    if (point <= 0x801DF8D8)
        return 0x801DF8B4;
    if (point <= 0x801DF93C)
        return 0x801DF8E0;
    return point <= 0x801DFDFC ? 0x801DFA60 : 0x801DFE08;
}

// The resume cases of a function: every resume point inside its own range (0x801DF8B4's block 0x801DF8D8
// ends at its range's end, two words on).
std::vector<Block> cases_of(const Entry& e)
{
    std::vector<Block> cases;
    for (const Block& b : kTail)
        if (b.start > e.entry && b.start < e.end && e.entry < 0x801E0140)
            cases.push_back(b.start == 0x801DF8D8 && e.end == 0x801DF8E0 ? Block{b.start, 2} : b);
    return cases;
}

// One direct call of a function: the next-PC word holds `token`; with slicing on, every block offers
// itself to the gate, which takes the offer numbered `take` (none when negative). The gate's offers,
// the fetches from an emptied cache and the interrupt checks are kept.
struct Trace {
    std::vector<SliceOffer> offers;
    std::vector<u32> fetches;
    std::vector<CheckRecord> checks;
};

Trace call(GameMachine& m, Host host, u32 token, bool slicing = true, int take = -1)
{
    Trace r;
    slice_gate_reset();
    if (take >= 0)
        slice_gate_take_offer(static_cast<size_t>(take), kGateTook);
    psx_precise_slice_set(slicing ? 1 : 0);
    g_psx_last_fn_entry = kUntouched;
    m.cpu.next_pc = token;
    check_recorder_start();
    fetch_recorder_start();
    host(&m.cpu);
    r.fetches = fetch_recorder_stop();
    r.checks = check_recorder_stop();
    psx_precise_slice_set(0);
    r.offers = slice_gate_offers();
    slice_gate_reset();
    return r;
}

std::vector<u32> offer_pcs(const Trace& r)
{
    std::vector<u32> pcs;
    for (const SliceOffer& o : r.offers)
        pcs.push_back(o.pc);
    return pcs;
}

TEST(WindowEnd, EachRowNamesItsFunctionAndItsEntrysOneRange)
{
    const PsxGameTextTables& t = k_psx_game_text;
    // The sixteen are the window's last entries: their ranges follow one another in entry order.
    const u32 first_range = game_text_row(kEntries[0].entry) ? game_text_row(kEntries[0].entry)->first_range : 0;
    for (u32 i = 0; i < 16; i++) {
        const Entry& e = kEntries[i];
        SCOPED_TRACE(testing::Message() << std::hex << e.entry);
        const PsxGameDispatchEntry* row = game_text_row(e.entry);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->resume_pc, 0u);
        EXPECT_EQ(row->function, e.host);
        EXPECT_EQ(row->range_count, 1u);
        EXPECT_EQ(row->first_range, first_range + i);
        EXPECT_EQ(t.ranges[row->first_range].start, e.entry);
        EXPECT_EQ(t.ranges[row->first_range].length, e.end - e.entry);
    }
    // Every resume point has a row of the entry nearest below it, carrying that entry's range.
    for (const Block& b : kTail) {
        SCOPED_TRACE(testing::Message() << std::hex << b.start);
        const PsxGameDispatchEntry* row = game_text_row(b.start);
        ASSERT_NE(row, nullptr);
        const Entry& owner = entry_at(row_owner(b.start));
        EXPECT_EQ(row->resume_pc, b.start);
        EXPECT_EQ(row->function, owner.host);
        EXPECT_EQ(row->range_count, 1u);
        EXPECT_EQ(row->first_range, game_text_row(owner.entry)->first_range);
    }
    // The 78 rows are the table's last, in address order.
    std::vector<u32> rows;
    for (u32 i = t.dispatch_count - 78; i < t.dispatch_count; i++)
        rows.push_back(t.dispatch[i].address);
    std::vector<u32> expected;
    for (const Entry& e : kEntries)
        expected.push_back(e.entry);
    for (const Block& b : kTail)
        if (b.start >= 0x801DF8D0)
            expected.push_back(b.start);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);

    // The index: non-zero at those words alone from 0x801DF520 on, its last slot three past the last entry.
    u32 nonzero = 0;
    for (u32 a = 0x801DF520; a < t.text_lo + 4 * t.index_count; a += 4) {
        const u16 slot = t.index[(a - t.text_lo) / 4];
        if (slot == 0)
            continue;
        nonzero++;
        EXPECT_NE(std::find(expected.begin(), expected.end(), a), expected.end()) << std::hex << a;
        EXPECT_EQ(t.dispatch[slot - 1].address, a);
    }
    EXPECT_EQ(nonzero, 78u);
    EXPECT_EQ(t.text_lo + 4 * (t.index_count - 1), kLastEntry + 12);
    for (u32 a = kLastEntry + 4; a < kWindowEnd; a += 4)
        EXPECT_EQ(game_text_row(a), nullptr) << std::hex << a << ": no row above the last entry";
}

// Entered with the next-PC word 0, each function writes its entry into g_psx_last_fn_entry and offers its
// first block to the gate with that block's words; declined, it fetches at its entry first, the line after
// it next.
TEST(WindowEnd, EachHeadBlockGivesItsGateItsWords)
{
    struct Second {
        u32 entry, fetch;
    };
    const Second second[] = {
        {0x801DF58C, 0x801DF590}, {0x801DF744, 0x801DF750}, {0x801DF8B4, 0x801DF8C0}, {0x801DF800, 0x801DF810}};
    GameMachine m;
    m.prepare();
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(testing::Message() << std::hex << e.entry);
        const Trace r = call(m, e.host, 0, true, 1);
        ASSERT_GE(r.offers.size(), 1u);
        EXPECT_EQ(r.offers[0], (SliceOffer{e.entry, e.head, 0}));
        EXPECT_EQ(g_psx_last_fn_entry, e.entry);
        ASSERT_GE(r.fetches.size(), 2u);
        EXPECT_EQ(r.fetches[0], e.entry);
        for (const Second& s : second)
            if (s.entry == e.entry) {
                EXPECT_EQ(r.fetches[1], s.fetch);
            }
        // Taken, the gate ends the run at once: nothing of the block runs.
        const Trace taken = call(m, e.host, 0, true, 0);
        EXPECT_TRUE(taken.fetches.empty());
        EXPECT_TRUE(taken.checks.empty());
        EXPECT_EQ(m.cpu.next_pc, kGateTook);
    }
}

// Fresh func_801DF800: thirteen line fetches, the seven loads of the console's unmapped top (each read as 0
// and counted), r28 and r29 cleared, then the road through the tail to the call at 0x801DF934: checks at
// 0x801DF8D0, 0x801DF8D8, 0x801DF904 and 0x801DF92C, eleven fetches more, r16 cleared, the link and the
// divide of r1 by r23.
TEST(WindowEnd, AFreshBodyRunsItsHeadAndTheTailRoadToTheCall)
{
    GameMachine m;
    m.prepare();
    m.cpu.gpr[kGp] = 0x55;
    m.cpu.gpr[kSp] = 0x801FFF00;
    m.cpu.gpr[kS0] = 9;
    m.cpu.gpr[kAt] = 7;
    m.cpu.gpr[kS7] = 0xFFFFFFFE;
    const u64 ignored = g_kseg2_ignored_reads;
    const Trace r = call(m, &func_801DF800, 0, false);
    EXPECT_EQ(g_kseg2_ignored_reads - ignored, 7u);
    EXPECT_EQ(m.cpu.gpr[kGp], 0u);
    EXPECT_EQ(m.cpu.gpr[kSp], 0u);
    std::vector<u32> fetches;
    for (u32 a = 0x801DF800; a <= 0x801DF8C0; a += 16)
        fetches.push_back(a);
    for (u32 a : {0x801DF8D0u, 0x801DF8D8u, 0x801DF8E0u, 0x801DF8F0u, 0x801DF900u, 0x801DF904u, 0x801DF908u,
                  0x801DF910u, 0x801DF920u, 0x801DF92Cu, 0x801DF930u})
        fetches.push_back(a);
    EXPECT_EQ(r.fetches, fetches);
    EXPECT_EQ(check_pcs(r.checks), (std::vector<u32>{0x801DF8D0, 0x801DF8D8, 0x801DF904, 0x801DF92C, kTailCall}));
    EXPECT_EQ(m.cpu.next_pc, kTailCall);
    EXPECT_EQ(m.cpu.gpr[kRa], 0x801DF93Cu);
    EXPECT_EQ(m.cpu.gpr[kS0], 0u);
    EXPECT_EQ(m.cpu.lo, 0xFFFFFFFDu) << "7 / -2";
    EXPECT_EQ(m.cpu.hi, 1u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x801DF800u);
}

// With load-delay timing on, the clock at scale 1, the head's lines cached and nothing pending, the forty
// no-operation words before 0x801DF8A0 charge one cycle each and the twelve from 0x801DF8A0 to the delay
// slot 1, 5, 1, 4, 3, 3, 1, 4, 3, 3, 1 and 0: 69 cycles to the check at 0x801DF8D0. They leave r29's
// countdown at 1 with the source index on r29, no load pending and a pending countdown of 2.
TEST(WindowEnd, TheHeadsLoadsChargeTheirCycles)
{
    ASSERT_EQ(g_psx_gcs_recip_q16, 0x10000u) << "the guest clock at scale 1";
    const int load_delay = g_psx_load_delay;
    g_psx_load_delay = 1;
    GameMachine m;
    m.prepare();
    // The head alone, up to the gate of the block after it: once to fill its lines, once measured.
    auto head = [&m] {
        slice_gate_reset();
        slice_gate_take_offer(1, kGateTook);
        psx_precise_slice_set(1);
        m.cpu.next_pc = 0;
        func_801DF800(&m.cpu);
        psx_precise_slice_set(0);
        slice_gate_reset();
    };
    head();
    std::memset(m.cpu.load_countdown, 0, sizeof m.cpu.load_countdown);
    m.cpu.load_source = 0;
    m.cpu.load_pending_reg = 32;
    m.cpu.load_pending_count = 0;
    psx_cyc_batch_flush();
    const u64 before = psx_get_cycle_count();
    check_recorder_start();
    head();
    const std::vector<CheckRecord> checks = check_recorder_stop();
    g_psx_load_delay = load_delay;
    ASSERT_EQ(check_pcs(checks), std::vector<u32>{0x801DF8D0});
    EXPECT_EQ(checks[0].cycle - before, 40u + 29u);
    EXPECT_EQ(m.cpu.load_countdown[kSp], 1u);
    EXPECT_EQ(m.cpu.load_source, kSp);
    EXPECT_EQ(m.cpu.load_pending_reg, 32u);
    EXPECT_EQ(m.cpu.load_pending_count & 0xFF, 2u);
}

// func_801DF8B4 tests r28 as its caller left it: positive, its first branch leaves after one check there;
// zero or negative, it checks at 0x801DF8D0 and 0x801DF8D8 and falls through into func_801DF8E0, which
// takes its entry path. Resumed at 0x801DF8D4 it runs that word and the block 0x801DF8D8 with no check
// before the fall-through; a token that is none of its cases runs it from its entry.
TEST(WindowEnd, TheShortRunBranchesOrFallsIntoTheNextEntry)
{
    struct Case {
        const char* what;
        u32 token, gp;
        std::vector<u32> offers, checks;
        u32 next_pc, last_entry;
    };
    const std::vector<u32> road = {0x801DF904, 0x801DF908, 0x801DF92C};
    const Case cases[] = {
        {"gp 5", 0, 5, {0x801DF8B4}, {kHeadExit}, kHeadExit, 0x801DF8B4},
        {"gp 0",
         0,
         0,
         {0x801DF8B4, 0x801DF8D0, 0x801DF8D8, 0x801DF8E0, 0x801DF904, 0x801DF908, 0x801DF92C},
         {0x801DF8D0, 0x801DF8D8, 0x801DF904, 0x801DF92C, kTailCall},
         kTailCall,
         0x801DF8E0},
        {"gp negative",
         0,
         0x80000000,
         {0x801DF8B4, 0x801DF8D0, 0x801DF8D8, 0x801DF8E0, 0x801DF904, 0x801DF908, 0x801DF92C},
         {0x801DF8D0, 0x801DF8D8, 0x801DF904, 0x801DF92C, kTailCall},
         kTailCall,
         0x801DF8E0},
        {"token 0x801DF8D4", 0x801DF8D4, 5, {0x801DF8D4, 0x801DF8D8, 0x801DF8E0}, {0x801E3D50}, 0x801E3D50, 0x801DF8E0},
        {"token 0x801DF8D8", 0x801DF8D8, 5, {0x801DF8D8, 0x801DF8E0}, {0x801E3D50}, 0x801E3D50, 0x801DF8E0},
        {"token 0x801DF8D0", 0x801DF8D0, 5, {0x801DF8D0}, {0x801E3C94}, 0x801E3C94, kUntouched},
        {"token 0x801DF8BC", 0x801DF8BC, 5, {0x801DF8B4}, {kHeadExit}, kHeadExit, 0x801DF8B4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameMachine m;
        m.prepare();
        m.cpu.gpr[kGp] = c.gp;
        m.cpu.gpr[kSp] = 0x801FFF00;
        const i32 depth = g_psx_cyc_bb_defer;
        const Trace r = call(m, &func_801DF8B4, c.token);
        EXPECT_EQ(offer_pcs(r), c.offers);
        EXPECT_EQ(check_pcs(r.checks), c.checks);
        EXPECT_EQ(m.cpu.next_pc, c.next_pc);
        EXPECT_EQ(g_psx_last_fn_entry, c.last_entry);
        EXPECT_EQ(g_psx_cyc_bb_defer, depth);
        if (c.token == 0) {
            EXPECT_EQ(m.cpu.gpr[kSp], 0u) << "the loads read 0";
        }
        for (const SliceOffer& o : r.offers)
            if (o.pc == 0x801DF8E0) {
                EXPECT_EQ(o.defer, depth + 2) << "the fall-through nests";
            }
    }
}

// With a byte of 0x801DF8E0's range changed, the fall-through is refused: func_801DF8B4 leaves 0x801DF8E0 in
// the next-PC word, with no check after 0x801DF8D8.
TEST(WindowEnd, TheFallThroughIsRefusedWhenTheNextEntrysWordsChanged)
{
    GameMachine m;
    m.prepare();
    psx_write_byte(0x801E07F0, static_cast<u8>(m.read8(0x801E07F0) ^ 0x01));
    ASSERT_EQ(psx_game_text_native_ok(0x801DF8E0), 0);
    ASSERT_EQ(psx_game_text_native_ok(0x801DF8B4), 1);
    m.cpu.gpr[kGp] = 0;
    const Trace r = call(m, &func_801DF8B4, 0);
    EXPECT_EQ(offer_pcs(r), (std::vector<u32>{0x801DF8B4, 0x801DF8D0, 0x801DF8D8}));
    EXPECT_EQ(check_pcs(r.checks), (std::vector<u32>{0x801DF8D0, 0x801DF8D8}));
    EXPECT_EQ(m.cpu.next_pc, 0x801DF8E0u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x801DF8B4u);
}

// Every function takes exactly its own cases: each token of its case set enters the block that begins
// there (the gate offered that block first, the first fetch at the token) with the word cleared and
// g_psx_last_fn_entry kept; its own entry, another entry, an alias of a resume point, an unaligned value
// and an address inside a block take the entry path. The last six have no cases and leave the word alone.
TEST(WindowEnd, EachFunctionTakesExactlyItsOwnResumeCases)
{
    GameMachine m;
    m.prepare();
    m.cpu.gpr[kA0] = 1;  // the system call at 0x801DFF24 returns
    u32 total = 0;
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(testing::Message() << "function " << std::hex << e.entry);
        const std::vector<Block> cases = cases_of(e);
        total += static_cast<u32>(cases.size());
        for (const Block& b : cases) {
            SCOPED_TRACE(testing::Message() << "token " << std::hex << b.start);
            const Trace r = call(m, e.host, b.start, true, 1);
            ASSERT_GE(r.offers.size(), 1u);
            EXPECT_EQ(r.offers[0], (SliceOffer{b.start, b.words, 0}));
            EXPECT_EQ(r.offers[0].next_pc, 0u) << "the token is cleared";
            ASSERT_GE(r.fetches.size(), 1u);
            EXPECT_EQ(r.fetches[0], b.start);
            // From 0x801DF8D8 func_801DF8B4 falls into func_801DF8E0, whose entry path names it.
            EXPECT_EQ(g_psx_last_fn_entry, e.end == 0x801DF8E0 && b.start == 0x801DF8D8 ? 0x801DF8E0 : kUntouched);
        }
        const bool has_cases = !cases.empty();
        for (u32 token : {e.entry, 0x801DF8E0u, 0x801DF9FCu, 0xA01DF8D0u, 0x001DF8D0u, 0x801DF8D2u, 0x801DF8DCu}) {
            if (token == 0x801DF8E0 && e.entry == 0x801DF8B4)
                continue;  // its fall-through's entry, which it reaches with the token gone
            SCOPED_TRACE(testing::Message() << "token " << std::hex << token);
            const Trace r = call(m, e.host, token, true, 1);
            ASSERT_GE(r.offers.size(), 1u);
            EXPECT_EQ(r.offers[0], (SliceOffer{e.entry, e.head, 0}));
            EXPECT_EQ(r.offers[0].next_pc, has_cases ? 0u : token);
            EXPECT_EQ(g_psx_last_fn_entry, e.entry);
        }
    }
    EXPECT_EQ(total, 5 * 62u + 3 + 59 + 55 + 55 + 44);
    EXPECT_EQ(cases_of(entry_at(0x801DF8E0)).front().start, 0x801DF904u) << "0x801DF8D0-D8 are not its cases";
}

// A re-entry at 0x801DF8D8 goes to func_801DF8B4 whichever body was running there: its two words, then the
// fall-through into func_801DF8E0's entry. 0x801DF93C goes to func_801DF8E0's block of 285 words.
TEST(WindowEnd, TheDispatcherResumesInTheFunctionOfTheRow)
{
    GameMachine m;
    m.prepare();
    m.cpu.gpr[kGp] = 5;
    slice_gate_reset();
    psx_precise_slice_set(1);
    g_psx_last_fn_entry = 0x801DF744;
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801DF8D8), 1);
    psx_precise_slice_set(0);
    EXPECT_EQ(slice_gate_offers(), (std::vector<SliceOffer>{{0x801DF8D8, 2, 0}, {0x801DF8E0, 9, 0}}));
    EXPECT_EQ(m.cpu.next_pc, 0x801E3D50u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x801DF8E0u);
    slice_gate_reset();
    slice_gate_take_next(kGateTook);
    psx_precise_slice_set(1);
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801DF93C), 1);
    psx_precise_slice_set(0);
    EXPECT_EQ(slice_gate_offers(), (std::vector<SliceOffer>{{0x801DF93C, 285, 0}}));
    slice_gate_reset();
}

// An interrupt taken at the check with 0x801DF8D8, whose handler returns on the same thread, may leave that
// address in the next-PC word; the fall-through hands the word to func_801DF8E0, whose case it is not: the
// word is cleared and the function starts at its entry.
TEST(WindowEnd, AnInterruptTakenBeforeTheFallThroughLeavesTheNextEntryAtItsEntry)
{
    GameMachine m;
    // The kernel's handler takes the interrupt; the call's target raises the address error, whose vector
    // ends the run.
    m.stop_at(kVector);
    psx_write_word(kTailCall, 0x8C000001);  // lw r0, 1(r0)
    psx_write_word(0x1F801074, 1);
    m.cpu.cop0[PSX_COP0_SR] = 0x401;  // the vertical blank let through
    m.cpu.gpr[kGp] = 0;
    slice_gate_reset();
    psx_precise_slice_set(1);
    // The vertical blank's request raised at that check alone, acknowledged by the handler's checks.
    check_recorder_start([](const std::vector<CheckRecord>&, const CheckRecord& check) {
        if (check.in_exception)
            psx_write_word(0x1F801070, ~(1u << PSX_IRQ_VBLANK));
        else if (check.pc == 0x801DF8D8)
            psx_irq_raise(PSX_IRQ_VBLANK, 0);
        return true;
    });
    m.run_from(0x801DF8B4);
    const std::vector<CheckRecord> checks = check_recorder_stop();
    psx_precise_slice_set(0);
    const std::vector<SliceOffer> offers = slice_gate_offers();
    slice_gate_reset();
    ASSERT_EQ(m.calls(kVector).size(), 1u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], kTailCall) << "the call made";
    bool taken = false;
    for (size_t i = 0; i + 1 < checks.size(); i++)
        if (checks[i].pc == 0x801DF8D8 && !checks[i].in_exception && checks[i + 1].in_exception)
            taken = true;
    EXPECT_TRUE(taken) << "an interrupt taken at the check with 0x801DF8D8";
    std::vector<SliceOffer> ours;
    for (const SliceOffer& o : offers)
        if (o.pc >= 0x801DF8B4 && o.pc < kWindowEnd)
            ours.push_back(o);
    ASSERT_GE(ours.size(), 4u);
    EXPECT_EQ(ours[2], (SliceOffer{0x801DF8D8, 2, 0}));
    // The word as the check came back: 0, or the address the check was given.
    EXPECT_TRUE(ours[2].next_pc == 0 || ours[2].next_pc == 0x801DF8D8) << std::hex << ours[2].next_pc;
    EXPECT_EQ(ours[3], (SliceOffer{0x801DF8E0, 9, 0}));
    EXPECT_EQ(ours[3].next_pc, 0u) << "cleared as no case";
    EXPECT_EQ(checks.back().function, 0x801DF8E0u) << "entered at its entry";
}

// Blocks of the tail as the functions of their rows run them: the store-right at 0x801DFEB4 and the
// reserved word after it, the divide in the call's delay slot; compiled as interpreted.
TEST(WindowEnd, TailBlocksRunAsInterpreted)
{
    expect_game_lockstep([](GameMachine& m) {
        stop_at_data_tail_exits(m);
        psx_write_word(0x80010000, 0xAABBCCDD);
        m.cpu.gpr[kS4] = 0x80010002;
        m.cpu.cop0[PSX_COP0_SR] = 0x40D;
        m.cpu.cop0[PSX_COP0_CAUSE] = 0;
        m.run_from(0x801DFEB4);
        ASSERT_EQ(m.calls(kVector).size(), 1u);
        EXPECT_EQ(m.read32(0x80010000), 0x0000CCDDu) << "r0's low half stored right of 0x80010002";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801DFEB8u);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x434u);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE], 0x28u);
    });
    expect_game_lockstep([](GameMachine& m) {
        stop_at_data_tail_exits(m);
        m.cpu.cop0[PSX_COP0_SR] = 0;
        m.cpu.gpr[kAt] = 7;
        m.cpu.gpr[kS7] = 0xFFFFFFFE;
        m.run_from(0x801DF92C);
        ASSERT_EQ(m.calls(BiosMachine::kReturn).size(), 1u) << "the call made";
        EXPECT_EQ(m.cpu.lo, 0xFFFFFFFDu);
        EXPECT_EQ(m.cpu.hi, 1u);
        EXPECT_EQ(m.cpu.gpr[kRa], 0x801DF93Cu);
    });
}

// The last six entries are one block each of steps alone: one gate, their fetch sites, one check at the
// window's end and 0x801E0800 next, every register as it was. func_801DFE08's entry block of 17 words ends
// with the jump through r0: no check at 0, and a stop that names the jump.
TEST(WindowEnd, TheLastEntriesRunToTheWindowsEnd)
{
    struct Case {
        u32 entry, fetches;
    };
    const Case cases[] = {{0x801E0140, 108}, {0x801E044C, 60}, {0x801E0528, 46},
                          {0x801E0584, 40},  {0x801E05E4, 34}, {0x801E0668, 26}};
    GameMachine m;
    m.prepare();
    for (u32 i = 1; i < 32; i++)
        m.cpu.gpr[i] = 0x1000 * i + 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry);
        const Entry& e = entry_at(c.entry);
        u32 gpr[32];
        std::memcpy(gpr, m.cpu.gpr, sizeof gpr);
        const Trace r = call(m, e.host, 0);
        EXPECT_EQ(r.offers, (std::vector<SliceOffer>{{c.entry, e.head, 0}}));
        EXPECT_EQ(r.fetches.size(), c.fetches);
        EXPECT_EQ(check_pcs(r.checks), std::vector<u32>{kWindowEnd});
        EXPECT_EQ(m.cpu.next_pc, kWindowEnd);
        EXPECT_EQ(std::memcmp(gpr, m.cpu.gpr, sizeof gpr), 0) << "steps alone";
    }
    const Trace r = call(m, &func_801DFE08, 0);
    EXPECT_EQ(offer_pcs(r), std::vector<u32>{0x801DFE08});
    EXPECT_TRUE(r.checks.empty()) << "no check at 0";
    EXPECT_EQ(m.cpu.next_pc, 0u);
    ASSERT_NE(psx_guest_stop_reason(), nullptr);
    EXPECT_EQ(std::string(psx_guest_stop_reason()), "guest jump to 0x00000000 from 0x801DFE44");
}

// The fetch sites of the last nine: each block run alone (from its entry or its case, the gate taking the
// block after it) fetches at its sites, and a function's blocks are its entry block and its cases. The
// first three fetch at the reserved word 0x801E0000 too, the first word of a line, since the processor
// fetches a word before it finds it reserved, as the interpreter does.
TEST(WindowEnd, TheLastNineHaveTheirFetchSites)
{
    struct Case {
        u32 entry, sites;
    };
    const Case cases[] = {{0x801DF9FC, 269}, {0x801DFA60, 262}, {0x801DFE08, 195}, {0x801E0140, 108}, {0x801E044C, 60},
                          {0x801E0528, 46},  {0x801E0584, 40},  {0x801E05E4, 34},  {0x801E0668, 26}};
    GameMachine m;
    m.prepare();
    m.cpu.gpr[kA0] = 1;  // the system call at 0x801DFF24 returns
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry);
        const Entry& e = entry_at(c.entry);
        u32 sites = static_cast<u32>(call(m, e.host, 0, true, 1).fetches.size());
        const std::vector<Block> blocks = cases_of(e);
        for (const Block& b : blocks)
            sites += static_cast<u32>(call(m, e.host, b.start, true, 1).fetches.size());
        EXPECT_EQ(blocks.size() + 1, c.entry < 0x801DFA64 ? 56u : c.entry == 0x801DFE08 ? 45u : 1u);
        EXPECT_EQ(sites, c.sites);
    }
}

// Each of the sixteen from its entry and each resume row of the stretch, compiled and interpreted, with
// registers that take the branches either way.
TEST(WindowEnd, EachEntryAndResumeRowRunsInLockstep)
{
    std::vector<u32> starts;
    for (const Entry& e : kEntries)
        starts.push_back(e.entry);
    for (const Block& b : kTail)
        starts.push_back(b.start);
    for (u32 seed : {0u, 0x80000000u, 5u}) {
        for (u32 start : starts) {
            SCOPED_TRACE(testing::Message() << std::hex << start << " seed " << seed);
            expect_game_lockstep([start, seed](GameMachine& m) {
                stop_at_data_tail_exits(m);
                m.cpu.cop0[PSX_COP0_SR] = 0;
                for (u32 i = 1; i < 32; i++)
                    m.cpu.gpr[i] = seed ? seed + i : 0;
                m.cpu.gpr[kA0] = 1;
                m.cpu.gpr[6] = kWindowEnd;  // a2: where the register jump at 0x801DFE54 goes
                m.cpu.gpr[kS4] = 0x80010000;
                m.cpu.gpr[8] = 0x80020000;  // t0: the loads off it stay in RAM
                m.run_from(start);
            });
        }
    }
}

}  // namespace KV_TEST_FILE
