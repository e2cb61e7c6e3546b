/*
 * Captures how a guest run ended and checks that an interpreted and a compiled run of the same
 * program agree. guest_run_end takes the snapshots, and the expect functions compare registers,
 * cycles, RAM and interrupt checks.
 */
#include "support/guest_run_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/cycles.h"
#include "psx_memory_map.h"
#include "support/codegen_machine.h"

namespace {

// Drops checks made inside exceptions or at the calling stub's address, leaving the program's own.
std::vector<CheckRecord> program_checks(const std::vector<CheckRecord>& all)
{
    std::vector<CheckRecord> out;
    for (const CheckRecord& r : all)
        if (!r.in_exception && r.pc != CodegenMachine::kCaller)
            out.push_back(r);
    return out;
}

}  // namespace

// Copies the global RAM and cycle counter, so call it before another run or reset changes them.
GuestRunEnd guest_run_end(const CodegenMachine& m, std::vector<CheckRecord> checks)
{
    GuestRunEnd r;
    std::memcpy(&r.cpu, &m.cpu, sizeof r.cpu);
    r.ram.assign(ram, ram + g_psx_ram_size);
    r.cycles = psx_get_cycle_count();
    r.checks = std::move(checks);
    return r;
}

void expect_same_end(const GuestRunEnd& interp, const GuestRunEnd& compiled, bool next_pc)
{
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(interp.cpu.gpr[i], compiled.cpu.gpr[i]) << "r" << i;
    EXPECT_EQ(interp.cpu.hi, compiled.cpu.hi);
    EXPECT_EQ(interp.cpu.lo, compiled.cpu.lo);
    if (next_pc) {
        EXPECT_EQ(interp.cpu.next_pc, compiled.cpu.next_pc);
    }
    EXPECT_EQ(interp.cycles, compiled.cycles) << "the cycle count";
    // Must stop here on unequal sizes, because std::mismatch reads as many bytes from the second
    // range as the first holds.
    ASSERT_EQ(interp.ram.size(), compiled.ram.size());
    auto diff = std::mismatch(interp.ram.begin(), interp.ram.end(), compiled.ram.begin());
    EXPECT_TRUE(diff.first == interp.ram.end())
        << "RAM first differs at 0x" << std::hex << (diff.first - interp.ram.begin());
}

void expect_same_checks(const GuestRunEnd& interp, const GuestRunEnd& compiled)
{
    std::vector<CheckRecord> a = program_checks(interp.checks), b = program_checks(compiled.checks);
    // Keeps two empty or very short lists from passing as agreement.
    EXPECT_GT(a.size(), 1000u);
    ASSERT_EQ(a.size(), b.size()) << "the same interrupt checks";
    for (size_t i = 0; i < a.size(); i++) {
        ASSERT_EQ(a[i].pc, b[i].pc) << "check " << i;
        ASSERT_EQ(a[i].cycle, b[i].cycle) << "check " << i << " at 0x" << std::hex << a[i].pc;
        ASSERT_EQ(std::memcmp(a[i].gpr, b[i].gpr, sizeof a[i].gpr), 0) << "registers at check " << i;
    }
}

// Swaps the operands, turning addu v0, a0, a1 into addu v0, a1, a0: the instruction word changes
// but the sum does not. The search relies on op_sub following op_add.
void rewrite_op_add(CodegenMachine& m)
{
    u32 a = m.sym("op_add");
    while (a < m.sym("op_sub") && m.read32(a) != 0x00851021u)
        a += 4;
    ASSERT_LT(a, m.sym("op_sub")) << "op_add has no addu v0, a0, a1";
    m.cpu.write32(a, 0x00A41021u);
}
