/*
 * Checks the console's three root counters, the interrupts they raise and the VBlank timing
 * against exact cycle counts. The tests program a counter through its registers or a snapshot,
 * move the clock with psx_advance_cycles, then look at i_stat, the fired counts or the registers,
 * often one cycle before the event and again on it. The counters, i_stat, i_mask and the video
 * standard are globals, so loops over cases boot the machine anew for each case, and running
 * counts are compared as differences from a value taken first.
 */
#include <gtest/gtest.h>

#include "core/cycles.h"
#include "devices/interrupts.h"
#include "devices/timers.h"
#include "devices/video_timing.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

class RootCounters : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        // Bits 4, 5 and 6 belong to counters 0, 1 and 2; the same shift, 4 + counter, is used
        // wherever a test looks at i_stat.
        i_mask = 0x70;
    }
    // The video standard is global and outlives the fixture, so a test that chose PAL must not
    // leave its longer frame behind.
    void TearDown() override { psx_video_timing_set_pal(0); }
    TempDir dir;
    CPUState cpu;
};

// The counters' register blocks lie 16 bytes apart, with the value at +0, the mode at +4 and the
// target at +8: counter 2's target is at 0x1F801128.
u32 base(u32 counter) { return 0x1F801100 + 16 * counter; }

// Interrupt requests seen at each of the cycles given, counting from the mode write: the I_STAT bit is
// acknowledged after every look, so each request is counted once.
std::vector<u32> irqs_at(u32 counter, u32 mode, u32 target, const std::vector<u32>& cycles)
{
    // The target goes in first because the mode write restarts the count from 0; with the mode
    // last, cycle 0 of the list is the moment the whole setup is in force.
    timers_write(base(counter) + 8, target);
    timers_write(base(counter) + 4, mode);
    std::vector<u32> seen;
    u32 now = 0;
    for (u32 c : cycles) {
        // The list must ascend: the step is an unsigned difference, so a smaller cycle after a
        // larger one would wrap to a huge advance.
        psx_advance_cycles(c - now);
        now = c;
        seen.push_back((i_stat >> (4 + counter)) & 1);
        i_stat &= ~(1u << (4 + counter));
    }
    return seen;
}

// These are bits of the mode register. kAltClock selects a different source per counter: the dot
// clock on counter 0 and the hblank on counter 1.
constexpr u32 kReset = 1 << 3, kAtTarget = 1 << 4, kAtWrap = 1 << 5, kRepeat = 1 << 6, kToggle = 1 << 7,
              kAltClock = 1 << 8, kDiv8 = 1 << 9;

TEST_F(RootCounters, InterruptsPerModeAtExactCycles)
{
    // Looks come in pairs around an event, so a request one cycle early or late fails. The system
    // clock / 8 with target 3 is due at 3 * 8 = 24 and looked for at 23 and 24. Without reset the
    // count runs the full 0x10000 before meeting target 100 again, hence 0x10000 + 100 = 0x10064.
    struct Case {
        const char* what;
        u32 counter, mode, target;
        std::vector<u32> cycles;
        std::vector<u32> expect;
    } cases[] = {
        {"target, once", 0, kReset | kAtTarget, 100, {99, 100, 200, 300}, {0, 1, 0, 0}},
        {"target, repeat, reset", 0, kReset | kAtTarget | kRepeat, 100, {99, 100, 199, 200, 300}, {0, 1, 0, 1, 1}},
        {"target without reset runs on to the wrap", 1, kAtTarget | kRepeat, 100, {100, 0x10000, 0x10064}, {1, 0, 1}},
        {"wrap", 2, kAtWrap | kRepeat, 0, {0xFFFF, 0x10000, 0x20000}, {0, 1, 1}},
        {"toggle: every other event", 0, kReset | kAtTarget | kRepeat | kToggle, 10, {10, 20, 30, 40}, {1, 0, 1, 0}},
        {"dot clock: one tick per 5 cycles", 0, kReset | kAtTarget | kAltClock, 4, {19, 20}, {0, 1}},
        {"system clock / 8", 2, kReset | kAtTarget | kDiv8, 3, {23, 24}, {0, 1}},
        {"hblank clock", 1, kReset | kAtTarget | kAltClock, 2, {2 * 2146 - 1, 2 * 2146}, {0, 1}},
    };
    for (const Case& c : cases) {
        // A one-shot or toggle state left by the previous case would change which events raise a
        // request, so every case starts from a fresh machine.
        test_machine_boot(&cpu, dir);
        i_mask = 0x70;
        EXPECT_EQ(irqs_at(c.counter, c.mode, c.target, c.cycles), c.expect) << c.what;
    }
}

