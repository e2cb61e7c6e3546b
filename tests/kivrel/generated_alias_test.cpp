// Routines entered at the case labels of their switch (tests/guest/alias_switch.S): one shared body per
// routine, a forwarder per label, and the rows that bind them. stage_step has ordinary functions
// beginning inside it; pick_step has none, so the return points of its cases resume through the
// forwarder of its lowest label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "core/cycles.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "gen_alias_game_decls.h"
#include "gen_mix_game_decls.h"
#include "kivrel/slice_gate.h"
#include "psx_cycles.h"
#include "support/child_run.h"
#include "support/codegen_machine.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace {

namespace g = gen_alias_game;

constexpr u32 kHelper = 0x801C8080;
constexpr u32 kStageStep = 0x801C8100, kStage0 = 0x801C8138, kStageMid = 0x801C813C, kStage1 = 0x801C815C,
              kStage2 = 0x801C817C, kStage3 = 0x801C81A0, kStepZero = 0x801C81A8, kStepRet = 0x801C81AC;
constexpr u32 kPick = 0x801C8200, kPick0 = 0x801C822C, kPick1 = 0x801C823C, kPick2 = 0x801C8260, kPickOut = 0x801C8264;
constexpr u32 kStageWord = 0x80000210, kPickSum = 0x80000218;
constexpr u32 kReturn = 0x80001234;  // the return address a test leaves in the routine's frame

using HostFn = void (*)(CPUState*);

const PsxGameTextTables& tables() { return g::k_psx_game_text; }

const PsxGameDispatchEntry* row_of(u32 address)
{
    const PsxGameTextTables& t = tables();
    for (u32 i = 0; i < t.dispatch_count; i++)
        if (t.dispatch[i].address == address)
            return &t.dispatch[i];
    return nullptr;
}

struct Group {
    u32 start, length;
    std::vector<u32> labels;
    std::vector<HostFn> forwarders;
    std::set<u32> routed;  // resume rows that name the lowest label's forwarder
};

const Group kGroups[] = {
    {kStageStep,
     0xBC,
     {kStage0, kStage1, kStage2, kStage3},
     {g::func_801C8138, g::func_801C815C, g::func_801C817C, g::func_801C81A0},
     {}},
    {kPick,
     0x74,
     {kPick0, kPick1, kPick2, kPickOut},
     {g::func_801C822C, g::func_801C823C, g::func_801C8260, g::func_801C8264},
     {0x801C8234, 0x801C8244, 0x801C8248}},
};

class GeneratedAlias : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m.sym("stage_step"), kStageStep) << "the program moved: update the addresses above";
        ASSERT_EQ(m.sym("stage_mid"), kStageMid);
        ASSERT_EQ(m.sym("step_ret"), kStepRet);
        ASSERT_EQ(m.sym("pick_step"), kPick);
        m.use_game_tables(&tables());
        slice_gate_reset();
    }
    void TearDown() override
    {
        psx_precise_slice_set(0);
        slice_gate_reset();
    }
    // A frame as the routine's prologue leaves it, holding kReturn as the saved ra.
    void enter_frame()
    {
        m.cpu.gpr[kSp] = CodegenMachine::kStack - 24;
        m.cpu.write32(m.cpu.gpr[kSp] + 16, kReturn);
    }
    std::vector<u32> offered_pcs()
    {
        std::vector<u32> pcs;
        for (const SliceOffer& o : slice_gate_offers())
            pcs.push_back(o.pc);
        return pcs;
    }
    CodegenMachine m{"alias_switch"};
};

