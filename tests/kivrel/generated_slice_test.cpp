// Precise slices of generated game code (tests/guest/slice_text.S): with the mode on, a block near a
// device event runs in the interpreter, so root counter 0's interrupt, due inside slice_run's one block
// of 128 steps, arrives at the first instruction that reaches it instead of at the block's end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "execution/dispatcher.h"
#include "execution/precise_slice.h"
#include "gen_slice_game_decls.h"
#include "kivrel/slice_gate.h"
#include "support/codegen_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kSteps = 128;

struct SliceRun {
    u32 epc, counter, irqs, t0;
    u64 fired;
    std::vector<SliceOffer> offers;
    const SliceOffer* offer(u32 pc) const
    {
        for (const SliceOffer& o : offers)
            if (o.pc == pc)
                return &o;
        return nullptr;
    }
};

// A fresh console runs the program as generated code, the counter's target at `target`; the gate hands
// the offers to the runtime's slicer, or (`slicer` false) only notes them.
SliceRun run(u32 target, int precise, bool slicer = true)
{
    CodegenMachine m("slice_text");
    m.use_game_tables(&gen_slice_game::k_psx_game_text);
    psx_precise_slice_set(precise);
    slice_gate_reset();
    if (slicer)
        slice_gate_pass_through();
    const u64 fired = g_slice_fired;
    m.cpu.gpr[kA0] = target;
    m.call(m.sym("_start"));
    psx_precise_slice_set(0);
    SliceRun r{m.read32(0x80000200), m.read32(0x80000204),  m.read32(0x80000208),
               m.cpu.gpr[kT0],       g_slice_fired - fired, slice_gate_offers()};
    slice_gate_reset();
    return r;
}

class GeneratedSlice : public testing::Test {
protected:
    void SetUp() override
    {
        CodegenMachine probe("slice_text");
        block = probe.sym("slice_run");
        forced = probe.sym("slice_forced");
        back = probe.sym("slice_back");
    }
    u32 block = 0, forced = 0, back = 0;
};

TEST_F(GeneratedSlice, TheTimerInterruptArrivesInsideTheBlock)
{
    const u32 target = 60;  // well inside the block's 128 steps
    SliceRun late = run(target, 0), exact = run(target, 1);
    ASSERT_EQ(late.irqs, 1u);
    ASSERT_EQ(exact.irqs, 1u);
    EXPECT_TRUE(late.offers.empty()) << "with the mode off no block asks the slicer";
    EXPECT_FALSE(late.epc > block && late.epc < block + 4 * kSteps)
        << "compiled code takes it at the block's end, not at 0x" << std::hex << late.epc;

    const SliceOffer* o = exact.offer(block);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->count, kSteps + 2);
    EXPECT_LE(o->due, o->count) << "the event falls inside the block";
    EXPECT_EQ(o->ran, 1);
    // The handler ran inside the slice's check, and the slice went on to the return into _start, where
    // the dispatcher takes compiled code up again.
    EXPECT_EQ(o->exit_reason, 1u);
    EXPECT_EQ(o->exit_pc, back) << std::hex << o->exit_pc;
    EXPECT_GT(exact.epc, block) << "not before the block ran";
    EXPECT_LT(exact.epc, block + 4 * kSteps) << "inside the block, not at its end";
    EXPECT_EQ(g_slice_last_committed, exact.epc) << "the slice's check took it";
    // The interrupt leaves the guest at the instruction where the counter reached its target: the
    // handler reads it a fixed few cycles later, far sooner than the compiled block's end.
    EXPECT_GE(exact.counter, target);
    EXPECT_LT(exact.counter - target, (late.counter - target) / 4);
    EXPECT_EQ(exact.t0, kSteps) << "the block finished after the handler returned";
    EXPECT_EQ(late.t0, kSteps);

    // A later target moves the arrival on with it.
    SliceRun later = run(target + 16, 1);
    EXPECT_GT(later.epc, exact.epc);
    EXPECT_LT(later.epc, block + 4 * kSteps);
    EXPECT_LT(later.counter - (target + 16), (late.counter - target) / 4) << "just as soon after the target";
}

TEST_F(GeneratedSlice, AForcedBlockIsSlicedWithNoEventNear)
{
    SliceRun r = run(0xFFFF, 1);
    EXPECT_EQ(r.irqs, 0u);
    const SliceOffer *plain = r.offer(block), *marked = r.offer(forced);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(plain->force, 0);
    EXPECT_EQ(plain->ran, 0) << "no event inside slice_run";
    EXPECT_EQ(marked->force, 1) << "the entry list's force reaches the generated gate";
    EXPECT_EQ(marked->ran, 1);
    EXPECT_EQ(marked->exit_reason, 1u) << "it ran until the PC left plain game text";
    EXPECT_GT(marked->due, marked->count);
    EXPECT_EQ(r.fired, 1u);
    EXPECT_EQ(r.t0, kSteps);
}

// The margin is read once per process, so each setting runs in a child of its own; the event is put two
// cycles past the end of slice_run's block.
TEST_F(GeneratedSlice, AMarginWidensTheWindow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SliceRun probe = run(1000, 1, false);
    const SliceOffer* o = probe.offer(block);
    ASSERT_NE(o, nullptr);
    ASSERT_GT(o->due, o->count + 2);
    const u32 target = 1000 - (o->due - (o->count + 2));
    auto ran_with_margin = [&](const char* margin) {
        setenv("PSX_PRECISE_MARGIN", margin, 1);
        SliceRun r = run(target, 1);
        const SliceOffer* b = r.offer(block);
        std::exit(b && b->due == b->count + 2 ? 10 + b->ran : 1);
    };
    EXPECT_EXIT(ran_with_margin("2"), testing::ExitedWithCode(11), "");
    EXPECT_EXIT(ran_with_margin("1"), testing::ExitedWithCode(10), "");
    EXPECT_EXIT(ran_with_margin("0"), testing::ExitedWithCode(10), "");
}

}  // namespace KV_TEST_FILE
