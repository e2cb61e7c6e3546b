// The VSync-query shortcut: a handled VSync(-1) leaves registers, memory and the guest clock exactly as
// the interpreted routine does; any other argument, a foreign layout or an unarmed shortcut runs the
// routine; the polling-site lists keep one entry per site and at most 48.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "core/bus.h"
#include "core/cycles.h"
#include "core/device_deadlines.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/interpreter.h"
#include "execution/vsync_shortcut.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

constexpr u32 kCaller = 0x80001000;

struct State {
    u32 gpr[32];
    std::vector<unsigned char> ram;
    u64 cycles;
};

class VsyncShortcut : public testing::Test {
protected:
    void boot()
    {
        test_machine_boot(&cpu, dir);
        std::string error;
        ASSERT_TRUE(guest_image_load("vsync_query", &image, &error)) << error;
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
        cpu.gpr[kSp] = 0x801FFF00;
        cpu.gpr[kRa] = kCaller;
        cpu.gpr[kS0] = 0x5050;
        cpu.gpr[kS1] = 0x5151;
        cpu.gpr[kA0] = 0xFFFFFFFF;
        start_cycles = psx_get_cycle_count();
    }
    void TearDown() override
    {
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        psx_vsync_query_hle_clear_sites();
    }

    void arm()
    {
        psx_vsync_query_hle_configure(image.symbol("vsync_query"), image.symbol("vsync_counter"),
                                      image.symbol("vsync_gpustat_ptr"), image.symbol("vsync_timer1_ptr"),
                                      image.symbol("vsync_timer1_cache"));
    }

    // The routine stepped in the interpreter from its entry back to the caller.
    void interpret()
    {
        u32 pc = image.symbol("vsync_query");
        for (int n = 0; pc != kCaller && n < 1000; n++) {
            u32 next = 0;
            pc = exec_one_fetched(&cpu, pc, fetch_word(pc), &next) ? cpu.next_pc : next;
        }
        ASSERT_EQ(pc, kCaller);
    }

    State state()
    {
        State s;
        std::memcpy(s.gpr, cpu.gpr, sizeof s.gpr);
        s.ram.assign(ram, ram + (2u << 20));
        s.cycles = psx_get_cycle_count() - start_cycles;
        return s;
    }

    TempDir dir;
    CPUState cpu;
    GuestImage image;
    u64 start_cycles = 0;
};

TEST_F(VsyncShortcut, AHandledQueryLeavesWhatTheRoutineLeaves)
{
    boot();
    interpret();
    const State routine = state();
    EXPECT_EQ(routine.gpr[kV0], 0x2Au) << "VSync(-1) returns the counter";

    boot();
    arm();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, image.symbol("vsync_query")), 1);
    EXPECT_EQ(cpu.next_pc, kCaller);
    const State shortcut = state();
    for (int r = 0; r < 32; r++)
        EXPECT_EQ(shortcut.gpr[r], routine.gpr[r]) << "register " << r;
    EXPECT_TRUE(shortcut.ram == routine.ram) << "the stack frame and every other word";
    EXPECT_EQ(shortcut.cycles, routine.cycles);
    EXPECT_GT(shortcut.cycles, 20u);
}

TEST_F(VsyncShortcut, OtherCallsRunTheRoutine)
{
    boot();
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, image.symbol("vsync_query")), 0) << "not armed";
    arm();
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, image.symbol("vsync_query") + 4), 0) << "another target";
    cpu.gpr[kA0] = 0;
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, image.symbol("vsync_query")), 0) << "a0 other than -1";
    cpu.gpr[kA0] = 0xFFFFFFFF;
    psx_write_word(image.symbol("vsync_timer1_ptr"), 0x1F801100);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, image.symbol("vsync_query")), 0) << "a layout it does not know";
    EXPECT_EQ(cpu.gpr[kSp], 0x801FFF00u) << "nothing was done";

    char json[1024];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    const std::string stats = json;
    EXPECT_NE(stats.find("\"fallback_mode\":1,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"fallback_layout\":1,"), std::string::npos) << stats;
}

// The horizon jumps of the last call, from the statistics.
unsigned long long horizon_hits()
{
    u64 hits = 0;
    psx_vsync_query_hle_horizon_totals(&hits, nullptr);
    return hits;
}