TEST_F(GeneratedAlias, EveryLabelHasItsForwarderAndARangeRowOfItsOwnOverTheWholeRoutine)
{
    const PsxGameTextTables& t = tables();
    for (const Group& group : kGroups) {
        SCOPED_TRACE(testing::Message() << "group 0x" << std::hex << group.start);
        const u32 end = group.start + group.length;
        std::set<u32> label_ranges;
        for (size_t i = 0; i < group.labels.size(); i++) {
            const PsxGameDispatchEntry* row = row_of(group.labels[i]);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->resume_pc, 0u);
            EXPECT_EQ(row->range_count, 1u);
            EXPECT_EQ(row->function, group.forwarders[i]);
            EXPECT_EQ(t.ranges[row->first_range].start, group.start);
            EXPECT_EQ(t.ranges[row->first_range].length, group.length);
            label_ranges.insert(row->first_range);
        }
        EXPECT_EQ(label_ranges.size(), group.labels.size()) << "no two labels share a range row";
        // The ordinary functions inside tile the routine; every other row is a resume row.
        std::set<HostFn> forwarders(group.forwarders.begin(), group.forwarders.end());
        u32 covered = group.start;
        for (u32 i = 0; i < t.dispatch_count; i++) {
            const PsxGameDispatchEntry& row = t.dispatch[i];
            if (row.address < group.start || row.address >= end || (forwarders.count(row.function) && !row.resume_pc))
                continue;
            const PsxGameCodeRange& range = t.ranges[row.first_range];
            if (!row.resume_pc) {
                EXPECT_FALSE(label_ranges.count(row.first_range)) << "a label's range row is its own";
                EXPECT_EQ(range.start, covered) << std::hex << "no gap or overlap at 0x" << row.address;
                covered = range.start + range.length;
                continue;
            }
            SCOPED_TRACE(testing::Message() << "resume row 0x" << std::hex << row.address);
            if (group.routed.count(row.address)) {
                const PsxGameDispatchEntry* lowest = row_of(group.labels[0]);
                EXPECT_EQ(row.function, lowest->function);
                EXPECT_EQ(row.first_range, lowest->first_range);
                continue;
            }
            EXPECT_FALSE(forwarders.count(row.function)) << "names no forwarder";
            EXPECT_TRUE(row.address >= range.start && row.address < range.start + range.length)
                << "names the ordinary function whose range covers it";
            const PsxGameDispatchEntry* owner = row_of(range.start);
            ASSERT_NE(owner, nullptr);
            EXPECT_EQ(owner->function, row.function);
        }
        EXPECT_EQ(covered, end) << "the ordinary functions cover the routine to its end";
        for (u32 point : group.routed)
            EXPECT_NE(row_of(point), nullptr) << std::hex << point;
    }
}

TEST_F(GeneratedAlias, ALabelStartsTheBodyAndItsCallEndsIt)
{
    m.cpu.write32(kStageWord, 1);
    enter_frame();
    g_psx_last_fn_entry = 0;
    m.cpu.next_pc = 0x12345678;  // the dispatcher writes the entry row's 0 over it
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, kStage1), 1);
    EXPECT_EQ(g_psx_last_fn_entry, kStage1);
    EXPECT_EQ(m.cpu.next_pc, kHelper) << "the call ends the body with the callee as the target";
    EXPECT_EQ(m.cpu.gpr[kRa], 0x801C8168u);
    EXPECT_EQ(m.cpu.gpr[kA0], 3u);

    // The return point belongs to the ordinary function whose stretch holds it, not to the body.
    const PsxGameDispatchEntry* back = row_of(0x801C8168);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->function, &g::func_801C813C);
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801C8168), 1);
    EXPECT_EQ(m.read32(kStageWord), 2u);
    EXPECT_EQ(m.cpu.next_pc, kStepRet) << "the ordinary function leaves for the next entry of the routine";
    EXPECT_EQ(g_psx_last_fn_entry, kStage1) << "an ordinary function resumed writes no entry";
}

