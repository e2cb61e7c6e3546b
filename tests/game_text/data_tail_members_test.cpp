// The data-area entries from 0x801DEBF0 to 0x801DF4DC on the compiled text: the long members and big
// bodies that run the interrupt record's zero words, the operation table's loads and its closing branch and
// then the data to the window's end, and the short runs that stop at the next entry and run on into it.
// Their rows and ranges, the entry runs (loads, gate counts, fetch lines, the road into the tail), the
// closing branch, the resume tokens, the tail's blocks from their tokens, which every function holding the
// tail runs alike, the guarded fall-throughs and the changed bytes that refuse them; in lockstep with the
// interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/load_timing.h"
#include "data_tail_exits.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "game_text_decls.h"
#include "kivrel/slice_gate.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_game_text_rows.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "window_tail_words.h"

namespace KV_TEST_FILE {

constexpr u32 kTail = 0x801DF8D0, kWindowEnd = 0x801E0800, kTaken = 0x801E3A8C, kCall = 0x8045CD40;
constexpr u32 kVector = 0x80000080, kBootVector = 0xBFC00180;

enum class Kind { Long, Short };

struct Member {
    u32 entry, length, gate, fetches;
    Kind kind;
    void (*host)(CPUState*);
};
// In row order: the entry, the code range's length, the words the first gate is given and the fetch
// lines of the entry run (of a short run, of its own words).
const Member kMembers[] = {
    {0x801DEBF0, 0x1C10, 824, 206, Kind::Long, &func_801DEBF0},
    {0x801DEC70, 0x1B4, 109, 28, Kind::Short, &func_801DEC70},
    {0x801DEE24, 0x19DC, 683, 171, Kind::Long, &func_801DEE24},
    {0x801DEE44, 0x19BC, 675, 169, Kind::Long, &func_801DEE44},
    {0x801DEEBC, 0x1944, 645, 162, Kind::Long, &func_801DEEBC},
    {0x801DEEE0, 0x1920, 636, 159, Kind::Long, &func_801DEEE0},
    {0x801DF120, 0x16E0, 492, 123, Kind::Long, &func_801DF120},
    {0x801DF154, 0x16AC, 479, 120, Kind::Long, &func_801DF154},
    {0x801DF24C, 0x28, 10, 4, Kind::Short, &func_801DF24C},
    {0x801DF274, 0x4, 1, 1, Kind::Short, &func_801DF274},
    {0x801DF278, 0x28, 10, 3, Kind::Short, &func_801DF278},
    {0x801DF2A0, 0x1560, 396, 99, Kind::Long, &func_801DF2A0},
    {0x801DF3FC, 0x1404, 309, 78, Kind::Long, &func_801DF3FC},
    {0x801DF4DC, 0x1324, 253, 64, Kind::Long, &func_801DF4DC},
};

// A scratch area the tail's stores and its loads through r8 reach (r20 - 0x4110 and r20, r8 and r8 - 0x4110).
constexpr u32 kStoreBase = 0x80104110, kLoadBase = 0x80108110;

// A function of the shipped tables that holds the whole tail: an entry row whose one range runs from
// below the tail to the window's end. Those of the later entries are picked up as they are written.
struct Holder {
    u32 entry;
    void (*host)(CPUState*);
};

// The functions compiled to the window's end from an entry below `from`: below the tail they hold all of
// it, inside it (from 0x801DF8E0 on) its blocks above their entry.
std::vector<Holder> tail_holders(u32 from = kTail)
{
    std::vector<Holder> holders;
    const PsxGameTextTables& t = k_psx_game_text;
    for (u32 i = 0; i < t.dispatch_count; i++) {
        const PsxGameDispatchEntry& row = t.dispatch[i];
        if (row.resume_pc != 0 || row.range_count != 1)
            continue;
        const PsxGameCodeRange& range = t.ranges[row.first_range];
        if (row.address < from && range.start + range.length == kWindowEnd)
            holders.push_back({row.address, row.function});
    }
    return holders;
}

// The fetch lines a run made on a cold cache: the lines of [lo, hi) whose last word the cache holds.
u32 fetched_lines(u32 lo, u32 hi)
{
    u32 lines = 0;
    for (u32 base = lo & ~15u; base < hi; base += 16)
        lines += g_psx_icache_tv[((base + 12) & 0xFFC) >> 2] == base + 12;
    return lines;
}

bool word_cached(u32 pc) { return g_psx_icache_tv[(pc & 0xFFC) >> 2] == pc; }

// A call of a compiled function as the dispatcher makes it, on a cold cache (unless `cold` is false), with
// the slice gate on or off (declining every block) and the batch committed first: its gates, checks, loads
// at the top of the address space and cycles.
struct Call {
    std::vector<SliceOffer> gates;
    std::vector<CheckRecord> checks;
    u64 reads = 0;   // loads that went to the top of the address space
    u64 cycles = 0;  // committed and batched since the call
};

Call call(GameMachine& m, void (*host)(CPUState*), u32 token, bool sliced = false, bool cold = true)
{
    if (cold)
        psx_icache_reset();
    psx_cyc_batch_flush();
    slice_gate_reset();
    psx_precise_slice_set(sliced ? 1 : 0);
    const u64 reads = g_kseg2_ignored_reads, start = psx_cycle_count;
    m.cpu.next_pc = token;
    check_recorder_start();
    host(&m.cpu);
    Call c;
    c.checks = check_recorder_stop();
    psx_precise_slice_set(0);
    c.gates = slice_gate_offers();
    slice_gate_reset();
    c.reads = g_kseg2_ignored_reads - reads;
    c.cycles = psx_cycle_count + g_psx_cyc_batch - start;
    return c;
}

std::string hex(u32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::vector<std::pair<u32, u32>> gate_list(const std::vector<SliceOffer>& offers)
{
    std::vector<std::pair<u32, u32>> list;
    for (const SliceOffer& o : offers)
        list.push_back({o.pc, o.count});
    return list;
}

TEST(DataTailMembers, EachHasItsEntryRowAndOneRangeAndNoResumeRow)
{
    const PsxGameTextTables& t = k_psx_game_text;
    const PsxGameDispatchEntry* first = game_text_row(kMembers[0].entry);
    ASSERT_NE(first, nullptr);
    for (size_t i = 0; i < std::size(kMembers); i++) {
        const Member& f = kMembers[i];
        SCOPED_TRACE(hex(f.entry));
        const PsxGameDispatchEntry* row = game_text_row(f.entry);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row, first + i) << "the rows follow each other in address order";
        EXPECT_EQ(row->function, f.host);
        EXPECT_EQ(row->resume_pc, 0u);
        ASSERT_EQ(row->range_count, 1u);
        EXPECT_EQ(row->first_range, first->first_range + i);
        EXPECT_EQ(t.ranges[row->first_range].start, f.entry);
        EXPECT_EQ(t.ranges[row->first_range].length, f.length);
    }
    for (u32 i = 0; i < t.dispatch_count; i++) {
        if (t.dispatch[i].resume_pc == 0)
            continue;
        for (const Member& f : kMembers)
            EXPECT_NE(t.dispatch[i].function, f.host)
                << "the resume row " << hex(t.dispatch[i].address) << " names " << hex(f.entry);
    }
    // Up to the tail, the only words with a row are entries: these and those of the later bodies.
    std::set<u32> entries = {0x801DF520, 0x801DF58C, 0x801DF6C8, 0x801DF744, 0x801DF800, 0x801DF8B4};
    for (const Member& f : kMembers)
        entries.insert(f.entry);
    for (u32 a = kMembers[0].entry; a < kTail; a += 4) {
        const PsxGameDispatchEntry* row = game_text_row(a);
        if (row) {
            EXPECT_TRUE(entries.count(a)) << hex(a) << " has a row";
            EXPECT_EQ(row->resume_pc, 0u) << hex(a);
        }
    }
}

// Entered as the dispatcher enters it, with r0 0: the gate is given the entry run's words, the seven loads
// go to the top of the address space and leave gp and sp 0, the closing branch falls into the tail, whose
// road from the entry run ends at the call beyond the window with the division of r1 by r23 in flight.
TEST(DataTailMembers, FromItsEntryEachRunsItsLoadsAndTheRoadIntoTheTail)
{
    for (const Member& f : kMembers) {
        SCOPED_TRACE(hex(f.entry));
        GameMachine m;
        m.prepare();
        m.cpu.gpr[kGp] = 0x11;
        m.cpu.gpr[kSp] = 0x801FFF00;
        m.cpu.gpr[kAt] = 7;
        m.cpu.gpr[kS7] = static_cast<u32>(-2);
        m.cpu.gpr[kS0] = 0x55;
        g_psx_last_fn_entry = 0;
        const i32 defer = g_psx_cyc_bb_defer;
        const Call c = call(m, f.host, 0, true);
        ASSERT_FALSE(c.gates.empty());
        EXPECT_EQ(c.gates[0].pc, f.entry);
        EXPECT_EQ(c.gates[0].count, f.gate);
        EXPECT_EQ(c.gates[0].defer, defer + 1);
        const u32 own_end = f.kind == Kind::Short ? f.entry + f.length : kTail;
        EXPECT_EQ(fetched_lines(f.entry, own_end), f.fetches);
        EXPECT_TRUE(word_cached(f.entry));
        EXPECT_EQ(c.reads, 7u);
        EXPECT_EQ(m.cpu.gpr[kGp], 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], 0u);
        EXPECT_EQ(check_pcs(c.checks), (std::vector<u32>{kTail, 0x801DF8D8, 0x801DF904, 0x801DF92C, kCall}));
        EXPECT_EQ(m.cpu.next_pc, kCall);
        EXPECT_EQ(m.cpu.gpr[kS0], 0u) << "s0 := r0";
        EXPECT_EQ(m.cpu.gpr[kRa], 0x801DF93Cu);
        EXPECT_EQ(m.cpu.lo, static_cast<u32>(-3));
        EXPECT_EQ(m.cpu.hi, 1u);
        EXPECT_EQ(g_psx_cyc_bb_defer, defer);
        if (f.kind == Kind::Long) {
            EXPECT_EQ(g_psx_last_fn_entry, f.entry);
            const std::vector<std::pair<u32, u32>> road = {{f.entry, f.gate}, {kTail, 2},      {0x801DF8D8, 11},
                                                           {0x801DF904, 1},   {0x801DF908, 9}, {0x801DF92C, 4}};
            EXPECT_EQ(gate_list(c.gates), road);
        }
    }
}

