// The hand-over to the next executable on the compiled text (and in lockstep with the interpreter): the
// header record copied from 60 to 120 bytes past entry_loader_result, its stack set, the pointer moved on
// to it, and the kernel's cache flush, the system call that turns interrupts off and the executable start
// in that order, with no check of the pointer; its resume points; the two routines that only return; and
// the stubs entering the real kernel, which starts a guest program on the record's stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kHandover = 0x801CEBC8, kReturnOnly = 0x801CEC74, kEmpty = 0x801CEC7C;
constexpr u32 kFlush = 0x801D2364, kExecStart = 0x801D2354;
constexpr u32 kResult = 0x801F94F8;  // entry_loader_result
constexpr u32 kCallerSp = 0x801FC000, kFrame = kCallerSp - 24;
constexpr u32 kExecStack = 0x801FFFF0;

u32 source_word(u32 i) { return 0xC0DE0000 | i; }
u32 old_copy_word(u32 i) { return 0xDEAD0000 | i; }

// The registers the routine keeps get values of their own, so that a change shows.
void mark_kept_registers(CPUState& cpu)
{
    for (u32 r = kS0; r <= kS0 + 7; r++)
        cpu.gpr[r] = 0x5A000000 | r;
    cpu.gpr[kGp] = 0x801E0108;
    cpu.gpr[kFp] = 0x801FE000;
}

void expect_kept_registers(const u32* gpr)
{
    for (u32 r = kS0; r <= kS0 + 7; r++)
        EXPECT_EQ(gpr[r], 0x5A000000 | r) << "s" << r - kS0 << " kept";
    EXPECT_EQ(gpr[kGp], 0x801E0108u);
    EXPECT_EQ(gpr[kFp], 0x801FE000u);
}

// The source record at P + 60 and a copy of other words at P + 120, with a word after each that must stay.
void place_records(u32 p)
{
    psx_write_word(kResult, p);
    for (u32 i = 0; i < 15; i++) {
        psx_write_word(p + 60 + 4 * i, source_word(i));
        psx_write_word(p + 120 + 4 * i, old_copy_word(i));
    }
    psx_write_word(p + 180, 0xFEEDFACE);
}

// The rows of the two kernel-call stubs, which take the place of the kernel's table calls so that the test
// sees them: the cache flush returns, the executable start stops the run, or returns with v0 = 7 when
// `returns`. The system call that turns interrupts off is the real stub's.
void kernel_rows(GameMachine& m, bool returns)
{
    m.replace(kFlush, 0x44);
    if (returns)
        m.replace(kExecStart, 7);
    else
        m.stop_at(kExecStart);
}

void start(GameMachine& m, u32 pc)
{
    mark_kept_registers(m.cpu);
    m.cpu.cop0[PSX_COP0_SR] |= 1;
    m.cpu.gpr[kSp] = kCallerSp;
    m.cpu.gpr[kRa] = BiosMachine::kReturn;
    m.run_from(pc);
}

struct Pointer {
    const char* name;
    u32 p;
};
const Pointer kPointers[] = {
    {"in RAM", 0x80100000},
    {"0, passed on unchecked", 0x00000000},
    {"in the scratchpad, through the bus", 0x1F800000},
};

// The record as the kernel gets it: the 60 source bytes, the stack address and size written over.
void expect_completed_record(GameMachine& m, u32 p, u32 first_copied)
{
    for (u32 i = 0; i < 15; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.read32(p + 60 + 4 * i), source_word(i)) << "the source record unchanged";
        u32 want = i < first_copied ? old_copy_word(i) : source_word(i);
        if (i == 8)
            want = kExecStack;
        if (i == 9)
            want = 0;
        EXPECT_EQ(m.read32(p + 120 + 4 * i), want);
    }
    EXPECT_EQ(m.read32(p + 180), 0xFEEDFACEu) << "nothing past the record";
    EXPECT_EQ(m.read32(kResult), p + 120) << "entry_loader_result moved on to the copy";
}