TEST_F(RootCounters, RegisterRules)
{
    u64 fired = g_timer_irq_fired[0];
    timers_write(base(0) + 8, 0x100);
    timers_write(base(0) + 4, kReset | kAtTarget | kRepeat);
    EXPECT_EQ(timers_read(base(0) + 4) & (1u << 10), 1u << 10) << "a mode write raises the no-request bit";
    // The third target falls on the last of these 0x300 cycles, so a counter that took one extra
    // tick per reset would give only two.
    psx_advance_cycles(0x300);
    EXPECT_EQ(g_timer_irq_fired[0] - fired, 3u) << "reset at 0x100: three targets in 0x300 ticks";
    // Reading the mode has a side effect, so this value is kept: the first read carries bit 11 and
    // the second finds it cleared.
    u32 mode = timers_read(base(0) + 4);
    EXPECT_TRUE(mode & (1u << 11)) << "reached-target is reported once";
    EXPECT_FALSE(timers_read(base(0) + 4) & (1u << 11)) << "and cleared by the read";
    timers_write(base(0) + 4, kAtTarget);
    EXPECT_EQ(timers_read(base(0)), 0u) << "a mode write resets the value";
    EXPECT_EQ(timers_read(base(0) + 8), 0x100u) << "and keeps the target";
}

TEST_F(RootCounters, TargetEqualToValueNeedsAFullTurnAndOneShotStopsReporting)
{
    u64 fired = g_timer_irq_fired[2];
    // The mode write puts the value at 0, already equal to this target. Equality at the start is
    // no event, so the first request comes only after 0x10000 ticks.
    timers_write(base(2) + 8, 0);
    timers_write(base(2) + 4, kAtTarget);
    // The argument is an interrupt mask: 0x40 admits counter 2 alone, and 0xFFFFFFFF is the answer
    // when no admitted interrupt is due.
    EXPECT_EQ(timers_cycles_to_irq(0x40), 0x10000u);
    psx_advance_cycles(0x10000);
    EXPECT_EQ(g_timer_irq_fired[2] - fired, 1u);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 0xFFFFFFFFu) << "one-shot: the interrupt cleared bits 4 to 6";
    EXPECT_EQ(timers_cycles_to_irq(0x00), 0xFFFFFFFFu);
}

// Between the steps of the cycle accounting the reported distance to the next interrupt, counted from
// the cycle the devices were last brought to, is exact: the request comes on the cycle it names,
// whatever the clock, its fraction or an earlier request.
TEST_F(RootCounters, TheDistanceToTheNextInterruptHoldsAtEveryCycle)
{
    struct Case {
        const char* what;
        u32 counter, mode, target, value, cycles;
    } cases[] = {
        {"system clock, target", 0, kReset | kAtTarget | kRepeat, 40, 0, 200},
        {"dot clock, target", 0, kReset | kAtTarget | kRepeat | kAltClock, 7, 0, 200},
        {"clock / 8, target", 2, kReset | kAtTarget | kRepeat | kDiv8, 5, 0, 200},
        {"target, then the wrap, from a written value", 2, kAtTarget | kAtWrap | kRepeat, 0xFFF0, 0xFFE0, 100},
        {"hblank clock", 1, kReset | kAtTarget | kRepeat | kAltClock, 1, 0, 3 * 2146},
    };
    for (const Case& c : cases) {
        test_machine_boot(&cpu, dir);
        i_mask = 0x70;
        timers_write(base(c.counter) + 8, c.target);
        timers_write(base(c.counter) + 4, c.mode);
        // Written after the mode, which would reset it to 0. From 0xFFE0 the target 0xFFF0 comes
        // after 16 cycles and the wrap after 32, both within the 100 cycles watched.
        if (c.value)
            timers_write(base(c.counter), c.value);
        const u32 bit = 1u << (4 + c.counter);
        u32 seen = 0;
        for (u32 n = 0; n < c.cycles; n++) {
            const u32 distance = timers_cycles_to_irq(bit);
            ASSERT_NE(distance, 0xFFFFFFFFu) << c.what;
            // The devices may lag behind the clock, so the distance is added to the cycle they
            // were last brought to, not to the present one. The sum must be taken before the step,
            // which can move both.
            const u64 due = psx_devices_synced_cycle() + distance;
            psx_advance_cycles(1);
            const bool raised = (i_stat & bit) != 0;
            // An equality catches both errors: a request on a cycle that was not named, and a
            // named cycle that passes without one.
            ASSERT_EQ(raised, psx_get_cycle_count() == due) << c.what << " at cycle " << n + 1;
            seen += raised ? 1 : 0;
            i_stat &= ~bit;
        }
        // A distance that kept receding would satisfy the equality without a single request; this
        // makes sure the events really happened.
        EXPECT_GE(seen, 2u) << c.what;
    }
}