// The first fetch names the entry word itself, filling only the rest of its line.
TEST(DataTailMembers, TheFirstFetchIsTheEntryWord)
{
    GameMachine m;
    m.prepare();
    call(m, &func_801DEEBC, 0);
    EXPECT_TRUE(word_cached(0x801DEEBC));
    EXPECT_FALSE(word_cached(0x801DEEB8));
    EXPECT_TRUE(word_cached(0x801DEEC0));
    call(m, &func_801DF4DC, 0);
    for (u32 line : {0x801DF4E0u, 0x801DF4F0u, 0x801DF500u, 0x801DF510u})
        EXPECT_TRUE(word_cached(line)) << hex(line);
    EXPECT_TRUE(word_cached(0x801DF4DC));
    EXPECT_FALSE(word_cached(0x801DF4D8));
    EXPECT_EQ(fetched_lines(0x801DF4DC, 0x801DF520), 5u);
}

// The closing branch on the byte the load at 0x801DF8A4 gets: with r0's slot at 0x80003530 it reads RAM
// 0x80000000 (compiled code reads r0; the interpreter would keep it 0). A positive byte leaves for the
// branch's target after one check there, a negative one falls into the tail.
TEST(DataTailMembers, TheClosingBranchTakesAPositiveByte)
{
    for (const Member& f : kMembers) {
        if (f.kind == Kind::Short)
            continue;
        for (u8 byte : {0x01, 0x7F, 0x80, 0xFF}) {
            SCOPED_TRACE(hex(f.entry) + " byte " + std::to_string(byte));
            GameMachine m;
            m.prepare();
            psx_write_byte(0x80000000, byte);
            m.cpu.gpr[0] = 0x80003530;
            const Call c = call(m, f.host, 0);
            ASSERT_FALSE(c.checks.empty());
            if (byte < 0x80) {
                EXPECT_EQ(check_pcs(c.checks), std::vector<u32>{kTaken});
                EXPECT_EQ(m.cpu.next_pc, kTaken);
                EXPECT_EQ(m.cpu.gpr[kGp], byte);
            } else {
                EXPECT_EQ(c.checks[0].pc, kTail);
                EXPECT_EQ(m.cpu.gpr[kGp], 0xFFFFFF00u | byte);
            }
        }
    }
}