void expect_kernel_calls(GameMachine& m, u32 p)
{
    ASSERT_EQ(m.calls(kFlush).size(), 1u);
    EXPECT_EQ(m.calls(kFlush)[0].gpr[kRa], 0x801CEC50u);
    EXPECT_EQ(m.calls(kFlush)[0].gpr[kA0], kExecStack) << "the stack address is all a0 holds";
    EXPECT_EQ(m.calls(kFlush)[0].sr & 1, 1u) << "interrupts still on for the flush";
    ASSERT_EQ(m.calls(kExecStart).size(), 1u);
    const RowCall& exec = m.calls(kExecStart)[0];
    EXPECT_EQ(exec.gpr[kA0], p + 120) << "the completed record";
    EXPECT_EQ(exec.gpr[kA1], 1u);
    EXPECT_EQ(exec.gpr[kA2], 0u);
    EXPECT_EQ(exec.gpr[kA3], p + 168) << "the copy's last 12 bytes";
    EXPECT_EQ(exec.gpr[kT0], p + 108) << "the loop's end";
    EXPECT_EQ(exec.gpr[kRa], 0x801CEC6Cu);
    EXPECT_EQ(exec.gpr[kSp], kFrame);
    EXPECT_EQ(exec.sr & 1, 0u) << "interrupts off for the start";
    expect_kept_registers(exec.gpr);
    EXPECT_EQ(m.read32(kFrame + 16), BiosMachine::kReturn) << "ra saved in the frame";
}

TEST(ExecHandover, CopiesTheRecordGivesItAStackAndStartsItThroughTheKernel)
{
    for (const Pointer& c : kPointers) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        place_records(c.p);
        kernel_rows(m, false);
        start(m, kHandover);
        expect_completed_record(m, c.p, 0);
        expect_kernel_calls(m, c.p);
        EXPECT_EQ(m.row_order(), (std::vector<u32>{0x1D2364, 0x1D2354})) << "flush, then start";

        // The routine's own stores, in order, before the first kernel call: ra, the three passes of 16 bytes,
        // the last 12, the pointer, then the stack address and size over the two words copied last pass.
        const std::vector<StoreRecord>& stores = m.stores();
        const size_t own = m.calls(kFlush)[0].stores_before;
        ASSERT_GE(own, 19u);
        std::vector<u32> want = {kFrame + 16};
        for (u32 i = 0; i < 15; i++)
            want.push_back(c.p + 120 + 4 * i);
        want.insert(want.end(), {kResult, c.p + 152, c.p + 156});
        std::vector<u32> got;
        for (size_t i = own - 19; i < own; i++)
            got.push_back(stores[i].address);
        EXPECT_EQ(got, want);
        EXPECT_EQ(stores[own - 10].value, source_word(8)) << "the stack word copied first";
    }
}

TEST(ExecHandover, AnExecutableStartThatReturnsLeavesTheRoutineReturningWithInterruptsOff)
{
    GameMachine m;
    place_records(0x80100000);
    kernel_rows(m, true);
    start(m, kHandover);
    ASSERT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK) << "back to the caller";
    expect_completed_record(m, 0x80100000, 0);
    expect_kernel_calls(m, 0x80100000);
    EXPECT_EQ(m.cpu.gpr[kV0], 7u) << "the kernel call's result";
    EXPECT_EQ(m.cpu.gpr[kSp], kCallerSp) << "the frame released";
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 0u) << "the system call is not undone";
    expect_kept_registers(m.cpu.gpr);
}

// A resume point entered with the registers the routine holds there: the copy goes on from a2 and a3.
struct Resume {
    u32 token;
    u32 source_offset;  // a2 - P, the copy's a3 - P being 60 more
    u32 first_copied;   // the first record word the resumed run copies
};
const Resume kResumes[] = {
    {0x801CEBE4, 76, 4},    // the remaining two passes and the last 12 bytes
    {0x801CEC10, 108, 12},  // the last 12 bytes only
};

