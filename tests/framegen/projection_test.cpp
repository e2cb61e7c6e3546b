// Projection capture and replay through the GTE's hook: which projections are recorded, how two frames'
// calls are matched and judged, and what a render pass's replay puts into the registers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/service_framegen.h"
#include "devices/gte.h"
#include "framegen/projection.h"
#include "psx_cpu.h"

namespace KV_TEST_FILE {

// Drives the projection hook as the GTE would: project() loads one call's registers, then asks the
// hook, which records them during a capture and may rewrite the camera during a replay. Ending a
// capture pairs its calls with those of the capture before, so a blend needs two captures and then
// a replay. Captures run outside a render pass and replays inside one, so the fixture's replay()
// sets the global flag before it begins and clears it after it ends. The hook is global too, and
// TearDown expects it to be unset.
constexpr u32 kRtpt = 0x0280030, kRtps = 0x0180001, kNclip = 0x1400006;
constexpr u32 kCtrl = 32;

// The GTE's registers of one call: the camera (identity rotation or a quarter turn about Z) and the
// first input vector; the return address names the calling code.
struct Call {
    // The camera has no defaults and the rest do, so two short initialisers differ only in the
    // camera and count as the same call.
    s32 tx, ty, tz;
    u32 vxy0 = 0x00100020;
    bool quarter = false;
    u32 ra = 0x801C9000;
};

void load(CPUState& cpu, const Call& c)
{
    // Clearing the whole state keeps an earlier call's registers, or ones a replay rewrote, from
    // leaking into this call.
    std::memset(&cpu, 0, sizeof cpu);
    cpu.gpr[31] = c.ra;
    cpu.cop2[GTE_VXY0] = c.vxy0;
    cpu.cop2[GTE_VZ0] = 0xFFFF8000;  // as a sign-extended 16-bit register: VZ0 = -32768
    cpu.cop2[GTE_VXY1] = 0x00300040;
    cpu.cop2[GTE_VXY2] = 0x00500060;
    u32* r = cpu.cop2 + kCtrl;
    if (c.quarter) {
        // Each word packs two signed 16-bit entries, the first in the low half, with 4096 standing
        // for 1.0. 0xF0000000 is thus RT11 = 0 and RT12 = -4096.
        r[GTE_RT11RT12] = 0xF0000000u;     // RT12 = -4096
        r[GTE_RT11RT12 + 1] = 0x10000000;  // RT21 = 4096
        r[GTE_RT11RT12 + 2] = 0;
        r[GTE_RT11RT12 + 3] = 0;
    } else {
        r[GTE_RT11RT12] = 0x1000;
        r[GTE_RT11RT12 + 1] = 0;
        r[GTE_RT11RT12 + 2] = 0x1000;
        r[GTE_RT11RT12 + 3] = 0;
    }
    r[GTE_RT33] = 0x1000;
    // The cast keeps the bit pattern, so a negative offset such as -11 comes back intact through
    // translation().
    r[GTE_TRX] = static_cast<u32>(c.tx);
    r[GTE_TRY] = static_cast<u32>(c.ty);
    r[GTE_TRZ] = static_cast<u32>(c.tz);
}

// What the GTE does before a projection: ask the hook, when one is set.
int project(CPUState& cpu, const Call& c, u32 command = kRtpt)
{
    load(cpu, c);
    // The result is 1 when the hook replaced the registers. With no hook it is 0 and they stay as
    // loaded.
    return g_psx_projection_command ? g_psx_projection_command(&cpu, command) : 0;
}

struct Translation {
    s32 x, y, z;
    bool operator==(const Translation&) const = default;
};
Translation translation(const CPUState& cpu)
{
    const u32* r = cpu.cop2 + kCtrl;
    return {static_cast<s32>(r[GTE_TRX]), static_cast<s32>(r[GTE_TRY]), static_cast<s32>(r[GTE_TRZ])};
}

class ProjectionReplay : public testing::Test {
protected:
    void SetUp() override
    {
        history = psx_projection_create(8);
        ASSERT_NE(history, nullptr);
    }
    void TearDown() override
    {
        g_psx_render_pass_active = 0;
        psx_projection_destroy(history);
        // Destroying the history must also unset the hook, or the next projection would work on a
        // freed history.
        EXPECT_EQ(g_psx_projection_command, nullptr);
    }

