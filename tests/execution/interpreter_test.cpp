// The interpreter's instruction execution: guest programs stepped from their entry to their exit leave
// the results the same C leaves natively and the console's own results for its corner cases; delay
// slots, load delays, exceptions, unsupported words and cycle charges behave as compiled code's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock_scale.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/load_timing.h"
#include "devices/pgxp.h"
#include "devices/timers.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interpreter.h"
#include "execution/traps.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "widescreen/ws_config.h"

namespace {

#include "guest/cpu_ops.h"

namespace KV_TEST_FILE {

constexpr u32 kStop = 0x80001000;  // the return address the programs are called with; never executed

class Interpreter : public testing::Test {
protected:
    void SetUp() override { test_machine_boot(&cpu, dir); }

    // Places a guest program in RAM as code and calls its entry as a function returning to kStop.
    void load(const char* name)
    {
        std::string error;
        ASSERT_TRUE(guest_image_load(name, &image, &error)) << error;
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
        cpu.gpr[kSp] = 0x801FFF00;
        cpu.gpr[kRa] = kStop;
    }

    // Steps the interpreter alone from `entry` until the PC is `stop`; false at an unsupported word.
    bool step_until(u32 entry, u32 stop, u64 limit = 5000000)
    {
        u32 pc = entry;
        for (u64 n = 0; pc != stop; n++) {
            if (n == limit) {
                ADD_FAILURE() << "no exit after " << limit << " instructions, pc 0x" << std::hex << pc;
                return false;
            }
            g_unsupported_seen = 0;
            u32 next = 0;
            int moved = exec_one_fetched(&cpu, pc, fetch_word(pc), &next);
            if (g_unsupported_seen) {
                ADD_FAILURE() << "unsupported at 0x" << std::hex << g_unsupported_pc << ": " << g_unsupported_reason;
                return false;
            }
            pc = moved ? cpu.next_pc : next;
        }
        dirty_ram_ld_delay_flush(&cpu);
        return true;
    }

    std::vector<u32> words(u32 address, size_t count)
    {
        std::vector<u32> out(count);
        for (size_t i = 0; i < count; i++)
            out[i] = psx_load_le32(ram + ((address + 4 * i) & g_psx_ram_mask));
        return out;
    }

