#include <gtest/gtest.h>

#include <vector>

#include "core/cycles.h"
#include "core/device_deadlines.h"
#include "devices/interrupts.h"
#include "devices/timers.h"
#include "devices/video_timing.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

class Cycles : public testing::Test {
protected:
    void SetUp() override { test_machine_boot(&cpu, dir); }
    TempDir dir;
    CPUState cpu;
};

// Counter 2 on the system clock: an interrupt at its target, which it then resets to 0.
void arm_counter2(u32 target)
{
    timers_write(0x1F801128, target);
    timers_write(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));  // reset at target, IRQ at target, repeat
}

TEST_F(Cycles, DeviceEventsLandOnTheirExactCycle)
{
    i_mask = 0x40;
    arm_counter2(100);
    const u64 fired = g_timer_irq_fired[2];  // counted over the whole process
    psx_advance_cycles(99);
    EXPECT_EQ(i_stat & 0x40, 0u) << "one cycle before the target";
    psx_advance_cycles(1);
    EXPECT_EQ(i_stat & 0x40, 0x40u);
    EXPECT_EQ(g_timer_irq_fired[2] - fired, 1u);
}

TEST_F(Cycles, OneCommitCrossingSeveralEventsStepsEventByEvent)
{
    arm_counter2(10);
    u64 fired = g_timer_irq_fired[2];
    psx_advance_cycles(35);
    EXPECT_EQ(g_timer_irq_fired[2] - fired, 3u) << "targets at 10, 20 and 30";
    u16 value = 0;
    timers_get_debug(2, &value, nullptr, nullptr, nullptr);
    EXPECT_EQ(value, 5u);
}

// A charge past an event has the event landed on its cycle; quiet devices then stay there, and the next
// deadline counts from their clock, while a device that counts on where the steps fall has them brought
// up to now. Either way a sync brings them to the same state.
TEST_F(Cycles, ADeadlineLeavesQuietDevicesAtTheLastEventItLands)
{
    for (const bool busy : {false, true}) {
        test_machine_boot(&cpu, dir);
        psx_devices_service_to_now();  // the clock's first service, which sets the watchdogs' next cycles
        const u64 start = psx_cycle_count, fired = g_timer_irq_fired[2];
        arm_counter2(100);
        device_deadline_keep_synced(DEVICE_DEADLINE_DMA, busy);
        psx_devices_recompute_deadline();
        psx_advance_cycles(130);
        EXPECT_EQ(g_timer_irq_fired[2] - fired, 1u) << "busy " << busy;
        EXPECT_EQ(psx_devices_synced_cycle() - start, busy ? 130u : 100u) << "busy " << busy;
        EXPECT_EQ(psx_next_service_cycle - start, 200u) << "the next target, busy " << busy;
        psx_devices_mmio_sync();
        u16 value = 0;
        timers_get_debug(2, &value, nullptr, nullptr, nullptr);
        EXPECT_EQ(value, 30u) << "busy " << busy;
        EXPECT_EQ(psx_devices_synced_cycle(), psx_cycle_count) << "busy " << busy;
        device_deadline_keep_synced(DEVICE_DEADLINE_DMA, false);
    }
}

TEST_F(Cycles, DeadlineIsTheNearestEventCappedAt16384)
{
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle - psx_cycle_count, 0x4000u) << "no event near: the cap";
    arm_counter2(300);
    EXPECT_EQ(psx_devices_recompute_deadline(), 300u);
}

TEST_F(Cycles, MmioSyncOfSyncedDevicesOnlyRecomputesTheDeadline)
{
    psx_devices_service_to_now();
    arm_counter2(50);
    u64 count = psx_cycle_count;
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, count);
    EXPECT_EQ(psx_next_service_cycle, count + 50);
}

