// The boot program's kernel call stubs: each table stub leaves for the kernel's table with its table in
// t2 and its number in t1 and nothing else changed; the fourth word runs on into the next stub, or leaves
// its address in the next-PC word when that stub's words have changed; the two system calls open and
// close the critical section; and on the real kernel, booted from the boot program's disc, a guest
// program opens and closes an event through them and sees an interrupt that came inside its critical
// section taken at the closing stub's return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

struct TableStub {
    u32 address, table, number;
};
constexpr TableStub kTableStubs[] = {
    {0x801D2344, 0xA0, 0x39}, {0x801D2354, 0xA0, 0x43}, {0x801D2364, 0xA0, 0x44}, {0x801D2374, 0xA0, 0x70},
    {0x801D2384, 0xA0, 0xA1}, {0x801D2394, 0xB0, 0x08}, {0x801D23A4, 0xB0, 0x09}, {0x801D23B4, 0xB0, 0x0B},
    {0x801D23C4, 0xB0, 0x0C}, {0x801D23D4, 0xB0, 0x10}, {0x801D2404, 0xB0, 0x32}, {0x801D2414, 0xB0, 0x34},
    {0x801D2424, 0xB0, 0x36}, {0x801D2434, 0xB0, 0x42}, {0x801D2444, 0xB0, 0x43}, {0x801D2454, 0xB0, 0x5B},
    {0x801D2C8C, 0xB0, 0x35},
};
constexpr u32 kEnter = 0x801D23E4, kLeave = 0x801D23F4;

void mark_registers(CPUState& cpu)
{
    for (u32 r = 1; r < 32; r++)
        cpu.gpr[r] = 0x61000000 | r;
}

// Runs the compiled function of a row at `address` with the next-PC word `token`.
void run_row(GameMachine& m, u32 address, u32 token)
{
    const PsxGameDispatchEntry* row = game_text_row(address);
    ASSERT_NE(row, nullptr) << std::hex << address;
    m.cpu.next_pc = token;
    row->function(&m.cpu);
}

TEST(BiosCalls, ATableStubLeavesForItsTableWithTheNumberInT1)
{
    for (const TableStub& s : kTableStubs) {
        SCOPED_TRACE(s.address);
        GameMachine m;
        m.prepare();
        mark_registers(m.cpu);
        run_row(m, s.address, 0);
        EXPECT_EQ(m.cpu.next_pc, s.table);
        for (u32 r = 1; r < 32; r++) {
            const u32 want = r == kT1 ? s.number : r == kT2 ? s.table : 0x61000000 | r;
            EXPECT_EQ(m.cpu.gpr[r], want) << "register " << r;
        }
        EXPECT_TRUE(m.stores().empty());
    }
}

// The fourth word of a stub, dispatched to: its no-op, then the next stub in place when that one's words
// are the compiled ones, else the next stub's address in the next-PC word.
TEST(BiosCalls, TheFourthWordRunsOnIntoTheNextStubUnlessItsWordsChanged)
{
    const struct {
        u32 stub, next, next_table, next_number;
    } cases[] = {
        {0x801D2394, 0x801D23A4, 0xB0, 0x09},
        {0x801D2344, 0x801D2354, 0xA0, 0x43},
        {0x801D2404, 0x801D2414, 0xB0, 0x34},
    };
    for (const auto& c : cases)
        for (bool changed : {false, true}) {
            SCOPED_TRACE(std::to_string(c.stub) + (changed ? " changed" : ""));
            GameMachine m;
            m.prepare();
            if (changed)
                psx_write_word(c.next + 8, 0x24090077);  // addiu t1, zero, 0x77
            mark_registers(m.cpu);
            run_row(m, c.stub + 12, c.stub + 12);
            if (changed) {
                EXPECT_EQ(m.cpu.next_pc, c.next);
                EXPECT_EQ(m.cpu.gpr[kT1], 0x61000000u | kT1) << "the next stub did not run";
            } else {
                EXPECT_EQ(m.cpu.next_pc, c.next_table);
                EXPECT_EQ(m.cpu.gpr[kT1], c.next_number);
            }
        }
}

// The last stub of each run falls into what follows it: the system call, the print, the string length.
TEST(BiosCalls, TheLastStubsFallIntoTheRoutinesAfterThem)
{
    const struct {
        u32 fourth, next;
    } cases[] = {{0x801D23E0, 0x801D23E4}, {0x801D2460, 0x801D2464}, {0x801D2C98, 0x801D2C9C}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fourth);
        GameMachine m;
        m.prepare();
        psx_write_word(c.next, 0);  // the next routine changed: its address is left for the dispatcher
        run_row(m, c.fourth, c.fourth);
        EXPECT_EQ(m.cpu.next_pc, c.next);
    }
}