    TempDir dir;
    CPUState cpu;
    GuestImage image;
};

// The programs run twice: stepped through the interpreter alone, and called through the dispatcher,
// which hands RAM code to the RAM-code dispatch (exceptions then enter the handler the program installed).
enum class Runner { Step, Dispatch };

class InterpreterPrograms : public Interpreter, public testing::WithParamInterface<Runner> {
protected:
    bool run_program()
    {
        const u32 entry = image.symbol("_start");
        if (GetParam() == Runner::Step)
            return step_until(entry, kStop);
        psx_dispatch_call(&cpu, entry, kStop);
        EXPECT_EQ(cpu.next_pc, 0u) << "the call completed";
        return !testing::Test::HasFailure();
    }
};

TEST_P(InterpreterPrograms, CProgramMatchesTheSameCComputedNatively)
{
    load("cpu_ops");
    ASSERT_TRUE(run_program());
    static u32 expected[CPU_OPS_RESULT_COUNT];
    const u32 count = cpu_ops_run(expected);
    ASSERT_EQ(words(image.symbol("cpu_ops_count"), 1)[0], count);
    std::vector<u32> got = words(image.symbol("cpu_ops_results"), count);
    for (u32 i = 0; i < count; i++)
        ASSERT_EQ(got[i], expected[i]) << "result " << i << " (pair " << i / CPU_OPS_PER_PAIR << ", item "
                                       << i % CPU_OPS_PER_PAIR << ")";
    EXPECT_EQ(cpu.gpr[kSp], 0x801FFF00u) << "the program returned with its stack pointer";
}

TEST_P(InterpreterPrograms, CornerCasesGiveTheConsolesResults)
{
    load("cpu_edges");
    ASSERT_TRUE(run_program());
    auto sym = [&](const char* s) { return image.symbol(s); };
    const std::vector<u32> expected = {
        // div 5/0, -5/0, divu 5/0, 0x80000000/-1, -7/2, divu 0xFFFFFFFF/16 (lo, hi)
        0xFFFFFFFF,
        5,
        1,
        0xFFFFFFFB,
        0xFFFFFFFF,
        5,
        0x80000000,
        0,
        0xFFFFFFFD,
        0xFFFFFFFF,
        0x0FFFFFFF,
        15,
        // mult 0x80000000*2, multu 0xFFFFFFFF^2, mult -3*7, then mthi/mtlo read back
        0,
        0xFFFFFFFF,
        1,
        0xFFFFFFFE,
        0xFFFFFFEB,
        0xFFFFFFFF,
        0x1234,
        0x5678,
        // lb, lb, lb, lbu, lbu; lh, lhu, lh, lhu, lw, lh
        0x7F,
        0xFFFFFFFF,
        0xFFFFFF80,
        0x80,
        0xFF,
        0xFFFFFF7F,
        0xFF7F,
        0xFFFF8001,
        0x8001,
        0x00807FFF,
        0x80,
        // lwl at 0..3 over 0xAAAAAAAA, lwr at 0..3 over 0xBBBBBBBB, the pair at offset 1
        0x11AAAAAA,
        0x2211AAAA,
        0x332211AA,
        0x44332211,
        0x44332211,
        0xBB443322,
        0xBBBB4433,
        0xBBBBBB44,
        0x55443322,
        // swl, swr of 0x11223344 at 0..3 into 0xCCCCCCCC, the pair at offset 1
        0xCCCCCC11,
        0xCCCC1122,
        0xCC112233,
        0x11223344,
        0x11223344,
        0x223344CC,
        0x3344CCCC,
        0x44CCCCCC,
        0xADBEEFCC,
        0xCCCCCCDE,
        // Cause takes only bits 8-9; cleared; SR and EPC take whole words; RFE of 0x3C
        0x300,
        0,
        0xFF0C,
        0x12345678,
        0x3F,
        // beq, beq, bne, bne, blez x3, bgtz x2, bltz x2, bgez x2: 1 taken, 17 not
        1,
        17,
        1,
        17,
        1,
        17,
        1,
        1,
        17,
        1,
        17,
        1,
        17,
        // bltzal, bgezal taken and not, each with ra = branch + 8
        1,
        sym("edge_bltzal_taken") + 8,
        17,
        sym("edge_bltzal_not") + 8,
        1,
        sym("edge_bgezal_taken") + 8,
        17,
        sym("edge_bgezal_not") + 8,
        // the compare before the delay slot; j; jal; jr; jalr; jalr through t6; a loop of ten
        16,
        1,
        3,
        sym("edge_jal_return"),
        1,
        3,
        sym("edge_jalr_return"),
        5,
        sym("edge_jalr_t6_return"),
        30,
        // no load delay outside the kernel's RAM
        0x1234,
        // add, addi, sub overflow keep the destination; SR back after the handler's RFE; the wrapping forms
        0x55,
        1,
        0x55,
        0x7FFFFFFF,
        0x7FFFFFFF,
        6,
        0x80000000,
        0x80000000,
        0x7FFFFFFF,
        // overflow in a delay slot: the branch did not happen either
        0x66,
        // a misaligned lh leaves its destination
        0x55,
        // syscall 1: v0 = old IEc, IEc cleared; syscall 2: SR |= 0x401
        1,
        0,
        0x401,
    };
    ASSERT_EQ(words(sym("edge_result_count"), 1)[0], 4 * expected.size());
    std::vector<u32> got = words(sym("edge_results"), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(got[i], expected[i]) << "result " << i;

    // The handler's log: Cause, EPC, SR at entry, BadVAddr.
    const u32 store = sym("edge_store"), jr_back = sym("edge_ade_jr") + 8;
    const std::vector<u32> log = {
        0x30,       sym("edge_ov_add"),    4, 0,            // overflow; SR pushed IEc into IEp
        0x30,       sym("edge_ov_addi"),   0, 0,            //
        0x30,       sym("edge_ov_sub"),    0, 0,            //
        0x80000030, sym("edge_ov_branch"), 0, 0,            // BD set, EPC is the branch
        0x10,       sym("edge_ade_lh"),    0, store + 1,    // AdEL
        0x14,       sym("edge_ade_sw"),    0, store + 2,    // AdES
        0x10,       sym("edge_ade_jr"),    0, jr_back + 2,  // AdEL of a jump target: EPC is the jump
        0x20,       sym("edge_syscall"),   0, jr_back + 2,  // Sys
    };
    std::vector<u32> got_log = words(sym("edge_exceptions"), log.size() + 4);
    for (size_t i = 0; i < log.size(); i++)
        EXPECT_EQ(got_log[i], log[i]) << "exception " << i / 4 << " word " << i % 4;
    EXPECT_EQ(got_log[log.size()], 0u) << "no further exception";
}

TEST_P(InterpreterPrograms, KernelCodeSeesTheLoadDelaySlot)
{
    load("load_delay");
    ASSERT_EQ(image.base, 0x80008000u);
    ASSERT_TRUE(run_program());
    const std::vector<u32> expected = {
        1,      0x1234,                     // delay slot: old; next: loaded
        0x1234, 0x43211234,                 // lwl merged into the loaded word, itself delayed
        0x1234,                             // the load overtakes a write in its delay slot
        2,      0x1234,     0x5678,         // two loads back to back
        1,      0x9A,       0xFFFFF080, 0,  // lbu and lh delayed too; r0 stays 0
        1,      0x1234,                     // the branch in the delay slot compared the old 0
    };
    std::vector<u32> got = words(image.symbol("delay_results"), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(got[i], expected[i]) << "result " << i;
    EXPECT_EQ(dirty_ram_ld_delay_pending(), 0) << "the run's end committed the last load";
}

INSTANTIATE_TEST_SUITE_P(Runners, InterpreterPrograms, testing::Values(Runner::Step, Runner::Dispatch),
                         [](const testing::TestParamInfo<Runner>& info) {
                             return info.param == Runner::Step ? std::string("Stepped") : std::string("Dispatched");
                         });

TEST_F(Interpreter, BreakIsAFatalTrapWithItsCode)
{
    load("cpu_edges");
    const u32 at = image.symbol("edge_break");
    const u32 code = (fetch_word(at) >> 6) & 0xFFFFF;
    TempDir crash_dir;
    std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(crash_dir.path().c_str()), 0);
    char message[64];
    std::snprintf(message, sizeof message, "BREAK @ PC=0x%08X, code=0x%05X", at, code);
    EXPECT_EXIT(step_until(at, kStop), testing::ExitedWithCode(1), message);
    ASSERT_EQ(chdir(here.c_str()), 0);
}

// Words written at a RAM address outside any program, run one at a time.
class InterpreterWords : public Interpreter {
protected:
    static constexpr u32 kAt = 0x80020000;
    int run(std::initializer_list<u32> code)
    {
        guest_words_place_as_code(kAt, code);
        g_unsupported_seen = 0;
        u32 next = 0;
        return exec_one_fetched(&cpu, kAt, fetch_word(kAt), &next);
    }
};

TEST_F(InterpreterWords, UnsupportedWordsAreReportedAndChangeNoRegister)
{
    struct Case {
        u32 word;
        const char* reason;
    } cases[] = {
        {0x4C000000, "primary opcode"},  // COP3
        {0x44000000, "primary opcode"},  // COP1
        {0xDC000000, "primary opcode"},  // LDC3
        {0xFC000000, "primary opcode"},  // the last opcode
        {0x04020004, "REGIMM rt"},       // rt 2
        {0x42000001, "COP0 op"},         // TLBR
        {0x49000001, "COP2 op"},         // BC2F
    };
    for (const Case& c : cases) {
        for (int r = 1; r < 32; r++)
            cpu.gpr[r] = 0x1000u * static_cast<u32>(r);
        cpu.next_pc = 0x1234;
        u64 aborts = g_dirty_ram_aborts;
        EXPECT_EQ(run({c.word}), 1) << std::hex << c.word;
        EXPECT_EQ(g_unsupported_seen, 1) << std::hex << c.word;
        EXPECT_EQ(g_unsupported_pc, kAt);
        EXPECT_EQ(g_unsupported_insn, c.word);
        EXPECT_STREQ(g_unsupported_reason, c.reason) << std::hex << c.word;
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
        EXPECT_EQ(cpu.next_pc, 0x1234u) << "nothing was decided for the caller";
        for (int r = 1; r < 32; r++)
            EXPECT_EQ(cpu.gpr[r], 0x1000u * static_cast<u32>(r)) << std::hex << c.word << " r" << std::dec << r;
    }
}

TEST_F(InterpreterWords, UnknownSpecialFunctionDoesNothing)
{
    // SPECIAL 0x05 and the last function number, 0x3F, each with rd t2, which keeps what it held.
    for (const u32 word : {0x01095005u, 0x0109503Fu}) {
        cpu.gpr[kT0] = 1;
        cpu.gpr[kT1] = 2;
        cpu.gpr[kT2] = 0x77;
        EXPECT_EQ(run({word}), 0) << std::hex << word;
        EXPECT_EQ(g_unsupported_seen, 0) << std::hex << word;
        EXPECT_EQ(cpu.gpr[kT2], 0x77u) << std::hex << word;
    }
}

// A branch or jump in a delay slot takes its step only, as compiled code runs it: it reads no operand (a
// misaligned register raises nothing), writes no link and leaves control with the transfer it follows.
TEST_F(InterpreterWords, ControlTransferInADelaySlotTakesItsStepOnly)
{
    struct Case {
        const char* what;
        u32 transfer, slot, next;
    } cases[] = {
        {"beq zero,zero,+16; jal", 0x10000004, 0x0C00C000, kAt + 4 + 16},
        {"bne zero,zero (not taken); jr ra", 0x14000004, 0x03E00008, kAt + 8},
        {"j 0x80030000; bltzal a1 with a1 < 0", 0x0800C000, 0x04B00004, 0x80030000},
        {"jr t2; jr t1 with t1 misaligned", 0x01400008, 0x01200008, 0x80030040},
        {"jr t2; jalr t0", 0x01400008, 0x0100F809, 0x80030040},
    };
    for (const Case& c : cases) {
        cpu.gpr[kRa] = 0x77;
        cpu.gpr[kA1] = 0xFFFFFFFF;
        cpu.gpr[kT0] = 0x80031000;
        cpu.gpr[kT1] = 0x80020001;
        cpu.gpr[kT2] = 0x80030040;
        cpu.cop0[PSX_COP0_CAUSE] = 0;
        const u64 run_before = g_dirty_ram_insns_run;
        EXPECT_EQ(run({c.transfer, c.slot}), 1) << c.what;
        EXPECT_EQ(g_unsupported_seen, 0) << c.what;
        EXPECT_EQ(cpu.next_pc, c.next) << c.what << ": control stays with the first transfer";
        EXPECT_EQ(cpu.gpr[kRa], 0x77u) << c.what << ": no link";
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0u) << c.what << ": no exception";
        EXPECT_EQ(g_dirty_ram_insns_run, run_before + 1) << c.what << ": the slot ran as a word";
    }
}

// A register jump to 0 stops there with its reason, as compiled code's does; a call writes its link first.
TEST_F(InterpreterWords, JumpToZeroStopsWithItsReason)
{
    for (const u32 word : {0x01000008u, 0x0100F809u}) {  // jr t0; jalr t0
        cpu.gpr[kT0] = 0;
        cpu.gpr[kRa] = 0x77;
        cpu.next_pc = 0x1234;
        EXPECT_EQ(run({word, 0}), 1) << std::hex << word;
        EXPECT_EQ(g_unsupported_seen, 0);
        EXPECT_EQ(cpu.next_pc, 0u) << std::hex << word;
        EXPECT_EQ(cpu.gpr[kRa], word == 0x0100F809u ? kAt + 8 : 0x77u) << std::hex << word;
        ASSERT_NE(psx_guest_stop_reason(), nullptr);
        EXPECT_STREQ(psx_guest_stop_reason(), "guest jump to 0x00000000 from 0x80020000");
    }
}

TEST_F(InterpreterWords, RegisterZeroStaysZeroAndExecutedWordsAreMarked)
{
    EXPECT_EQ(run({0x24000005}), 0) << "addiu zero, zero, 5";
    EXPECT_EQ(cpu.gpr[0], 0u);
    const u32 p = kAt & PSX_PHYS_MASK;
    EXPECT_TRUE(g_dirty_ram_exec_pc_bitmap[p >> 7] & (1u << ((p >> 2) & 31)));
    EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[p >> 17] & (1u << ((p >> 12) & 31)));
    // jalr zero, t0 links nowhere.
    cpu.gpr[kT0] = 0x80020100;
    psx_store_le32(ram + 0x20100, 0);
    EXPECT_EQ(run({0x01000009, 0}), 1);
    EXPECT_EQ(cpu.gpr[0], 0u);
    EXPECT_EQ(cpu.next_pc, 0x80020100u);
}

// The interpreter runs an instruction in its plain form, without the hooks' tests, only while its one
// word for them is clear; each switch that turns a hook on must set it before the next instruction.
TEST_F(InterpreterWords, EverySwitchThatHooksInstructionsIsSeenByTheNextOne)
{
    struct Case {
        const char* name;
        void (*on)();
        void (*off)();
    } cases[] = {
        {"PGXP", [] { pgxp_set_enabled(1); }, [] { pgxp_set_enabled(0); }},
        {"PGXP after its suppression ends",
         [] {
             pgxp_set_enabled(1);
             pgxp_suppress_begin();
             pgxp_suppress_end();
         },
         [] { pgxp_set_enabled(0); }},
        {"widescreen hooks",
         [] {
             gpu_ws_set_margin_override(0);
             gpu_ws_set_auto_hooks(1, 0);
         },
         [] {
             gpu_ws_set_auto_hooks(0, 0);
             gpu_ws_set_margin_override(-1);
         }},
        {"scaled guest clock", [] { psx_guest_cycle_scale_set(2); }, [] { psx_guest_cycle_scale_set(1); }},
        {"instruction cache switched off",
         [] {
             setenv("PSX_ICACHE", "0", 1);
             psx_icache_reset();
         },
         [] {
             unsetenv("PSX_ICACHE");
             psx_icache_reset();
         }},
        {"guest clock held at its rate by the gate, then scaled when it opens",
         [] {
             psx_guest_cycle_scale_set_gated(1);
             psx_guest_cycle_scale_set(3);
             psx_guest_cycle_scale_gate_open(1);
         },
         [] {
             psx_guest_cycle_scale_gate_open(0);
             psx_guest_cycle_scale_set_gated(0);
             psx_guest_cycle_scale_set(1);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(g_interp_special, 0u) << c.name;
        c.on();
        EXPECT_NE(g_interp_special, 0u) << c.name;
        c.off();
        EXPECT_EQ(g_interp_special, 0u) << c.name;
    }
    // A kernel load in flight counts too, until it lands.
    cpu.gpr[kT0] = 0x11;
    psx_store_le32(ram + 0x100, 0x22);
    guest_words_place_as_code(0x80001000, {0x8C080100});  // lw t0, 0x100(zero)
    u32 next = 0;
    exec_one_fetched(&cpu, 0x80001000, fetch_word(0x80001000), &next);
    EXPECT_EQ(cpu.gpr[kT0], 0x11u) << "the load is still in its delay slot";
    EXPECT_NE(g_interp_special, 0u);
    dirty_ram_ld_delay_flush(&cpu);
    EXPECT_EQ(cpu.gpr[kT0], 0x22u);
    EXPECT_EQ(g_interp_special, 0u);
}

// Compiled code reports add, addi and sub overflow through psx_arith_overflow with next_pc at the
// instruction: the guest must see the same exception the interpreter raises, in and out of delay slots.
TEST_F(InterpreterWords, CompiledOverflowHelperRaisesTheInterpretersException)
{
    struct Case {
        std::initializer_list<u32> code;
        u32 at;  // the overflowing add
    } cases[] = {
        {{0x01095020, 0}, kAt},               // add t2, t0, t1
        {{0x10000004, 0x01095020}, kAt + 4},  // beq zero, zero, +16 with the add in its delay slot
    };
    for (const Case& c : cases) {
        cpu.gpr[kT0] = 0x7FFFFFFF;
        cpu.gpr[kT1] = 1;
        cpu.gpr[kT2] = 0x55;
        cpu.cop0[PSX_COP0_SR] = 0x1;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000300;  // a stale BD and the software-interrupt bits
        CPUState compiled = cpu;
        EXPECT_EQ(run(c.code), 1);
        EXPECT_EQ(cpu.gpr[kT2], 0x55u) << "the destination keeps its value";
        EXPECT_EQ(cpu.next_pc, 0x80000080u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kAt);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7C, 12u << 2) << "ExcCode Ov";
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x300, 0x300u) << "the interrupt-pending bits stay";
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, c.at != kAt ? 1u : 0u) << "BD";
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x4u) << "IEc pushed";

