// What a render pass may touch: the class of every diverted store, the VRAM write policy and the journal
// that undoes writes outside the pass rectangle, and the stereo shedding policy that decides when a pair
// costs too much.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "framegen/checkpoint.h"
#include "framegen/render_pass.h"
#include "framegen/stereo_shed.h"
#include "psx_mod_render.h"

namespace KV_TEST_FILE {

// Runs stores, VRAM writes, the watchdog limit, the shedding policy and the mod records against
// plain host buffers and hand-made inputs. A store goes through a target that points at those
// buffers, and device writes end in a callback that merely counts them in a static counter, so the
// count must be zeroed before each store. For VRAM the policy is asked first, the rectangle it may
// have changed is then saved in the journal, and the rollback puts the pixels back. The shedding
// tests pass costs and times by hand, so their results don't depend on a real clock.
struct MmioLog {
    static inline int writes;
    static void write(u32, u32, u32) { writes++; }
};

TEST(RenderPassStores, EachStoreIsAppliedOrDroppedByItsDeviceClass)
{
    // The target holds raw pointers into these two vectors, so they must outlive it and must not
    // be resized. Both start zeroed, which the isolated-cache check at the end relies on.
    std::vector<u8> ram(0x200000), pad(1024);
    RenderPassTarget t = {ram.data(), 0x200000, pad.data(), 1024, 0, MmioLog::write};
    // In cls, -1 means the store was not dropped, and anything else is the class it was dropped
    // under. The rows run in order on the same memory: 0x80601000 modulo 2 MiB is offset 0x1000,
    // so the second row overwrites one byte of the first.
    struct Case {
        u32 address, value, size;
        int cls, mmio;
    } cases[] = {
        {0x80001000, 0x11223344, 4, -1, 0},  // RAM
        {0x80601000, 0x55, 1, -1, 0},        // a mirror of 2 MiB RAM
        {0x1F800010, 0xAABB, 2, -1, 0},      // scratchpad
        {0x1F801810, 0x1234, 2, RP_DROP_GPU_OTHER, 0},
        {0x1F801810, 0x02000000, 4, -1, 1},
        {0x1F801814, 0x10000007, 4, -1, 1},
        {0x1F801814, 0x01000000, 4, RP_DROP_GPU_OTHER, 0},
        {0x1F801104, 0, 4, RP_DROP_TIMERS, 0},  // counters are checkpointed, yet not writable
        {0x1F801070, 0, 4, -1, 1},
        {0x1F8010A8, 0, 4, -1, 1},
        {0x1F801088, 0, 4, RP_DROP_DMA_OTHER, 0},
        {0x1F801C00, 0, 2, RP_DROP_SPU, 0},
        {0x1F801801, 0, 1, RP_DROP_CDROM, 0},
        {0x1F802000, 0, 1, RP_DROP_OTHER, 0},
        {0xC0000000, 0, 4, RP_DROP_OTHER, 0},
        {0x00900000, 0, 4, RP_DROP_OTHER, 0},  // between RAM and the scratchpad
    };
    for (const Case& c : cases) {
        MmioLog::writes = 0;
        EXPECT_EQ(render_pass_store_to(&t, c.address, c.value, c.size), c.cls) << std::hex << c.address;
        EXPECT_EQ(MmioLog::writes, c.mmio) << std::hex << c.address;
        if (c.address < 0x1F801000 || c.address > 0x1F803FFF)  // only the I/O registers have a class of their own
            continue;
        EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.size), c.cls) << std::hex << c.address;
    }
    // The word 0x11223344 is stored low byte first as 44 33 22 11, then the mirrored byte store
    // turns 44 into 55 and leaves 33 beside it.
    EXPECT_EQ(ram[0x1000], 0x55) << "the mirror store folded into RAM, its low byte only";
    EXPECT_EQ(ram[0x1001], 0x33);
    EXPECT_EQ(pad[0x10], 0xBB);
    EXPECT_EQ(pad[0x11], 0xAA);
    // Set only after the loop, because an isolated cache would swallow the RAM rows as well. The
    // absorbed store still returns -1, so it doesn't count as a drop.
    t.isolated = 1;
    EXPECT_EQ(render_pass_store_to(&t, 0x80002000, 1, 4), -1);
    EXPECT_EQ(ram[0x2000], 0) << "the isolated cache absorbed it";
}