// An I_STAT acknowledge leaves lagging devices where they are while bringing them up to now would land no
// request; the guest must see what it sees when they are brought up first: the acknowledge comes after
// every request raised up to now, and the next one lands on its cycle.
TEST_F(Cycles, AcknowledgeWithLaggingDevicesEndsAsWithDevicesBroughtUpFirst)
{
    struct Case {
        u32 ack_at;  // cycles after arming the counter (target 100, repeating)
        bool lags;   // the acknowledge finds the devices short of now and of the deadline
    };
    const Case cases[] = {{40, true}, {99, true}, {100, false}, {130, true}, {200, false}};
    struct Outcome {
        u32 i_stat_after_ack;
        u16 counter;
        u64 next_raise;
        u64 fired;
    };
    auto run = [&](const Case& c, bool sync_first) {
        test_machine_boot(&cpu, dir);
        i_mask = 0x40;
        psx_devices_service_to_now();
        const u64 armed = psx_cycle_count, fired = g_timer_irq_fired[2];
        cpu.write32(0x1F801128, 100);
        cpu.write32(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));
        psx_advance_cycles(c.ack_at < 100 ? c.ack_at : 100);  // the target's service, then time short of the next
        psx_advance_cycles(c.ack_at < 100 ? 0 : c.ack_at - 100);
        if (sync_first)
            psx_devices_mmio_sync();
        else
            EXPECT_EQ(psx_devices_synced_cycle() < psx_cycle_count, c.lags) << "ack at " << c.ack_at;
        cpu.write32(0x1F801070, ~0x40u);
        Outcome o{};
        o.i_stat_after_ack = i_stat & 0x7FF;
        while ((i_stat & 0x40) == 0 && psx_cycle_count - armed < 1000)
            psx_advance_cycles(1);
        o.next_raise = psx_cycle_count - armed;
        timers_get_debug(2, &o.counter, nullptr, nullptr, nullptr);
        o.fired = g_timer_irq_fired[2] - fired;
        return o;
    };
    for (const Case& c : cases) {
        const Outcome fast = run(c, false), synced = run(c, true);
        EXPECT_EQ(fast.i_stat_after_ack, synced.i_stat_after_ack) << "ack at " << c.ack_at;
        EXPECT_EQ(fast.next_raise, synced.next_raise) << "ack at " << c.ack_at;
        EXPECT_EQ(fast.counter, synced.counter) << "ack at " << c.ack_at;
        EXPECT_EQ(fast.fired, synced.fired) << "ack at " << c.ack_at;
        EXPECT_EQ(fast.next_raise % 100, 0u) << "requests land on the counter's target, ack at " << c.ack_at;
    }
}

// A GPUSTAT read leaves lagging devices where they are while bringing them up would land no event: the
// read, the VBlank's request and the next VBlank's cycle are what they are with the devices brought up
// first. Past the VBlank (which flips the status's odd-line bit) the deadline's service has landed it, and
// the devices stay there.
TEST_F(Cycles, GpuStatusReadBetweenEventsSeesWhatASyncedReadSees)
{
    struct Case {
        u32 short_of_vblank;  // the read comes this many cycles before the VBlank, past it when 0
        bool left_behind;     // the read leaves the devices short of now
    };
    const Case cases[] = {{5000, true}, {1, true}, {0, true}};
    struct Outcome {
        u32 status, vblank_request;
        u64 raises, next_vblank;
    };
    auto run = [&](const Case& c, bool sync_first) {
        test_machine_boot(&cpu, dir);
        psx_devices_service_to_now();
        const u64 start = psx_cycle_count, raises = g_vblank_raise_count;
        const u32 to_vblank = interrupts_cycles_to_vblank();
        psx_advance_cycles(to_vblank - (c.short_of_vblank ? c.short_of_vblank : 0) - 3);
        psx_advance_cycles(c.short_of_vblank ? 3 : 23);  // short of the deadline: the devices lag
        if (sync_first)
            psx_devices_mmio_sync();
        Outcome o{};
        o.status = cpu.read32(0x1F801814);
        if (!sync_first) {
            EXPECT_EQ(psx_devices_synced_cycle() < psx_cycle_count, c.left_behind) << c.short_of_vblank;
        }
        o.vblank_request = i_stat & 1;
        o.raises = g_vblank_raise_count - raises;
        while (g_vblank_raise_count - raises < 2 && psx_cycle_count - start < 2 * u64{to_vblank} + 0x10000)
            psx_advance_cycles(64);
        o.next_vblank = psx_cycle_count - start;
        return o;
    };
    for (const Case& c : cases) {
        const Outcome fast = run(c, false), synced = run(c, true);
        EXPECT_EQ(fast.status, synced.status) << c.short_of_vblank;
        EXPECT_EQ(fast.vblank_request, synced.vblank_request) << c.short_of_vblank;
        EXPECT_EQ(fast.raises, c.short_of_vblank ? 0u : 1u) << c.short_of_vblank;
        EXPECT_EQ(fast.raises, synced.raises) << c.short_of_vblank;
        EXPECT_EQ(fast.next_vblank, synced.next_vblank) << c.short_of_vblank;
    }
}

