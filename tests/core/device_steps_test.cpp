/*
 * Checks the table through which the clock moves the devices forward: who fills each part, the
 * order and length of the calls, and what becomes of empty, idle and contested parts. Most tests
 * put recorders in the table, advance the clock, bring the devices up to date and then read
 * s_advances. A recorder passes its cycles on through s_installed, so that copy decides which real
 * parts keep running. The tables are global, so the fixture saves them after boot and puts them
 * back after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cycles.h"
#include "core/device_deadlines.h"
#include "core/device_steps.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

// Which part advanced by how many cycles, in the order the clock called them.
struct Advance {
    u32 step;
    u32 cycles;
    bool operator==(const Advance&) const = default;
};
// Emptied only in SetUp, so a test that advances the clock twice finds both runs in one list.
std::vector<Advance> s_advances;
// The parts the devices installed. A recorder hands its cycles on to the real part, so that the devices
// keep pace with the clock and still answer what their posted deadlines say.
::DeviceSteps s_installed;

// The part is a template argument because the table holds plain function pointers that take just
// the cycles, so each part needs a function of its own.
template <u32 kStep>
void recorded_advance(u32 cycles)
{
    s_advances.push_back({kStep, cycles});
    // A null entry is allowed: once a test has emptied the copy, the recorder only records.
    if (s_installed.advance[kStep])
        s_installed.advance[kStep](cycles);
}
// Differs from every installed function, so installing it over an owned part has to be refused.
void other_advance(u32) {}

// Every test leaves the table as the devices installed it.
class DeviceSteps : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        // Copied after the boot, so the copies include whatever it changed in the tables.
        saved = g_device_steps;
        saved_deadlines = g_device_deadlines;
        s_installed = saved;
        s_advances.clear();
    }
    void TearDown() override
    {
        g_device_steps = saved;
        g_device_deadlines = saved_deadlines;
    }
    TempDir dir;
    CPUState cpu;
    ::DeviceSteps saved;
    DeviceDeadlines saved_deadlines;
};

TEST_F(DeviceSteps, EveryDeviceInstallsItsPartAsTheProgramLoads)
{
    const struct {
        DeviceStep step;
        const char* owner;
    } parts[] = {{DEVICE_STEP_SIO, "serial port"},
                 {DEVICE_STEP_CDROM, "cdrom"},
                 {DEVICE_STEP_DMA, "dma"},
                 {DEVICE_STEP_TIMERS, "timers"},
                 {DEVICE_STEP_INTERRUPTS, "interrupts"}};
    for (const auto& p : parts) {
        EXPECT_NE(g_device_steps.advance[p.step], nullptr) << p.owner;
        EXPECT_STREQ(g_device_steps.owner[p.step], p.owner);
    }
    EXPECT_NE(g_device_steps.serve_scheduled, nullptr) << "VBlank is one of the interrupt controller's events";
    EXPECT_NE(g_device_steps.sample_service, nullptr);
    EXPECT_NE(g_device_steps.note_sio_progress, nullptr);
}

TEST_F(DeviceSteps, TheClockAdvancesThePartsInTheFixedOrder)
{
    // Written straight into the table, since an install is refused while another owner holds the
    // part. s_installed still has the real functions, so the devices go on running.
    g_device_steps.advance[DEVICE_STEP_SIO] = recorded_advance<DEVICE_STEP_SIO>;
    g_device_steps.advance[DEVICE_STEP_CDROM] = recorded_advance<DEVICE_STEP_CDROM>;
    g_device_steps.advance[DEVICE_STEP_DMA] = recorded_advance<DEVICE_STEP_DMA>;
    g_device_steps.advance[DEVICE_STEP_TIMERS] = recorded_advance<DEVICE_STEP_TIMERS>;
    g_device_steps.advance[DEVICE_STEP_INTERRUPTS] = recorded_advance<DEVICE_STEP_INTERRUPTS>;
    // Totals are measured from here, so cycles already spent in the boot do not count.
    const u64 from = psx_devices_synced_cycle();
    psx_advance_cycles_slow(40);
    psx_devices_service_to_now();
    ASSERT_FALSE(s_advances.empty());
    ASSERT_EQ(s_advances.size() % DEVICE_STEPS, 0u) << "every step advances every part that is not idle";
    u64 total[DEVICE_STEPS] = {};
    for (size_t i = 0; i < s_advances.size(); i++) {
        EXPECT_EQ(s_advances[i].step, i % DEVICE_STEPS) << "serial port, drive, DMA, timers, interrupts";
        // The index is that of the first entry in the same group: with five parts, entry 7 is
        // compared with entry 5, the serial port's.
        EXPECT_EQ(s_advances[i].cycles, s_advances[i - i % DEVICE_STEPS].cycles) << "one step, one length";
        total[s_advances[i].step] += s_advances[i].cycles;
    }
    for (u32 step = 0; step < DEVICE_STEPS; step++)
        EXPECT_EQ(total[step], psx_devices_synced_cycle() - from) << "part " << step << " is brought up to now";
}

TEST_F(DeviceSteps, AnEmptyPartDoesNothing)
{
    for (u32 step = 0; step < DEVICE_STEPS; step++)
        device_steps_remove(static_cast<DeviceStep>(step));
    // With the emptied table as the copy, the probes below find no real part to call.
    s_installed = g_device_steps;
    // With their parts gone the devices stand still, so they post no events either.
    for (u32 slot = 0; slot < DEVICE_DEADLINE_SLOTS; slot++) {
        g_device_deadlines.cycles_to[slot] = nullptr;
        g_device_deadlines.repost[slot] = nullptr;
        device_deadline_post_at(static_cast<DeviceDeadlineSlot>(slot), kDeviceDeadlineNone);
    }
    ASSERT_TRUE(device_steps_install(DEVICE_STEP_SIO, "probe", recorded_advance<DEVICE_STEP_SIO>))
        << "an emptied part takes a new owner";
    ASSERT_TRUE(device_steps_install(DEVICE_STEP_DMA, "probe", recorded_advance<DEVICE_STEP_DMA>));
    psx_advance_cycles_slow(8);
    psx_devices_service_to_now();
    // The two probes follow each other although the drive's part lies between them, so the empty
    // part was passed over.
    ASSERT_GE(s_advances.size(), 2u);
    EXPECT_EQ(s_advances[0].step, DEVICE_STEP_SIO);
    EXPECT_EQ(s_advances[1].step, DEVICE_STEP_DMA);
}

TEST_F(DeviceSteps, AnIdlePartIsNotSteppedUntilItsDeviceIsBusyAgain)
{
    // The owner goes first, or the probe's install would be refused. s_installed keeps the real
    // serial port, so the probe still drives it.
    device_steps_remove(DEVICE_STEP_SIO);
    ASSERT_TRUE(device_steps_install(DEVICE_STEP_SIO, "probe", recorded_advance<DEVICE_STEP_SIO>));
    auto sio_steps = [] {
        u64 n = 0;
        for (const Advance& a : s_advances)
            n += a.step == DEVICE_STEP_SIO;
        return n;
    };
    device_steps_set_idle(DEVICE_STEP_SIO, true);
    psx_advance_cycles_slow(8);
    psx_devices_service_to_now();
    EXPECT_EQ(sio_steps(), 0u) << "an idle device's step is not called";
    device_steps_set_idle(DEVICE_STEP_SIO, false);
    // Read once the part is busy: the cycles that passed while it was idle must not be made up for
    // later. The list has no serial port entry yet, so the sum below covers the second run alone.
    const u64 from = psx_devices_synced_cycle();
    psx_advance_cycles_slow(8);
    psx_devices_service_to_now();
    u64 cycles = 0;
    for (const Advance& a : s_advances)
        cycles += a.step == DEVICE_STEP_SIO ? a.cycles : 0;
    EXPECT_GT(sio_steps(), 0u) << "a busy device is stepped again";
    EXPECT_EQ(cycles, psx_devices_synced_cycle() - from) << "from the cycle it became busy at";
    // Made idle again so that the install below has an idle state to end.
    device_steps_set_idle(DEVICE_STEP_SIO, true);
    ASSERT_TRUE(device_steps_install(DEVICE_STEP_SIO, "probe", recorded_advance<DEVICE_STEP_SIO>));
    EXPECT_EQ(g_device_steps.advance[DEVICE_STEP_SIO], recorded_advance<DEVICE_STEP_SIO>)
        << "installing the part makes it busy";
}

TEST_F(DeviceSteps, APartTakenByAnotherIsRefusedNamingBothOwners)
{
    void (*const sio)(u32) = g_device_steps.installed[DEVICE_STEP_SIO];
    EXPECT_TRUE(device_steps_install(DEVICE_STEP_SIO, "serial port", sio)) << "the same part again changes nothing";
    // Capturing starts after the accepted install, so the text comes from the refusal alone.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device_steps_install(DEVICE_STEP_SIO, "probe", other_advance));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("probe"), std::string::npos) << message;
    EXPECT_NE(message.find("serial port"), std::string::npos) << message;
    EXPECT_EQ(g_device_steps.installed[DEVICE_STEP_SIO], sio) << "the refused install leaves the part as it was";
    EXPECT_STREQ(g_device_steps.owner[DEVICE_STEP_SIO], "serial port");
    EXPECT_FALSE(device_steps_install(DEVICE_STEPS, "probe", other_advance)) << "no such part";
}

}  // namespace KV_TEST_FILE