TEST(RenderPassVram, WritesInsideThePassOrAnEntryAreFreeAndTheLastEntrySavesEverything)
{
    RenderPassJournal j = {};
    std::vector<u16> mirror(1024 * 512);
    // Neighbouring pixels and neighbouring rows get different values, so a rollback that puts
    // pixels in the wrong place can't pass the final comparison.
    for (size_t i = 0; i < mirror.size(); i++)
        mirror[i] = static_cast<u16>(i * 7);
    const std::vector<u16> before = mirror;
    // The policy takes the rectangle by pointer and may clip or widen it. The lambda works on its
    // own copies, so constants can be passed, and hands back x and width on request. The 1 before
    // the rectangle permits journalling.
    auto policy = [&](int x, int y, int w, int h, int* ox = nullptr, int* ow = nullptr) {
        const int r = render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 1, &x, &y, &w, &h);
        if (ox)
            *ox = x;
        if (ow)
            *ow = w;
        return r;
    };
    EXPECT_EQ(policy(10, 10, 100, 100), RP_VRAM_ALLOW);
    EXPECT_EQ(policy(0, 0, 0, 5), RP_VRAM_ALLOW);
    int x = 0, w = 0;
    // Row 300 lies below the pass, which ends at row 240. Of the columns 1000 to 1049, only those
    // up to 1023 exist, which leaves 24.
    EXPECT_EQ(policy(1000, 300, 50, 4, &x, &w), RP_VRAM_JOURNAL);
    EXPECT_EQ(w, 24) << "clipped at the VRAM's edge";
    EXPECT_EQ(policy(-8, 300, 16, 4, &x, &w), RP_VRAM_JOURNAL);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 8);
    int xx = 0, yy = 0, ww = 4, hh = 4;
    // With journalling off, a write inside the pass is still allowed, but the one at column 500
    // has to be refused because nothing could undo it.
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 0, &xx, &yy, &ww, &hh), RP_VRAM_ALLOW);
    xx = 500, ww = 4;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 0, &xx, &yy, &ww, &hh), RP_VRAM_REFUSE);

    ASSERT_EQ(render_pass_journal_add(&j, mirror.data(), 1024, 400, 300, 16, 8), 0);
    EXPECT_EQ(policy(404, 302, 4, 4), RP_VRAM_ALLOW) << "inside an earlier entry";
    // Entry 0 is taken already, so this fills entries 1 to 62. Each pixel is a new one, since a
    // pixel covered by an earlier entry would be allowed without journalling.
    for (int i = 1; i < 63; i++) {
        ASSERT_EQ(policy(500 + i, 400, 1, 1), RP_VRAM_JOURNAL) << i;
        ASSERT_EQ(render_pass_journal_add(&j, mirror.data(), 1024, 500 + i, 400, 1, 1), i);
    }
    // One entry is left. The policy widens this 2 x 2 request to the whole VRAM, and the widened
    // values are what must go to the journal, or later writes would have no saved copy.
    int fx = 700, fy = 10, fw = 2, fh = 2;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 1, &fx, &fy, &fw, &fh), RP_VRAM_JOURNAL);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fw, 1024) << "the 64th entry saves the whole VRAM";
    EXPECT_EQ(fh, 512);
    // Draw into the mirror between entries, as the pass would.
    mirror[300 * 1024 + 400] = 0xFFFF;
    // This entry saves 0xFFFF at (400, 300), while entry 0 still holds the original 56048. Undoing
    // them from oldest to newest would leave 0xFFFF behind.
    ASSERT_EQ(render_pass_journal_add(&j, mirror.data(), 1024, fx, fy, fw, fh), 63);
    EXPECT_EQ(render_pass_journal_add(&j, mirror.data(), 1024, 0, 0, 1, 1), -1) << "full";
    int rx = 900, ry = 10, rw = 2, rh = 2;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 1, &rx, &ry, &rw, &rh), RP_VRAM_ALLOW)
        << "the whole-VRAM entry covers every later write";
    // The first and last pixels of VRAM change after the last save, so only the whole-VRAM entry
    // can restore them.
    mirror[0] = 1;
    mirror[511 * 1024 + 1023] = 2;
    render_pass_journal_rollback(&j, mirror.data(), 1024);
    EXPECT_EQ(j.count, 0);
    EXPECT_EQ(mirror, before) << "newest first, so the oldest saved pixels win";
    render_pass_journal_free(&j);
    EXPECT_EQ(j.pixels[0], nullptr);
    EXPECT_EQ(j.capacity[63], 0u);
}