// A token of the tail resumes there: the word cleared, no entry run, the last entry kept. Any other token
// (an entry run's word, the function's own entry, another function's entry, a misaligned word, the window's
// end) is cleared and the function starts at its entry.
TEST(DataTailMembers, ATokenOfTheTailResumesAndAnyOtherStartsAtTheEntry)
{
    for (const Member& f : kMembers) {
        if (f.kind == Kind::Short)
            continue;
        SCOPED_TRACE(hex(f.entry));
        for (u32 token : {kTail, 0x801DEC70u, f.entry, 0x801DF8E0u, 0x801DF8D2u, kWindowEnd}) {
            SCOPED_TRACE(hex(token));
            GameMachine m;
            m.prepare();
            g_psx_last_fn_entry = 0x12345678;
            const Call c = call(m, f.host, token, true);
            ASSERT_FALSE(c.gates.empty());
            EXPECT_EQ(c.gates[0].next_pc, 0u) << "the token cleared before the first gate";
            if (token == kTail) {
                EXPECT_EQ(c.gates[0].pc, kTail);
                EXPECT_EQ(c.gates[0].count, 2u);
                EXPECT_EQ(g_psx_last_fn_entry, 0x12345678u);
                EXPECT_EQ(c.reads, 0u) << "no entry run";
            } else {
                EXPECT_EQ(c.gates[0].pc, f.entry);
                EXPECT_EQ(c.gates[0].count, f.gate);
                EXPECT_EQ(g_psx_last_fn_entry, f.entry);
            }
            EXPECT_EQ(m.cpu.next_pc, kCall);
        }
    }
}