        compiled.next_pc = c.at;
        psx_arith_overflow(&compiled);
        EXPECT_EQ(compiled.next_pc, cpu.next_pc);
        for (u32 r : {PSX_COP0_SR, PSX_COP0_CAUSE, PSX_COP0_EPC})
            EXPECT_EQ(compiled.cop0[r], cpu.cop0[r]) << "cop0 register " << r;
    }
    // With BEV set the exception enters the ROM vector.
    cpu.cop0[PSX_COP0_SR] = 1u << 22;
    cpu.gpr[kT0] = 0x80000000;
    cpu.gpr[kT1] = 1;
    EXPECT_EQ(run({0x01095022}), 1) << "sub t2, t0, t1";
    EXPECT_EQ(cpu.next_pc, 0xBFC00180u);
}

// What a run of words leaves that a delay slot can change.
struct WordsOutcome {
    int moved = 0;
    u32 next = 0, next_pc = 0, hi = 0, lo = 0, sr = 0, cause = 0, epc = 0, bad_vaddr = 0;
    std::vector<u32> gpr, marks;
    std::vector<u8> board;
    u32 pending_count = 0;
    u64 cycles = 0, insns = 0;
    u32 unsupported_pc = 0;
    std::string unsupported;
    bool operator==(const WordsOutcome&) const = default;
};