    void capture(const std::vector<Call>& calls, u32 frames = 1, double max_move = 1000)
    {
        psx_projection_capture_begin(history);
        for (const Call& c : calls)
            EXPECT_EQ(project(cpu, c), 0) << "a capture never changes the command";
        // frames and max_move judge this capture against the one before it, so they matter only
        // here, once all the calls are recorded.
        psx_projection_capture_end(history, frames, max_move);
    }
    ProjectionStats stats()
    {
        ProjectionStats s;
        psx_projection_stats(history, &s);
        return s;
    }
    // A render pass's replay of the calls at phase: what each call's registers became.
    std::vector<Translation> replay(const std::vector<Call>& calls, u32 phase = 32768, int* replaced = nullptr)
    {
        g_psx_render_pass_active = 1;
        psx_projection_replay_begin(history, phase);
        std::vector<Translation> out;
        int n = 0;
        for (const Call& c : calls) {
            n += project(cpu, c);
            out.push_back(translation(cpu));
        }
        psx_projection_replay_end(history);
        g_psx_render_pass_active = 0;
        if (replaced)
            *replaced = n;
        return out;
    }

    CPUState cpu{};
    ProjectionHistory* history = nullptr;
};

TEST(ProjectionHistories, CapacityIsOneTo262144Records)
{
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(262145), nullptr);
    ProjectionHistory* h = psx_projection_create(262144);
    ASSERT_NE(h, nullptr);
    psx_projection_destroy(h);
    psx_projection_destroy(nullptr);
    ProjectionStats s;
    std::memset(&s, 0xFF, sizeof s);
    psx_projection_stats(nullptr, &s);
    EXPECT_EQ(s.captured + s.matched + s.replayed, 0u) << "a null history gives zeros";
    psx_projection_stats(nullptr, nullptr);
}

TEST_F(ProjectionReplay, TheHookIsSetOnlyWhileAHistoryIsArmed)
{
    EXPECT_EQ(g_psx_projection_command, nullptr);
    psx_projection_capture_begin(history);
    EXPECT_NE(g_psx_projection_command, nullptr);
    EXPECT_EQ(project(cpu, {0, 0, 100}, kNclip), 0);
    EXPECT_EQ(project(cpu, {0, 0, 100}, kRtps), 0);
    psx_projection_capture_end(history, 1, 10);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    EXPECT_EQ(stats().captured, 1u) << "RTPS is recorded, NCLIP is not";

    psx_projection_replay_begin(history, 32768);
    EXPECT_EQ(g_psx_projection_command, nullptr) << "a replay outside a render pass is ignored";
    g_psx_render_pass_active = 1;
    psx_projection_capture_begin(history);
    EXPECT_EQ(g_psx_projection_command, nullptr) << "a capture inside a render pass is ignored";
    EXPECT_EQ(stats().captured, 1u) << "and leaves the frame as it was";
    psx_projection_replay_begin(history, 32768);
    // The flag drops while the replay is still armed, as if its end had been missed. The next
    // projection changes nothing and clears the hook itself.
    g_psx_render_pass_active = 0;
    EXPECT_EQ(project(cpu, {0, 0, 100}, kRtps), 0);
    EXPECT_EQ(g_psx_projection_command, nullptr) << "a replay met outside its pass disarms itself";

    psx_projection_capture_begin(history);
    psx_projection_reset_session();
    EXPECT_EQ(g_psx_projection_command, nullptr);
    EXPECT_EQ(stats().captured, 0u);
}

