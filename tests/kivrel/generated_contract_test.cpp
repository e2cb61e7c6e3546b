// Small routines (tests/guest/codegen_contract.S), translated at build time in both forms: their results,
// their cycle costs worked out from the contract, the places where they check for interrupts, and the
// ways they leave (calls, returns, fall-through, traps, the reserved-instruction exception, patch ranges).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cycles.h"
#include "devices/host_polls.h"
#include "execution/bios_hle.h"
#include "execution/bios_registry.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "execution/interrupt_diag.h"
#include "execution/lockstep.h"
#include "execution/parity_trace.h"
#include "execution/span_runs.h"
#include "execution/traps.h"
#include "gen_contract_bios_decls.h"
#include "gen_contract_game_decls.h"
#include "gen_rom_bios_decls.h"
#include "kivrel/slice_gate.h"
#include "support/check_recorder.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kCaller = CodegenMachine::kCaller;

// Offsets of the routines inside the program (the .org lines of codegen_contract.S).
enum : u32 {
    kCountDown = 0x10,
    kDelayReadsOld = 0x40,
    kJalKeepsRa = 0x60,
    kFallA = 0xA0,
    kFallB = 0xA4,
    kReserved = 0xC0,
    kUnaligned = 0xE0,
    kBreak = 0x100,
    kAddiEdge = 0x120,
    kMultStall = 0x140,
    kSyscall = 0x160,
    kPatch = 0x180,
    kLoopToEntry = 0x1A0,
    kLinkNotTaken = 0x1C0,
    kLoadsThenOverflow = 0x260,
    kLoadThenDivideResult = 0x280,
    kCallThenUseLoad = 0x2A0,
    kSlotTransfer = 0x3A0,
    kJumpThroughZero = 0x3C0,
    kLoadsThenUnalignedLoad = 0x3E0,
    kLoadThenUnalignedStore = 0x400,
};

// The contract routines under one of the two forms.
struct Form {
    const char* name;
    const char* program;
    u32 base;
};
const Form kBios = {"bios", "codegen_contract", 0x80010000};
const Form kGame = {"game", "codegen_contract_text", 0x801C8000};

class Contract : public testing::TestWithParam<Form> {
protected:
    Contract() : m(GetParam().program)
    {
        if (GetParam().base == kBios.base)
            m.use_bios_table(gen_contract_bios::dispatch_table, gen_contract_bios::dispatch_table_count);
        else
            m.use_game_tables(&gen_contract_game::k_psx_game_text);
    }
    u32 at(u32 offset) const { return GetParam().base + offset; }

    // One call of a routine: its cycles and the context it left.
    struct Round {
        u64 cycles;
        CPUState cpu;
    };
    // Calls the routine at `entry` `count` times, compiled (in m) and interpreted, each round from a quiet
    // board after `setup(cpu, round)`, and expects every round to end with the interpreter's cycles, v0, v1,
    // EPC and scoreboard. The compiled rounds, for the test's own expectations.
    std::vector<Round> rounds_as_interpreted(u32 entry, u32 count, const std::function<void(CPUState&, u32)>& setup)
    {
        auto run = [&](CodegenMachine& c) {
            std::vector<Round> rounds;
            for (u32 k = 0; k < count; k++) {
                std::memset(c.cpu.load_countdown, 0, sizeof c.cpu.load_countdown);
                c.cpu.load_pending_reg = PSX_LOAD_REG_NONE;
                c.cpu.load_source = 0;
                setup(c.cpu, k);
                const u64 cycles = c.call(entry);
                rounds.push_back({cycles, c.cpu});
            }
            return rounds;
        };
        const std::vector<Round> compiled = run(m);
        psx_game_text_set_tables(nullptr);  // the game form's tables would run the interpreted rounds too
        CodegenMachine i(GetParam().program);
        guest_image_mark_as_code(i.image);
        const std::vector<Round> interp = run(i);
        for (size_t k = 0; k < compiled.size(); k++) {
            SCOPED_TRACE(k);
            const CPUState &g = compiled[k].cpu, &n = interp[k].cpu;
            EXPECT_EQ(compiled[k].cycles, interp[k].cycles);
            EXPECT_EQ(g.gpr[kV0], n.gpr[kV0]);
            EXPECT_EQ(g.gpr[kV1], n.gpr[kV1]);
            EXPECT_EQ(g.cop0[PSX_COP0_EPC], n.cop0[PSX_COP0_EPC]);
            EXPECT_EQ(std::memcmp(n.load_countdown, g.load_countdown, sizeof n.load_countdown), 0);
            EXPECT_EQ(n.load_source, g.load_source);
            EXPECT_EQ(n.load_last, g.load_last);
            EXPECT_EQ(n.load_pending_reg, g.load_pending_reg);
            EXPECT_EQ(n.load_pending_count, g.load_pending_count);
        }
        return compiled;
    }

    // A handler at the exception vector (SR's BEV clear) that returns to the interrupted routine's caller.
    static void install_return_handler()
    {
        psx_write_word(0x80000080, 0x03E00008);  // jr ra
        psx_write_word(0x80000084, 0x42000010);  // rfe
    }

    CodegenMachine m;
};

TEST_P(Contract, CountDownCostsOneCyclePerWordAndOneFillPerLine)
{
    m.cpu.gpr[kV0] = 99;
    check_recorder_start();
    u64 cycles = m.call(at(kCountDown));
    std::vector<u32> checks = check_pcs(check_recorder_stop());
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    // A fill of the first line from its first word (7), one step (addiu), ten rounds of the loop (addiu,
    // bne, delay slot), a fill of the next line (7), jr and its delay slot. The loop's own block starts in
    // the line already filled and costs nothing to fetch.
    EXPECT_EQ(cycles, 7u + 1 + 10 * 3 + 7 + 2);
    // Nine taken branches back to the loop, one not taken (checked at the branch + 8), the return, and the
    // dispatcher's own check when the call has come back.
    std::vector<u32> expect(9, at(kCountDown + 4));
    expect.insert(expect.end(), {at(kCountDown + 0x10), kCaller, kCaller});
    EXPECT_EQ(checks, expect);
}

TEST_P(Contract, MultiplyResultWaitsForTheUnit)
{
    m.cpu.gpr[kA0] = 3;  // a multiply latency of 7 for a small first operand
    m.cpu.gpr[kA1] = 0xFFFFFFFEu;
    u64 cycles = m.call(at(kMultStall));
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu) << "hi of 3 * -2";
    EXPECT_EQ(m.cpu.gpr[kV1], 0xFFFFFFFAu) << "lo of 3 * -2";
    // Fill (7); mult (1); mfhi (1) and the 6 cycles still missing of the latency; mflo (1); jr (1); the
    // delay slot opens a new line (7 + 1).
    EXPECT_EQ(cycles, 7u + 1 + 1 + 6 + 1 + 1 + 7 + 1);
}