void resume(GameMachine& m, u32 p, const Resume& r)
{
    place_records(p);
    kernel_rows(m, false);
    psx_write_word(kFrame + 16, BiosMachine::kReturn);
    mark_kept_registers(m.cpu);
    m.cpu.cop0[PSX_COP0_SR] |= 1;
    m.cpu.gpr[kSp] = kFrame;
    m.cpu.gpr[kA2] = p + r.source_offset;
    m.cpu.gpr[kA3] = p + r.source_offset + 60;
    m.cpu.gpr[kT0] = p + 108;
    m.run_from(r.token);
}

TEST(ExecHandover, ItsResumePointsGoOnWithTheCopyFromA2AndA3)
{
    for (const Resume& r : kResumes) {
        SCOPED_TRACE(r.token);
        GameMachine m;
        resume(m, 0x80100000, r);
        expect_completed_record(m, 0x80100000, r.first_copied);
        expect_kernel_calls(m, 0x80100000);
    }
}

TEST(ExecHandover, ResumedAfterTheStartItReleasesTheFrameAndReturnsWithoutAKernelCall)
{
    GameMachine m;
    kernel_rows(m, false);
    psx_write_word(kFrame + 16, BiosMachine::kReturn);
    m.cpu.gpr[kSp] = kFrame;
    m.cpu.gpr[kV0] = 0x1234;
    m.run_from(0x801CEC6C);
    EXPECT_EQ(m.row_order(), (std::vector<u32>{BiosMachine::kReturn & PSX_PHYS_MASK}));
    EXPECT_EQ(m.cpu.gpr[kSp], kCallerSp);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u);
    EXPECT_TRUE(m.stores().empty());
}

// The hand-over's return and the empty routine, entered directly: back to ra and nothing else changed.
TEST(ExecHandover, TheReturnAndTheEmptyRoutineChangeNothingButThePc)
{
    for (u32 entry : {kReturnOnly, kEmpty}) {
        SCOPED_TRACE(entry);
        GameMachine m;
        for (u32 r = 1; r < 32; r++)
            m.cpu.gpr[r] = 0x71000000 | r << 8 | r;
        m.cpu.gpr[kSp] = kCallerSp;
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        m.cpu.hi = 0x12345678;
        m.cpu.lo = 0x9ABCDEF0;
        const CPUState before = m.cpu;
        ASSERT_TRUE(m.run_from(entry));
        EXPECT_EQ(m.row_order(), (std::vector<u32>{BiosMachine::kReturn & PSX_PHYS_MASK}));
        for (u32 r = 0; r < 32; r++)
            EXPECT_EQ(m.cpu.gpr[r], before.gpr[r]) << "register " << r;
        EXPECT_EQ(m.cpu.hi, before.hi);
        EXPECT_EQ(m.cpu.lo, before.lo);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], before.cop0[PSX_COP0_SR]);
        EXPECT_TRUE(m.stores().empty());
    }
}

TEST(ExecHandover, CompiledAndInterpretedAgreeInLockstep)
{
    for (const Pointer& c : kPointers)
        for (bool returns : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(returns);
            expect_game_lockstep([&](GameMachine& m) {
                place_records(c.p);
                kernel_rows(m, returns);
                start(m, kHandover);
            });
        }
    for (const Resume& r : kResumes) {
        SCOPED_TRACE(r.token);
        expect_game_lockstep([&](GameMachine& m) { resume(m, 0x80100000, r); });
    }
    expect_game_lockstep([](GameMachine& m) {
        kernel_rows(m, false);
        psx_write_word(kFrame + 16, BiosMachine::kReturn);
        m.cpu.gpr[kSp] = kFrame;
        m.run_from(0x801CEC6C);
    });
    for (u32 entry : {kReturnOnly, kEmpty})
        expect_game_lockstep([entry](GameMachine& m) {
            m.cpu.gpr[kSp] = kCallerSp;
            m.cpu.gpr[kRa] = BiosMachine::kReturn;
            m.run_from(entry);
        });
}