TEST(RenderPassWatchdog, TheVariableCanOnlyLowerTheLimit)
{
    // Of these values just 1000 takes effect: 999 is too low, 8000000 is the default itself and
    // lowers nothing, and text that is no number is ignored.
    struct Case {
        const char* value;
        u64 limit;
        bool printed;
    } cases[] = {{"999", 8000000, false}, {"8000000", 8000000, false}, {"1000", 1000, true}, {"abc", 8000000, false}};
    for (const Case& c : cases) {
        setenv("PSX_RENDER_PASS_WATCHDOG", c.value, 1);
        // The limit is kept after its first read, so each new value needs a reread. Capturing
        // starts before the first query because that is when the message is printed.
        watchdog_reread();
        testing::internal::CaptureStderr();
        EXPECT_EQ(watchdog_cycles(), c.limit) << c.value;
        EXPECT_EQ(watchdog_cycles(), c.limit) << "read once";
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("watchdog lowered to") != std::string::npos, c.printed) << c.value;
        // If the word is absent, the inner find returns npos, and npos + 1 wraps to 0. The outer
        // search then covers the whole text and still finds nothing, so silent cases pass too.
        EXPECT_EQ(err.find("lowered", err.find("lowered") + 1), std::string::npos) << "printed once";
    }
    // Without the second reread, the limit of the last case would stay in force for later tests in
    // the same process.
    unsetenv("PSX_RENDER_PASS_WATCHDOG");
    watchdog_reread();
}

StereoShedPolicy shedding_policy(double budget, double avg)
{
    // The policy is uninitialised until the init call, so that has to come before the budget and
    // the first pair, which is noted at time 0.
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, budget);
    stereo_shed_policy_note_pair(&p, avg, 0, 1);
    return p;
}

TEST(StereoShed, BetweenHysteresisAndBudgetEitherStateIsKept)
{
    StereoShedPolicy rendering = shedding_policy(10.0, 9.5);
    EXPECT_EQ(stereo_shed_policy_should_shed(&rendering, 1), 0);
    EXPECT_EQ(rendering.shedding, 0u);
    StereoShedPolicy shedding = shedding_policy(10.0, 20.0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&shedding, 1), 1);
    // Writing the average directly isolates the threshold. At 9.5 against a budget of 10 the
    // policy above kept rendering, while this one keeps shedding until the average drops to 8.9.
    shedding.avg_ms = 9.5;
    EXPECT_EQ(stereo_shed_policy_should_shed(&shedding, 2), 1) << "still shedding";
    shedding.avg_ms = 8.9;
    EXPECT_EQ(stereo_shed_policy_should_shed(&shedding, 3), 0) << "below budget x hysteresis";
    EXPECT_EQ(shedding.shedding, 0u);
}

TEST(StereoShed, StreaksAreBoundedByCountAndByTheProbeInterval)
{
    StereoShedPolicy p = shedding_policy(10.0, 100.0);
    std::string rhythm;
    // The time stays at 5 ms, so the probe interval can't run out and the count alone ends each
    // streak.
    for (int i = 0; i < 18; i++)
        rhythm += stereo_shed_policy_should_shed(&p, 5) ? 's' : 'p';
    EXPECT_EQ(rhythm, "sssssssspssssssssp") << "8 sheds, a probe, 8 sheds";
    EXPECT_EQ(p.total_sheds, 16u);

    StereoShedPolicy q = shedding_policy(10.0, 100.0);
    // A limit of 240 is out of reach in 100 rounds, which leaves the interval to end the streak.
    // At 60 rounds a second, i = 15 falls on 250 ms, after 15 sheds; the bounds allow one either
    // way.
    q.max_streak = 240;
    int sheds = 0;
    for (int i = 0; i < 100; i++) {
        const u64 now = static_cast<u64>(i * 1000 / 60);
        if (!stereo_shed_policy_should_shed(&q, now))
            break;
        sheds++;
    }
    EXPECT_GE(sheds, 14);
    EXPECT_LE(sheds, 16) << "the 250 ms probe interval comes first";
}