TEST_P(Contract, BranchDecidesOnOperandsReadBeforeItsDelaySlot)
{
    m.cpu.gpr[kV0] = 7;
    m.cpu.gpr[kV1] = 0x99;
    m.call(at(kDelayReadsOld));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x4Du);
    EXPECT_EQ(m.cpu.gpr[kV1], 1u) << "v0 was 7 when the branch read it: not taken";
    m.cpu.gpr[kV0] = 0;
    m.cpu.gpr[kV1] = 0x99;
    m.call(at(kDelayReadsOld));
    EXPECT_EQ(m.cpu.gpr[kV1], 0x99u) << "v0 was 0 when the branch read it: taken, although the delay slot set it";
}

TEST_P(Contract, CallReturnsToItsAddressPlusEightWhateverItsDelaySlotWrites)
{
    m.call(at(kJalKeepsRa));
    EXPECT_EQ(m.cpu.gpr[kV0], at(kJalKeepsRa + 0x10)) << "the leaf saw ra = jal + 8";
    EXPECT_EQ(m.cpu.next_pc, 0u) << "the call came back through the return address's resume point";
}

TEST_P(Contract, LinkingBranchLinksWhenNotTaken)
{
    m.cpu.gpr[kA1] = 5;
    m.call(at(kLinkNotTaken));
    EXPECT_EQ(m.cpu.gpr[kV0], at(kLinkNotTaken + 0xC));
}

TEST_P(Contract, LoopBackToTheEntryChecksAtTheEntry)
{
    m.cpu.gpr[kV0] = 3;
    check_recorder_start();
    m.call(at(kLoopToEntry));
    std::vector<u32> checks = check_pcs(check_recorder_stop());
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(checks, (std::vector<u32>{at(kLoopToEntry), at(kLoopToEntry), at(kLoopToEntry + 0xC), kCaller, kCaller}));
}

TEST_P(Contract, AddiAtTheBoundStoresWithoutTrapping)
{
    m.cpu.gpr[kA0] = 0x7FFFFFF7u;
    m.call(at(kAddiEdge));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x7FFFFFFFu);
}

// An overflow after two loads whose scoreboard work a quiet copy keeps back until something can look at
// it: the exception is raised on the scoreboard the loads left, as in the interpreter. A handler at the
// vector returns to the caller, so both runs end there after the same words. The first call fills the
// cache lines, so that the second runs the quiet copy to the overflow.
TEST_P(Contract, AnOverflowAfterHeldLoadsIsRaisedOnTheScoreboardTheyLeft)
{
    const std::vector<Round> compiled = rounds_as_interpreted(at(kLoadsThenOverflow), 2, [&](CPUState& cpu, u32 k) {
        if (k == 0)
            install_return_handler();
        cpu.load_pending_count = 2;  // not the 5 a load leaves
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.gpr[kA0] = at(kCountDown);  // two words of code, read as data
        cpu.gpr[kA1] = 0x7FFFFFF8u;     // + 8 passes 0x7FFFFFFF
    });
    EXPECT_EQ(compiled[1].cpu.cop0[PSX_COP0_EPC], at(kLoadsThenOverflow + 8)) << "the addi raised the exception";
}

// MFHI right after a load, with the divide still running (its wait pays the load's countdown off) and with
// the unit long done (the countdown is left, and the quiet copy leaves for the general copy after the wait):
// each round ends with the interpreter's cycles, results and scoreboard. The first round fills the cache
// lines, so that the others run the quiet copy.
TEST_P(Contract, ALoadsCountdownThatADividesWaitPaysOffOrLeavesRunsAsInTheInterpreter)
{
    const u32 divides[] = {1, 1, 0, 1};
    const std::vector<Round> compiled = rounds_as_interpreted(at(kLoadThenDivideResult), 4, [&](CPUState& cpu, u32 k) {
        cpu.gpr[kA0] = 1000;
        cpu.gpr[kA1] = divides[k];
        cpu.gpr[6] = 7;               // a2: 1000 % 7 = 6
        cpu.gpr[7] = at(kCountDown);  // a3: a word of code, read as data
    });
    EXPECT_EQ(compiled[1].cpu.gpr[kV0], 6u) << "hi of 1000 / 7";
    EXPECT_GT(compiled[1].cycles, compiled[2].cycles) << "the running divide's wait";
}

// A leaf's last load is its result: after each of two calls the caller's words pay from that load's
// countdown, taken from the context, until one names v0 (with two cycles of it left, and after it ran out).
// The first round fills the cache lines and calls through the dispatcher; the others call in place.
TEST_P(Contract, TheWordsAfterACallPayFromTheCalleesLastLoadAsInTheInterpreter)
{
    const std::vector<Round> compiled = rounds_as_interpreted(at(kCallThenUseLoad), 3, [&](CPUState& cpu, u32 k) {
        cpu.gpr[kA0] = at(kCountDown);  // two words of code, read as data
        cpu.gpr[kA1] = k;
    });
    EXPECT_EQ(compiled[2].cpu.gpr[kV1], 2u + 3 + m.read32(at(kCountDown)) + 5 + m.read32(at(kCountDown) + 4));
}

// A call in a branch's delay slot is its step alone in both: the branch goes on to its target, ra keeps the
// caller's return and the step spends the load's countdown before it, as the interpreter's does.
TEST_P(Contract, ACallInADelaySlotTakesItsStepAsInTheInterpreter)
{
    const std::vector<Round> compiled = rounds_as_interpreted(at(kSlotTransfer), 2, [&](CPUState& cpu, u32) {
        cpu.gpr[kA0] = at(kCountDown);  // a word of code, read as data
    });
    EXPECT_EQ(compiled[1].cpu.gpr[kV0], kCaller) << "no link, and the word the branch passed over did not run";
    EXPECT_EQ(compiled[1].cpu.gpr[kV1], m.read32(at(kCountDown)));
}

// A jump through r0 ends the call as the interpreter ends it, at the same cycle and with the delay slot run.
TEST_P(Contract, AJumpThroughZeroEndsTheCallAsInTheInterpreter)
{
    const std::vector<Round> compiled = rounds_as_interpreted(at(kJumpThroughZero), 2, [](CPUState&, u32) {});
    EXPECT_EQ(compiled[1].cpu.gpr[kV1], 2u);
    EXPECT_EQ(compiled[1].cpu.next_pc, 0u);
}

TEST_P(Contract, CriticalSectionSyscallContinuesInLine)
{
    m.cpu.cop0[PSX_COP0_SR] = 0x401;
    m.call(at(kSyscall));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "the old interrupt enable";
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 0u);
    EXPECT_EQ(m.cpu.gpr[kV1], 9u) << "the word after the syscall ran in the same function";
}

TEST_P(Contract, RfePopsTheModeStackAndKeepsTheOldPair)
{
    m.cpu.cop0[PSX_COP0_SR] = 0x1040003C;
    m.call(at(0x200));
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x1040003Fu);
}

