// Idle-loop skipping: guests that wait for VBlank end in the same state and on the same cycle with
// skipping on and off, a poll that stores or reads a device is never skipped, counters are never skipped
// past 1, and loops that are not plain countdowns are left to run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "core/cycles.h"
#include "devices/interrupts.h"
#include "execution/dispatcher.h"
#include "execution/idle_skip.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

constexpr u32 kCaller = 0x80001000;
constexpr u64 kMaxSkip = 1200000;

struct Outcome {
    std::vector<unsigned char> ram;
    u32 gpr[32];
    u64 vblanks;
    u32 guest_vblanks;
    u64 skips;
    u64 cycles;  // from the call to its return
};

class IdleSkip : public testing::Test {
protected:
    void TearDown() override
    {
        g_idle_skip_enabled = 0;
        g_idle_skip_ext = 0;
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_host_writer(nullptr);
        g_psx_track_last_store = 0;
        psx_store_special_refresh();
    }

    void boot(bool skipping)
    {
        test_machine_boot(&cpu, dir);
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.gpr[kSp] = 0x801FFF00;
        cpu.gpr[kRa] = kCaller;
        std::string error;
        ASSERT_TRUE(guest_image_load("idle_wait", &image, &error)) << error;
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
        psx_write_word(0x1F801074, 1u << PSX_IRQ_VBLANK);
        g_idle_skip_enabled = skipping ? 1 : 0;
        g_idle_skip_ext = 1;
        psx_idle_skip_set_host_writer(psx_host_write_word);
        psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
        const u32 site = image.symbol("idle_ram_loop");
        psx_idle_skip_set_store_counter_sites(&site, 1);
        psx_idle_skip_reset_tracking();
    }

    Outcome run(const char* entry, u32 count, bool skipping)
    {
        boot(skipping);
        const u64 vblanks = g_vblank_raise_count, skips = g_idle_skip_count, start = psx_get_cycle_count();
        cpu.gpr[kA0] = count;
        psx_dispatch_call(&cpu, image.symbol(entry), kCaller);
        Outcome o;
        o.cycles = psx_get_cycle_count() - start;
        o.ram.assign(ram, ram + (2u << 20));
        std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
        o.vblanks = g_vblank_raise_count - vblanks;
        o.guest_vblanks = guest_ram_word(image.symbol("idle_vblanks"));
        o.skips = g_idle_skip_count - skips;
        return o;
    }

    TempDir dir;
    CPUState cpu;
    GuestImage image;
};

TEST_F(IdleSkip, WaitingGuestsEndTheSameWithSkippingOnAndOff)
{
    struct Case {
        const char* entry;
        u32 count;
        const char* loop;      // the check point that is skipped, or null
        const char* loop_end;  // or, for a loop with check points inside, the end of the code they lie in
    } cases[] = {
        {"idle_reg_wait", 1000000, "idle_reg_loop", nullptr},
        {"idle_ram_wait", 400000, "idle_ram_loop", nullptr},
        {"idle_mmio_wait", 3, nullptr, nullptr},  // it reads a device register every iteration
        // The BIOS's waits for the drive's events: the service's own branches check too.
        {"idle_poll_wait", 3, "idle_poll_loop", "idle_poll_services_end"},
        {"idle_poll_store_wait", 3, nullptr, nullptr},  // its service stores a word
        {"idle_poll_mmio_wait", 3, nullptr, nullptr},   // its service reads I_MASK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const Outcome off = run(c.entry, c.count, false);
        const u64 cycles_before = g_idle_skip_cycles, count_before = g_idle_skip_count;
        const Outcome on = run(c.entry, c.count, true);
        EXPECT_GE(off.vblanks, 2u) << "the wait spans VBlanks";
        EXPECT_EQ(on.vblanks, off.vblanks);
        EXPECT_EQ(on.guest_vblanks, off.guest_vblanks);
        EXPECT_EQ(on.cycles, off.cycles) << "the skipped iterations are charged as if they had run";
        EXPECT_TRUE(std::memcmp(on.gpr, off.gpr, sizeof on.gpr) == 0);
        EXPECT_TRUE(on.ram == off.ram) << "guest RAM differs";
        EXPECT_EQ(off.skips, 0u);
        EXPECT_EQ(on.skips > 0, c.loop != nullptr);
        if (c.loop && on.skips) {
            EXPECT_LE((g_idle_skip_cycles - cycles_before) / (g_idle_skip_count - count_before), kMaxSkip);
            if (c.loop_end) {
                EXPECT_GE(g_idle_skip_last_pc, image.symbol(c.loop));
                EXPECT_LT(g_idle_skip_last_pc, image.symbol(c.loop_end));
            } else {
                EXPECT_EQ(g_idle_skip_last_pc, image.symbol(c.loop));
            }
        }
    }
}