void PrintTo(const WordsOutcome& o, std::ostream* out)
{
    *out << "moved " << o.moved << std::hex << " next " << o.next << " next_pc " << o.next_pc << " hi " << o.hi
         << " lo " << o.lo << " sr " << o.sr << " cause " << o.cause << " epc " << o.epc << " badvaddr " << o.bad_vaddr
         << " gpr";
    for (u32 v : o.gpr)
        *out << ' ' << v;
    *out << " board";
    for (u8 v : o.board)
        *out << ' ' << static_cast<u32>(v);
    *out << " pending " << o.pending_count << " marks";
    for (u32 v : o.marks)
        *out << ' ' << v;
    *out << std::dec << " cycles " << o.cycles << " insns " << o.insns << " unsupported '" << o.unsupported << "' at "
         << std::hex << o.unsupported_pc;
}

// A straight run runs the delay slot of a transfer on its page itself, with the same word code as its other
// words, where a word run alone has exec_delay_slot run it: both must leave the same guest state, clock,
// scoreboard, counts, executed-word marks and unsupported report, for every kind of slot. The words before
// the transfer set the board up; the transfer is the last word of the run.
TEST_F(InterpreterWords, AStraightRunRunsADelaySlotAsAWordRunAloneDoes)
{
    constexpr u32 kData = 0x80030000, kCallee = 0x80028000;
    struct Case {
        const char* name;
        u32 at;
        std::vector<u32> code;
    } cases[] = {
        {"a load in the slot", kAt, {0x10000004, 0x8C890000}},  // beq zero, zero, +16; lw t1, 0(a0)
        {"a slot that waits for the load before the branch", kAt, {0x8C890000, 0x10000004, 0x01285021}},
        {"a branch not taken, with a store in its slot", kAt, {0x15290004, 0xAC880004}},  // bne t1, t1; sw t0, 4(a0)
        {"an overflow in the slot drops the branch", kAt, {0x10000004, 0x010A5820}},      // add t3, t0, t2
        {"a jump in the slot is refused", kAt, {0x10000004, 0x0C00C000}},                 // jal in the slot
        {"an SR write in the slot", kAt, {0x10000004, 0x40886000}},                       // mtc0 t0, SR
        {"a call with a load in its slot", kAt, {0x0C00A000, 0x8C890000}},                // jal kCallee
        {"a register call", kAt, {0x0180F809, 0x01095021}},                               // jalr t4; addu
        {"a register jump", kAt, {0x01800008, 0x8C890000}},                               // jr t4
        {"a slot on the next page", kAt + 0xFF8, {0x8C890000, 0x10000004, 0x01285021}},
    };
    const std::initializer_list<u32> callee = {0x03E00008, 0};  // jr ra; nop
    auto prepare = [&](const Case& c) {
        test_machine_boot(&cpu, dir);
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.gpr[kT0] = 5;
        cpu.gpr[kT2] = 0x7FFFFFFF;
        cpu.gpr[kA0] = kData;
        cpu.gpr[12] = kCallee;
        cpu.gpr[kSp] = 0x801FFF00;
        cpu.gpr[kRa] = kStop;
        psx_store_le32(ram + (kData & g_psx_ram_mask), 21);
        guest_words_place_as_code(kCallee, callee);
        for (u32 i = 0; i < c.code.size(); i++)
            guest_words_place_as_code(c.at + 4 * i, {c.code[i]});
        psx_icache_reset();
        psx_cyc_batch_flush();
        g_unsupported_seen = 0;
        g_unsupported_reason = nullptr;
    };
    auto outcome = [&](const Case& c, int moved, u32 next, u64 start, u64 insns) {
        psx_cyc_batch_flush();
        WordsOutcome o;
        o.moved = moved;
        o.next = next;
        o.next_pc = cpu.next_pc;
        o.hi = cpu.hi;
        o.lo = cpu.lo;
        o.sr = cpu.cop0[PSX_COP0_SR];
        o.cause = cpu.cop0[PSX_COP0_CAUSE];
        o.epc = cpu.cop0[PSX_COP0_EPC];
        o.bad_vaddr = cpu.cop0[PSX_COP0_BADVADDR];
        o.gpr.assign(cpu.gpr, cpu.gpr + 32);
        o.board.assign(cpu.load_countdown, cpu.load_countdown + 33);
        o.board.insert(o.board.end(), {cpu.load_source, cpu.load_last, cpu.load_pending_reg});
        o.pending_count = cpu.load_pending_count;
        o.cycles = psx_get_cycle_count() - start;
        o.insns = g_dirty_ram_insns_run - insns;
        for (u32 a = c.at; a <= c.at + 4 * static_cast<u32>(c.code.size()); a += 0x80)
            o.marks.push_back(g_dirty_ram_exec_pc_bitmap[(a & PSX_PHYS_MASK) >> 7]);
        o.unsupported_pc = g_unsupported_seen ? g_unsupported_pc : 0;
        o.unsupported = g_unsupported_seen ? g_unsupported_reason : "";
        return o;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 last = c.at + 4 * static_cast<u32>(c.code.size() - 2);  // the transfer
        prepare(c);
        u64 start = psx_get_cycle_count(), insns = g_dirty_ram_insns_run;
        u32 pc = c.at, word = 0, next = 0;
        int moved = 0;
        u64 n = 0;
        ASSERT_EQ(exec_straight(&cpu, &pc, &word, &next, &moved, c.at, 0, &n, 1000, EXEC_FOLLOW_NONE),
                  EXEC_STRAIGHT_LAST);
        ASSERT_EQ(pc, last) << "the run ends at the transfer";
        ASSERT_EQ(n, (last - c.at) / 4) << "the words before the transfer are counted";
        const WordsOutcome in_run = outcome(c, moved, next, start, insns + n);

        prepare(c);
        start = psx_get_cycle_count();
        insns = g_dirty_ram_insns_run;
        for (u32 at = c.at;; at += 4) {
            moved = exec_one_fetched(&cpu, at, fetch_word(at), &next);
            if (at == last)
                break;
            ASSERT_EQ(moved, 0);
        }
        EXPECT_EQ(in_run, outcome(c, moved, next, start, insns));
    }
}