INSTANTIATE_TEST_SUITE_P(BothForms, Contract, testing::Values(kBios, kGame),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// The game form raises the address error of an unaligned access as the interpreter does; the BIOS form
// makes the dispatcher's report of it.
class GameFormContract : public Contract {
protected:
    // An unaligned access at `word` after aligned ones of the same straight run, whose scoreboard work a
    // quiet copy keeps back: each round raises the address error at the interpreter's cycle and on the
    // scoreboard the loads left, with BadVaddr the address and the code given. A handler at the vector
    // returns to the caller. The first round fills the cache lines, so that the second runs the quiet copy,
    // which leaves the word to the general copy, up to the unaligned word.
    void expect_raised_as_interpreted(u32 entry, u32 word, u32 address, u32 code)
    {
        const std::vector<Round> compiled = rounds_as_interpreted(entry, 2, [&](CPUState& cpu, u32 k) {
            if (k == 0)
                install_return_handler();
            cpu.cop0[PSX_COP0_SR] = 0;
            cpu.gpr[kA0] = at(kCountDown);  // words of code, read as data
            cpu.gpr[kA1] = 0x80001000;
            cpu.gpr[kV1] = 0x1234;
        });
        for (const Round& round : compiled) {
            EXPECT_EQ(round.cpu.cop0[PSX_COP0_EPC], word);
            EXPECT_EQ(round.cpu.cop0[PSX_COP0_BADVADDR], address);
            EXPECT_EQ((round.cpu.cop0[PSX_COP0_CAUSE] >> 2) & 0x1F, code);
            EXPECT_EQ(round.cpu.gpr[kV1], 0x1234u) << "nothing after the unaligned word ran";
        }
    }
};

TEST_P(GameFormContract, AnUnalignedLoadAfterHeldLoadsIsRaisedAsInTheInterpreter)
{
    expect_raised_as_interpreted(at(kLoadsThenUnalignedLoad), at(kLoadsThenUnalignedLoad + 8), at(kCountDown) + 1, 4);
}

TEST_P(GameFormContract, AnUnalignedStoreAfterAHeldLoadIsRaisedAsInTheInterpreter)
{
    expect_raised_as_interpreted(at(kLoadThenUnalignedStore), at(kLoadThenUnalignedStore + 4), 0x80001002, 5);
    EXPECT_EQ(m.read32(0x80001000), 0u) << "nothing stored";
}

INSTANTIATE_TEST_SUITE_P(GameForm, GameFormContract, testing::Values(kGame),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// --- the bios form -------------------------------------------------------------------------------

class BiosContract : public testing::Test {
protected:
    BiosContract() : m(kBios.program)
    {
        m.use_bios_table(gen_contract_bios::dispatch_table, gen_contract_bios::dispatch_table_count);
    }
    CodegenMachine m;
};

TEST_F(BiosContract, FallThroughLeavesForTheNextEntryAfterACheck)
{
    m.cpu.gpr[kV0] = 0;
    check_recorder_start();
    gen_contract_bios::VideDOZU_func_000100A0(&m.cpu);
    EXPECT_EQ(check_pcs(check_recorder_stop()), std::vector<u32>{0x800100A4u});
    EXPECT_EQ(m.cpu.next_pc, 0x800100A4u);
    EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "only fall_a's own word ran";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    m.call(0x800100A0);
    EXPECT_EQ(m.cpu.gpr[kV0], 4u) << "the dispatcher then ran fall_b";
}

TEST_F(BiosContract, ResumeTokensAndTheEntry)
{
    // The branch target 0x8001004C of delay_reads_old is a resume point; 0x80010044 is none.
    m.cpu.gpr[kV0] = 7;
    m.cpu.gpr[kV1] = 0x99;
    m.cpu.next_pc = 0x8001004C;
    gen_contract_bios::VideDOZU_func_00010040(&m.cpu);
    EXPECT_EQ(m.cpu.gpr[kV0], 7u) << "resumed at the jr: nothing before it ran";
    EXPECT_EQ(g_psx_last_fn_entry, 0x10040u) << "a bios function names itself on every entry";
    m.cpu.gpr[31] = kCaller;
    m.cpu.next_pc = 0x80010044;
    gen_contract_bios::VideDOZU_func_00010040(&m.cpu);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x4Du) << "an unmatched token runs the function from its entry";
    EXPECT_EQ(m.cpu.next_pc, kCaller);

    // Exactly one row for the entry of a loop that branches back to it, and none for the syscall.
    u32 entry_rows = 0, syscall_rows = 0;
    for (u32 i = 0; i < gen_contract_bios::dispatch_table_count; i++) {
        entry_rows += gen_contract_bios::dispatch_table[i].address == 0x101A0;
        syscall_rows += gen_contract_bios::dispatch_table[i].address == 0x10164;
    }
    EXPECT_EQ(entry_rows, 1u);
    EXPECT_EQ(syscall_rows, 0u);
}

TEST_F(BiosContract, SyscallDeliveredAsAnExceptionLeavesTheFunction)
{
    m.cpu.gpr[31] = kCaller;
    m.cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_write_word(0x80000080, 0x3C1A8001);  // a handler is installed at the vector
    m.cpu.next_pc = 0;
    m.cpu.gpr[kV1] = 0;
    m.cpu.gpr[kA0] = 8;  // not a call the runtime completes itself: it delivers the exception
    gen_contract_bios::VideDOZU_func_000101E0(&m.cpu);
    EXPECT_EQ(m.cpu.next_pc, 0x80000080u) << "the function left for the exception vector";
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x800101E0u) << "EPC holds the syscall's own address";
    EXPECT_EQ(m.cpu.gpr[kV1], 0u) << "the word after the syscall did not run";
}

TEST_F(BiosContract, AddiOverflowRaisesTheExceptionAndLeavesItsDestination)
{
    m.cpu.gpr[kA0] = 0x7FFFFFF8u;  // + 8 passes 0x7FFFFFFF
    m.cpu.gpr[kV0] = 0x1234;
    m.cpu.cop0[PSX_COP0_SR] = 0x401;
    m.cpu.next_pc = 0;
    check_recorder_start();
    gen_contract_bios::VideDOZU_func_00010120(&m.cpu);
    EXPECT_TRUE(check_recorder_stop().empty());
    EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u) << "the destination keeps its value";
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x80010120u);
    EXPECT_EQ((m.cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 12u) << "the overflow exception";
    EXPECT_EQ(m.cpu.next_pc, 0x80000080u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// SR before an exception the word raises, SR after it and the vector it goes to: the boot ROM's with BEV.
struct ExceptionCase {
    u32 sr, expect_sr, expect_next;
};
const ExceptionCase kExceptionCases[] = {{0x00400404, 0x00400410, 0xBFC00180}, {0x00000001, 0x00000004, 0x80000080}};

// jump_through_zero jumps through r0 to 0, the dispatch loop's "none": after its delay slot the function
// leaves with next PC 0 and the reason, and makes no interrupt check there, where an interrupt would be
// taken with resume PC 0.
void expect_jump_to_zero_stops(CPUState& cpu, void (*function)(CPUState*), u32 base)
{
    cpu.gpr[kV0] = cpu.gpr[kV1] = 0;
    cpu.next_pc = 0;
    g_psx_cyc_bb_defer = 0;
    check_recorder_start();
    function(&cpu);
    EXPECT_TRUE(check_recorder_stop().empty()) << "no check at 0";
    EXPECT_EQ(cpu.next_pc, 0u);
    ASSERT_NE(psx_guest_stop_reason(), nullptr);
    char expected[64];
    std::snprintf(expected, sizeof expected, "guest jump to 0x00000000 from 0x%08X", base + 0x3C4);
    EXPECT_STREQ(psx_guest_stop_reason(), expected);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    EXPECT_EQ(cpu.gpr[kV1], 2u) << "the delay slot ran";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(BiosContract, ReservedWordRaisesTheExceptionWithoutACheck)
{
    for (const ExceptionCase& c : kExceptionCases) {
        m.cpu.cop0[PSX_COP0_SR] = c.sr;
        m.cpu.cop0[PSX_COP0_CAUSE] = 0x80000300;
        m.cpu.next_pc = 0;
        check_recorder_start();
        gen_contract_bios::VideDOZU_func_000100C0(&m.cpu);
        EXPECT_TRUE(check_recorder_stop().empty());
        EXPECT_EQ(m.cpu.gpr[kV0], 3u);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x800100C4u);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE], 0x00000328u) << "code 10, branch-delay bit cleared, the rest kept";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], c.expect_sr);
        EXPECT_EQ(m.cpu.next_pc, c.expect_next);
    }
}