// One visit of check point `pc` after an iteration of `cycles` cycles.
void visit(CPUState* cpu, u32 pc, u32 cycles)
{
    psx_advance_cycles(cycles);
    psx_idle_note_check(cpu, pc);
}

TEST_F(IdleSkip, OnlyASteadyCountdownByOneIsSkipped)
{
    constexpr u32 kPc = 0x80010100;
    struct Case {
        const char* what;
        i32 step;    // the register's change per iteration
        u32 cycles;  // per iteration
        u32 frame;   // VBlank period, 0 = the console's
        bool skips;
    } cases[] = {
        {"a countdown by one", -1, 40, 0, true},
        {"a countdown by two", -2, 40, 0, false},
        {"iterations longer than 32768 cycles", -1, 40000, 0, false},
        {"a jump beyond 1,200,000 cycles", -1, 40, 3000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boot(true);
        const u32 saved_frame = g_psx_vblank_cycles;
        if (c.frame)
            g_psx_vblank_cycles = c.frame;
        interrupts_set_cycles_since_vblank(0);
        cpu.gpr[kT0] = 1000000;
        const u64 skips = g_idle_skip_count, vblanks = g_vblank_raise_count;
        for (int i = 0; i < 8 && g_idle_skip_count == skips; i++) {
            cpu.gpr[kT0] += static_cast<u32>(c.step);
            visit(&cpu, kPc, c.cycles);
        }
        g_psx_vblank_cycles = saved_frame;
        EXPECT_EQ(g_idle_skip_count > skips, c.skips);
        if (c.skips) {
            EXPECT_GE(cpu.gpr[kT0], 1u);
            EXPECT_LE(g_idle_skip_last_quantum, 40u);
            EXPECT_EQ(g_vblank_raise_count, vblanks + 1)
                << "without intermediate check points the jump reaches the VBlank, rounded up to whole iterations";
            EXPECT_LT(interrupts_get_cycles_since_vblank(), 1000u) << "and goes no further than that";
        }
    }
}

// A register countdown waiting for an interrupt jumps from the CPU's own cycle, not from the cycle the
// devices were last brought up to, which may lag it by up to their longest deadline: the interrupt is
// pending at the same iteration's end as without the skip, whether the devices stand at the CPU's cycle,
// were left behind by the charges, or by the cycle sampler's samples, taken alone while they are quiet.
TEST_F(IdleSkip, AJumpEndsWhereTheWaitSeesItsInterruptWithoutSkipping)
{
    constexpr u32 kPc = 0x80010100, kIteration = 40, kTarget = 60000;
    struct Case {
        const char* what;
        bool timer;  // a root counter's target, else VBlank
        u32 lag;     // the cycles the devices are left behind before the loop starts
        bool sampled;
    } cases[] = {
        {"VBlank, the devices brought up as the loop starts", false, 0, false},
        {"VBlank, the devices 15,000 cycles behind", false, 15000, false},
        {"VBlank, the devices behind the sampler's samples", false, 15000, true},
        {"a counter's target, the devices 15,000 cycles behind", true, 15000, false},
    };
    // The cycles from the start to the iteration's end that finds the interrupt pending, and the skips.
    auto run = [&](const Case& c, bool skipping, u64* skips) {
        boot(skipping);
        // The drive as it powers on: one a test before left busy keeps the devices synced at every step.
        cdrom_init(nullptr);
        psx_devices_service_to_now();
        interrupts_set_cycles_since_vblank(0);  // the next VBlank a frame away
        if (c.timer) {
            psx_write_word(0x1F801128, kTarget);
            psx_write_word(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));  // reset at the target, IRQ there
            psx_write_word(0x1F801074, (1u << PSX_IRQ_VBLANK) | 0x40);
        }
        if (c.sampled) {
            psx_cycle_sample_period = 1000;
            psx_cycle_sample_hook = [](u64, u32) {};
        }
        psx_devices_service_to_now();
        const u64 start = psx_cycle_count, skips_before = g_idle_skip_count;
        for (u32 n = 0; n < c.lag; n += 500)
            psx_advance_cycles(500);
        EXPECT_EQ(psx_cycle_count - psx_devices_synced_cycle(), c.lag) << "the devices left behind";
        cpu.gpr[kT0] = 1000000;
        u64 seen = 0;
        while (!seen && psx_cycle_count - start < 2000000) {
            cpu.gpr[kT0] -= 1;
            psx_advance_cycles(kIteration);
            if (!(i_stat & i_mask))
                psx_idle_note_check(&cpu, kPc);
            if (i_stat & i_mask)
                seen = psx_cycle_count - start;
        }
        psx_cycle_sample_hook = nullptr;
        psx_cycle_sample_period = 0;
        *skips = g_idle_skip_count - skips_before;
        return seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u64 skips_off = 0, skips_on = 0;
        const u64 off = run(c, false, &skips_off), on = run(c, true, &skips_on);
        ASSERT_GT(off, c.lag);
        EXPECT_EQ(skips_off, 0u);
        EXPECT_GE(skips_on, 1u);
        EXPECT_EQ(on, off) << "the interrupt is pending " << static_cast<long long>(on - off) << " cycles later";
    }
}

