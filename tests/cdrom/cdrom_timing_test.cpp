/*
 * Checks the emulated drive's timing to the cycle: sector and command delays, warm routes, waiting
 * for a slow consumer, the boost after a savestate, read bursts and the per-sector timing records.
 * The tests mount a fixture disc, which resets the drive, then choose mode and speed, send
 * commands and step the clock to the expected cycle. Speed settings must follow the mount, because
 * the reset restores the normal speed. An interrupt raised by the drive is seen 5,000 cycles
 * later, so many expected sums contain that number.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "frontend/pump/host_pump.h"
#include "psx_cycles.h"
#include "support/cdrom_machine.h"

namespace KV_TEST_FILE {

using CdromTiming = CdromMachine;

constexpr u8 kReadN = 0x06, kMotorOn = 0x07, kStop = 0x08, kSeekL = 0x15, kReadTOC = 0x1E;

// The base delays are 451,584 cycles a sector at single speed and 225,792 at double speed. A
// positive divisor divides them: 225,792 / 4 = 56,448. Divisor 0 selects instant mode, which
// divides the 564,480 cycles of a frame by the rate instead: 564,480 / 32 = 17,640. Either result
// is raised to 500 when smaller, as with 451,584 / 4,096 = 110. Mode bits 0x40 and 0x08 cancel the
// divisor and keep the real rate.
TEST_F(CdromTiming, SectorDelayUnderSpeedDivisorInstantModeAndXa)
{
    struct Case {
        const char* what;
        u8 mode;
        i32 divisor, rate;
        u32 delay;
    } cases[] = {
        {"single speed", 0x00, 1, 32, 451584},
        {"double speed", 0x80, 1, 32, 225792},
        {"double speed, divisor 2", 0x80, 2, 32, 112896},
        {"divisor 4096: the floor", 0x00, 4096, 32, 500},
        {"instant, 32 sectors a frame", 0x00, 0, 32, 17640},
        {"instant, 4096 sectors a frame: the floor", 0x80, 0, 4096, 500},
        {"XA-ADPCM on at divisor 4: real rate", 0x40, 4, 32, 451584},
        {"XA filter on at divisor 4: real rate", 0x88, 4, 32, 225792},
        {"whole sectors are reduced", 0xA0, 4, 32, 56448},
    };
    mount_fixture_cue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_mode(c.mode);
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        EXPECT_EQ(sector_delay_cycles(), c.delay);
    }
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1) << "rates are clamped to 1..4096";
    cdrom_set_instant_rate(100000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
}

// The second response cannot be seen before the first has been, 5,000 cycles in, and then needs
// 5,000 more. Stop at divisor 2 therefore ends at 15,000 + 5,000 = 20,000 cycles, while SeekL's
// 2,048 is hidden behind the first response and ends at 5,000 + 5,000 = 10,000.
TEST_F(CdromTiming, CommandDelaysAreScaledButNeverBelowTheFloor)
{
    struct Case {
        i32 divisor;
        u8 command;
        u64 delay;
    } cases[] = {{2, kStop, 15000}, {0, kStop, 17640}, {8, kSeekL, 500}, {1, kSeekL, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        // Mounting again in each round clears the previous case's state; it has to come before the
        // divisor is set, since the reset would undo it.
        mount_fixture_cue();
        cdrom_set_speed(c.divisor);
        const u64 start = now();
        ASSERT_EQ(command_complete(c.command).type, 2);
        EXPECT_EQ(now() - start, (c.delay > 5000 ? c.delay : 5000) + 5000);
    }
    mount_fixture_cue();
    command_complete(kStop);
    const u64 start = now();
    ASSERT_EQ(command(kMotorOn).type, 3);
    ack();
    // The first response has already used 5,000 of the 30,000 cycles; the extra 1 stops the clock
    // one cycle short of the interrupt.
    advance(30000 - 5000 - 1);
    EXPECT_EQ(g_cdrom.irq_flag, 0) << "MotorOn's INT2 is not raised before 30,000 cycles";
    advance(1);
    EXPECT_EQ(g_cdrom.irq_flag, 2) << "raised 30,000 cycles after the command";
    EXPECT_EQ(next_reply().cycles, 5000u) << "and seen 5,000 later";
    EXPECT_EQ(now() - start, 35000u);
}

// A sector step that comes late shortens the next delay by the lateness: 451,584 - 100,000 =
// 351,584. Lateness beyond a whole sector is not carried on, so 600,000 cycles late gives a full
// 451,584 again instead of a run of catch-up sectors.
TEST_F(CdromTiming, LateStepsMakeUpOneSectorAtMost)
{
    struct Case {
        u64 late;
        i32 next;
    } cases[] = {{600000, 451584}, {100000, 351584}, {0, 451584}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.late);
        mount_fixture_cue();
        command(kReadN);
        // Bring the drive to its sector step `late` cycles after it was due, in one step.
        const u32 elapsed = static_cast<u32>(g_cdrom.read_delay + static_cast<i32>(c.late));
        // The global clock moves by the same amount as the drive, because this single large step
        // calls the drive directly and not through the fixture's advance().
        psx_cycle_count += elapsed;
        cdrom_advance(elapsed);
        EXPECT_EQ(g_cdrom.read_delay, c.next);
        EXPECT_EQ(g_cdrom.irq_flag, 1) << "the late sector was still delivered";
    }
}

// A route is a list of LBAs with an arm LBA and a rate in sectors a frame. Setloc to the arm LBA
// arms it, and Setloc to the first entry then makes it active. Registering returns the number of
// routes held, so a refusal shows as an unchanged count: 16 when the table is full, 0 when it is
// empty.
TEST_F(CdromTiming, WarmRoutesRegisterMatchAndEnd)
{
    mount_fixture_cue();
    const std::vector<u32> route = {100, 120, 140};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(cdrom_register_warm_route(1000 + i, route.data(), 3, 64), i + 1);
    EXPECT_EQ(cdrom_register_warm_route(50, route.data(), 3, 64), 16) << "a 17th route is refused";

    mount_fixture_cue();  // a reset clears the routes
    std::vector<u32> long_route(65, 7);
    EXPECT_EQ(cdrom_register_warm_route(50, long_route.data(), 65, 64), 0) << "65 entries are refused";
    EXPECT_EQ(cdrom_register_warm_route(-1, route.data(), 3, 64), 0) << "a negative arm LBA is refused";
    EXPECT_EQ(cdrom_register_warm_route(50, nullptr, 3, 64), 0);
    EXPECT_EQ(cdrom_register_warm_route(50, route.data(), 3, 64), 1);

    setloc(50);
    EXPECT_FALSE(cdrom_warm_route_active()) << "armed only";
    setloc(100);
    EXPECT_TRUE(cdrom_warm_route_active()) << "the first entry after the arm LBA";
    EXPECT_EQ(cdrom_warm_route_matches(), 1u);
    EXPECT_EQ(sector_delay_cycles(), 564480u / 64) << "the route's rate";
    // Repeating the current entry neither ends the route nor moves past it, so 120 is still
    // accepted as the next one.
    setloc(100);
    setloc(120);
    EXPECT_TRUE(cdrom_warm_route_active()) << "a repeat and the next entry keep it";
    setloc(77);
    EXPECT_FALSE(cdrom_warm_route_active()) << "any other LBA ends it";
    EXPECT_EQ(cdrom_warm_route_mismatches(), 1u);
    EXPECT_EQ(sector_delay_cycles(), 451584u);

    // Arms the route again before switching matching off, so that Setloc 100 would have activated
    // it if it were still enabled.
    setloc(50);
    cdrom_warm_route_set_enabled(0);
    setloc(100);
    EXPECT_FALSE(cdrom_warm_route_active()) << "disabled: Setloc is not matched";
}

// At 64 sectors a frame the delay is 564,480 / 64 = 8,820 cycles. The first sector is seen after
// 5,000 + 8,820 + 5,000 = 18,820 cycles and the next one 13,820 later. A drive that kept counting
// while its interrupt was unacknowledged would show 8,820 between replies instead.
TEST_F(CdromTiming, WarmRouteReadsAtItsRateAndWaitsForTheConsumer)
{
    mount_fixture_cue();
    const std::vector<u32> route = {40};
    cdrom_register_warm_route(10, route.data(), 1, 64);
    set_mode(0x80);
    setloc(10);
    setloc(40);
    u64 last = now();
    command(kReadN);
    const u32 rate_delay = 564480 / 64;
    CdReply r = next_reply();
    EXPECT_EQ(r.type, 1);
    // The unacknowledged INT3 of the ReadN holds the route for its first 5,000 cycles; then one rate
    // delay, not two, to the first sector.
    EXPECT_EQ(now() - last, 5000 + u64(rate_delay) + 5000);
    last = now();
    r = next_reply();
    EXPECT_EQ(now() - last, u64(rate_delay) + 5000) << "the drive waited while its INT1 was unacknowledged";

    // Not acknowledged: the drive holds instead of reading ahead.
    ASSERT_LE(wait_irq(100000), 100000u);
    const i32 lba = cdrom_get_delivered_lba();
    // Twenty sector times pass without an acknowledgement; the delivered LBA must stand still, or
    // the consumer would lose sectors.
    advance(20 * rate_delay);
    EXPECT_EQ(cdrom_get_delivered_lba(), lba) << "no sector while the consumer is behind";
    ack();
    advance(rate_delay + 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), lba + 1);
}

// Unlike a warm route, a drive sped up by a divisor does not wait forever. At double speed and
// divisor 4 it holds for up to one unreduced sector time, 225,792 cycles, and then reads on at
// 56,448 a sector even though the interrupt is still unacknowledged.
TEST_F(CdromTiming, AcceleratedDriveWaitsAtMostOneSectorForItsConsumer)
{
    mount_fixture_cue();
    set_mode(0x80);
    cdrom_set_speed(4);
    command(kReadN);
    ASSERT_LE(wait_irq(1000000), 1000000u);  // first sector, left unacknowledged
    const i32 lba = cdrom_get_delivered_lba();
    // The wait counter is compared with a snapshot because it may already hold waits from earlier
    // reads.
    const u64 waits = cdrom_accel_consumer_waits();
    advance(225792 - 10000);
    EXPECT_EQ(cdrom_get_delivered_lba(), lba) << "held while the consumer is behind";
    EXPECT_GT(cdrom_accel_consumer_waits(), waits);
    // The held time does not count down the sector's own delay: the next sector comes within one
    // unreduced sector time and two reduced ones.
    advance(2 * (225792 / 4) + 10000);
    // The first interrupt still occupies the flag, so the new sector's interrupt is kept pending.
    EXPECT_EQ(g_cdrom.pending_dataready, 1) << "after one unreduced sector time the drive reads on";
    EXPECT_EQ(cdrom_get_delivered_lba(), lba + 1);
}

// The game speed is only stored when set; the notification copies it to the active divisor and
// returns it.
TEST_F(CdromTiming, GameSpeedAppliesWhenTheGameStarts)
{
    cdrom_set_game_speed(4);
    EXPECT_EQ(g_disc_speed_divisor, 1) << "the boot runs at the normal speed";
    EXPECT_EQ(cdrom_notify_game_started(), 4);
    EXPECT_EQ(g_disc_speed_divisor, 4);
    mount_fixture_cue();
    EXPECT_EQ(g_disc_speed_divisor, 1) << "a reset brings the normal speed back";
    // Leaves the configured game speed at 1 for tests that run later in the same process.
    cdrom_set_game_speed(1);
}

// The boost lasts 180 VBlanks. It caps the response already pending at once, so ReadTOC's second
// reply is seen after 4,096 + 5,000 = 9,096 cycles, and each VBlank call caps the read delay
// again.
TEST_F(CdromTiming, PostLoadBoostCapsPendingDelays)
{
    mount_fixture_cue();
    ASSERT_EQ(command(kReadTOC).type, 3);
    advance(10000);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1) << "a second response is due ahead";
    const CdReply r = next_reply();
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.cycles, 4096u + 5000) << "ReadTOC's 30,000,000 cycles capped at 4,096";

    command(kReadN);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1) << "a read stream runs";
    cdrom_savestate_boost_vblank();
    EXPECT_EQ(g_cdrom.read_delay, 4096) << "the per-VBlank caps shorten the read delay";
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
    // More calls than the 179 VBlanks left, so the counter must stop at 0 and not go below it.
    // Nothing here pauses the read, yet the wait is no longer reported once the window is over.
    for (int i = 0; i < 200; i++)
        cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

// Sectors arrive at frames 0, 10 and 20 relative to frame0 and form one burst. The loop ends at
// frame 30, only 10 after the last sector, so the load still counts as running; 40 more frames
// make the gap 50, and the next read opens a second burst.
TEST_F(CdromTiming, BurstsGroupSectorsThirtyFramesApart)
{
    mount_fixture_cue();
    s_frame_count += 1000;  // clear of the bursts of earlier reads
    const u64 frame0 = s_frame_count;
    const u32 before = cdrom_get_burst_total();
    set_mode(0x80);
    setloc(20);
    command(kReadN);
    for (int k = 0; k < 3; k++) {
        ASSERT_EQ(next_reply().type, 1);
        s_frame_count += 10;
    }
    command_complete(0x09);
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "within 30 frames of the last sector";
    s_frame_count += 40;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    setloc(30);
    command(kReadN);
    ASSERT_EQ(next_reply().type, 1);
    EXPECT_EQ(cdrom_get_burst_total() - before, 2u) << "a gap of more than 30 frames starts a burst";
    CdromBurst b[4] = {};
    ASSERT_GE(cdrom_get_bursts(b, 4), 2u);
    EXPECT_EQ(b[0].sectors, 1) << "newest first";
    EXPECT_EQ(b[1].sectors, 3);
    EXPECT_EQ(b[1].first_frame, static_cast<u32>(frame0));
    EXPECT_EQ(b[1].last_frame, static_cast<u32>(frame0 + 20));
    EXPECT_EQ(b[1].divisor, 1);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0u);
}

// The total before the read is the sequence number of the next record, so sector 25 is at
// first_seq, 26 at +1, 27 at +2 and 28 at +3. A record keeps changing after it is opened, as its
// interrupt is held, lost, raised or seen.
TEST_F(CdromTiming, TimingRecordsFollowEachSector)
{
    mount_fixture_cue();
    set_mode(0x80);
    setloc(25);
    const u64 first_seq = cdrom_timing_total();
    command(kReadN);
    ASSERT_EQ(next_reply().type, 1);
    CdTimingRecord r = {};
    ASSERT_EQ(cdrom_timing_record(first_seq, &r), 1);
    EXPECT_EQ(r.lba, 25);
    EXPECT_EQ(r.flags, CD_TIMING_READ | CD_TIMING_IRQ_RAISED | CD_TIMING_IRQ_EXPOSED);
    EXPECT_EQ(r.exposed_cycle - r.irq_raised_cycle, 5000u);
    EXPECT_EQ(r.scheduled_cycle, r.actual_cycle) << "stepped on its due cycle";

    ASSERT_LE(wait_irq(1000000), 1000000u);  // sector 26, left unacknowledged
    // Only one interrupt can be held behind the unacknowledged one, so sector 28 takes the place
    // of 27, whose record is marked lost.
    advance(2 * 225792);                     // 27 held, then 28 replaces it
    CdTimingRecord held = {}, replacing = {};
    ASSERT_EQ(cdrom_timing_record(first_seq + 2, &held), 1);
    ASSERT_EQ(cdrom_timing_record(first_seq + 3, &replacing), 1);
    EXPECT_EQ(held.flags, CD_TIMING_READ | CD_TIMING_IRQ_HELD | CD_TIMING_HELD_LOST);
    EXPECT_EQ(replacing.flags, CD_TIMING_READ | CD_TIMING_IRQ_HELD);
    ack();
    next_reply();
    ASSERT_EQ(cdrom_timing_record(first_seq + 3, &replacing), 1);
    EXPECT_TRUE(replacing.flags & CD_TIMING_IRQ_EXPOSED) << "the held interrupt was raised and seen";
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total(), &r), 0) << "not opened yet";
    EXPECT_EQ(cdrom_timing_record(first_seq, nullptr), 0);
}

}  // namespace KV_TEST_FILE
