// A run with a timer interrupt firing (tests/guest/codegen_irq.c): root counter 0 interrupts the
// generated workload at its interrupt checks, the guest's handler (generated too) runs as an exception
// and returns, and the workload's results are those of its native build.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "execution/game_text.h"
#include "gen_irq_bios_decls.h"
#include "gen_irq_game_decls.h"
#include "support/check_recorder.h"
#include "support/codegen_machine.h"

namespace native_irq {
#include "guest/codegen_irq.c"
}  // namespace native_irq

namespace {

u32 native_result()
{
    static bool done = false;
    if (!done) {
        native_irq::main();
        done = true;
    }
    return native_irq::irq_result;
}

// The interrupts that arrived, each at an address the dispatcher can enter (a function entry or a
// resume point, since that is where the handler's return goes on).
void expect_interrupted_and_resumed(CodegenMachine& m, const std::set<u32>& enterable)
{
    u32 count = m.read32(m.sym("irq_count"));
    EXPECT_GT(count, 20u) << "the timer interrupted the workload";
    for (u32 i = 0; i < count && i < 64; i++) {
        u32 epc = m.read32(m.sym("irq_epc") + 4 * i);
        EXPECT_TRUE(enterable.count(epc)) << "interrupt " << i << " arrived at 0x" << std::hex << epc;
    }
    EXPECT_EQ(m.read32(m.sym("irq_result")), native_result()) << "the interrupts changed the results";
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 0u) << "the workload turned interrupts off again";
}

TEST(GeneratedInterrupts, BiosFormRunsTheHandlerAndResumesAtContinuations)
{
    CodegenMachine m("codegen_irq");
    m.use_bios_table(gen_irq_bios::dispatch_table, gen_irq_bios::dispatch_table_count);
    std::set<u32> enterable;
    for (u32 i = 0; i < gen_irq_bios::dispatch_table_count; i++)
        enterable.insert(gen_irq_bios::dispatch_table[i].address | 0x80000000u);
    m.call(m.sym("_start"));
    expect_interrupted_and_resumed(m, enterable);
}

TEST(GeneratedInterrupts, GameFormRunsTheHandlerAndResumesAtResumeRows)
{
    CodegenMachine m("codegen_irq_text");
    m.use_game_tables(&gen_irq_game::k_psx_game_text);
    std::set<u32> enterable;
    for (u32 i = 0; i < gen_irq_game::k_psx_game_text.dispatch_count; i++)
        enterable.insert(gen_irq_game::k_psx_game_text.dispatch[i].address);
    m.call(m.sym("_start"));
    expect_interrupted_and_resumed(m, enterable);
}

}  // namespace