// The blocks of the tail from their tokens, in the first long member: each case's registers, what it
// leaves in the next-PC word and the checks it makes on the way.
TEST(DataTailMembers, TheTailsBlocksFromTheirTokens)
{
    struct Case {
        const char* what;
        u32 token;
        std::vector<std::pair<int, u32>> set;  // registers before
        u32 next_pc;
        std::vector<u32> checks;
        std::vector<std::pair<int, u32>> expect;  // registers after
    };
    const u32 keep = 0x0BADF00D;
    const Case cases[] = {
        {"the division and the call",
         0x801DF92C,
         {{kAt, 7}, {kS7, static_cast<u32>(-2)}, {kS0, 9}},
         kCall,
         {kCall},
         {{kS0, 0}, {kRa, 0x801DF93C}}},
        {"the branch at 0x801DFF98 taken",
         0x801DFF98,
         {{kT7, 0}, {kRa, keep}},
         0x801E2300,
         {0x801E2300},
         {{kRa, keep}}},
        {"the branch at 0x801DFF98 falling on",
         0x801DFF98,
         {{kT7, 0xFFFFFFFF}, {kRa, keep}},
         kVector,
         {0x801DFFA0},
         {{kRa, keep}}},
        {"the link at 0x801DFF9C taken",
         0x801DFF9C,
         {{kA1, 0xFFFFFFFF}},
         0x801E1F50,
         {0x801E1F50},
         {{kRa, 0x801DFFA4}}},
        {"the link at 0x801DFF9C not taken", 0x801DFF9C, {{kA1, 0}}, kVector, {0x801DFFA4}, {{kRa, 0x801DFFA4}}},
        {"the branch without a test at 0x801E001C",
         0x801E001C,
         {{kT7, 0x80000000}},
         0x8CB44CD0,
         {0x801E0024, 0x8CB44CD0},
         {{kRa, 0x801E002C}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GameMachine m;
        m.prepare();
        for (const auto& [reg, value] : k.set)
            m.cpu.gpr[reg] = value;
        m.cpu.cop0[PSX_COP0_SR] = 0;
        const Call c = call(m, &func_801DEBF0, k.token);
        EXPECT_EQ(m.cpu.next_pc, k.next_pc);
        EXPECT_EQ(check_pcs(c.checks), k.checks);
        for (const auto& [reg, value] : k.expect)
            EXPECT_EQ(m.cpu.gpr[reg], value) << "r" << reg;
        if (k.token == 0x801DF92C) {
            EXPECT_EQ(m.cpu.lo, static_cast<u32>(-3));
            EXPECT_EQ(m.cpu.hi, 1u);
        }
        if (k.next_pc == kVector) {
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801DFFBCu) << "the reserved word of the block 0x801DFFA4";
        }
    }
}

// A reserved word raises its exception at once: no check and no flush before the exit (the batch stays
// uncommitted inside a caller), SR's pairs pushed, code 10 with the branch-delay bit cleared, the vector by
// BEV; a block's first fetch names its token, and the reserved word is fetched only where a line starts.
TEST(DataTailMembers, AReservedWordRaisesItsExceptionWithoutCheckOrFlush)
{
    struct Case {
        u32 token, sr, cause;
        u32 expect_sr, expect_cause, epc, vector;
    };
    const Case cases[] = {
        {0x801DFFC4, 0x00400001, 0x80000400, 0x00400004, 0x00000428, 0x801DFFC8, kBootVector},
        {0x801DFFC4, 0x00000005, 0x00000000, 0x00000014, 0x00000028, 0x801DFFC8, kVector},
        {0x801DFFF4, 0x00000005, 0x00000000, 0x00000014, 0x00000028, 0x801E0000, kVector},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(hex(k.token) + " SR " + hex(k.sr));
        GameMachine m;
        m.prepare();
        for (bool cold : {true, false}) {
            m.cpu.cop0[PSX_COP0_SR] = k.sr;
            m.cpu.cop0[PSX_COP0_CAUSE] = k.cause;
            g_psx_cyc_bb_defer = cold ? 0 : 1;  // the second time inside a caller: only its exit flushes
            const u64 committed = (psx_cyc_batch_flush(), psx_cycle_count);
            const Call c = call(m, &func_801DEBF0, k.token, false, cold);
            if (cold) {
                EXPECT_TRUE(word_cached(k.token));
                EXPECT_FALSE(word_cached(k.token - 4));
                EXPECT_EQ(fetched_lines(k.token, k.epc + 8), 1u + (k.epc == 0x801E0000))
                    << "a reserved word at a line's start is fetched, as the interpreter fetches it to decode it";
            } else if (k.token == 0x801DFFC4) {
                EXPECT_EQ(psx_cycle_count, committed) << "no flush: the words' cycles still batched";
                EXPECT_GT(g_psx_cyc_batch, 0u);
            }
            g_psx_cyc_bb_defer = 0;
            EXPECT_TRUE(c.checks.empty());
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], k.expect_sr);
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE], k.expect_cause);
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], k.epc);
            EXPECT_EQ(m.cpu.next_pc, k.vector);
            if (k.token == 0x801DFFF4) {
                EXPECT_EQ(c.reads, 1u) << "the load at 0x801DFFF4";
            }
        }
    }
}