// A compiled-code rendering of the same words: the steps and load helpers of the generated-function
// shape, which the interpreter must charge exactly alike.
TEST_F(InterpreterWords, ChargesCyclesAsCompiledCodeDoes)
{
    g_psx_icache_active = 0;
    const u32 data = 0x80030000;
    cpu.gpr[kA0] = data;
    psx_store_le32(ram + 0x30000, 21);
    auto prepare = [&]() {
        psx_store_le32(ram + 0x30004, 0);
        psx_cyc_batch_flush();
    };
    // addiu t0, zero, 5; lw t1, 0(a0); addu t2, t1, t0; sw t2, 4(a0); mult t0, t1; mflo t3
    const std::initializer_list<u32> code = {0x24080005, 0x8C890000, 0x01285021, 0xAC8A0004, 0x01090018, 0x00005812};
    CPUState compiled = cpu;
    prepare();
    u64 start = psx_get_cycle_count();
    {
        CPUState* c = &compiled;
        psx_cyc_step(c, 1u << kT0);
        c->gpr[kT0] = 5;
        c->gpr[kT1] = psx_cyc_load_word(c, c->gpr[kA0], kT1, 1u << kA0);
        psx_cyc_step(c, (1u << kT2) | (1u << kT1) | (1u << kT0));
        c->gpr[kT2] = c->gpr[kT1] + c->gpr[kT0];
        psx_cyc_step(c, (1u << kA0) | (1u << kT2));
        c->write32(c->gpr[kA0] + 4, c->gpr[kT2]);
        psx_cyc_step(c, (1u << kT0) | (1u << kT1));
        u64 p = static_cast<u64>(static_cast<s64>(static_cast<s32>(c->gpr[kT0])) * static_cast<s32>(c->gpr[kT1]));
        c->lo = static_cast<u32>(p);
        c->hi = static_cast<u32>(p >> 32);
        psx_muldiv_set(c, psx_mult_latency_s(c->gpr[kT0]));
        psx_cyc_step(c, 1u << kT3);
        c->gpr[kT3] = c->lo;
        psx_muldiv_stall(c);
        psx_cyc_batch_flush();
    }
    const u64 compiled_cycles = psx_get_cycle_count() - start;

    prepare();
    guest_words_place_as_code(kAt, code);
    const u32 end = kAt + 4 * static_cast<u32>(code.size());
    start = psx_get_cycle_count();
    for (u32 pc = kAt; pc < end;) {
        u32 next = 0;
        ASSERT_EQ(exec_one_fetched(&cpu, pc, fetch_word(pc), &next), 0);
        pc = next;
    }
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_get_cycle_count() - start, compiled_cycles);
    EXPECT_GT(compiled_cycles, 6u) << "the load and the multiply cost more than a cycle each";
    EXPECT_EQ(cpu.gpr[kT3], 5u * 21u);
    EXPECT_EQ(cpu.gpr[kT2], compiled.gpr[kT2]);
    EXPECT_EQ(psx_load_le32(ram + 0x30004), 26u);
    for (int r = 0; r <= 32; r++)
        EXPECT_EQ(cpu.load_countdown[r], compiled.load_countdown[r]) << "scoreboard slot " << r;
    EXPECT_EQ(cpu.load_pending_reg, compiled.load_pending_reg);
}

// Root counter 2 counting from 0 towards its target `deadline`, where it requests its interrupt and starts
// again, with that interrupt the only one unmasked and none pending: the devices' next deadline falls there.
void arm_timer2_deadline(u32 deadline)
{
    psx_devices_mmio_sync();
    i_mask = 0x40;
    timers_write(0x1F801128, deadline);
    timers_write(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));  // reset at target, IRQ at target, repeat
    psx_devices_mmio_sync();
    i_stat = 0;
}

// The instruction cache holds the lines of the `words` words from `at` on, so that no miss breaks what a
// straight run carries between its words; the misses' cycles reach the devices before a test sets them up.
void cache_words_lines(CPUState& cpu, u32 at, u32 words)
{
    psx_icache_reset();
    for (u32 a = at; a < at + 4 * words; a += 4)
        psx_icache_fetch_miss(&cpu, a);
    psx_cyc_batch_flush();
}

// The `words` words from `at` on run one at a time as exec_one_fetched runs them, each going on at the next:
// what `trace` answers after each.
template <typename TraceFn>
auto trace_words_alone(CPUState& cpu, u32 at, u32 words, TraceFn trace)
{
    std::vector<decltype(trace())> traces;
    for (u32 pc = at; pc < at + 4 * words; pc += 4) {
        u32 next = 0;
        EXPECT_EQ(exec_one_fetched(&cpu, pc, fetch_word(pc), &next), 0) << "the word at " << pc << " went on";
        traces.push_back(trace());
    }
    return traces;
}

// Runs `body` with the devices' deadline (arm_timer2_deadline) at each of 2 to span + 1 cycles: first with
// the batch held below that deadline, then grown past it as while a generated function counts.
template <typename Body>
void for_each_deadline(u32 span, Body body)
{
    for (const i32 generated_running : {0, 1}) {
        for (u32 deadline = 2; deadline < 2 + span; deadline++) {
            SCOPED_TRACE(testing::Message()
                         << "deadline " << deadline << ", generated functions " << generated_running);
            g_psx_cyc_bb_defer = generated_running;
            body(deadline);
        }
    }
    g_psx_cyc_bb_defer = 0;
}