// A save whose fraction of a tick is a whole tick or more, which only an edited file holds, still
// counts every tick the fraction makes and reports the target it passes.
TEST_F(RootCounters, AFractionOfManyTicksFromASaveCountsThemAll)
{
    for (const u32 counter : {0u, 2u})
        for (const u32 fraction : {0u, 4u, 7u, 100000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << "counter " << counter << ", fraction " << fraction);
            test_machine_boot(&cpu, dir);
            u16 value[3] = {0, 0, 0}, target[3] = {0, 0, 0};
            u32 mode[3] = {0, 0, 0}, toggle[3] = {0, 0, 0}, fractions[3] = {0, 0, 0};
            const u32 div = counter == 0 ? 5 : 8;
            value[counter] = 0x100;
            target[counter] = 0x200;
            // No interrupt bit is set, so passing the target shows only in mode bit 11, which is
            // what the test reads.
            mode[counter] = counter == 0 ? kAltClock : kDiv8;
            fractions[counter] = fraction;
            timers_set_snapshot(value, mode, target, toggle, fractions);
            psx_advance_cycles(10);
            // The sum is taken in 64 bits because 0xFFFFFFFF + 10 would wrap in 32. With fraction
            // 100000 on counter 2 it is 100010 / 8 = 12501 ticks: past the 0x100 that separate
            // value and target, and leaving the value at 256 + 12501 = 12757.
            const u64 ticks = (u64{fraction} + 10) / div;
            const u32 flags = timers_read(base(counter) + 4);
            EXPECT_EQ((flags >> 11) & 1, ticks >= 0x100 ? 1u : 0u) << "the target was passed";
            EXPECT_EQ(timers_read(base(counter)), (0x100 + ticks) & 0xFFFF);
        }
}

TEST_F(RootCounters, SnapshotRoundTrip)
{
    timers_write(base(1) + 8, 0x1234);
    timers_write(base(1) + 4, kAtTarget | kAltClock);
    psx_advance_cycles(2146 * 3 + 7);
    u8 blob[TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(blob);
    // Clears the live counters, so the value and target checked below can only have come from the
    // blob.
    timers_init();
    ASSERT_EQ(timers_snapshot_read(blob, sizeof blob), 1);
    u16 value = 0, target = 0;
    timers_get_debug(1, &value, &target, nullptr, nullptr);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(target, 0x1234u);
    EXPECT_EQ(timers_snapshot_read(blob, sizeof blob - 1), 0) << "a section of the wrong size is refused";
}

TEST_F(RootCounters, VBlankEveryFrameLength)
{
    for (int pal = 0; pal < 2; pal++) {
        test_machine_boot(&cpu, dir);
        psx_video_timing_set_pal(pal);
        // The CPU clock of 33,868,800 Hz divided by 50 and by 60 frames a second.
        u32 frame = pal ? 677376u : 564480u;
        ASSERT_EQ(g_psx_vblank_cycles, frame);
        u64 raised = g_vblank_raise_count;
        psx_advance_cycles(frame - 1);
        EXPECT_EQ(g_vblank_raise_count, raised) << (pal ? "PAL" : "NTSC");
        psx_advance_cycles(1);
        EXPECT_EQ(g_vblank_raise_count, raised + 1) << (pal ? "PAL" : "NTSC");
        EXPECT_TRUE(i_stat & 1);
        // Three more frames in uneven steps, the last one cut to fit: an NTSC frame is 56 steps of
        // 10000 and one of 4480. Events must not depend on how an advance is divided.
        for (int f = 0; f < 3; f++)
            for (u32 c = 0; c < frame; c += 10000)
                psx_advance_cycles(frame - c < 10000 ? frame - c : 10000);
        EXPECT_EQ(g_vblank_raise_count, raised + 4);
    }
    // The loop ended on PAL, so this call is a real change and returns 1.
    EXPECT_EQ(psx_video_timing_set_pal(0), 1);
    EXPECT_EQ(psx_video_timing_set_pal(0), 0) << "the same standard twice changes nothing";
}

// A test machine times its frames from the GPU's reset, whatever the last machine's program set: a boot
// after one that chose PAL would otherwise see its first VBlank a fifth of a frame late, and two boots of
// one disc in one process would end on different cycles.
TEST_F(RootCounters, ANewMachineStartsFromTheGpuReset)
{
    constexpr u32 kGp1 = 0x1F801814;
    const u32 reset_status = cpu.read32(kGp1);
    cpu.write32(kGp1, 0x08000009);  // display mode: PAL, 320 wide
    cpu.write32(kGp1, 0x03000000);  // display on
    // Proves that the GP1 write reached the frame timing; otherwise the checks after the second
    // boot would hold without testing anything.
    ASSERT_EQ(g_psx_vblank_cycles, 677376u);

    test_machine_boot(&cpu, dir);
    EXPECT_EQ(cpu.read32(kGp1), reset_status) << "GPUSTAT as a fresh machine reads it";
    const u64 raised = g_vblank_raise_count;
    // One cycle short of an NTSC frame. A PAL length carried over would put the VBlank 677376 -
    // 564480 = 112896 cycles later.
    psx_advance_cycles(564479);
    EXPECT_EQ(g_vblank_raise_count, raised);
    psx_advance_cycles(1);
    EXPECT_EQ(g_vblank_raise_count, raised + 1) << "the first VBlank ends an NTSC frame";
}

}  // namespace