TEST_F(BiosContract, ChangedPatchWordMakesTheFunctionLeaveBeforeIt)
{
    m.cpu.gpr[31] = kCaller;
    gen_contract_bios::VideDOZU_func_00010180(&m.cpu);
    EXPECT_EQ(m.cpu.gpr[kV0], 7u) << "intact: the words run as generated";
    psx_write_word(0x80010188, 0x24420010);  // addiu v0, v0, 16
    m.cpu.next_pc = 0;
    check_recorder_start();
    gen_contract_bios::VideDOZU_func_00010180(&m.cpu);
    EXPECT_EQ(check_pcs(check_recorder_stop()), std::vector<u32>{0x80010184u});
    EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "it left before the first word of the changed range";
    EXPECT_EQ(m.cpu.next_pc, 0x80010184u);
}

// Traps end the run with their crash note; each death test looks at the note it left.
std::string crash_note_of(const std::function<void()>& run)
{
    TempDir dir;
    std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), "");
    std::string note = test_read_file(dir.file("psx_crash.txt"));
    EXPECT_EQ(chdir(here.c_str()), 0);
    return note;
}

TEST_F(BiosContract, MisalignedLoadTrapsWithItsAddressAndPc)
{
    m.cpu.gpr[kA0] = 0x80020000;
    std::string note = crash_note_of([&] { m.call(0x800100E0); });
    EXPECT_EQ(note.substr(0, 39), "ADEL: addr=0x80020001 PC=0x800100E0 ra=");
}

TEST_F(BiosContract, JumpToZeroStopsWithItsReasonAndNoCheck)
{
    expect_jump_to_zero_stops(m.cpu, gen_contract_bios::VideDOZU_func_000103C0, kBios.base);
}

TEST_F(BiosContract, BreakPassesItsCodeField)
{
    std::string note = crash_note_of([&] { m.call(0x80010100); });
    EXPECT_EQ(note.substr(0, note.find('\n')), "BREAK @ PC=0x80010100, code=0x01C00");
}

// --- the game form -------------------------------------------------------------------------------

class GameContract : public testing::Test {
protected:
    // The two short rings are left unarmed, as in a session that no reader watches, so that the calls take
    // their inline tests; a test that reads the rings arms them itself.
    GameContract() : m(kGame.program) { m.use_game_tables(&gen_contract_game::k_psx_game_text); }
    ~GameContract() override { fntrace_rings_arm(0); }
    CodegenMachine m;
};

TEST_F(GameContract, FallThroughCallsTheNextFunctionDirectly)
{
    m.cpu.gpr[kV0] = 0;
    m.cpu.gpr[31] = kCaller;
    g_psx_cyc_bb_defer = 0;
    check_recorder_start();
    gen_contract_game::func_801C80A0(&m.cpu);
    EXPECT_EQ(check_pcs(check_recorder_stop()), std::vector<u32>{kCaller}) << "no check at the fall-through";
    EXPECT_EQ(m.cpu.gpr[kV0], 3u) << "fall_b ran inside fall_a";
    EXPECT_EQ(m.cpu.next_pc, kCaller);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "both exits balanced the nesting count";
    EXPECT_EQ(g_psx_last_fn_entry, 0x801C80A4u);
}

// A call made in place on the host stack must leave every trace the loop's two steps leave: the same
// interrupt checks, cycles, dispatch records and registers as the call handed to the loop, with the short
// rings unarmed (the inline tests) and armed for their reader (the full tests, whose steps write them).
TEST_F(GameContract, CallMadeInPlaceLeavesWhatTheLoopsStepsLeave)
{
    for (const int armed : {0, 1}) {
        SCOPED_TRACE(armed ? "rings armed" : "rings unarmed");
        fntrace_rings_arm(armed);
        struct Run {
            std::vector<u32> checks;
            std::vector<u32> dispatched;  // target, ra, sp of each dispatch record
            u64 cycles;
            u32 v0, next_pc;
            u64 in_place;
        };
        auto run = [&](u32 depth) {
            g_psx_direct_depth = depth;
            const u64 seq0 = g_disp_tail_seq, calls0 = g_psx_direct_calls;
            check_recorder_start();
            Run r;
            r.cycles = m.call(0x801C8060);
            r.checks = check_pcs(check_recorder_stop());
            for (u64 k = seq0; k < g_disp_tail_seq; k++) {
                const PsxDispatchTailEntry& e = g_disp_tail[k & (kPsxDispatchTailEntries - 1)];
                r.dispatched.insert(r.dispatched.end(), {e.target, e.ra, e.sp});
            }
            r.v0 = m.cpu.gpr[kV0];
            r.next_pc = m.cpu.next_pc;
            r.in_place = g_psx_direct_calls - calls0;
            g_psx_direct_depth = 0;
            return r;
        };
        run(0);  // the loop keeps its way to both rows, and the cache holds the words
        EXPECT_EQ(g_psx_direct_watched, static_cast<u32>(armed)) << "armed rings send the call to the full tests";
        const Run loop = run(kPsxDirectDepthLimit), in_place = run(0);
        EXPECT_EQ(loop.in_place, 0u) << "at the depth limit the call leaves for the loop";
        EXPECT_EQ(in_place.in_place, 1u);
        EXPECT_EQ(in_place.checks, loop.checks);
        EXPECT_EQ(in_place.dispatched, loop.dispatched);
        EXPECT_EQ(in_place.dispatched.empty(), !armed) << "only armed rings are written";
        EXPECT_EQ(in_place.cycles, loop.cycles);
        EXPECT_EQ(in_place.v0, 0x801C8070u);
        EXPECT_EQ(in_place.next_pc, loop.next_pc);
        EXPECT_EQ(g_psx_direct_depth, 0u);
    }
    fntrace_rings_arm(0);
}