TEST_F(IdleSkip, ACounterIsNeverSkippedBelowOne)
{
    constexpr u32 kPc = 0x80010100;
    boot(true);
    interrupts_set_cycles_since_vblank(0);
    cpu.gpr[kT0] = 9;
    const u64 skips = g_idle_skip_count;
    for (int i = 0; i < 8 && g_idle_skip_count == skips; i++) {
        cpu.gpr[kT0] -= 1;
        visit(&cpu, kPc, 40);
    }
    EXPECT_EQ(g_idle_skip_last_pc, kPc);
    EXPECT_EQ(cpu.gpr[kT0], 1u) << "the loop's own last iteration still runs";
}

TEST_F(IdleSkip, RamCountersSkipOnlyAtListedSitesWithOneStore)
{
    constexpr u32 kCounter = 0x80030000;
    struct Case {
        const char* what;
        bool listed;
        int stores;  // per iteration
        bool skips;
    } cases[] = {
        {"a listed site with one store", true, 1, true},
        {"a site that is not listed", false, 1, false},
        {"two stores per iteration", true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boot(true);
        const u32 pc = c.listed ? image.symbol("idle_ram_loop") : 0x80010100;
        interrupts_set_cycles_since_vblank(0);
        u32 value = 5000;
        const u64 skips = g_idle_skip_count;
        for (int i = 0; i < 8 && g_idle_skip_count == skips; i++) {
            value = guest_ram_word(kCounter) ? guest_ram_word(kCounter) - 1 : value - 1;
            for (int s = 0; s < c.stores; s++)
                psx_write_word(kCounter, value);
            visit(&cpu, pc, 60);
        }
        EXPECT_EQ(g_idle_skip_count > skips, c.skips);
        if (c.skips) {
            EXPECT_GE(guest_ram_word(kCounter), 1u);
        }
    }
}

}  // namespace KV_TEST_FILE