TEST(StereoShed, AProbeWithinTheBudgetEndsShedding)
{
    StereoShedPolicy p = shedding_policy(10.0, 100.0);
    // With a streak of one, sheds and probes alternate, so each second call lets a pair through
    // whose cost is then noted.
    p.max_streak = 1;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 0);
    stereo_shed_policy_note_pair(&p, 10.1, 2, 1);
    EXPECT_EQ(p.shedding, 1u);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 10.1) << "the probe's cost replaces the average";
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 3), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 3), 0);
    stereo_shed_policy_note_pair(&p, 10.0, 4, 1);
    EXPECT_EQ(p.shedding, 0u) << "exactly the budget fits";
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 10), 6u);
}

TEST(StereoShed, TheEnvironmentIsClamped)
{
    struct Case {
        const char *name, *value;
    } cases[] = {{"PSX_STEREO_SHED_MAX_STREAK", "0"},
                 {"PSX_STEREO_SHED_PROBE_MS", "1"},
                 {"PSX_STEREO_SHED_HYSTERESIS", "2"},
                 {"PSX_STEREO_SHED", "0"}};
    for (const Case& c : cases)
        setenv(c.name, c.value, 1);
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_configure_from_env(&p);
    // Cleared before the checks, so the settings don't reach other tests even when one of these
    // fails.
    for (const Case& c : cases)
        unsetenv(c.name);
    EXPECT_EQ(p.max_streak, 1u);
    EXPECT_DOUBLE_EQ(p.probe_ms, 10.0);
    EXPECT_DOUBLE_EQ(p.hysteresis, 1.0);
    EXPECT_EQ(p.enabled, 0u);
    // A cost of 50 against a budget of 1 would call for shedding, so only the disabled state can
    // explain the 0.
    stereo_shed_policy_set_budget(&p, 1.0);
    stereo_shed_policy_note_pair(&p, 50.0, 0, 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 0) << "a disabled policy sheds nothing";
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 1), 0);
}

// The records mods read and write are built separately from the runtime: their layout is binding.
TEST(RenderPassModRecords, TheLayoutIsTheOneModsAreBuiltAgainst)
{
    EXPECT_EQ(sizeof(PSXRenderPassRequest), 16u);
    EXPECT_EQ(offsetof(PSXRenderPassRequest, alpha_q16), 4u);
    EXPECT_EQ(offsetof(PSXRenderPassRequest, h), 14u);
    // A field inserted, removed or resized moves the offsets behind it, so fields spread over the
    // record are enough to notice it. The total size covers what follows the last one.
    struct Field {
        size_t offset, want;
        const char* name;
    } fields[] = {
        {offsetof(RenderStereoStats, attempts), 0, "attempts"},
        {offsetof(RenderStereoStats, last_pair_id), 40, "last_pair_id"},
        {offsetof(RenderStereoStats, eye_cycles), 56, "eye_cycles"},
        {offsetof(RenderStereoStats, eye_hashes), 72, "eye_hashes"},
        {offsetof(RenderStereoStats, eye_view), 88, "eye_view"},
        {offsetof(RenderStereoStats, last_pair_ms), 112, "last_pair_ms"},
        {offsetof(RenderStereoStats, last_eye), 128, "last_eye"},
        {offsetof(RenderStereoStats, last_failure), 136, "last_failure"},
        {offsetof(RenderStereoStats, last_failed_eye), 160, "last_failed_eye"},
        {offsetof(RenderStereoStats, shed_streak_ms), 192, "shed_streak_ms"},
        {offsetof(RenderStereoStats, budget_ms), 216, "budget_ms"},
        {offsetof(RenderStereoStats, budget_source), 224, "budget_source"},
        {offsetof(RenderStereoStats, shedding), 240, "shedding"},
        {offsetof(RenderStereoStats, checkpoint_ram_bytes), 264, "checkpoint_ram_bytes"},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.offset, f.want) << f.name;
    EXPECT_EQ(sizeof(RenderStereoStats), 272u);
}

}  // namespace KV_TEST_FILE