// What one call of jal_keeps_ra leaves without a recorder (which would make every check a full one):
// what its checks counted, the host's polls, the interrupts delivered and where the last was taken, the
// clock, the last check, the dispatch records (cycles counted from the call's start) and the result.
u64 s_polls;
struct UnwatchedRun {
    u64 quick_none, quick_sr, entries, fast_none, fast_sr, delivered, polls, cycles, last_check_cycle;
    u32 last_check_pc, quick_left, v0, next_pc, epc;
    i32 maintenance;
    std::vector<u64> dispatched;  // cycle, target, ra, sp of each dispatch record
    bool operator==(const UnwatchedRun&) const = default;
};
// The run of `routine` (jal_keeps_ra unless named) at direct depth `depth` (the limit sends the call to
// the loop), `nesting` generated functions deep and `before_poll` checks before the next 16,384th;
// `in_place` counts the calls made in place. a0 points at words of data, for call_worker.
constexpr u32 kWorkerData = 0x80100000;
UnwatchedRun unwatched_call(CodegenMachine& m, u32 depth, i32 nesting, i32 before_poll, u64* in_place,
                            u32 routine = 0x801C8060)
{
    static const PsxHostPolls polls = {nullptr, nullptr, nullptr, [](CPUState*, u32) { s_polls++; }, nullptr};
    psx_host_polls_set(&polls);
    psx_irq_fast_maintenance_set(0x4000 - before_poll);
    g_psx_direct_depth = depth;
    g_psx_cyc_bb_defer = nesting;
    dirty_ram_set_rom_code(0);  // the RAM-code dispatcher's count to its next entry poll starts again
    m.cpu.gpr[29] = CodegenMachine::kStack;
    m.cpu.gpr[31] = kCaller;
    m.cpu.gpr[4] = kWorkerData;
    m.cpu.cop0[PSX_COP0_EPC] = 0;
    UnwatchedRun r{};
    u64 entries0, fast_none0, fast_sr0, delivered0;
    psx_interrupt_check_path_diag(&entries0, &fast_sr0, &fast_none0, nullptr, nullptr, &delivered0);
    const u64 none0 = psx_irq_quick_none(), sr0 = g_psx_irq_quick_sr, polls0 = s_polls;
    const u64 seq0 = g_disp_tail_seq, calls0 = g_psx_direct_calls, start = psx_get_cycle_count();
    psx_dispatch_call(&m.cpu, routine, kCaller);
    r.cycles = psx_get_cycle_count() - start;
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    psx_interrupt_check_path_diag(&r.entries, &r.fast_sr, &r.fast_none, nullptr, nullptr, &r.delivered);
    r.entries -= entries0;
    r.fast_sr -= fast_sr0;
    r.fast_none -= fast_none0;
    r.delivered -= delivered0;
    r.quick_none = psx_irq_quick_none() - none0;
    r.quick_sr = g_psx_irq_quick_sr - sr0;
    r.polls = s_polls - polls0;
    r.maintenance = psx_irq_fast_maintenance();
    r.quick_left = g_psx_irq_quick_left;
    r.last_check_pc = g_psx_last_irq_check_pc;
    r.last_check_cycle = g_psx_last_irq_check_cycle >= start && g_psx_last_irq_check_cycle != ~0ull
                             ? g_psx_last_irq_check_cycle - start
                             : ~0ull;  // none in this run
    for (u64 k = seq0; k < g_disp_tail_seq; k++) {
        const PsxDispatchTailEntry& e = g_disp_tail[k & (kPsxDispatchTailEntries - 1)];
        r.dispatched.insert(r.dispatched.end(), {e.cycle - start, e.target, e.ra, e.sp});
    }
    r.v0 = m.cpu.gpr[kV0];
    r.next_pc = m.cpu.next_pc;
    r.epc = m.cpu.cop0[PSX_COP0_EPC];
    *in_place = g_psx_direct_calls - calls0;
    g_psx_direct_depth = 0;
    psx_host_polls_set(nullptr);
    return r;
}

void expect_same_unwatched(const UnwatchedRun& in_place, const UnwatchedRun& loop)
{
    EXPECT_EQ(in_place.delivered, loop.delivered);
    EXPECT_EQ(in_place.polls, loop.polls);
    EXPECT_EQ(in_place.quick_none, loop.quick_none);
    EXPECT_EQ(in_place.quick_sr, loop.quick_sr);
    EXPECT_EQ(in_place.entries, loop.entries);
    EXPECT_EQ(in_place.dispatched, loop.dispatched);
    EXPECT_EQ(in_place.cycles, loop.cycles);
    EXPECT_EQ(in_place.last_check_cycle, loop.last_check_cycle);
    EXPECT_EQ(in_place.last_check_pc, loop.last_check_pc);
    EXPECT_TRUE(in_place == loop) << "every count, the clock, the last check and the registers agree";
}

// Runs `routine` through the loop and in place with nothing pending and with an interrupt pending and
// enabled in the mask but masked off in SR, for the outermost generated function and inside another, with
// the host's poll falling on each of the run's first eight checks in turn: the two runs must agree in every
// count, poll, record and the clock.
void expect_checks_counted_as_the_loops(CodegenMachine& m, u32 routine)
{
    u64 in_place_calls, loop_calls;
    const u32 sr = m.cpu.cop0[PSX_COP0_SR];
    const u32 stat = i_stat, mask = i_mask;
    for (const bool masked : {false, true}) {
        m.cpu.cop0[PSX_COP0_SR] = masked ? sr & ~1u : sr;
        i_mask = masked ? mask | 1u : mask;
        i_stat = masked ? stat | 1u : stat;
        for (const i32 nesting : {0, 1}) {
            for (i32 before_poll = 1; before_poll <= 8; before_poll++) {
                SCOPED_TRACE(testing::Message() << (masked ? "masked" : "nothing pending") << ", nesting " << nesting
                                                << ", poll at check " << before_poll);
                const UnwatchedRun loop =
                    unwatched_call(m, kPsxDirectDepthLimit, nesting, before_poll, &loop_calls, routine);
                const UnwatchedRun in_place = unwatched_call(m, 0, nesting, before_poll, &in_place_calls, routine);
                EXPECT_EQ(loop_calls, 0u);
                EXPECT_EQ(in_place_calls, 1u);
                expect_same_unwatched(in_place, loop);
            }
        }
    }
    m.cpu.cop0[PSX_COP0_SR] = sr;
    i_stat = stat;
    i_mask = mask;
}

// Root counter 0 interrupting `target` cycles on, again and again, with interrupts enabled.
void arm_timer(CodegenMachine& m, u32 target)
{
    // Past the pause after the last exception, in which none is taken (0x2000 cycles when the handler
    // returned with its interrupt raised again).
    psx_advance_cycles(0x2100);
    psx_write_word(0x1F801104, 0);
    psx_write_word(0x1F801070, 0);
    psx_write_word(0x1F801108, target);
    psx_write_word(0x1F801104, 0x58);  // reset at the target and interrupt there, again and again
    i_mask = 0x10;
    m.cpu.cop0[PSX_COP0_SR] = 0x401;
}