// The multiply unit reads the clock with the cycle batch left open wherever committing it would reach no
// device. Against the unit's own helpers, which commit the batch first, the same words must leave the same
// clock, result cycle, registers and device view (root counter 2's interrupt, raised when the devices are
// serviced) after every word, wherever the devices' next deadline falls among them: with the batch held
// below that deadline, and grown past it as while a generated function counts.
TEST_F(InterpreterWords, MultiplyUnitLeavesTheBatchOpenOnlyWhereNoDeviceSeesTheCommit)
{
    g_psx_icache_active = 0;
    // addiu t0, zero, 7; addiu t1, zero, 300; mult t0, t1; mflo t3; divu t1, t0; addiu t2, zero, 1;
    // mfhi t2; multu t1, t1; addiu t2, t2, 1; mfhi t3; mflo t2
    const std::initializer_list<u32> code = {0x24080007, 0x2409012C, 0x01090018, 0x00005812, 0x0128001B, 0x240A0001,
                                             0x00005010, 0x01290019, 0x254A0001, 0x00005810, 0x00005012};
    struct Trace {
        u64 cycles, ready;
        u32 irq, t2, t3;
        u64 fired;
        bool operator==(const Trace&) const = default;
    };
    const CPUState start_cpu = cpu;
    auto prepare = [&](u32 deadline) {
        cpu = start_cpu;
        arm_timer2_deadline(deadline);
        cpu.muldiv_ready_cycle = psx_cycle_count;
    };
    auto trace = [&](u64 start, u64 fired) {
        return Trace{
            psx_get_cycle_count() - start, cpu.muldiv_ready_cycle - start, i_stat & 0x40u, cpu.gpr[kT2], cpu.gpr[kT3],
            g_timer_irq_fired[2] - fired};
    };
    guest_words_place_as_code(kAt, code);
    for_each_deadline(138, [&](u32 deadline) {
        prepare(deadline);
        u64 start = psx_get_cycle_count(), fired = g_timer_irq_fired[2];
        const std::vector<Trace> interpreted =
            trace_words_alone(cpu, kAt, static_cast<u32>(code.size()), [&] { return trace(start, fired); });

        prepare(deadline);
        start = psx_get_cycle_count();
        fired = g_timer_irq_fired[2];
        std::vector<Trace> committed;
        CPUState* c = &cpu;
        u32* r = c->gpr;
        auto step = [&](u32 mask) { psx_cyc_step(c, mask); };
        auto word_done = [&]() { committed.push_back(trace(start, fired)); };
        step(1u << kT0), r[kT0] = 7, word_done();
        step(1u << kT1), r[kT1] = 300, word_done();
        step((1u << kT0) | (1u << kT1)), c->lo = 2100, c->hi = 0, psx_muldiv_set(c, psx_mult_latency_s(7)), word_done();
        step(1u << kT3), psx_muldiv_stall(c), r[kT3] = c->lo, word_done();
        step((1u << kT0) | (1u << kT1)), c->lo = 42, c->hi = 6, psx_muldiv_set(c, 37), word_done();
        step(1u << kT2), r[kT2] = 1, word_done();
        step(1u << kT2), psx_muldiv_stall(c), r[kT2] = c->hi, word_done();
        step(1u << kT1), c->lo = 90000, c->hi = 0, psx_muldiv_set(c, psx_mult_latency_u(300)), word_done();
        step(1u << kT2), r[kT2] += 1, word_done();
        step(1u << kT3), psx_muldiv_stall(c), r[kT3] = c->hi, word_done();
        step(1u << kT2), psx_muldiv_stall(c), r[kT2] = c->lo, word_done();
        ASSERT_EQ(interpreted.size(), committed.size());
        for (size_t i = 0; i < committed.size(); i++)
            EXPECT_TRUE(interpreted[i] == committed[i])
                << "after word " << i << ": cycles " << interpreted[i].cycles << " / " << committed[i].cycles
                << ", ready " << interpreted[i].ready << " / " << committed[i].ready << ", irq " << interpreted[i].irq
                << " / " << committed[i].irq << ", fired " << interpreted[i].fired << " / " << committed[i].fired
                << ", t2 " << interpreted[i].t2 << " / " << committed[i].t2 << ", t3 " << interpreted[i].t3 << " / "
                << committed[i].t3;
    });
}

// A straight run's page tests take its words to be aligned: a run asked to start off a word runs nothing and
// leaves the word to the loop's word run, which reports it.
TEST_F(InterpreterWords, AStraightRunDoesNotStartOffAWord)
{
    guest_words_place_as_code(kAt, {0x24080007, 0x24090008});
    g_unsupported_seen = 0;
    u32 pc = kAt + 2, word = 0, next = 0;
    int moved = 0;
    u64 n = 0;
    EXPECT_EQ(exec_straight(&cpu, &pc, &word, &next, &moved, kAt, 0, &n, 2, EXEC_FOLLOW_NONE), EXEC_STRAIGHT_NONE);
    EXPECT_EQ(pc, kAt + 2);
    EXPECT_EQ(n, 0u);
}