TEST_F(GeneratedAlias, ARowRoutedToTheGroupResumesTheBodyThroughTheLowestLabel)
{
    enter_frame();
    m.cpu.write32(kPickSum, 7);
    m.cpu.gpr[kV0] = 5;
    g_psx_last_fn_entry = 0;
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801C8244), 1);
    EXPECT_EQ(g_psx_last_fn_entry, kPick0) << "the lowest label's forwarder, whichever point resumes";
    EXPECT_EQ(m.read32(kPickSum), 7u + 105u) << "resumed after pick1's call, ran the shared add inline";
    EXPECT_EQ(m.cpu.next_pc, kReturn) << "and the epilogue label inline, up to its jr ra";
    EXPECT_EQ(m.cpu.gpr[kSp], CodegenMachine::kStack);
}

// The next-PC word the body finds: a resume point of its own resumes there; 0, a foreign word or a
// label (no resume point of the body) starts at the forwarder's label. The word is cleared before the
// first block, and neither forwarder nor body touches the nesting count of generated functions.
TEST_F(GeneratedAlias, TheBodyTakesItsOwnTokensAndOtherwiseStartsAtTheLabel)
{
    struct Case {
        u32 token, first_block;
    } cases[] = {{0, kPick0}, {0x12345678, kPick0}, {kPick1, kPick0}, {0x801C8244, 0x801C8244}};
    psx_precise_slice_set(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "token 0x" << c.token);
        slice_gate_reset();
        enter_frame();
        m.cpu.next_pc = c.token;
        g_psx_last_fn_entry = 0;
        g_psx_cyc_bb_defer = 3;
        g::func_801C822C(&m.cpu);
        const i32 defer = g_psx_cyc_bb_defer;
        g_psx_cyc_bb_defer = 0;
        EXPECT_EQ(defer, 3);
        EXPECT_EQ(g_psx_last_fn_entry, kPick0) << "the forwarder writes its label on every call";
        const std::vector<SliceOffer>& offers = slice_gate_offers();
        ASSERT_FALSE(offers.empty());
        EXPECT_EQ(offers[0].pc, c.first_block);
        for (const SliceOffer& o : offers) {
            EXPECT_EQ(o.defer, 3) << "at 0x" << o.pc;
            EXPECT_EQ(o.next_pc, 0u) << "at 0x" << o.pc;
        }
    }
    // An ordinary function, for contrast, counts itself while it runs.
    slice_gate_reset();
    m.cpu.next_pc = 0;
    g::func_801C813C(&m.cpu);
    ASSERT_FALSE(slice_gate_offers().empty());
    EXPECT_EQ(slice_gate_offers()[0].defer, 1);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// The body's blocks are the routine's own: they run across the entries of ordinary functions, which
// cut the same code into shorter blocks, and the body goes on inline into such an entry.
TEST_F(GeneratedAlias, BodyBlocksSpanOrdinaryEntries)
{
    psx_precise_slice_set(1);
    enter_frame();
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, kStage0), 1);
    ASSERT_FALSE(slice_gate_offers().empty());
    EXPECT_EQ(slice_gate_offers()[0], (SliceOffer{kStage0, 3, 0})) << "through the call at stage_mid's entry";
    slice_gate_reset();
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, kStageMid), 1);
    ASSERT_FALSE(slice_gate_offers().empty());
    EXPECT_EQ(slice_gate_offers()[0], (SliceOffer{kStageMid, 2, 0})) << "the same call in stage_mid";

    slice_gate_reset();
    enter_frame();
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, kStage3), 1);
    EXPECT_EQ(offered_pcs(), (std::vector<u32>{kStage3, kStepRet})) << "into step_ret's entry inline";
    EXPECT_EQ(slice_gate_offers().back().count, 4u);
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(m.cpu.next_pc, kReturn);

    // The loop inside a case stays inside the body: its target is a block of its own.
    slice_gate_reset();
    enter_frame();
    m.cpu.write32(kStageWord, 2);
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, kStage2), 1);
    const std::vector<u32> pcs = offered_pcs();
    EXPECT_EQ(std::count(pcs.begin(), pcs.end(), kStage2 + 4), 5) << "five rounds of the countdown";
    EXPECT_EQ(m.read32(kStageWord), 3u);
    EXPECT_EQ(m.cpu.next_pc, kReturn) << "ran on through step_ret";
}