// The system call at 0x801DFF24 goes to the scheduler with its own address in the next-PC word: request 1
// clears SR's bit 0 into v0 and the block runs on to its branch on k1; request 5 raises the exception
// (its EPC the call) and the function leaves before 0x801DFF28.
TEST(DataTailMembers, TheSystemCallRunsOnOrLeaves)
{
    for (u32 request : {1u, 5u}) {
        SCOPED_TRACE(request);
        GameMachine m;
        m.prepare();
        psx_write_word(kVector, 0x3C1A0000);  // a handler's first word: the scheduler raises the exception
        m.cpu.gpr[kA0] = request;
        m.cpu.gpr[kK1] = 0;
        m.cpu.cop0[PSX_COP0_SR] = 0x00000401;
        m.cpu.cop0[PSX_COP0_EPC] = 0;
        const Call c = call(m, &func_801DEBF0, 0x801DFEC0);
        if (request == 1) {
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x00000400u);
            EXPECT_EQ(c.reads, 2u) << "the loads before and after the call";
            EXPECT_EQ(m.cpu.next_pc, 0x801E2358u) << "k1 0: the branch at 0x801DFF44 taken";
            EXPECT_EQ(check_pcs(c.checks), std::vector<u32>{0x801E2358});
        } else {
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801DFF24u);
            EXPECT_EQ(m.cpu.next_pc, kVector);
            EXPECT_EQ(c.reads, 1u) << "0x801DFF28 not run";
            EXPECT_TRUE(c.checks.empty());
        }
    }
}

// The gates of the tail's blocks: a token at a delay slot gates its one word and falls into the next
// block with no check between; a block ending in a reserved word counts the word after it too.
TEST(DataTailMembers, TheTailsGatesCountTheirBlocksWords)
{
    GameMachine m;
    m.prepare();
    Call c = call(m, &func_801DEBF0, 0x801DF8D4, true);
    ASSERT_GE(c.gates.size(), 2u);
    EXPECT_EQ(gate_list(c.gates)[0], (std::pair<u32, u32>{0x801DF8D4, 1}));
    EXPECT_EQ(gate_list(c.gates)[1], (std::pair<u32, u32>{0x801DF8D8, 11}));
    ASSERT_FALSE(c.checks.empty());
    EXPECT_EQ(c.checks[0].pc, 0x801DF904u) << "no check between the two blocks";
    c = call(m, &func_801DEBF0, 0x801DFE60, true);
    EXPECT_EQ(gate_list(c.gates), (std::vector<std::pair<u32, u32>>{{0x801DFE60, 21}}));
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801DFEACu);
}