// Runs `routine` through the loop and in place with root counter 0 interrupting at a period swept from
// 1 to `last` cycles, for the outermost generated function and inside another, behind a handler that
// acknowledges every interrupt and returns: the two runs must agree. Returns where interrupts were taken.
std::set<u32> interrupts_taken_as_the_loop_takes_them(CodegenMachine& m, u32 routine, u32 last)
{
    guest_words_place_as_code(0x80000100, {0x3C1A1F80, 0xAF401070, 0x401A7000, 0, 0x03400008, 0x42000010});
    psx_write_word(0x80000080, 0x3C1A8000);
    psx_write_word(0x80000084, 0x275A0100);
    const u32 sr = m.cpu.cop0[PSX_COP0_SR], mask = i_mask;
    u64 in_place_calls, loop_calls;
    for (int warm = 0; warm < 2; warm++) {  // the ways to both rows, the sites' answers, the handler's words
        arm_timer(m, 1);
        unwatched_call(m, 0, 0, 100, &in_place_calls, routine);
    }
    std::set<u32> taken_at;
    for (const i32 nesting : {0, 1}) {
        for (u32 target = 1; target <= last; target++) {
            SCOPED_TRACE(testing::Message() << "nesting " << nesting << ", target " << target);
            arm_timer(m, target);
            const UnwatchedRun loop = unwatched_call(m, kPsxDirectDepthLimit, nesting, 100, &loop_calls, routine);
            arm_timer(m, target);
            const UnwatchedRun in_place = unwatched_call(m, 0, nesting, 100, &in_place_calls, routine);
            EXPECT_EQ(loop_calls, 0u);
            EXPECT_EQ(in_place_calls, 1u);
            expect_same_unwatched(in_place, loop);
            if (loop.delivered)
                taken_at.insert(loop.epc);
        }
    }
    psx_write_word(0x1F801104, 0);
    psx_write_word(0x1F801070, 0);
    m.cpu.cop0[PSX_COP0_SR] = sr;
    i_mask = mask;
    return taken_at;
}

// The in-place call answers the checks at the callee's entry and back at the return address in place.
// They must count as the loop's entry checks count them and make the full check, with the host's polls,
// at the same 16,384th check, whether nothing is pending or an interrupt waits masked off in SR, and
// whether the call runs for the outermost generated function or inside another. The poll falls on each
// of the run's checks in turn: the entry, the call, the callee's entry, its return, the entry back at
// the return address, the caller's return, the end. So with the short rings unarmed (the inline tests)
// and armed for their reader (the full tests, whose records must match the loop's to the cycle).
TEST_F(GameContract, ACallMadeInPlaceCountsItsChecksAsTheLoopsStepsDo)
{
    u64 in_place_calls;
    unwatched_call(m, 0, 0, 100, &in_place_calls);  // the loop keeps its way to both rows
    unwatched_call(m, 0, 0, 100, &in_place_calls);  // the sites keep their answers
    for (const int armed : {0, 1}) {
        SCOPED_TRACE(armed ? "rings armed" : "rings unarmed");
        fntrace_rings_arm(armed);
        expect_checks_counted_as_the_loops(m, 0x801C8060);
    }
}

// An interrupt that arrives during a call made in place is taken at the check where the loop's steps
// take it, and everything after goes on as after those steps: root counter 0 interrupts at a period
// swept over the run's length, so that its first interrupt falls before each of the run's checks in turn
// and later ones arrive while the handler runs. Inside another generated function the callee's exit
// leaves the handler's cycles in the batch, for the return's check to commit first.
TEST_F(GameContract, AnInterruptDuringACallMadeInPlaceIsTakenWhereTheLoopTakesIt)
{
    for (const int armed : {0, 1}) {
        SCOPED_TRACE(armed ? "rings armed" : "rings unarmed");
        fntrace_rings_arm(armed);
        EXPECT_EQ(interrupts_taken_as_the_loop_takes_them(m, 0x801C8060, 24),
                  (std::set<u32>{0x801C8070, 0x801C8080, kCaller}))
            << "interrupts were taken at the call or the callee's entry, at the callee's return or back at the "
               "return address, and at the caller's return";
    }
}

// A short callee entered by a call made in place goes on in its entry's quiet copy with the tests its
// caller passed and the answer of the call's check, which stands for a check of its own at its branch. Its
// checks must still count, poll and take interrupts as after the loop's step into it.
TEST_F(GameContract, ACalleeEnteredInPlaceGoesOnWithTheAnswerOfTheCallsCheck)
{
    constexpr u32 kCallWorker = 0x801C8320, kWorker = 0x801C8360, kWorkerEnd = 0x801C8394;
    psx_write_word(kWorkerData, 5);
    psx_write_word(kWorkerData + 4, 7);
    u64 in_place_calls;
    for (int warm = 0; warm < 2; warm++)  // the ways to both rows and the sites' answers
        unwatched_call(m, 0, 0, 100, &in_place_calls, kCallWorker);
    // A function no generated code is: the in-place call replaces it with the worker, which takes it.
    void (*const none)(CPUState*) = [](CPUState*) {};
    g_psx_call_known_for = none;
    EXPECT_EQ(unwatched_call(m, 0, 0, 100, &in_place_calls, kCallWorker).v0, 25u) << "12 + 1 and the stored 12";
    EXPECT_EQ(g_psx_call_known_for, nullptr) << "the worker took what the call handed over";

    expect_checks_counted_as_the_loops(m, kCallWorker);
    const std::set<u32> taken_at = interrupts_taken_as_the_loop_takes_them(m, kCallWorker, 40);
    EXPECT_TRUE(std::any_of(taken_at.begin(), taken_at.end(), [&](u32 epc) {
        return epc > kWorker && epc < kWorkerEnd;
    })) << "an interrupt was taken inside the worker, after its entry";
}

// Only a step of the loop lets its function call in place: the same function run by anyone else
// leaves at the call, as it always did.
TEST_F(GameContract, CallOutsideTheLoopLeavesAtTheCall)
{
    m.call(0x801C8060);  // the loop's ways to both rows are kept
    m.cpu.gpr[29] = CodegenMachine::kStack;
    m.cpu.gpr[31] = kCaller;
    const u64 calls0 = g_psx_direct_calls;
    gen_contract_game::func_801C8060(&m.cpu);
    EXPECT_EQ(g_psx_direct_calls, calls0);
    EXPECT_EQ(m.cpu.next_pc, 0x801C8080u) << "the caller handed the callee to whoever ran it";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// A function entered by a fall-through runs for no step of the loop, even when the function that fell
// through does: its call leaves for the loop, and the nesting count is the loop's again when it does.
TEST_F(GameContract, AFunctionEnteredByAFallThroughHandsItsCallToTheLoop)
{
    m.call(0x801C8220);  // the loop's ways to every row are kept
    const u64 calls0 = g_psx_direct_calls;
    m.call(0x801C8220);
    EXPECT_EQ(g_psx_direct_calls, calls0) << "no call was made in place";
    EXPECT_EQ(m.cpu.gpr[kV0], 0x801C8234u) << "the leaf ran and returned to fall_d";
    EXPECT_EQ(m.cpu.gpr[3], 7u) << "fall_c ran first";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_direct_depth, 0u);
}

