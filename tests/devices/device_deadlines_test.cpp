#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "cdrom/cdrom.h"
#include "core/cycles.h"
#include "core/device_deadlines.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/timers.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "support/machine.h"

namespace {

constexpr u32 kCap = 0x4000;  // the longest the devices go without a service

u32 s_pumps = 0;
void count_pump() { s_pumps++; }

// A device armed the way guest code arms it, the device's own answer of how far its next event is, and
// what shows that the event it waits for has come.
struct DeadlineCase {
    const char* name;
    std::function<void(CPUState&)> arm;
    std::function<u32()> cycles_to;
    std::function<bool()> fired;
};

const DeadlineCase kCases[] = {
    {"a timer's target",
     [](CPUState& cpu) {
         cpu.write32(0x1F801128, 300);
         cpu.write32(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));  // counter 2: reset and IRQ at target
     },
     [] { return timers_cycles_to_irq(0xFFFFFFFF); }, [] { return (i_stat & 0x40) != 0; }},
    {"a timer on the system clock divided by 8",
     [](CPUState& cpu) {
         cpu.write32(0x1F801128, 97);
         cpu.write32(0x1F801124, (1u << 4) | (1u << 9));  // counter 2: IRQ at target, clock / 8
     },
     [] { return timers_cycles_to_irq(0xFFFFFFFF); }, [] { return (i_stat & 0x40) != 0; }},
    {"a drive command's answer",
     [](CPUState& cpu) {
         cdrom_init(nullptr);
         cpu.write8(0x1F801800, 1);
         cpu.write8(0x1F801802, 0x1F);  // every interrupt enabled
         cpu.write8(0x1F801800, 0);
         cpu.write8(0x1F801801, 0x01);  // Getstat
     },
     [] { return cdrom_cycles_to_irq(0xFFFFFFFF); }, [] { return (i_stat & 0x04) != 0; }},
    {"a DMA block's delayed completion",
     [](CPUState& cpu) {
         cpu.write32(0x1F8010F0, 1u << 19);                 // channel 4 enabled
         cpu.write32(0x1F8010F4, (1u << 23) | (1u << 20));  // master and channel 4 interrupts on
         cpu.write32(0x1F8010C0, 0x20000);
         cpu.write32(0x1F8010C4, 10);
         cpu.write32(0x1F8010C8, 0x01000001);  // start, from RAM
     },
     [] { return dma_cycles_to_internal_event(); }, [] { return (i_stat & 0x08) != 0; }},
    {"an SPU sample boundary",
     [](CPUState& cpu) {
         psx_set_midframe_audio_pump(count_pump);
         cpu.write16(0x1F801DAA, 0xC040);
     },
     [] { return psx_spu_sample_event_cycles_to_next(); }, [] { return s_pumps != 0; }},
};

class DeadlineService : public testing::TestWithParam<DeadlineCase> {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        s_pumps = 0;
        g_plp_cycle_diag = 1;
    }
    void TearDown() override
    {
        g_plp_cycle_diag = 0;
        psx_set_midframe_audio_pump(nullptr);
        cdrom_init(nullptr);
        dma_init();
    }
    TempDir dir;
    CPUState cpu;
};

// Each deadline the device posts is the scheduler's next service (unless the cap is nearer): the cycle
// before it passes without a service, and the service comes on it, until the awaited event has come.
TEST_P(DeadlineService, ADevicePostingANearerDeadlineIsServicedAtItAndNotBefore)
{
    const DeadlineCase& c = GetParam();
    psx_devices_service_to_now();
    ASSERT_EQ(psx_next_service_cycle - psx_cycle_count, kCap) << "nothing is near before the device is armed";
    c.arm(cpu);
    int services = 0;
    while (!c.fired()) {
        ASSERT_LT(++services, 64) << "the event never came";
        const u32 e = c.cycles_to();
        ASSERT_NE(e, 0xFFFFFFFFu) << "the device has no event";
        EXPECT_EQ(g_device_deadlines.ask, 0u) << "a busy device posts its event, service " << services;
        const u64 due = std::min<u64>(std::max<u32>(e, 1), kCap);
        ASSERT_EQ(psx_next_service_cycle - psx_cycle_count, due) << "service " << services;
        const u64 calls = g_plp_svc_calls;
        if (due > 1)
            psx_advance_cycles(static_cast<u32>(due - 1));
        EXPECT_EQ(g_plp_svc_calls, calls) << "no service before the deadline, service " << services;
        ASSERT_FALSE(c.fired()) << "the event came a cycle early, service " << services;
        psx_advance_cycles(1);
        EXPECT_EQ(g_plp_svc_calls, calls + 1) << "the service on the deadline, service " << services;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeadlineService, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DeadlineCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; p++)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// Posting: the absolute form counts down with the devices' clock, the asked form answers what the
// device says each time, the periodic one follows the guest clock; the nearest of them wins.
TEST(DeviceDeadlineSlots, TheNearestSlotWinsInEachForm)
{
    const DeviceDeadlines saved = g_device_deadlines;
    for (u32 i = 0; i < DEVICE_DEADLINE_SLOTS; i++)
        device_deadline_post_in(static_cast<DeviceDeadlineSlot>(i), DEVICE_DEADLINE_NO_EVENT);
    device_deadlines_set_now(1000);
    EXPECT_EQ(device_deadlines_nearest(), DEVICE_DEADLINE_NO_EVENT) << "no slot has an event";
    device_deadline_post_in(DEVICE_DEADLINE_TIMERS, 500);
    device_deadline_post_at(DEVICE_DEADLINE_VBLANK, 1800);
    EXPECT_EQ(device_deadlines_nearest(), 500u);
    device_deadlines_set_now(1400);
    EXPECT_EQ(device_deadlines_nearest(), 100u) << "the absolute cycle comes nearer with the clock";
    device_deadlines_set_now(1600);
    EXPECT_EQ(device_deadlines_nearest(), 1u) << "a passed deadline counts as due now";
    device_deadline_post_in(DEVICE_DEADLINE_TIMERS, DEVICE_DEADLINE_NO_EVENT);
    EXPECT_EQ(device_deadlines_nearest(), 200u);
    g_device_deadlines.cycles_to[DEVICE_DEADLINE_SIO] = [] { return 70u; };
    device_deadline_post_ask(DEVICE_DEADLINE_SIO);
    EXPECT_EQ(device_deadlines_nearest(), 70u) << "an asked slot answers what its device says";
    g_device_deadlines.cycles_to[DEVICE_DEADLINE_SIO] = [] { return 0u; };
    EXPECT_EQ(device_deadlines_nearest(), 1u) << "0 counts as 1";
    device_deadline_post_in(DEVICE_DEADLINE_SIO, DEVICE_DEADLINE_NO_EVENT);
    device_deadline_post_every(DEVICE_DEADLINE_SPU_SAMPLES, 768);
    device_deadline_post_at(DEVICE_DEADLINE_VBLANK, 1600 + 1000);
    EXPECT_EQ(device_deadlines_nearest(), 768 - psx_get_cycle_count() % 768) << "the next multiple of the period";
    device_deadline_post_at(DEVICE_DEADLINE_VBLANK, 1800);
    device_deadline_post_every(DEVICE_DEADLINE_SPU_SAMPLES, 0);
    EXPECT_EQ(device_deadlines_nearest(), 200u) << "period 0: no event";
    g_device_deadlines = saved;
}

}  // namespace