// What one run of a function from a token did, as text: the gates, the checks with the registers at each,
// the fetches, the loads, the stores, and at its end the registers, HI, LO, COP0's three and the next PC,
// the cycles and the scoreboard.
std::string trace(GameMachine& m, const CPUState& start, void (*host)(CPUState*), u32 token)
{
    m.cpu = start;
    for (u32 i = 0; i < 16; i++) {
        psx_write_word(kStoreBase - 0x4110 + 4 * i, 0xA5A5A5A5);
        psx_write_word(kStoreBase + 4 * i, 0x5A5A5A5A);
    }
    g_psx_cyc_bb_defer = 0;
    const size_t stores = m.stores().size();
    const u64 cycle = psx_cycle_count;
    const Call c = call(m, host, token, true);
    std::string text = "gates";
    for (const SliceOffer& o : c.gates)
        text += " " + hex(o.pc) + "/" + std::to_string(o.count);
    for (const CheckRecord& r : c.checks) {
        text += "\ncheck " + hex(r.pc) + " +" + std::to_string(r.cycle - cycle) + ":";
        for (u32 v : r.gpr)
            text += " " + hex(v);
    }
    text += "\nfetched";  // the cached words, as runs in address order
    std::vector<u32> words;
    for (u32 tag : g_psx_icache_tv)
        if ((tag & 3) == 0)
            words.push_back(tag);
    std::sort(words.begin(), words.end());
    for (size_t i = 0; i < words.size(); i++) {
        size_t j = i;
        while (j + 1 < words.size() && words[j + 1] == words[j] + 4)
            j++;
        text += " " + hex(words[i]) + "-" + hex(words[j]);
        i = j;
    }
    text += "\ntop loads " + std::to_string(c.reads) + "\nstores";
    for (size_t i = stores; i < m.stores().size(); i++)
        text += " " + hex(m.stores()[i].address) + "=" + hex(m.stores()[i].value);
    for (u32 i = 0; i < 16; i++)
        text += " " + hex(m.read32(kStoreBase - 0x4110 + 4 * i)) + " " + hex(m.read32(kStoreBase + 4 * i));
    text += "\nregisters";
    for (u32 v : m.cpu.gpr)
        text += " " + hex(v);
    text += "\nhi " + hex(m.cpu.hi) + " lo " + hex(m.cpu.lo) + " sr " + hex(m.cpu.cop0[PSX_COP0_SR]) + " cause " +
            hex(m.cpu.cop0[PSX_COP0_CAUSE]) + " epc " + hex(m.cpu.cop0[PSX_COP0_EPC]) + " next " + hex(m.cpu.next_pc) +
            " cycles " + std::to_string(c.cycles) + " muldiv +" +
            std::to_string(m.cpu.muldiv_ready_cycle > cycle ? m.cpu.muldiv_ready_cycle - cycle : 0) + "\nscoreboard";
    for (u8 b : m.cpu.load_countdown)
        text += " " + std::to_string(b);
    text += " " + std::to_string(m.cpu.load_source) + " " + std::to_string(m.cpu.load_last) + " " +
            std::to_string(m.cpu.load_pending_reg) + " " + std::to_string(m.cpu.load_pending_count);
    return text;
}