// The stubs entering the real kernel, on a console booted from the reset vector with the boot program's
// disc: at its heap call the kernel's tables are in place, and the heap's row places the guest program
// boot_exe, its record and the pointer, and returns to the main routine's call of the hand-over. A0 0x43
// starts the program as the record describes it (its bss cleared, on the record's stack, with a1 and a2
// as its a0 and a1); the program returns, and so do the kernel call and the hand-over, to the main
// routine, with v0 = 1 and interrupts still off.
struct KernelHandover {
    static constexpr u32 kP = 0x80100000, kProgramGp = 0x80018000;
    static constexpr u32 kHeap = 0x801D2344, kMainReturn = 0x801CCE44, kCharPort = 0x1F802080;
    GuestImage program;
    size_t stores_before = 0;

    void run(GameMachine& m)
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("boot_exe", &program, &error)) << error;
        m.insert_boot_disc(boot_program_exe());
        m.replace(kHeap, [this, &m](CPUState& cpu) {
            place_program();
            stores_before = m.stores().size();
            mark_kept_registers(cpu);
            cpu.gpr[kSp] = kCallerSp;
            cpu.gpr[kRa] = 0x801CCE3C;  // the main routine's call of the hand-over
            return 0u;
        });
        m.stop_at(kMainReturn);
        m.run_from(0xBFC00000, 2000000000);
    }
    // The program as a loader leaves it, and its record: entry, gp, text, text size, two words unused,
    // bss, bss size; the stack words are the hand-over's to write.
    void place_program()
    {
        guest_image_place_in_ram(program);
        guest_image_mark_as_code(program);
        const u32 record[15] = {program.symbol("_start"),
                                kProgramGp,
                                program.base,
                                static_cast<u32>(program.bytes.size()),
                                0,
                                0,
                                program.symbol("bss_words"),
                                8,
                                0x11111111,
                                0x22222222};
        psx_write_word(kResult, kP);
        for (u32 i = 0; i < 15; i++)
            psx_write_word(kP + 60 + 4 * i, record[i]);
    }
};

TEST(ExecHandover, TheRealKernelStartsTheProgramTheRecordDescribesOnItsStack)
{
    GameMachine m;
    KernelHandover h;
    h.run(m);
    ASSERT_EQ(m.calls(KernelHandover::kHeap).size(), 1u) << "booted as far as the boot program's heap call";
    ASSERT_EQ(m.calls(KernelHandover::kMainReturn).size(), 1u) << "back from the program, the kernel and the hand-over";

    const u32 started = h.program.symbol("started");
    const u32 noted[] = {kExecStack, kExecStack, KernelHandover::kProgramGp, 1, 0, 0, 0};  // sp, fp, gp, a0, a1, bss
    for (u32 i = 0; i < 7; i++)
        EXPECT_EQ(m.read32(started + 4 * i), noted[i]) << "the program's word " << i;
    std::string port;
    for (size_t i = h.stores_before; i < m.stores().size(); i++)
        if (m.stores()[i].address == KernelHandover::kCharPort && m.stores()[i].size == 1)
            port += static_cast<char>(m.stores()[i].value);
    EXPECT_EQ(port, "TEST.EXE runs\n");
    const std::vector<u32> rows = {0x1FC0A500, 0x1D2344, 0x1CCE44};
    EXPECT_EQ(m.row_order(), rows) << "the shell, the heap, the return: the stubs are the real ones";
    EXPECT_EQ(m.read32(kResult), KernelHandover::kP + 120);
    const RowCall& back = m.calls(KernelHandover::kMainReturn)[0];
    EXPECT_EQ(back.gpr[kV0], 1u) << "the kernel's result for a program that returned";
    EXPECT_EQ(back.gpr[kSp], kCallerSp);
    EXPECT_EQ(back.sr & 1, 0u) << "interrupts stay off";
    expect_kept_registers(back.gpr);
}

}  // namespace KV_TEST_FILE