// A byte load of RAM takes the load timing's cycles and leaves its board, as the bus's timed byte load
// (psx_cyc_load_byte) does, after a register operation and right after another load, with and without the
// extra cycles a player may add to RAM loads: word by word and as one straight run, wherever the devices'
// next deadline falls among the words.
TEST_F(InterpreterWords, AByteLoadOfRamTakesTheTimedByteLoadsCyclesAndBoard)
{
    constexpr u32 kData = 0x80030000;
    // addiu t0, zero, 7; lbu t1, 0(a0); lb t2, 1(a0); addu t3, t1, t2; lbu t1, 3(a0); lb t1, 2(a0); sll t3, t3, 1
    const std::initializer_list<u32> code = {0x24080007, 0x90890000, 0x808A0001, 0x012A5821,
                                             0x90890003, 0x80890002, 0x000B5840};
    struct Trace {
        u64 cycles;
        u32 irq;
        u64 fired;
        std::vector<u32> gpr;
        std::vector<u8> board;
        bool operator==(const Trace&) const = default;
    };
    const int saved_poll_proof = g_psx_poll_proof;
    g_psx_icache_active = 1;
    cpu.cop0[PSX_COP0_SR] = 0;
    cpu.gpr[kA0] = kData;
    guest_words_place_as_code(kAt, code);
    psx_store_le32(ram + (kData & g_psx_ram_mask), 0x12F085A3u);
    const CPUState start_cpu = cpu;
    const u32 words = static_cast<u32>(code.size());
    auto prepare = [&](u32 deadline) {
        cache_words_lines(cpu, kAt, words);
        cpu = start_cpu;
        arm_timer2_deadline(deadline);
        interp_special_refresh();
        g_unsupported_seen = 0;
    };
    auto trace = [&](u64 start, u64 fired) {
        Trace t{psx_get_cycle_count() - start, i_stat & 0x40u, g_timer_irq_fired[2] - fired, {}, {}};
        t.gpr.assign(cpu.gpr + kT0, cpu.gpr + kT3 + 1);
        t.board.assign(cpu.load_countdown, cpu.load_countdown + 33);
        t.board.insert(t.board.end(),
                       {cpu.load_source, cpu.load_last, cpu.load_pending_reg, static_cast<u8>(cpu.load_pending_count)});
        return t;
    };
    auto show = [](const Trace& t) {
        std::string text = "cycles " + std::to_string(t.cycles) + ", irq " + std::to_string(t.irq) + ", fired " +
                           std::to_string(t.fired) + ", registers";
        for (u32 v : t.gpr)
            text += " " + std::to_string(v);
        text += ", board";
        for (u8 b : t.board)
            text += " " + std::to_string(b);
        return text;
    };
    for (const int poll_proof : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "extra RAM load cycles " << poll_proof);
        g_psx_poll_proof = poll_proof;
        for_each_deadline(64, [&](u32 deadline) {
            prepare(deadline);
            ASSERT_EQ(g_interp_special, 0u) << "the words run in the plain form";
            u64 start = psx_get_cycle_count(), fired = g_timer_irq_fired[2];
            const std::vector<Trace> interpreted =
                trace_words_alone(cpu, kAt, words, [&] { return trace(start, fired); });

            prepare(deadline);
            start = psx_get_cycle_count();
            fired = g_timer_irq_fired[2];
            u32 pc = kAt, word = 0, next = 0;
            int moved = 0;
            u64 n = 0;
            ASSERT_EQ(exec_straight(&cpu, &pc, &word, &next, &moved, kAt, 0, &n, words, EXEC_FOLLOW_NONE),
                      EXEC_STRAIGHT_DONE);
            const Trace in_run = trace(start, fired);

            prepare(deadline);
            start = psx_get_cycle_count();
            fired = g_timer_irq_fired[2];
            std::vector<Trace> timed;
            CPUState* c = &cpu;
            u32* r = c->gpr;
            auto byte = [&](u32 offset, u32 dest) { return psx_cyc_load_byte(c, kData + offset, dest, 1u << kA0); };
            auto done = [&]() { timed.push_back(trace(start, fired)); };
            psx_cyc_step(c, 1u << kT0), r[kT0] = 7, done();
            r[kT1] = byte(0, kT1), done();
            r[kT2] = static_cast<u32>(static_cast<s32>(static_cast<s8>(byte(1, kT2)))), done();
            psx_cyc_step(c, (1u << kT1) | (1u << kT2) | (1u << kT3)), r[kT3] = r[kT1] + r[kT2], done();
            r[kT1] = byte(3, kT1), done();
            r[kT1] = static_cast<u32>(static_cast<s32>(static_cast<s8>(byte(2, kT1)))), done();
            psx_cyc_step(c, 1u << kT3), r[kT3] <<= 1, done();

            ASSERT_EQ(interpreted.size(), timed.size());
            for (size_t i = 0; i < timed.size(); i++)
                EXPECT_TRUE(interpreted[i] == timed[i])
                    << "after word " << i << ": " << show(interpreted[i]) << " / " << show(timed[i]);
            EXPECT_TRUE(in_run == timed.back()) << "as one run: " << show(in_run) << " / " << show(timed.back());
            EXPECT_EQ(timed.back().gpr[kT3 - kT0], 2 * (0xA3u + 0xFFFFFF85u));
        });
    }
    g_psx_poll_proof = saved_poll_proof;
}

// A straight run carries from word to word what its words leave known (nothing called, a quiet board, an
// open batch), and then skips the tests and the board work that would find the same. Against the same words
// run one at a time in the general form, which makes every test and step itself, it must leave the same
// clock, committed cycles, open batch, registers, board, RAM and device view (root counter 2's interrupt),
// wherever the devices' next deadline falls among the words: with the batch held below that deadline, and
// grown past it as while a generated function counts. The words mix register operations, stores straight
// into RAM, loads whose countdowns the next words take, moves from CAUSE, which the plain form reads at
// their step rather than before the fetch, and the multiply unit's words, whose reads of its result wait
// in the batch or past it.
TEST_F(InterpreterWords, AStraightRunLeavesWhatItsWordsRunAloneInTheGeneralFormLeave)
{
    constexpr u32 kData = 0x80030000;
    const std::initializer_list<u32> code = {
        0x24080007, 0x2409012C, 0x01095021, 0x000A5880,  // addiu t0, zero, 7; addiu t1, zero, 300; addu; sll
        0xAC8B0000, 0x8C890000, 0x01285021, 0x01685825,  // sw t3, 0(a0); lw t1, 0(a0); addu t2, t1, t0; or
        0x014B5026, 0x948B0002, 0x01485023, 0x0149582A,  // xor; lhu t3, 2(a0); subu; slt
        0x400A6800, 0x316B0001, 0xA08B0004, 0x000A5843,  // mfc0 t2, cause; andi; sb t3, 4(a0); sra
        0x8C880000, 0xA48A0006, 0x2529FFFF, 0x400B6800,  // lw t0, 0(a0); sh t2, 6(a0); addiu; mfc0 t3, cause
        0x01090018, 0x01400011, 0x00005812, 0x0128001B,  // mult t0, t1; mthi t2; mflo t3; divu t1, t0
        0x240A0001, 0x00005010, 0x254A0001, 0x00005812,  // addiu t2, zero, 1; mfhi t2; addiu t2, t2, 1; mflo t3
    };
    struct Outcome {
        u64 cycles, committed;
        u32 batch, irq;
        u64 fired;
        std::vector<u32> gpr, data;
        std::vector<u8> board;
        bool operator==(const Outcome&) const = default;
    };
    g_psx_icache_active = 1;
    cpu.cop0[PSX_COP0_SR] = 0;
    cpu.gpr[kA0] = kData;
    guest_words_place_as_code(kAt, code);
    const CPUState start_cpu = cpu;
    auto prepare = [&](u32 deadline) {
        // The last run's open batch reaches the devices with the misses' cycles.
        cache_words_lines(cpu, kAt, static_cast<u32>(code.size()));
        cpu = start_cpu;
        for (u32 i = 0; i < 2; i++)
            psx_store_le32(ram + ((kData + 4 * i) & g_psx_ram_mask), 0);
        arm_timer2_deadline(deadline);
        cpu.muldiv_ready_cycle = psx_cycle_count;
        interp_special_refresh();
        g_unsupported_seen = 0;
    };
    auto outcome = [&](u64 start, u64 fired) {
        Outcome o{psx_get_cycle_count() - start,
                  psx_cycle_count - start,
                  g_psx_cyc_batch,
                  i_stat & 0x40u,
                  g_timer_irq_fired[2] - fired,
                  {},
                  {},
                  {}};
        o.gpr.assign(cpu.gpr, cpu.gpr + 32);
        for (u32 i = 0; i < 2; i++)
            o.data.push_back(psx_load_le32(ram + ((kData + 4 * i) & g_psx_ram_mask)));
        o.board.assign(cpu.load_countdown, cpu.load_countdown + 33);
        o.board.insert(o.board.end(),
                       {cpu.load_source, cpu.load_last, cpu.load_pending_reg, static_cast<u8>(cpu.load_pending_count)});
        return o;
    };
    const u32 words = static_cast<u32>(code.size());
    // The words take 89 cycles with their lines cached.
    for_each_deadline(96, [&](u32 deadline) {
        prepare(deadline);
        ASSERT_EQ(g_interp_special, 0u) << "the run starts in the plain state";
        u64 start = psx_get_cycle_count(), fired = g_timer_irq_fired[2];
        u32 pc = kAt, word = 0, next = 0;
        int moved = 0;
        u64 n = 0;
        ASSERT_EQ(exec_straight(&cpu, &pc, &word, &next, &moved, kAt, 0, &n, words, EXEC_FOLLOW_NONE),
                  EXEC_STRAIGHT_DONE);
        ASSERT_EQ(n, words);
        const Outcome in_run = outcome(start, fired);

        prepare(deadline);
        start = psx_get_cycle_count();
        fired = g_timer_irq_fired[2];
        for (u32 at = kAt; at < kAt + 4 * words; at += 4) {
            g_interp_special = 1;  // the general form, with every hook still off
            ASSERT_EQ(exec_one_fetched(&cpu, at, fetch_word(at), &next), 0);
        }
        const Outcome alone = outcome(start, fired);
        auto show = [](const Outcome& o) {
            return testing::Message() << "cycles " << o.cycles << ", committed " << o.committed << ", batch " << o.batch
                                      << ", irq " << o.irq << ", fired " << o.fired << ", t2 " << o.gpr[kT2] << ", t3 "
                                      << o.gpr[kT3];
        };
        EXPECT_TRUE(in_run == alone) << "in the run: " << show(in_run) << "\nalone: " << show(alone);
    });
}