// The in-place call stands on one word for every switch that watches the loop's steps, so each owner must
// set the word when its switch watches and clear it when nothing does; no site keeps an answer while it is
// set, and the sites' epoch moves with it, so that no answer kept before stands while something watches.
TEST_F(GameContract, EveryOwnerKeepsTheWordThatSaysNothingWatches)
{
    m.call(0x801C8060);  // the environment is read and nothing watches
    ASSERT_EQ(g_psx_direct_watched, 0u);
    const u32 saved_deliver = psx_bios_image.deliver_event_ret;
    psx_bios_image.deliver_event_ret = 0x80001234;
    struct Owner {
        const char* name;
        std::function<void()> on, off;
    };
    const Owner owners[] = {
        {"lockstep function window", [] { ls_func_set_window(0, 0xFFFFFFFF); }, [] { ls_func_set_window(0, 0); }},
        {"precise slices", [] { psx_precise_slice_set(1); }, [] { psx_precise_slice_set(0); }},
        {"parity trace", [] { parity_trace_arm(1); }, [] { parity_trace_arm(0); }},
        {"function-entry ring", [] { fntrace_arm(0x801C8080); }, [] { fntrace_arm_clear(); }},
        {"BIOS hook", [] { psx_bios_hle_configure(1, 0); }, [] { psx_bios_hle_configure(0, 0); }},
    };
    for (const Owner& o : owners) {
        SCOPED_TRACE(o.name);
        const u32 epoch = g_psx_direct_now.epoch;
        o.on();
        EXPECT_NE(g_psx_direct_watched, 0u);
        EXPECT_NE(g_psx_direct_now.epoch, epoch) << "the answers kept while nothing watched no longer stand";
        o.off();
        EXPECT_EQ(g_psx_direct_watched, 0u);
    }
    psx_bios_image.deliver_event_ret = saved_deliver;
}

// A watcher switched on after the site kept its answer still sees the call: the entry ring keeps the
// callee's entry, as the loop's step would have written it.
TEST_F(GameContract, ACallMadeInPlaceStillShowsTheCalleeToAWatcher)
{
    m.call(0x801C8060);  // both sites keep their answers
    fntrace_arm(0x801C8080);
    const u64 seq0 = g_fntrace_seq, calls0 = g_psx_direct_calls;
    m.call(0x801C8060);
    fntrace_arm_clear();
    EXPECT_EQ(g_psx_direct_calls - calls0, 1u) << "the call is still made in place";
    ASSERT_EQ(g_fntrace_seq - seq0, 1u);
    EXPECT_EQ(g_fntrace_ring[seq0 & (kPsxFnTraceRingEntries - 1)].target, 0x801C8080u);
}

// A site's kept answer stands only while nothing it was found from moves: a span that comes to hold the
// callee sends the call to the loop, and the call is made in place again once the span is gone.
TEST_F(GameContract, AKeptCallSiteFollowsASpanOverTheCallee)
{
    m.call(0x801C8060);
    const u64 calls0 = g_psx_direct_calls;
    dirty_ram_span_set(0x1C8080, 0x1C80A0);
    m.call(0x801C8060);
    dirty_ram_span_set(0, 0);
    EXPECT_EQ(g_psx_direct_calls, calls0) << "the loop took the call into the span";
    EXPECT_EQ(m.cpu.gpr[kV0], 0x801C8070u) << "the leaf ran and saw its return address";
    m.call(0x801C8060);
    EXPECT_EQ(g_psx_direct_calls - calls0, 1u);
}

// A site keeps its answer for the loop's table and return address: a loop over the same table that returns
// to the callee's entry takes the call as its return there, and the next loop makes the call in place again.
TEST_F(GameContract, AKeptCallSiteStandsOnlyForTheLoopsReturnAddress)
{
    m.call(0x801C8060);
    m.call(0x801C8060);  // both sites keep their answers
    const u64 calls0 = g_psx_direct_calls;
    m.cpu.gpr[29] = CodegenMachine::kStack;
    m.cpu.gpr[31] = 0x801C8080;
    psx_dispatch_call(&m.cpu, 0x801C8060, 0x801C8080);
    EXPECT_EQ(g_psx_direct_calls, calls0) << "the loop took the call to its own return address";
    EXPECT_EQ(m.cpu.gpr[kV0], 0x801C8070u) << "the leaf ran as a deeper activation and saw its return address";
    EXPECT_EQ(m.cpu.gpr[29], CodegenMachine::kStack);
    m.call(0x801C8060);
    EXPECT_EQ(g_psx_direct_calls - calls0, 1u);
}

// The loop's step that leaves a function pumps interrupts once the interpreter has run its gap's worth of
// instructions since the last pump; a call made in place skips that step, so while the gap is full the
// call is the loop's, whose step pumps, and once pumped the call is made in place again.
TEST_F(GameContract, ACallWaitsForTheExitPumpOnceTheInterpreterRanItsGap)
{
    m.call(0x801C8060);  // the loop keeps its way to both rows
    m.call(0x801C8060);  // the sites keep their answers
    const u64 calls0 = g_psx_direct_calls, pumps0 = g_dirty_pump_count;
    g_dirty_ram_insns_run += 4096;
    m.call(0x801C8060);
    EXPECT_EQ(g_psx_direct_calls, calls0) << "the loop took the call";
    EXPECT_EQ(g_dirty_pump_count - pumps0, 1u) << "the caller's step pumped";
    EXPECT_EQ(m.cpu.gpr[kV0], 0x801C8070u);
    m.call(0x801C8060);
    EXPECT_EQ(g_psx_direct_calls - calls0, 1u);
}

TEST_F(GameContract, ChangedWordRefusesTheFunctionAndTheCallerHandsOver)
{
    psx_write_word(0x801C80A8, 0x03E00008);  // the same jr ra written back: still intact
    EXPECT_EQ(psx_game_text_native_ok(0x801C80A4), 1);
    psx_write_word(0x801C80A4, 0x24420005);  // addiu v0, v0, 5 in place of fall_b's first word
    EXPECT_EQ(psx_game_text_native_ok(0x801C80A4), 0) << "the compiled text no longer matches RAM";
    EXPECT_EQ(psx_game_text_native_ok(0x801C80A0), 1) << "fall_a's own range is untouched";
    m.cpu.gpr[kV0] = 0;
    gen_contract_game::func_801C80A0(&m.cpu);
    EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "fall_b did not run natively";
    EXPECT_EQ(m.cpu.next_pc, 0x801C80A4u) << "fall_a left the changed function to the dispatcher";
}

// The dispatcher keeps the way it found to a compiled function; a word written into the function must
// send the next dispatch to the interpreter, and the word written back must send it to the function again.
TEST_F(GameContract, DispatchesFollowTheFunctionsTextFromCallToCall)
{
    const u32 original = m.read32(0x801C80A4);
    struct Step {
        u32 word;
        u32 v0;
        bool interpreted;
    };
    const Step steps[] = {{original, 2, false}, {original, 2, false}, {0x24420005, 5, true}, {original, 2, false}};
    for (const Step& s : steps) {
        psx_write_word(0x801C80A4, s.word);
        m.cpu.gpr[kV0] = 0;
        const u64 before = g_dirty_ram_insns_run;
        m.call(0x801C80A4);
        EXPECT_EQ(m.cpu.gpr[kV0], s.v0) << std::hex << s.word;
        EXPECT_EQ(g_dirty_ram_insns_run != before, s.interpreted) << std::hex << s.word;
    }
}