TEST_F(GeneratedAlias, AChangedWordRefusesEveryLabelAndOnlyTheFunctionHoldingIt)
{
    ASSERT_EQ(m.read32(kStepZero), 0x00001021u) << "addu v0, zero, zero";
    m.cpu.write32(kStepZero, 0x00001025u);  // or v0, zero, zero: the same result, another word
    for (u32 label : kGroups[0].labels)
        EXPECT_EQ(psx_game_text_native_ok(label), 0) << std::hex << label;
    EXPECT_EQ(psx_game_text_native_ok(kStepZero), 0);
    for (u32 untouched : {kStageStep, kStageMid, kStepRet, 0x801C8168u, kPick0, kPick})
        EXPECT_EQ(psx_game_text_native_ok(untouched), 1) << std::hex << untouched;
}

// A body entered at none of its labels is a fault of the generated code (its forwarders pass only
// labels): the run ends with a report naming the body and the entry, guest state, memory and clock as found.
struct BadEntryCase {
    const char* body;
    u32 entry;
    const char* program;
    void (*call)(CPUState*, u32);
    const PsxGameTextTables* tables;
};

CodegenMachine* s_bad_machine;
CPUState s_bad_state;
u64 s_bad_cycles;
std::vector<u8> s_bad_text, s_bad_words;

void report_bad_entry_state()
{
    const bool kept = std::memcmp(&s_bad_state, &s_bad_machine->cpu, sizeof s_bad_state) == 0 &&
                      psx_get_cycle_count() == s_bad_cycles && g_psx_cyc_batch == 0 &&
                      s_bad_machine->read_bytes(0x801C8000, 0x400) == s_bad_text &&
                      s_bad_machine->read_bytes(0x80000200, 0x20) == s_bad_words;
    std::printf("state_kept=%d\n", kept ? 1 : 0);
    std::fflush(stdout);
}

TEST(GeneratedAliasBadEntry, EndsTheRunWithAReportAndTouchesNothing)
{
    const BadEntryCase cases[] = {
        {"psx_alias_body_801C8100", kStageStep, "alias_switch", g::psx_alias_body_801C8100, &g::k_psx_game_text},
        {"psx_alias_body_801C8100", kStageMid, "alias_switch", g::psx_alias_body_801C8100, &g::k_psx_game_text},
        {"psx_alias_body_801C8200", 0x801C8234, "alias_switch", g::psx_alias_body_801C8200, &g::k_psx_game_text},
        {"psx_alias_body_801C8020", 0x801C8020, "codegen_mix_text", gen_mix_game::psx_alias_body_801C8020,
         &gen_mix_game::k_psx_game_text},
    };
    TempDir dir;
    for (const BadEntryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.body << " at 0x" << std::hex << c.entry);
        ChildResult r = run_in_child(
            [&] {
                CodegenMachine m(c.program);
                m.use_game_tables(c.tables);
                m.cpu.next_pc = 0;
                s_bad_machine = &m;
                std::memcpy(&s_bad_state, &m.cpu, sizeof s_bad_state);
                s_bad_text = m.read_bytes(0x801C8000, 0x400);
                s_bad_words = m.read_bytes(0x80000200, 0x20);
                s_bad_cycles = psx_get_cycle_count();
                std::atexit(report_bad_entry_state);
                c.call(&m.cpu, c.entry);
                return 0;
            },
            dir.path());
        char expected[128];
        std::snprintf(expected, sizeof expected, "%s entered at 0x%08X, none of its labels", c.body, c.entry);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        EXPECT_EQ(child_reported_values(r.out)["state_kept"], "1") << r.out;
    }
}

}  // namespace