// Every function holding the tail runs each of its tokens alike, from a seed of quiet registers and from one
// that sends the branches the other way; so does each entry inside the tail with the tokens above it.
TEST(DataTailMembers, EveryFunctionHoldingTheTailRunsEachTokenAlike)
{
    const std::vector<Holder> holders = tail_holders();
    const std::vector<Holder> inside = tail_holders(kWindowEnd);
    EXPECT_EQ(std::count_if(inside.begin(), inside.end(),
                            [](const Holder& h) { return h.entry >= kTail && h.entry < 0x801E00E0; }),
              4)
        << "0x801DF8E0, 0x801DF9FC, 0x801DFA60 and 0x801DFE08 hold the tail's later blocks";
    u32 ours = 0;
    for (const Holder& h : holders)
        for (const Member& f : kMembers)
            ours += h.host == f.host;
    EXPECT_EQ(ours, 10u) << "every long member and big body holds it";
    std::printf("functions holding the tail: %zu\n", holders.size());
    GameMachine m;
    m.prepare();
    for (int seed = 0; seed < 2; seed++) {
        CPUState start = m.cpu;
        for (u32 i = 1; i < 32; i++)
            start.gpr[i] = seed == 0 ? i : 0x80000000u | (0x01010101u * i);
        start.gpr[kA0] = 1;  // the system call's request that returns at once
        start.gpr[kA2] = kWindowEnd;
        start.gpr[kS4] = kStoreBase;
        start.gpr[kT0] = kLoadBase;
        start.gpr[kSp] = 0x801FFF00;
        start.cop0[PSX_COP0_SR] = seed == 0 ? 0x00000400 : 0x00400400;
        start.cop0[PSX_COP0_CAUSE] = 0;
        start.cop0[PSX_COP0_EPC] = 0;
        for (const window_tail::Block& block : window_tail::kTailBlocks) {
            const u32 token = block.start;
            SCOPED_TRACE("seed " + std::to_string(seed) + " token " + hex(token));
            const std::string first = trace(m, start, holders[0].host, token);
            EXPECT_EQ(first.rfind("gates " + hex(token) + "/", 0), 0u) << "resumed at the token";
            for (size_t i = 1; i < holders.size(); i++)
                EXPECT_EQ(trace(m, start, holders[i].host, token), first)
                    << hex(holders[i].entry) << " against " << hex(holders[0].entry);
            for (const Holder& h : inside)
                if (h.entry >= kTail && h.entry < token) {
                    EXPECT_EQ(trace(m, start, h.host, token), first)
                        << hex(h.entry) << " against " << hex(holders[0].entry);
                }
        }
    }
}

// The first short run nests the long member after it under the guard, one count deeper, so that one
// dispatch runs both; with a byte of that member's range changed it leaves after its own 109 words with
// the next entry in the next-PC word, making no check and no flush there.
TEST(DataTailMembers, TheShortRunFallsIntoTheNextEntryUnderTheGuard)
{
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "the next range changed" : "intact");
        GameMachine m;
        m.prepare();
        if (changed)
            psx_write_byte(0x801DF000, 0x01);
        g_psx_cyc_bb_defer = 1;
        const Call c = call(m, &func_801DEC70, 0, true);
        ASSERT_FALSE(c.gates.empty());
        EXPECT_EQ(c.gates[0].defer, 2);
        EXPECT_EQ(g_psx_cyc_bb_defer, 1);
        if (changed) {
            EXPECT_EQ(gate_list(c.gates), (std::vector<std::pair<u32, u32>>{{0x801DEC70, 109}}));
            EXPECT_EQ(m.cpu.next_pc, 0x801DEE24u);
            EXPECT_TRUE(c.checks.empty());
            EXPECT_EQ(g_psx_last_fn_entry, 0x801DEC70u);
            const u64 committed = (psx_cyc_batch_flush(), psx_cycle_count);
            const Call again = call(m, &func_801DEC70, 0, false, false);
            EXPECT_EQ(again.cycles, 109u);
            EXPECT_EQ(psx_cycle_count, committed) << "no flush inside a caller";
        } else {
            ASSERT_GE(c.gates.size(), 2u);
            EXPECT_EQ(c.gates[1].pc, 0x801DEE24u);
            EXPECT_EQ(c.gates[1].count, 683u);
            EXPECT_EQ(c.gates[1].defer, 3) << "one deeper";
            EXPECT_EQ(m.cpu.next_pc, kCall);
            EXPECT_EQ(g_psx_last_fn_entry, 0x801DEE24u);
        }
        g_psx_cyc_bb_defer = 0;
    }
}

