// Precise slices: when a block runs in the interpreter, and that an interrupt due inside it is taken at
// the first instruction that reaches it, not at the block's end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "devices/interrupts.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "execution/precise_slice.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace {

constexpr u32 kOutside = 0x80010000;  // a return address outside the game text

class PreciseSlice : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        std::string error;
        ASSERT_TRUE(guest_image_load("slice_block", &image, &error)) << error;
        guest_image_place_in_ram(image);
        const u32 stub = image.symbol("slice_vector_stub");
        for (u32 i = 0; i < 4; i++)
            psx_store_le32(ram + 0x80 + 4 * i, guest_ram_word(stub + 4 * i));
        psx_game_text_set_tables(&kNoEntries);  // no function entry inside the block
        saved_text_lo = g_text_image_lo;
        saved_floor = g_overlay_region_floor;
        g_text_image_lo = 0x1C8000;  // the game text's pages, clean until written
        g_overlay_region_floor = 0x1E0800;
        psx_precise_slice_set(1);
        cpu.gpr[31] = kOutside;
        i_mask = 1;
        i_stat = 0;
    }
    void TearDown() override
    {
        psx_precise_slice_set(0);
        psx_game_text_set_tables(nullptr);
        g_text_image_lo = saved_text_lo;
        g_overlay_region_floor = saved_floor;
        i_mask = 0;
    }
    // The VBlank `cycles` on from the CPU's cycle: the devices, which count it from their own, brought up
    // to it first, with what the last slice charged.
    void vblank_in(u32 cycles)
    {
        psx_cyc_batch_flush();
        psx_devices_service_to_now();
        interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - cycles);
        psx_devices_recompute_deadline();  // set by hand: the clock stops at it as after a register write
    }

    static constexpr PsxGameTextTables kNoEntries = {0x801C8000, 0,       nullptr, 0, nullptr, 0, nullptr,
                                                     0,          nullptr, 0,       0, 0,       ""};
    TempDir dir;
    CPUState cpu;
    GuestImage image;
    u32 saved_text_lo = 0, saved_floor = 0;
};

TEST_F(PreciseSlice, RunsOnlyWhenAnEventFallsInsideTheBlock)
{
    const u32 block = image.symbol("slice_block");
    struct Case {
        int mode, force;
        u32 due, cycles;
        u32 lag;  // the cycles the CPU then runs ahead of the devices, which count from their own cycle
        int runs;
    };
    const Case cases[] = {
        {0, 0, 5, 8, 0, 0},        // the mode is off
        {1, 0, 5, 8, 0, 1},        // due inside the block
        {1, 0, 9, 8, 0, 0},        // due after it
        {1, 1, 5000, 8, 0, 1},     // a forced block
        {1, 0, 5005, 8, 5000, 1},  // due inside the block, the devices 5,000 cycles behind
        {1, 0, 5009, 8, 5000, 0},  // due after it, likewise
    };
    for (const Case& c : cases) {
        psx_precise_slice_set(c.mode);
        vblank_in(c.due);
        for (u32 n = 0; n < c.lag; n += 500)
            psx_advance_cycles(500);
        ASSERT_EQ(psx_get_cycle_count() - psx_devices_synced_cycle(), c.lag) << "the devices left behind";
        i_stat = 0;
        const u64 fired = g_slice_fired;
        EXPECT_EQ(psx_slice_block_impl(&cpu, block, c.cycles, c.force), c.runs) << c.due << " force " << c.force;
        EXPECT_EQ(g_slice_fired - fired, static_cast<u64>(c.runs));
        if (c.runs) {
            EXPECT_EQ(g_slice_exit_reason, 1u);
            EXPECT_EQ(cpu.next_pc, kOutside) << "the slice ran to the return, which leaves the game text";
            EXPECT_EQ(g_precise_mode, 0);
        }
    }
}

TEST_F(PreciseSlice, TheInterruptArrivesInsideTheBlock)
{
    const u32 block = image.symbol("slice_block"), end = image.symbol("slice_block_end");
    cpu.cop0[PSX_COP0_SR] = 0x401;  // IEc and IM2
    vblank_in(5);
    ASSERT_EQ(psx_slice_block_impl(&cpu, block, 8, 0), 1);
    const u32 epc = guest_ram_word(0x80000200);  // where the handler keeps EPC
    EXPECT_GT(epc, block) << "not before the block ran";
    EXPECT_LT(epc, end) << "inside the block, not at its end";
    EXPECT_EQ(g_slice_last_committed, epc) << "the check ran at the instruction that reached the event";
    EXPECT_EQ(cpu.gpr[8], 8u) << "the interrupted block finished after the handler";
    EXPECT_EQ(cpu.next_pc, kOutside);
    EXPECT_GE(g_slice_irq_taken, 1u);
}

TEST_F(PreciseSlice, AMarginWidensTheWindow)
{
    const u32 block = image.symbol("slice_block");
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the margin is read once per process
    EXPECT_EXIT(
        {
            setenv("PSX_PRECISE_MARGIN", "2", 1);
            vblank_in(10);
            const int ran = psx_slice_block_impl(&cpu, block, 8, 0);
            vblank_in(11);
            std::exit(ran * 10 + psx_slice_block_impl(&cpu, block, 8, 0));
        },
        testing::ExitedWithCode(10), "");
}

}  // namespace