// Two frames captured, then a render pass at half-way: what is matched and what the pass's calls get.
TEST_F(ProjectionReplay, MatchesTheFrameBeforeAndReplaysTheBlendedCamera)
{
    struct Case {
        const char* rule;
        // In the two-call row 205 pairs with 200 (5 apart) and 98 with 100 (2 apart), although
        // pairing in call order would cross them.
        std::vector<Call> before, after;
        // One or two frames between captures still pair; 0 and 9 do not.
        u32 frames;
        // The limit is max_move x frames: 10 x 2 = 20, so 100 to 121 is rejected, while 100 to 120
        // is accepted and blends to 110. The quarter-turn row keeps its translation, so the
        // rotation alone rejects it.
        double max_move;
        // Filled by position: the third figure is moved, the fourth unmatched, the fifth rejected
        // and the seventh replayed, so reordering the struct would change what each row means.
        ProjectionStats want;  // of the second capture (replayed: of the pass)
        // A pass call must repeat the captured camera exactly: 201 against a recorded 200 is left
        // alone. A record serves once in a pass, so the repeated 205 stays 205.
        std::vector<Call> pass;
        // 65536 is one whole step: 16384 is a quarter, so 100 to 200 gives 125, and 100000 is held
        // to 65536, which gives 200.
        u32 phase;
        // Halves round away from zero: 0 to -11 gives -5.5 and so -6, and 200 to 205 gives 202.5
        // and so 203.
        std::vector<Translation> registers;  // after each pass call's hook
    } cases[] = {
        {"a moved camera is blended half-way",
         {{0, 0, 100}},
         {{10, -11, 200}},
         1,
         1000,
         {1, 1, 1, 0, 0, 0, 1},
         {{10, -11, 200}},
         32768,
         {{5, -6, 150}}},
        {"two identical calls pair by the smallest distance, and replay in order once each",
         {{0, 0, 100}, {0, 0, 200}},
         {{0, 0, 205}, {0, 0, 98}},
         1,
         1000,
         {2, 2, 2, 0, 0, 0, 2},
         {{0, 0, 205}, {0, 0, 98}, {0, 0, 205}},
         32768,
         {{0, 0, 203}, {0, 0, 99}, {0, 0, 205}}},
        {"nothing pairs after no frame",
         {{0, 0, 100}},
         {{0, 0, 200}},
         0,
         1000,
         {1, 0, 0, 1, 0, 0, 0},
         {{0, 0, 200}},
         32768,
         {{0, 0, 200}}},
        {"nothing pairs after nine frames",
         {{0, 0, 100}},
         {{0, 0, 200}},
         9,
         1000,
         {1, 0, 0, 1, 0, 0, 0},
         {{0, 0, 200}},
         32768,
         {{0, 0, 200}}},
        {"other inputs are another call",
         {{0, 0, 100}},
         {{0, 0, 200, 0x00110020}},
         1,
         1000,
         {1, 0, 0, 1, 0, 0, 0},
         {{0, 0, 200, 0x00110020}},
         32768,
         {{0, 0, 200}}},
        {"another caller is another call",
         {{0, 0, 100}},
         {{0, 0, 200, 0x00100020, false, 0x801C9010}},
         1,
         1000,
         {1, 0, 0, 1, 0, 0, 0},
         {{0, 0, 200, 0x00100020, false, 0x801C9010}},
         32768,
         {{0, 0, 200}}},
        {"a camera moved beyond max_move x frames is rejected",
         {{0, 0, 100}},
         {{0, 0, 121}},
         2,
         10,
         {1, 0, 0, 0, 1, 0, 0},
         {{0, 0, 121}},
         32768,
         {{0, 0, 121}}},
        {"and one moved by exactly that is not",
         {{0, 0, 100}},
         {{0, 0, 120}},
         2,
         10,
         {1, 1, 1, 0, 0, 0, 1},
         {{0, 0, 120}},
         32768,
         {{0, 0, 110}}},
        {"a quarter turn is more than blends",
         {{0, 0, 100}},
         {{0, 0, 100, 0x00100020, true}},
         1,
         1000,
         {1, 0, 0, 0, 1, 0, 0},
         {{0, 0, 100, 0x00100020, true}},
         32768,
         {{0, 0, 100}}},
        {"an unchanged camera is matched, not moved, and left alone",
         {{7, 8, 9}},
         {{7, 8, 9}},
         1,
         1000,
         {1, 1, 0, 0, 0, 0, 0},
         {{7, 8, 9}},
         32768,
         {{7, 8, 9}}},
        {"a pass call whose camera is not the frame's is left alone",
         {{0, 0, 100}},
         {{0, 0, 200}},
         1,
         1000,
         {1, 1, 1, 0, 0, 0, 0},
         {{0, 0, 201}},
         32768,
         {{0, 0, 201}}},
        {"phases beyond one are the current frame",
         {{0, 0, 100}},
         {{0, 0, 200}},
         1,
         1000,
         {1, 1, 1, 0, 0, 0, 1},
         {{0, 0, 200}},
         100000,
         {{0, 0, 200}}},
        {"a quarter phase",
         {{0, 0, 100}},
         {{0, 0, 200}},
         1,
         1000,
         {1, 1, 1, 0, 0, 0, 1},
         {{0, 0, 200}},
         16384,
         {{0, 0, 125}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Drops the stored frames, so that a case cannot pair with the one before it.
        psx_projection_invalidate(history);
        capture(c.before, 1, c.max_move);
        capture(c.after, c.frames, c.max_move);
        int replaced = 0;
        const std::vector<Translation> got = replay(c.pass, c.phase, &replaced);
        // Read after the pass because replayed is counted there, while the other figures still
        // describe the second capture.
        const ProjectionStats s = stats();
        EXPECT_EQ(s.captured, c.want.captured);
        EXPECT_EQ(s.matched, c.want.matched);
        EXPECT_EQ(s.moved, c.want.moved);
        EXPECT_EQ(s.unmatched, c.want.unmatched);
        EXPECT_EQ(s.rejected, c.want.rejected);
        EXPECT_EQ(s.replayed, c.want.replayed);
        EXPECT_EQ(static_cast<u32>(replaced), c.want.replayed);
        EXPECT_EQ(got, c.registers);
    }
}

TEST_F(ProjectionReplay, AnOverflowedFrameIsNotReadyAndTheNextPairsNothing)
{
    psx_projection_destroy(history);
    // TearDown destroys whatever this member points to, so the smaller history has to take the old
    // one's place in it.
    history = psx_projection_create(2);
    capture({{0, 0, 100}, {0, 0, 100}, {0, 0, 100}});
    EXPECT_EQ(stats().captured, 2u);
    EXPECT_EQ(stats().overflow, 1u);
    // Two records were kept from the frame before, but an incomplete frame is not used for pairing
    // at all, so both calls here go unmatched.
    capture({{0, 0, 110}, {0, 0, 110}});
    EXPECT_EQ(stats().unmatched, 2u) << "the frame before overflowed";
    capture({{0, 0, 120}, {0, 0, 120}});
    EXPECT_EQ(stats().matched, 2u) << "a complete frame pairs again";
    int replaced = -1;
    replay({{0, 0, 120}, {0, 0, 120}}, 32768, &replaced);
    EXPECT_EQ(replaced, 2);
    // The pass before used both records; beginning a new replay makes them available again.
    replay({{0, 0, 120}}, 32768, &replaced);
    EXPECT_EQ(replaced, 1) << "each pass may use each record again";
}

TEST_F(ProjectionReplay, AnInvalidatedHistoryMatchesNothingAndReplacesNothing)
{
    capture({{0, 0, 100}});
    capture({{0, 0, 200}});
    ASSERT_EQ(stats().matched, 1u);
    // The reset discards the captured frames but not the history, so the same object captures
    // again. Its first new frame has no partner, and the replay leaves 300 as it is.
    psx_projection_reset_session();
    capture({{0, 0, 300}});
    EXPECT_EQ(stats().unmatched, 1u);
    int replaced = -1;
    const std::vector<Translation> unchanged = {{0, 0, 300}};
    EXPECT_EQ(replay({{0, 0, 300}}, 32768, &replaced), unchanged);
    EXPECT_EQ(replaced, 0);
}

}  // namespace KV_TEST_FILE