// The answer a register read between events keeps for the reads after it stands only while nothing it was
// worked out from changed: a device that comes to count on where the steps fall, or serial-port progress
// left to note, has the next read bring the devices up.
TEST_F(Cycles, AKeptBetweenEventsAnswerYieldsToWhatItWasWorkedOutFrom)
{
    struct Case {
        const char* what;
        void (*change)();
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"a busy controller", [] { device_deadline_keep_synced(DEVICE_DEADLINE_DMA, true); }},
        {"serial-port progress to note", [] { interrupts_sio_progress_set(0, 1); }},
    };
    for (const Case& c : cases) {
        test_machine_boot(&cpu, dir);
        psx_advance_cycles(interrupts_cycles_to_vblank() + 1);  // the next VBlank a frame away
        psx_devices_service_to_now();
        cpu.write32(0x1F801124, 1u << 5 | 1u << 6);  // counter 2 free-running, no event near
        psx_advance_cycles(3000);
        cpu.read32(0x1F801120);
        ASSERT_LT(psx_devices_synced_cycle(), psx_cycle_count) << "the first read leaves the devices behind";
        c.change();
        psx_advance_cycles(10);
        cpu.read32(0x1F801120);
        const bool nothing = c.change == cases[0].change;
        EXPECT_EQ(psx_devices_synced_cycle() < psx_cycle_count, nothing) << c.what;
        device_deadline_keep_synced(DEVICE_DEADLINE_DMA, false);
    }
}

// The cycle sampler's deadlines, which come far more often than the devices', take the sample alone while
// the devices are quiet and leave them behind: every device event lands on the cycle it lands on without
// the sampler, and every sample is taken on its own cycle for one period. A device that counts on where the
// steps fall has them brought up at every sample.
struct SamplerRun {
    std::vector<u64> irqs, samples;  // irqs: the commit that served each request and the request's cycle
    u32 samples_with_devices_behind = 0, weights = 0;
};
SamplerRun* s_sampler_run = nullptr;

TEST_F(Cycles, TheSamplersDeadlineLeavesQuietDevicesBehindAndEachEventOnItsCycle)
{
    constexpr u32 kPeriod = 1000;
    auto run = [&](bool sampled, bool busy) {
        SamplerRun r;
        test_machine_boot(&cpu, dir);
        psx_advance_cycles(interrupts_cycles_to_vblank() + 1);  // the next VBlank a frame away
        psx_devices_service_to_now();
        const u64 start = psx_cycle_count;
        cpu.write32(0x1F801128, 2500);
        cpu.write32(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));  // reset at the target, IRQ there, repeat
        device_deadline_keep_synced(DEVICE_DEADLINE_DMA, busy);
        s_sampler_run = &r;
        if (sampled) {
            psx_cycle_sample_period = kPeriod;
            psx_cycle_sample_hook = [](u64 cycle, u32 weight) {
                s_sampler_run->samples.push_back(cycle);
                s_sampler_run->weights += weight;
                s_sampler_run->samples_with_devices_behind += psx_devices_synced_cycle() < cycle;
            };
            psx_devices_service_to_now();  // sets the first sample a period on
        }
        u64 fired = g_timer_irq_fired[2];
        for (u32 step = 0; psx_cycle_count - start < 20000; step++) {
            psx_advance_cycles(1 + step % 7);
            if (g_timer_irq_fired[2] != fired) {
                // The commit that served the request, and the cycles the counter has counted since, up
                // to where the devices stand.
                fired = g_timer_irq_fired[2];
                u16 counted = 0;
                timers_get_debug(2, &counted, nullptr, nullptr, nullptr);
                r.irqs.push_back(psx_cycle_count - start);
                r.irqs.push_back(psx_devices_synced_cycle() - start - counted);
            }
        }
        psx_cycle_sample_hook = nullptr;
        psx_cycle_sample_period = 0;
        device_deadline_keep_synced(DEVICE_DEADLINE_DMA, false);
        s_sampler_run = nullptr;
        return r;
    };
    const SamplerRun busy = run(true, true);
    EXPECT_EQ(busy.samples_with_devices_behind, 0u) << "a busy device is brought up at every sample";
    ASSERT_GE(busy.samples.size(), 19u);
    for (size_t i = 1; i < busy.samples.size(); i++) {
        EXPECT_GE(busy.samples[i] - busy.samples[i - 1], kPeriod - 6) << "sample " << i;
        EXPECT_LE(busy.samples[i] - busy.samples[i - 1], kPeriod + 6) << "sample " << i;
    }
    for (const bool sampled : {false, true}) {
        const SamplerRun quiet = run(sampled, false);
        EXPECT_EQ(quiet.irqs, busy.irqs) << "sampled " << sampled;
        if (!sampled)
            continue;
        EXPECT_GT(quiet.samples_with_devices_behind, quiet.samples.size() / 2);
        EXPECT_EQ(quiet.samples, busy.samples) << "each sample at the commit a service takes it at";
        EXPECT_EQ(quiet.weights, quiet.samples.size()) << "one period a sample";
    }
    ASSERT_EQ(busy.irqs.size(), 16u);
    for (size_t i = 1; i < busy.irqs.size(); i += 2)
        EXPECT_EQ(busy.irqs[i], 2500 * (i / 2 + 1)) << "the request's cycle";
}