TEST_F(GameContract, EveryBlockOffersItselfToTheSliceGate)
{
    psx_precise_slice_set(1);
    slice_gate_reset();
    m.cpu.gpr[kV0] = 99;
    m.call(0x801C8010);
    psx_precise_slice_set(0);
    EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "a gate that takes nothing changes nothing";
    // The entry block (one word, it runs into the loop), ten rounds of the loop block (addiu, bne and its
    // delay slot), the block after the loop (jr and its delay slot).
    std::vector<SliceOffer> expect = {{0x801C8010, 1, 0}};
    expect.insert(expect.end(), 10, {0x801C8014, 3, 0});
    expect.push_back({0x801C8020, 2, 0});
    EXPECT_EQ(slice_gate_offers(), expect);
}

TEST_F(GameContract, TakenBlockLeavesAtOnce)
{
    psx_precise_slice_set(1);
    slice_gate_reset();
    slice_gate_take_next(0x801C8014);
    m.cpu.gpr[kV0] = 99;
    m.cpu.next_pc = 0;
    g_psx_last_fn_entry = 0;
    check_recorder_start();
    gen_contract_game::func_801C8010(&m.cpu);
    psx_precise_slice_set(0);
    EXPECT_TRUE(check_recorder_stop().empty()) << "no interrupt check of its own";
    EXPECT_EQ(m.cpu.next_pc, 0x801C8014u) << "where the slicer left the guest";
    EXPECT_EQ(m.cpu.gpr[kV0], 99u) << "no word of the block ran natively";
    EXPECT_EQ(g_psx_last_fn_entry, 0x801C8010u) << "the entry path named the function before its first gate";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u) << "the outermost exit flushed";
}

TEST_F(GameContract, ResumeRowsNameTheirFunctionAndKeepTheLastEntry)
{
    g_psx_last_fn_entry = 0x12345678;
    m.cpu.gpr[kV0] = 7;
    m.cpu.next_pc = 0x801C804C;
    gen_contract_game::func_801C8040(&m.cpu);
    EXPECT_EQ(g_psx_last_fn_entry, 0x12345678u) << "a resumption does not name the function";
    EXPECT_EQ(m.cpu.gpr[kV0], 7u);
    const PsxGameTextTables& t = gen_contract_game::k_psx_game_text;
    u16 row = t.index[(0x801C804C - t.text_lo) / 4];
    ASSERT_NE(row, 0);
    EXPECT_EQ(t.dispatch[row - 1].resume_pc, 0x801C804Cu);
    EXPECT_EQ(t.dispatch[row - 1].function, &gen_contract_game::func_801C8040);
}

TEST_F(GameContract, JumpToZeroStopsWithItsReasonAndNoCheck)
{
    expect_jump_to_zero_stops(m.cpu, gen_contract_game::func_801C83C0, kGame.base);
}

// A system call the runtime answers with the exception: EPC is the SYSCALL's own address and the function
// leaves for the vector, with the boot ROM's under BEV; the word after it does not run.
TEST_F(GameContract, SyscallDeliveredAsAnExceptionLeavesTheFunction)
{
    psx_write_word(0x80000080, 0x3C1A8001);  // a handler is installed at the vector
    for (const ExceptionCase& c : kExceptionCases) {
        m.cpu.gpr[31] = kCaller;
        m.cpu.gpr[kA0] = 5;  // not a call the runtime completes itself
        m.cpu.gpr[kV1] = 0;
        m.cpu.cop0[PSX_COP0_SR] = c.sr;
        m.cpu.cop0[PSX_COP0_EPC] = 0;
        m.cpu.next_pc = 0;
        g_psx_cyc_bb_defer = 0;
        gen_contract_game::func_801C81E0(&m.cpu);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801C81E0u) << "EPC holds the syscall's own address";
        EXPECT_EQ((m.cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 8u) << "the system-call exception";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], c.expect_sr);
        EXPECT_EQ(m.cpu.next_pc, c.expect_next) << "the function left for the vector";
        EXPECT_EQ(m.cpu.gpr[kV1], 0u) << "the word after the syscall did not run";
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
}

// In the game form a misaligned load raises the address error as the interpreter does, before the load:
// BadVaddr the address, EPC the word, code 4 with the branch-delay bit clear, SR's pair pushed and the
// vector next, with no interrupt check; the destination keeps its value.
TEST_F(GameContract, MisalignedLoadRaisesTheAddressError)
{
    for (const ExceptionCase& c : kExceptionCases) {
        m.cpu.cop0[PSX_COP0_SR] = c.sr;
        m.cpu.cop0[PSX_COP0_CAUSE] = 0x80000300;
        m.cpu.gpr[kA0] = 0x80020000;
        m.cpu.gpr[kV0] = 0x1234;
        m.cpu.next_pc = 0;
        g_psx_cyc_bb_defer = 0;
        check_recorder_start();
        gen_contract_game::func_801C80E0(&m.cpu);
        EXPECT_TRUE(check_recorder_stop().empty());
        EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u) << "nothing loaded";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_BADVADDR], 0x80020001u);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801C80E0u);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE], 0x00000310u) << "code 4, branch-delay bit cleared, the rest kept";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], c.expect_sr);
        EXPECT_EQ(m.cpu.next_pc, c.expect_next);
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
}

// A register jump to a misaligned address raises the address error at the jump, as the interpreter
// takes it: BadVaddr the target, EPC the jump, code 4, and neither its delay slot (which would copy ra
// into v0) nor the target runs; the function leaves for the vector with no interrupt check.
TEST_F(GameContract, MisalignedRegisterJumpRaisesTheAddressError)
{
    for (const ExceptionCase& c : kExceptionCases) {
        m.cpu.cop0[PSX_COP0_SR] = c.sr;
        m.cpu.cop0[PSX_COP0_CAUSE] = 0x80000300;
        m.cpu.gpr[31] = kCaller + 2;
        m.cpu.gpr[kV0] = 0x1234;
        m.cpu.next_pc = 0;
        g_psx_cyc_bb_defer = 0;
        check_recorder_start();
        gen_contract_game::func_801C8080(&m.cpu);
        EXPECT_TRUE(check_recorder_stop().empty());
        EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u) << "the delay slot did not run";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_BADVADDR], kCaller + 2);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801C8080u);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE], 0x00000310u) << "code 4, branch-delay bit cleared, the rest kept";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], c.expect_sr);
        EXPECT_EQ(m.cpu.next_pc, c.expect_next);
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
}

// --- uncached ROM --------------------------------------------------------------------------------

TEST(RomContract, EveryInstructionIsFetchedUncached)
{
    CodegenMachine m("codegen_rom");
    m.use_bios_table(gen_rom_bios::dispatch_table, gen_rom_bios::dispatch_table_count);
    u64 cycles = m.call(0xBFC00000);
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    // Twelve instructions run (one, three rounds of three, jr and its delay slot), each an uncached
    // fetch of 4 cycles and a step of 1.
    EXPECT_EQ(cycles, 12u * (4 + 1));
}

}  // namespace KV_TEST_FILE