// A control transfer's word leaves its delay slot what its step left, so the slot may take its charge
// without the board's and the batch's tests: wherever the deadline falls, the run must leave what the words
// run alone in the general form leave, whether the transfer followed quiet words or a load's countdown.
TEST_F(InterpreterWords, ADelaySlotAfterACalmTransferChargesAsTheWordRunAloneDoes)
{
    constexpr u32 kData = 0x80030000, kTarget = kAt + 0x40;
    struct Case {
        const char* name;
        std::vector<u32> code;  // ends with the transfer and its slot
    } cases[] = {
        {"a branch after quiet words", {0x24080007, 0x01095021, 0x10000004, 0x01285021}},      // addiu; addu; beq; addu
        {"a branch not taken", {0x24080007, 0x15080004, 0x01285021}},                          // bne t0, t0; addu
        {"a branch in a load's countdown", {0x8C890000, 0x24080007, 0x10000004, 0x014B5025}},  // lw t1; addiu; beq; or
        {"a slot that loads", {0x24080007, 0x10000004, 0x8C890000}},                           // beq; lw t1, 0(a0)
        {"a call", {0x24080007, 0x0C000000 | ((kTarget >> 2) & 0x03FFFFFF), 0x01285021}},      // jal kTarget; addu
        {"a register jump", {0x01095021, 0x01800008, 0x014B5025}},                             // addu; jr t4; or
    };
    struct Outcome {
        u64 cycles, committed;
        u32 batch, irq, next_pc;
        int moved;
        u64 fired;
        std::vector<u32> gpr;
        std::vector<u8> board;
        bool operator==(const Outcome&) const = default;
    };
    g_psx_icache_active = 1;
    cpu.cop0[PSX_COP0_SR] = 0;
    cpu.gpr[kA0] = kData;
    cpu.gpr[12] = kTarget;
    cpu.gpr[kSp] = 0x801FFF00;
    cpu.gpr[kRa] = kStop;
    guest_words_place_as_code(kTarget, {0x03E00008, 0});  // jr ra; nop
    const CPUState start_cpu = cpu;
    for (const Case& c : cases) {
        const u32 words = static_cast<u32>(c.code.size());
        const u32 transfer = kAt + 4 * (words - 2);
        for (u32 i = 0; i < words; i++)
            guest_words_place_as_code(kAt + 4 * i, {c.code[i]});
        auto prepare = [&](u32 deadline) {
            cache_words_lines(cpu, kAt, words);
            cpu = start_cpu;
            psx_store_le32(ram + (kData & g_psx_ram_mask), 3);
            arm_timer2_deadline(deadline);
            interp_special_refresh();
            g_unsupported_seen = 0;
        };
        auto outcome = [&](u64 start, u64 fired, int moved) {
            psx_cyc_batch_flush();
            Outcome o{psx_get_cycle_count() - start,
                      psx_cycle_count - start,
                      g_psx_cyc_batch,
                      i_stat & 0x40u,
                      cpu.next_pc,
                      moved,
                      g_timer_irq_fired[2] - fired,
                      {},
                      {}};
            o.gpr.assign(cpu.gpr, cpu.gpr + 32);
            o.board.assign(cpu.load_countdown, cpu.load_countdown + 33);
            o.board.insert(o.board.end(), {cpu.load_source, cpu.load_last, cpu.load_pending_reg,
                                           static_cast<u8>(cpu.load_pending_count)});
            return o;
        };
        for (u32 deadline = 2; deadline < 24; deadline++) {
            SCOPED_TRACE(testing::Message() << c.name << ", deadline " << deadline);
            prepare(deadline);
            ASSERT_EQ(g_interp_special, 0u) << "the run starts in the plain state";
            u64 start = psx_get_cycle_count(), fired = g_timer_irq_fired[2];
            u32 pc = kAt, word = 0, next = 0;
            int moved = 0;
            u64 n = 0;
            ASSERT_EQ(exec_straight(&cpu, &pc, &word, &next, &moved, kAt, 0, &n, 1000, EXEC_FOLLOW_NONE),
                      EXEC_STRAIGHT_LAST);
            ASSERT_EQ(pc, transfer) << "the run ends at the transfer";
            const Outcome in_run = outcome(start, fired, moved);

            prepare(deadline);
            start = psx_get_cycle_count();
            fired = g_timer_irq_fired[2];
            for (u32 at = kAt;; at += 4) {
                g_interp_special = 1;  // the general form, with every hook still off
                moved = exec_one_fetched(&cpu, at, fetch_word(at), &next);
                if (at == transfer)
                    break;
                ASSERT_EQ(moved, 0);
            }
            EXPECT_TRUE(in_run == outcome(start, fired, moved))
                << "cycles " << in_run.cycles << ", committed " << in_run.committed << ", batch " << in_run.batch;
        }
    }
}

}  // namespace KV_TEST_FILE

}  // namespace