// One dispatch of 0x801DF24C runs the chain of short runs into the big body at 0x801DF2A0, four counts up
// at most and back; a changed byte at the next entry ends the chain there with that entry in the next-PC
// word. With the scoreboard at rest, the fetches hitting and the guest clock unscaled, the words charge a
// cycle each, and only the exit that brings the count to 0 flushes them.
TEST(DataTailMembers, TheShortRunsChainIntoTheBigBody)
{
    {
        GameMachine m;
        m.prepare();
        slice_gate_reset();
        psx_precise_slice_set(1);
        g_psx_last_fn_entry = 0;
        const i32 defer = g_psx_cyc_bb_defer;
        ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801DF24C), 1);
        psx_precise_slice_set(0);
        const std::vector<SliceOffer> offers = slice_gate_offers();
        ASSERT_GE(offers.size(), 4u);
        const std::vector<std::pair<u32, u32>> chain = {
            {0x801DF24C, 10}, {0x801DF274, 1}, {0x801DF278, 10}, {0x801DF2A0, 396}};
        for (i32 i = 0; i < 4; i++) {
            EXPECT_EQ(gate_list(offers)[i], chain[i]);
            EXPECT_EQ(offers[i].defer, defer + i + 1);
        }
        EXPECT_EQ(g_psx_cyc_bb_defer, defer);
        EXPECT_EQ(g_psx_last_fn_entry, 0x801DF2A0u);
        EXPECT_EQ(m.cpu.next_pc, kCall);
        slice_gate_reset();
    }
    struct Case {
        u32 refused;
        u64 words;
        i32 defer;
    };
    for (const Case& k :
         {Case{0x801DF274, 10, 0}, Case{0x801DF278, 11, 0}, Case{0x801DF2A0, 21, 0}, Case{0x801DF2A0, 21, 1}}) {
        SCOPED_TRACE(hex(k.refused) + " refused, count " + std::to_string(k.defer));
        GameMachine m;
        m.prepare();
        psx_write_byte(k.refused, 0x01);
        call(m, &func_801DF24C, 0);  // warms the cache
        ASSERT_EQ(m.cpu.next_pc, k.refused);
        g_psx_cyc_bb_defer = k.defer;
        const u64 committed = (psx_cyc_batch_flush(), psx_cycle_count);
        const Call c = call(m, &func_801DF24C, 0, false, false);
        EXPECT_EQ(c.cycles, k.words);
        EXPECT_EQ(psx_cycle_count - committed, k.defer == 0 ? k.words : 0) << "flushed by the outermost exit only";
        EXPECT_EQ(m.cpu.next_pc, k.refused);
        EXPECT_TRUE(c.checks.empty());
        EXPECT_EQ(g_psx_cyc_bb_defer, k.defer);
        g_psx_cyc_bb_defer = 0;
    }
}

// A changed byte refuses the functions whose range holds it: one below 0x801DF120 refuses 0x801DEEE0 and
// not 0x801DF120; one at or after 0x801DF4DC every long member and big body, but no short run.
TEST(DataTailMembers, AChangedByteRefusesTheFunctionsWhoseRangeHoldsIt)
{
    for (u32 at : {0x801DEEE0u, 0x801DF11Fu, 0x801DF4DCu, 0x801E07FFu}) {
        SCOPED_TRACE(hex(at));
        GameMachine m;
        m.prepare();
        for (const Member& f : kMembers)
            ASSERT_EQ(psx_game_text_native_ok(f.entry), 1) << hex(f.entry);
        psx_write_byte(at, static_cast<u8>(m.read8(at) ^ 0x01));
        for (const Member& f : kMembers) {
            const bool holds = at >= f.entry && at < f.entry + f.length;
            EXPECT_EQ(psx_game_text_native_ok(f.entry), holds ? 0 : 1) << hex(f.entry);
        }
    }
}

// Compiled as interpreted: every function from its entry, from a seed of zero registers and from one of
// negative ones, stopped at the places the tail leaves for.
void run_seeded(GameMachine& m, u32 from, int seed)
{
    stop_at_data_tail_exits(m);
    for (u32 i = 1; i < 32; i++)
        m.cpu.gpr[i] = seed == 0 ? 0 : 0x80000000u | (0x01010101u * i);
    m.cpu.gpr[kA0] = 1;
    m.cpu.gpr[kA2] = kWindowEnd;
    m.cpu.gpr[kS4] = kStoreBase;
    m.cpu.gpr[kT0] = kLoadBase;
    m.cpu.gpr[kSp] = 0x801FFF00;
    m.cpu.cop0[PSX_COP0_SR] = 0x00000400;
    m.run_from(from);
}

TEST(DataTailMembers, EachRunsFromItsEntryAsTheInterpreterDoes)
{
    for (int seed = 0; seed < 2; seed++) {
        for (const Member& f : kMembers) {
            SCOPED_TRACE(hex(f.entry) + " seed " + std::to_string(seed));
            expect_game_lockstep([&](GameMachine& m) { run_seeded(m, f.entry, seed); });
        }
    }
}

}  // namespace KV_TEST_FILE