// A root counter's read leaves lagging devices where they are while the counter's value can be counted on
// from the cycle alone, and brings them up where the cycles behind reach a target or a wrap, an interrupt
// lands, the mode's reached bits would be read and cleared, or the counter follows a synchronisation mode:
// the value, the mode read after it, the requests and the cycle of the counter's second interrupt from then
// on are what they are with the devices brought up first, in the lines of either video standard.
TEST_F(Cycles, RootCounterReadBetweenEventsSeesWhatASyncedReadSees)
{
    constexpr u32 kSync = 1u << 0, kReset = 1u << 3, kAtTarget = 1u << 4, kAtWrap = 1u << 5, kRepeat = 1u << 6,
                  kAltClock = 1u << 8, kDiv8 = 1u << 9;
    struct Case {
        const char* what;
        u32 counter, mode, target;
        u32 reg;      // the register read: 0 value, 4 mode, 8 target
        u32 read_at;  // cycles after the mode write
        bool left_behind;
    };
    const Case cases[] = {
        {"system clock", 0, kAtWrap | kRepeat, 0, 0, 5000, true},
        {"dot clock, within a tick", 0, kAltClock | kAtWrap | kRepeat, 0, 0, 5003, true},
        {"dot clock, on a tick", 0, kAltClock | kAtWrap | kRepeat, 0, 0, 5005, true},
        {"hblank clock", 1, kAltClock | kReset | kAtTarget | kRepeat, 10, 0, 9000, true},
        {"hblank clock, a cycle short of an NTSC line", 1, kAltClock | kAtWrap | kRepeat, 0, 0, 4 * 2146 - 1, true},
        {"hblank clock, on an NTSC line", 1, kAltClock | kAtWrap | kRepeat, 0, 0, 4 * 2146, true},
        {"hblank clock, a cycle short of a PAL line", 1, kAltClock | kAtWrap | kRepeat, 0, 0, 4 * 2157 - 1, true},
        {"hblank clock, on a PAL line", 1, kAltClock | kAtWrap | kRepeat, 0, 0, 4 * 2157, true},
        {"system clock / 8", 2, kDiv8 | kAtWrap | kRepeat, 0, 0, 5005, true},
        {"a cycle short of an interrupt at the target", 2, kReset | kAtTarget | kRepeat, 3000, 0, 2999, true},
        {"on the interrupt's cycle", 2, kReset | kAtTarget | kRepeat, 3000, 0, 3000, false},
        {"past a target without interrupt, which resets", 2, kReset | kAtWrap | kRepeat, 2000, 0, 2500, false},
        {"past a target that only sets its bit", 0, kAtWrap | kRepeat, 100, 0, 5000, false},
        {"a synchronisation mode", 1, kSync | kAtWrap | kRepeat, 0, 0, 5000, false},
        {"the target register", 2, kReset | kAtTarget | kRepeat, 3000, 8, 2000, true},
        {"the mode register", 2, kReset | kAtTarget | kRepeat, 3000, 4, 2000, false},
    };
    struct Outcome {
        u32 read, mode, requests, value_after;
        u64 irqs, second_irq;
    };
    auto run = [&](const Case& c, int pal, bool sync_first) {
        test_machine_boot(&cpu, dir);
        psx_video_timing_set_pal(pal);
        psx_advance_cycles(interrupts_cycles_to_vblank() + 1);  // the next VBlank a frame away
        psx_devices_service_to_now();
        i_mask = 0x70;
        const u32 base = 0x1F801100 + 16 * c.counter;
        cpu.write32(base + 8, c.target);
        cpu.write32(base + 4, c.mode);  // brings the devices up to now
        const u64 start = psx_cycle_count, fired = g_timer_irq_fired[c.counter];
        psx_advance_cycles(c.read_at);  // short of the deadline: the devices lag
        if (sync_first)
            psx_devices_mmio_sync();
        Outcome o{};
        o.read = cpu.read32(base + c.reg);
        if (!sync_first) {
            EXPECT_EQ(psx_devices_synced_cycle() < psx_cycle_count, c.left_behind) << c.what << ", PAL " << pal;
        }
        o.mode = cpu.read32(base + 4);
        o.requests = i_stat & 0x70;
        while (g_timer_irq_fired[c.counter] - fired < 2 && psx_cycle_count - start < 0x300000)
            psx_advance_cycles(64);
        o.irqs = g_timer_irq_fired[c.counter] - fired;
        o.second_irq = psx_cycle_count - start;
        o.value_after = cpu.read32(base);
        return o;
    };
    for (int pal = 0; pal < 2; pal++) {
        for (const Case& c : cases) {
            const Outcome fast = run(c, pal, false), synced = run(c, pal, true);
            EXPECT_EQ(fast.read, synced.read) << c.what << ", PAL " << pal;
            EXPECT_EQ(fast.mode, synced.mode) << c.what << ", PAL " << pal;
            EXPECT_EQ(fast.requests, synced.requests) << c.what << ", PAL " << pal;
            EXPECT_EQ(fast.irqs, synced.irqs) << c.what << ", PAL " << pal;
            EXPECT_EQ(fast.second_irq, synced.second_irq) << c.what << ", PAL " << pal;
            EXPECT_EQ(fast.value_after, synced.value_after) << c.what << ", PAL " << pal;
        }
    }
    psx_video_timing_set_pal(0);
}

