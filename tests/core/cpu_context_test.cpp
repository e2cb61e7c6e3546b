/*
 * Pins the memory layout of CPUState and the state that booting the machine leaves in it. A moved
 * field breaks separately built code without a compile error, so the offsets are written as plain
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/bus.h"
#include "core/memory.h"
#include "support/machine.h"

// Generated code built apart from the runtime reads these fields by offset.
TEST(CpuContext, FieldOrderAndWidthsAreTheBinaryInterface)
{
    EXPECT_EQ(offsetof(CPUState, gpr), 0u);
    EXPECT_EQ(offsetof(CPUState, next_pc), 128u);
    EXPECT_EQ(offsetof(CPUState, hi), 132u);
    EXPECT_EQ(offsetof(CPUState, lo), 136u);
    EXPECT_EQ(offsetof(CPUState, cop0), 140u);
    EXPECT_EQ(offsetof(CPUState, cop2), 268u);
    // The callbacks are 8-byte pointers, so this layout holds for 64-bit hosts only.
    EXPECT_EQ(offsetof(CPUState, read32), 528u);
    EXPECT_EQ(offsetof(CPUState, write32), 536u);
    EXPECT_EQ(offsetof(CPUState, read16), 544u);
    EXPECT_EQ(offsetof(CPUState, write16), 552u);
    EXPECT_EQ(offsetof(CPUState, read8), 560u);
    EXPECT_EQ(offsetof(CPUState, write8), 568u);
    EXPECT_EQ(offsetof(CPUState, muldiv_ready_cycle), 576u);
    EXPECT_EQ(offsetof(CPUState, gte_ready_cycle), 584u);
    EXPECT_EQ(offsetof(CPUState, load_countdown), 592u);
    // One entry for each of the 32 registers, plus index 32, which stands for no register.
    EXPECT_EQ(sizeof(CPUState::load_countdown), 33u);
    EXPECT_EQ(offsetof(CPUState, load_source), 625u);
    EXPECT_EQ(offsetof(CPUState, load_last), 626u);
    EXPECT_EQ(offsetof(CPUState, load_pending_reg), 627u);
    EXPECT_EQ(offsetof(CPUState, load_pending_count), 628u);
    EXPECT_EQ(sizeof(CPUState), 632u);
}

TEST(CpuContext, PowerOnStateAndCallbacks)
{
    TempDir dir;
    CPUState cpu;
    // Filling with a nonzero pattern first means a zero found below was written by the boot.
    std::memset(&cpu, 0xCC, sizeof cpu);
    test_machine_boot(&cpu, dir);

    // Bit 22 (BEV) is set, which keeps the exception vectors in ROM.
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
    EXPECT_EQ(cpu.next_pc, 0xBFC00000u);
    EXPECT_EQ(cpu.gpr[31], 0u);
    EXPECT_EQ(cpu.load_pending_reg, 32u);
    EXPECT_EQ(cpu.read32, &psx_read_word);
    EXPECT_EQ(cpu.write32, &psx_write_word);
    EXPECT_EQ(cpu.read16, &psx_read_half);
    EXPECT_EQ(cpu.write16, &psx_write_half);
    EXPECT_EQ(cpu.read8, &psx_read_byte);
    EXPECT_EQ(cpu.write8, &psx_write_byte);
    // The memory code holds a pointer into this CPUState, not a copy of the register.
    EXPECT_EQ(memory_get_sr_ptr(), &cpu.cop0[PSX_COP0_SR]);
    EXPECT_EQ(memory_get_sr(), 0x00400000u);
}