TEST_F(VsyncShortcut, APollFromAKnownSiteDuringALoadJumpsToTheNextEvent)
{
    struct Case {
        const char* what;
        bool listed;
        u32 frame;  // VBlank period, 0 = the console's
        bool jumps;
    } cases[] = {
        {"a listed site while the drive reads", true, 0, true},
        {"a site that is not listed", false, 0, false},
        {"an event beyond 1,200,000 cycles", true, 3000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boot();
        arm();
        const u32 saved_frame = g_psx_vblank_cycles;
        if (c.frame)
            g_psx_vblank_cycles = c.frame;
        device_deadlines_repost_all();  // the frame's length set by hand: the devices post anew
        psx_write_word(0x1F801074, 1);  // VBlank reaches the CPU
        interrupts_set_cycles_since_vblank(0);
        g_cdrom.reading = 1;    // a load is in progress
        cdrom_post_deadline();  // set by hand: the drive posts its next event as after its own change
        cpu.gpr[kRa] = c.listed ? kCaller : kCaller + 8;
        psx_vsync_query_hle_add_event_horizon_site(kCaller);
        const unsigned long long hits = horizon_hits();
        const u64 before = psx_get_cycle_count();
        ASSERT_EQ(psx_vsync_query_hle_try(&cpu, image.symbol("vsync_query")), 1);
        g_cdrom.reading = 0;
        g_psx_vblank_cycles = saved_frame;
        device_deadlines_repost_all();
        EXPECT_EQ(horizon_hits() > hits, c.jumps);
        EXPECT_EQ(psx_get_cycle_count() - before > 100000, c.jumps) << "the jump is the time to the VBlank";
    }
}

// The jump counts from the CPU's own cycle, which may be ahead of the cycle the devices were last brought
// up to by up to their longest deadline: it lands on the VBlank, which is pending when the query returns
// with only the routine's own cycles past it, or, where what is left to the VBlank is under the shortest
// jump, on the drive's next sector; with nothing coming from the drive it is not taken.
TEST_F(VsyncShortcut, AJumpFromAPollLandsOnTheEventWhenTheDevicesAreBehind)
{
    enum Target { kVblank, kSector, kNone };
    struct Case {
        const char* what;
        u32 lag;       // the cycles the devices are left behind before the query
        u32 distance;  // from the devices' cycle to the VBlank, 0 = a frame
        bool busy;     // the drive has a sector and an answer coming
        Target lands;
    } cases[] = {
        {"the devices brought up", 0, 0, true, kVblank},
        {"the devices 15,000 cycles behind", 15000, 0, true, kVblank},
        {"the VBlank 30 cycles on from the CPU, a sector later", 15000, 15030, true, kSector},
        {"the VBlank 30 cycles on and nothing from the drive", 15000, 15030, false, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boot();
        arm();
        psx_write_word(0x1F801074, 1);  // VBlank reaches the CPU
        g_cdrom.reading = 1;            // a load is in progress
        if (!c.busy) {
            g_cdrom.read_delay = 0;
            g_cdrom.irq_flag = 0;  // the start-up's answer acknowledged
        }
        cdrom_post_deadline();  // set by hand: the drive posts its next event as after its own change
        psx_devices_service_to_now();
        const u32 distance = c.distance ? c.distance : g_psx_vblank_cycles;
        interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - distance);
        const u64 synced = psx_get_cycle_count(), sector = synced + static_cast<u32>(g_cdrom.read_delay);
        for (u32 n = 0; n < c.lag; n += 500)
            psx_advance_cycles(500);
        ASSERT_EQ(psx_get_cycle_count() - psx_devices_synced_cycle(), c.lag) << "the devices left behind";
        ASSERT_FALSE(i_stat & 1);
        psx_vsync_query_hle_add_event_horizon_site(kCaller);
        u64 hits = 0, jumped = 0;
        psx_vsync_query_hle_horizon_totals(&hits, &jumped);
        const u64 before = psx_get_cycle_count();
        ASSERT_EQ(psx_vsync_query_hle_try(&cpu, image.symbol("vsync_query")), 1);
        const u64 own = psx_get_cycle_count() - before;
        u64 hits_after = 0, jumped_after = 0;
        psx_vsync_query_hle_horizon_totals(&hits_after, &jumped_after);
        g_cdrom.reading = 0;
        cdrom_post_deadline();
        const u64 jump = jumped_after - jumped;
        ASSERT_EQ(hits_after > hits, c.lands != kNone) << "a jump of " << jump << " cycles";
        if (c.lands == kNone)
            continue;
        const u64 event = c.lands == kVblank ? synced + distance : sector;
        EXPECT_EQ(before + jump, event) << "the jump lands " << static_cast<long long>(before + jump - event)
                                        << " cycles past the event";
        if (c.lands != kVblank)
            continue;
        psx_devices_service_to_now();
        EXPECT_TRUE(i_stat & 1) << "the VBlank is pending as the query returns";
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), own - jump) << "the routine's own cycles past it";
    }
}

TEST_F(VsyncShortcut, SiteListsKeepOneEntryPerSiteAndAtMost48)
{
    for (u32 i = 0; i < 49; i++)
        psx_vsync_query_hle_add_event_horizon_site(0x80020000 + 8 * i);
    psx_vsync_query_hle_add_event_horizon_site(0x80020000);
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000);
    char json[1024];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    const std::string stats = json;
    EXPECT_NE(stats.find("\"horizon_sites\":48,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"extra_horizon_sites\":1,"), std::string::npos) << stats;
    EXPECT_EQ(stats.rfind("\"enabled\":1,", 0), 0u) << "members in their order, without braces";
}

}  // namespace KV_TEST_FILE