TEST_F(Cycles, RegisterWriteThatSchedulesAnEventMovesTheDeadline)
{
    psx_devices_service_to_now();  // nothing near: the deadline is 0x4000 cycles away
    i_mask = 0x40;
    cpu.write32(0x1F801128, 100);
    cpu.write32(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));
    for (int i = 0; i < 99; i++)
        psx_cyc_charge(1);
    EXPECT_EQ(i_stat & 0x40, 0u);
    psx_cyc_charge(1);
    EXPECT_EQ(i_stat & 0x40, 0x40u) << "the timer's target is reached on its cycle, not at the old deadline";
}

TEST_F(Cycles, FrozenWindowStopsDevicesAndCallsTheOverrunOnce)
{
    static int s_overruns;
    s_overruns = 0;
    arm_counter2(100);
    u64 fired = g_timer_irq_fired[2];
    PsxCycleWindowSave save;
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 0x5000, [](u64) { s_overruns++; }), 1);
    EXPECT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 0) << "windows do not nest";
    u64 start = psx_cycle_count;
    for (int i = 0; i < 8; i++)
        psx_advance_cycles(0x1000);
    EXPECT_EQ(g_timer_irq_fired[2], fired) << "devices do not advance while time is frozen";
    EXPECT_EQ(s_overruns, 1) << "the overrun runs at the first deadline past the limit, once";
    EXPECT_EQ(psx_cycle_count - start, 0x8000u);
    psx_cycle_freeze_end(&save);
    EXPECT_EQ(psx_cycle_count, start) << "the pass's cycles are given back";
    psx_advance_cycles(100);
    EXPECT_EQ(g_timer_irq_fired[2], fired + 1);
}

TEST_F(Cycles, UnchargedWindowKeepsCyclesOnlyAfterItThawed)
{
    PsxCycleWindowSave save;
    u64 start = psx_cycle_count;
    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 0), 1);
    psx_advance_cycles(500);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 500u);
    EXPECT_EQ(psx_cycle_uncharged_end(&save), 1);
    EXPECT_EQ(psx_cycle_count, start) << "an uncharged window costs no guest time";

    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 0x100), 1);
    for (int i = 0; i < 5; i++)
        psx_advance_cycles(0x4000);
    EXPECT_EQ(psx_cycle_uncharged_end(&save), 0) << "it overran its limit";
    EXPECT_GT(psx_cycle_count, start) << "after the thaw the cycles are real";
}

TEST_F(Cycles, ConservativeSteppingAdvancesOneCycleAtATime)
{
    arm_counter2(7);
    g_event_step_conservative = 1;
    u64 fired = g_timer_irq_fired[2];
    psx_cyc_charge(20);
    g_event_step_conservative = 0;
    EXPECT_EQ(g_timer_irq_fired[2] - fired, 2u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
}

}  // namespace