// The critical section: entering returns whether interrupts were on and turns them off, leaving turns
// them on with the interrupt mask bit 10 and keeps v0.
void critical_section(GameMachine& m)
{
    m.cpu.cop0[PSX_COP0_SR] = (m.cpu.cop0[PSX_COP0_SR] & ~0x401u) | 1;
    ASSERT_TRUE(m.call(kEnter));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "interrupts were on";
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 0u);
    ASSERT_TRUE(m.call(kEnter));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "a section already open";
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 0u) << "twice leaves them off";
    m.cpu.gpr[kV0] = 0x1234;
    ASSERT_TRUE(m.call(kLeave));
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 0x401, 0x401u);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u) << "v0 kept";
}

TEST(BiosCalls, TheSystemCallsOpenAndCloseTheCriticalSection)
{
    {
        GameMachine m;
        critical_section(m);
    }
    expect_game_lockstep(critical_section);
}

// On the real kernel: the guest program beside the EXE, entered from the boot's first kernel call.
struct RealKernel {
    static constexpr u32 kHeap = 0x801D2344;
    GuestImage program;
    std::vector<CheckRecord> checks;

    void run(GameMachine& m)
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("bios_calls_guest", &program, &error)) << error;
        m.insert_boot_disc(boot_program_exe());
        m.replace(kHeap, [this](CPUState& cpu) {
            guest_image_place_in_ram(program);
            guest_image_mark_as_code(program);
            psx_write_word(0x1F801070, ~1u);                            // no vertical blank pending yet
            psx_write_word(0x1F801074, psx_read_word(0x1F801074) | 1);  // and its request let through
            cpu.cop0[PSX_COP0_SR] |= 0x401;                             // interrupts on for the program
            cpu.gpr[kRa] = program.symbol("_start");
            check_recorder_start();
            return 0u;
        });
        m.stop_at(program.symbol("finished"));
        m.run_from(0xBFC00000, 2000000000);
        checks = check_recorder_stop();
        ASSERT_EQ(m.calls(program.symbol("finished")).size(), 1u);
    }
};

TEST(BiosCalls, OnTheRealKernelTheStubsOpenAndCloseAnEventAndTheSection)
{
    GameMachine m;
    RealKernel k;
    k.run(m);
    const u32 results = k.program.symbol("results");
    const u32 handle = m.read32(results);
    EXPECT_EQ(handle >> 24, 0xF1u) << "an event's handle: " << std::hex << handle;
    EXPECT_EQ(m.read32(results + 4), 1u) << "closed through the fourth word and the next stub";
    EXPECT_EQ(m.read32(results + 8), 1u) << "interrupts were on";
    EXPECT_EQ(m.read32(results + 12), 0u) << "the second entry finds the section open";
    EXPECT_EQ(m.read32(results + 16), 0x55u) << "the leaving stub keeps v0";

    // The stubs' exits, with t1 and t2 as the stubs leave them (not after the kernel has run) and the
    // caller's own return address in ra, where the kernel's service returns.
    int opens = 0, closes = 0;
    size_t enter_exit = 0, leave_exit = 0, first_handler_after = 0;
    const CheckRecord* before = nullptr;
    for (size_t i = 0; i < k.checks.size(); i++) {
        const CheckRecord& c = k.checks[i];
        const bool again = before && before->pc == c.pc && before->cycle == c.cycle;
        before = &c;
        if (again)
            continue;  // a check repeated at the same place and time counts once
        if (c.pc == 0xB0 && c.function == 0x801D2394) {
            opens++;
            EXPECT_EQ(c.gpr[kT1], 0x08u);
            EXPECT_EQ(c.gpr[kT2], 0xB0u);
            EXPECT_EQ(c.gpr[kRa], k.program.symbol("open_returned"));
        }
        if (c.pc == 0xB0 && c.function == 0x801D23A4) {
            closes++;
            EXPECT_EQ(c.gpr[kT1], 0x09u);
            EXPECT_EQ(c.gpr[kA0], handle);
        }
        if (c.function == kEnter && !enter_exit)
            enter_exit = i + 1;
        if (c.function == kLeave && c.pc == k.program.symbol("left") && !leave_exit)
            leave_exit = i + 1;
        if (c.in_exception && enter_exit && !first_handler_after)
            first_handler_after = i + 1;
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(closes, 1);
    ASSERT_NE(enter_exit, 0u);
    ASSERT_NE(leave_exit, 0u) << "the leaving stub checks at its return";
    ASSERT_NE(first_handler_after, 0u) << "the vertical blank was taken";
    EXPECT_EQ(first_handler_after, leave_exit + 1)
        << "nothing taken inside the section, then at once at the leave's return";
}

}  // namespace KV_TEST_FILE
