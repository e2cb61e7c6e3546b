// The mod entries of render passes refuse what is malformed and change nothing then: the camera entries
// outside a pass, a render pose with any field out of range, a flip switch other than 0 or 1, a local view
// outside VRAM or too short, a plan of no or too many intervals, a null record; and the mod's own
// sub-stage timers count only a begun stage of a traced eye.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/service_framegen.h"
#include "devices/gte_extensions.h"
#include "framegen/frame_trace.h"
#include "framegen/mod_render_pass.h"
#include "framegen/transaction.h"
#include "gpu/renderer_passes.h"
#include "psx_cpu.h"
#include "psx_mod_render.h"

namespace KV_TEST_FILE {

// The fake clock's reading, which a test moves by hand, so the time a stage takes is exact. It
// keeps its value from test to test; just the differences between readings count.
u64 s_ticks = 1000;
u64 test_ticks() { return s_ticks; }

// Reports success and touches neither the CPU state nor VRAM, so a refusal seen below comes from
// the arguments and not from the drawing.
int draws_nothing(CPUState*, void*, u32) { return 1; }

// A pass in flight, as far as the camera entries can tell.
struct PassActive {
    // The flag outlives the test that sets it. Clearing it in the destructor also covers a test
    // that returns early from a failed ASSERT; otherwise the next test would start inside a pass.
    PassActive() { core_service_set_render_pass_active(1); }
    ~PassActive() { core_service_set_render_pass_active(0); }
};

// The base that the range cases change. The fixed-point identity uses 4096 for 1.0. Both switches,
// projective and float_transform, stay 0, but the float identity is filled in already, so a case
// that turns the float part on has one bad number and nothing else unusual.
PSXRenderPose valid_pose()
{
    PSXRenderPose p = {};
    p.struct_size = sizeof p;
    p.rotation[0][0] = p.rotation[1][1] = p.rotation[2][2] = 4096;
    p.view_offset[0] = 100;
    p.rotation_f[0][0] = p.rotation_f[1][1] = p.rotation_f[2][2] = 1.0;
    return p;
}

// Pose, session counters, clock and trace switch outlive a single test, so the fixture resets the
// session and the pose on both sides of it. That lets a test expect exact counts, such as
// local_attempts of 1 after one call.
class ModRenderPass : public testing::Test {
protected:
    void SetUp() override
    {
        render_pass_reset_session();
        // An all-zero pose has size 0, and the tests below read that size as no pose set.
        gte_render_pose_set(&cleared_);
    }
    void TearDown() override
    {
        gte_render_pose_set(&cleared_);
        // Takes test_ticks out again; a later test would otherwise be timed by a clock that stands
        // still unless moved by hand.
        g_renderer_passes->set_perf_clock(nullptr, 0, nullptr);
        psx_frame_trace_set_enabled(0);
        render_pass_reset_session();
    }
    // Reads the pose back from the GTE itself, so a test checks what arrived there and not just
    // what the mod entry returned.
    static GteRenderPose pose_now()
    {
        GteRenderPose p;
        gte_render_pose_get(&p);
        return p;
    }
    GteRenderPose cleared_ = {};
};

TEST(ModRenderRecords, TheBoundaryRecordsKeepTheirLayout)
{
    // The last field starts at 14 and the record ends at 16, so h takes the final two bytes with
    // no padding after it. If a field moved, callers built against the old layout would pass their
    // numbers in the wrong places.
    EXPECT_EQ(sizeof(PSXRenderPassRequest), 16u);
    EXPECT_EQ(offsetof(PSXRenderPassRequest, alpha_q16), 4u);
    EXPECT_EQ(offsetof(PSXRenderPassRequest, h), 14u);
    EXPECT_EQ(sizeof(PSXRenderPassFrameRequest), 20u);
    EXPECT_EQ(offsetof(PSXRenderPassFrameRequest, offset), 8u);
    EXPECT_EQ(offsetof(PSXRenderPassFrameRequest, h), 18u);
    // The pose is handed to the GTE as it is: every field lies where the GTE's own record has it.
    EXPECT_EQ(sizeof(PSXRenderPose), 176u);
    // The two records name some fields differently, such as view_offset and view, so the compiler
    // would not notice if one of them were reordered; comparing the offsets does.
    EXPECT_EQ(offsetof(PSXRenderPose, rotation), offsetof(GteRenderPose, rotation));
    EXPECT_EQ(offsetof(PSXRenderPose, view_offset), offsetof(GteRenderPose, view));
    EXPECT_EQ(offsetof(PSXRenderPose, projective), offsetof(GteRenderPose, projective));
    EXPECT_EQ(offsetof(PSXRenderPose, reference_h), offsetof(GteRenderPose, reference_h));
    EXPECT_EQ(offsetof(PSXRenderPose, proj_scale), offsetof(GteRenderPose, proj_scale_x));
    EXPECT_EQ(offsetof(PSXRenderPose, proj_offset), offsetof(GteRenderPose, proj_offset_x));
    EXPECT_EQ(offsetof(PSXRenderPose, float_transform), offsetof(GteRenderPose, transform_on));
    EXPECT_EQ(offsetof(PSXRenderPose, rotation_f), offsetof(GteRenderPose, transform));
    EXPECT_EQ(offsetof(PSXRenderPose, translation_f), offsetof(GteRenderPose, translation));
}

TEST_F(ModRenderPass, TheCameraMovesOnlyInsideAPass)
{
    // The view is compared with its own earlier reading, so the test does not depend on what the
    // view was at the start.
    i32 before[3], after[3];
    gte_render_view_get(before);
    EXPECT_EQ(psx_mod_render_view_offset(5, 6, 7), 0);
    gte_render_view_get(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << "outside a pass nothing changes";
    const PSXRenderPose pose = valid_pose();
    EXPECT_EQ(psx_mod_render_view(&pose), 0);
    EXPECT_EQ(pose_now().size, 0u);

    // Active from here to the end of the test. The offset call below repeats the arguments refused
    // above, so the pass is the one thing that has changed.
    PassActive pass;
    EXPECT_EQ(psx_mod_render_view_offset(5, 6, 7), 1);
    gte_render_view_get(after);
    EXPECT_EQ(after[0], 5);
    EXPECT_EQ(after[2], 7);
}

// Each case starts from valid_pose, applies its change, and checks both the answer and the pose
// the GTE then holds. Limits are tried from both sides: a rotation element of -4096 passes and
// -4097 does not. The pass stays active throughout, so a refusal can't come from its absence.
TEST_F(ModRenderPass, APoseWithAnyFieldOutOfRangeIsRefused)
{
    PassActive pass;
    const struct {
        const char* field;
        // Captureless lambdas convert to this plain function pointer, which keeps the change next
        // to the result it should give.
        void (*change)(PSXRenderPose&);
        int accepted;
    } cases[] = {
        {"valid", [](PSXRenderPose&) {}, 1},
        {"rotation 4097", [](PSXRenderPose& p) { p.rotation[1][2] = 4097; }, 0},
        {"rotation -4096", [](PSXRenderPose& p) { p.rotation[1][2] = -4096; }, 1},
        {"rotation -4097", [](PSXRenderPose& p) { p.rotation[2][0] = -4097; }, 0},
        {"view offset 65537", [](PSXRenderPose& p) { p.view_offset[1] = 65537; }, 0},
        {"view offset -65536", [](PSXRenderPose& p) { p.view_offset[1] = -65536; }, 1},
        {"projective 2", [](PSXRenderPose& p) { p.projective = 2; }, 0},
        {"projective without scales", [](PSXRenderPose& p) { p.projective = 1; }, 0},
        {"projective with scales",
         [](PSXRenderPose& p) {
             // Turning projective on makes the scales count: valid_pose leaves both at 0, which is
             // refused once the switch is 1.
             p.projective = 1;
             p.proj_scale[0] = p.proj_scale[1] = 256;
         },
         1},
        {"projective, one scale 0",
         [](PSXRenderPose& p) {
             // The second scale stays 0 here, which shows that a good first one is not enough.
             p.projective = 1;
             p.proj_scale[0] = 256;
         },
         0},
        {"reference height 0x10000", [](PSXRenderPose& p) { p.reference_h = 0x10000; }, 0},
        {"reference height 0xFFFF", [](PSXRenderPose& p) { p.reference_h = 0xFFFF; }, 1},
        {"float flag 2", [](PSXRenderPose& p) { p.float_transform = 2; }, 0},
        {"float rotation 1.0015",
         [](PSXRenderPose& p) {
             // The switch decides whether the float matrix is checked: 1.0015 is refused here and
             // accepted in the next case, where float_transform stays 0. The 1.0 on the diagonal
             // passes with the switch on, as the translation case of -65536 shows.
             p.float_transform = 1;
             p.rotation_f[0][1] = 1.0015;
         },
         0},
        {"float rotation 1.0015 unused", [](PSXRenderPose& p) { p.rotation_f[0][1] = 1.0015; }, 1},
        {"float rotation NaN",
         [](PSXRenderPose& p) {
             // NaN compares false with every bound, so a check that asks whether a value lies
             // outside the range would let it through. The check has to ask whether it lies
             // inside.
             p.float_transform = 1;
             p.rotation_f[2][2] = std::nan("");
         },
         0},
        {"float translation 65537",
         [](PSXRenderPose& p) {
             // Refused, while -65536 in the next case is accepted: the same pair of numbers as for
             // the integer view offset.
             p.float_transform = 1;
             p.translation_f[0] = 65537;
         },
         0},
        {"float translation -65536",
         [](PSXRenderPose& p) {
             p.float_transform = 1;
             p.translation_f[0] = -65536;
         },
         1},
        {"struct size 175", [](PSXRenderPose& p) { p.struct_size = 175; }, 0},
    };
    for (const auto& c : cases) {
        // Without this a pose accepted by an earlier case would still be set, and a refused case
        // would read size 176 instead of 0.
        gte_render_pose_set(&cleared_);
        PSXRenderPose pose = valid_pose();
        c.change(pose);
        EXPECT_EQ(psx_mod_render_view(&pose), c.accepted) << c.field;
        const GteRenderPose now = pose_now();
        if (c.accepted) {
            EXPECT_EQ(now.size, 176u) << c.field;
            EXPECT_EQ(std::memcmp(now.rotation, pose.rotation, sizeof now.rotation), 0) << c.field;
            EXPECT_EQ(now.view[1], pose.view_offset[1]) << c.field;
        } else {
            EXPECT_EQ(now.size, 0u) << c.field << ": a refused pose changes nothing";
        }
    }
    // The pass is still active, so the null pointer is the reason for this refusal.
    EXPECT_EQ(psx_mod_render_view(nullptr), 0);
}

TEST_F(ModRenderPass, TheFlipSwitchTakesOnlyZeroOrOne)
{
    // Set to 1 first, so that a refused value that put the switch back to 0 would show in the
    // check after it.
    EXPECT_EQ(psx_mod_set_render_pass_flip(1), 1);
    EXPECT_EQ(g_renderer_passes->pass_flip_shown(), 1);
    EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
    EXPECT_EQ(psx_mod_set_render_pass_flip(-1), 0);
    EXPECT_EQ(g_renderer_passes->pass_flip_shown(), 1) << "unchanged";
    EXPECT_EQ(psx_mod_set_render_pass_flip(0), 1);
    EXPECT_EQ(g_renderer_passes->pass_flip_shown(), 0);
}

TEST_F(ModRenderPass, MalformedRequestsAreRefusedAndCounted)
{
    CPUState cpu = {};
    RenderPassStats stats;
    // One byte short of the 16 the record has; the area itself, 16 by 16 at the origin, fits.
    PSXRenderPassRequest short_view = {15, 0, 0, 0, 16, 16};
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &short_view, draws_nothing, nullptr), 0);
    render_pass_get_stats(&stats);
    // A refused request counts both as an attempt and as an argument refusal.
    EXPECT_EQ(stats.local_attempts, 1u);
    EXPECT_EQ(stats.argument_refused, 1u);
    EXPECT_STREQ(stats.last_failure.reason, "arguments");
    EXPECT_EQ(stats.pass_attempts, 0u) << "refused before the transaction";

    // VRAM is 1024 by 512: 1000 + 25 = 1025 passes the right edge by one, and 500 + 13 = 513
    // passes the bottom edge by one.
    const PSXRenderPassRequest outside[] = {{16, 0, 1000, 0, 25, 16}, {16, 0, 0, 500, 16, 13}};
    for (const auto& r : outside)
        EXPECT_EQ(psx_mod_render_local_view(&cpu, &r, draws_nothing, nullptr), 0) << r.x << "," << r.y;
    EXPECT_EQ(psx_mod_render_local_view(&cpu, nullptr, draws_nothing, nullptr), 0);
    render_pass_get_stats(&stats);
    // Counted since the fixture's reset: one short record, two areas outside VRAM and one null
    // request.
    EXPECT_EQ(stats.local_attempts, 4u);
    EXPECT_EQ(stats.argument_refused, 4u);

    u32 phases[16];
    const struct {
        // The rows try no intervals, nine intervals, an offset of 9 and no room for the phases.
        u32 intervals, offset, capacity;
    } plans[] = {{0, 0, 16}, {9, 0, 16}, {1, 9, 16}, {1, 0, 0}};
    for (const auto& p : plans)
        EXPECT_EQ(psx_mod_render_pass_plan(p.intervals, p.offset, phases, p.capacity), 0u)
            << p.intervals << " intervals, offset " << p.offset << ", capacity " << p.capacity;
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, nullptr, 16), 0u);

    EXPECT_EQ(psx_mod_render_pass(&cpu, nullptr, draws_nothing, nullptr), 0);
    // A complete frame request, so that the two calls below that pass it lack just the CPU state
    // or the draw callback. The copy differs from it in its size alone, 19 for 20.
    const PSXRenderPassFrameRequest frame = {20, 1, 0, 0, 0, 16, 16};
    PSXRenderPassFrameRequest short_frame = frame;
    short_frame.struct_size = 19;
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, nullptr, draws_nothing, nullptr), 0);
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &short_frame, draws_nothing, nullptr), 0);
    EXPECT_EQ(psx_mod_render_pass_frame(nullptr, &frame, draws_nothing, nullptr), 0);
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, nullptr, nullptr), 0);
    const PSXRenderPassRequest stereo = {16, 1, 0, 0, 16, 16};
    EXPECT_EQ(psx_mod_render_stereo(&cpu, nullptr, draws_nothing, nullptr), 0);
    // Room for two eyes of 16 by 16 pixels at 4 bytes each, 2048 bytes, so the call that passes it
    // fails for the null request and not for a small buffer. The call before it has a request but
    // no buffer.
    u8 pixels[16 * 16 * 8];
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &stereo, draws_nothing, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, nullptr, draws_nothing, nullptr, nullptr, pixels, sizeof pixels),
              0);
    // Nothing is expected of this call but that it returns.
    psx_mod_frame_trace_note(nullptr);
}

// The front end's switches as the activation sets them, with the option text a test hands in.
struct FrontEnd {
    // The host's queries are plain function pointers with no context argument, so what they answer
    // and what they record lives in statics.
    static inline const char* option;  // null: no such option
    static inline int rate_taken, rate, blend, source, refuse_source;
    static int option_value(const char*, const char*, const char*, char* out, u32 size)
    {
        // Succeeds when there is an option, it fits and it is not empty. snprintf returns the
        // length the text needs, so a result below size means nothing was cut.
        return option && std::snprintf(out, size, "%s", option) < static_cast<int>(size) && option[0];
    }
    static int set_rate(u32 fps)
    {
        // Recorded before the answer is given, so a test can see a rate that was refused.
        rate = static_cast<int>(fps);
        return rate_taken;
    }
    static int set_blend(u32 b)
    {
        blend = static_cast<int>(b);
        return 1;
    }
    static int set_source(u32 s)
    {
        source = static_cast<int>(s);
        return !refuse_source;
    }
};

TEST_F(ModRenderPass, ActivationSetsFlipsHoldAndTheOptionsRate)
{
    RenderPassHostQueries host = {};
    host.option_value = FrontEnd::option_value;
    host.set_interpolation_rate = FrontEnd::set_rate;
    host.set_interpolation_blend = FrontEnd::set_blend;
    host.set_interpolation_source = FrontEnd::set_source;
    render_pass_set_host_queries(&host);
    // In the rate column, 0 or more is the exact rate handed over, -1 means the rate call was made
    // with some number, and -2 means it was not made.
    const struct {
        const char* option;
        int rate_taken, refuse_source, flip;
        int result, rate;
    } cases[] = {
        {"240", 1, 0, 0, 1, 240},
        {"display", 1, 0, 1, 1, 0},          // the display's own rate
        {nullptr, 1, 0, 0, 1, 0},            // no option: as for the display
        {"12x", 1, 0, 0, 1, 0},              // not wholly digits
        {"99999999999999", 0, 0, 0, 0, -1},  // out of range: the rate call refuses it (and is asked)
        {"120", 1, 1, 0, 0, -2},             // the source refused: nothing more is set
        {"120", 1, 0, 2, 0, -2},             // no such flip switch
    };
    for (const auto& c : cases) {
        FrontEnd::option = c.option;
        FrontEnd::rate_taken = c.rate_taken;
        FrontEnd::refuse_source = c.refuse_source;
        // Put back for each case, so that a value left by the case before can't pass for a new
        // call.
        FrontEnd::rate = FrontEnd::blend = FrontEnd::source = -2;
        EXPECT_EQ(psx_mod_activate_render_pass_rate("pkg", "feature", "rate", c.flip), c.result)
            << (c.option ? c.option : "(none)");
        if (c.rate >= 0) {
            EXPECT_EQ(FrontEnd::rate, c.rate) << (c.option ? c.option : "(none)");
        } else if (c.rate == -1) {
            // Which number the overlong digits turn into is left open; what counts is that the
            // setter was asked and that its refusal made the activation fail.
            EXPECT_NE(FrontEnd::rate, -2) << c.option;
        } else {
            // A refused source leaves the rate at its mark, so the source has to be set before the
            // rate.
            EXPECT_EQ(FrontEnd::rate, -2) << c.option << ": no rate set";
        }
        if (c.result) {
            EXPECT_EQ(FrontEnd::source, 1) << "the guest's flips";
            EXPECT_EQ(FrontEnd::blend, 2) << "hold with render-pass in-betweens";
            EXPECT_EQ(g_renderer_passes->pass_flip_shown(), c.flip);
        }
    }
    render_pass_set_host_queries(nullptr);
    EXPECT_EQ(psx_mod_activate_render_pass_rate("pkg", "feature", "rate", 0), 0) << "no front end";
}

TEST_F(ModRenderPass, SubStageTimersCountABegunStageOfATracedEye)
{
    g_renderer_passes->set_perf_clock(test_ticks, 1000000, nullptr);  // one tick a microsecond
    psx_frame_trace_reset();
    ASSERT_EQ(psx_frame_trace_set_enabled(1), 1);
    ASSERT_EQ(psx_frame_trace_open(), 1);
    // Names eye 0 as the one being traced. The same call with -1 further down leaves none, and
    // stage 13 then adds nothing.
    render_pass_trace_stages_reset(0);
    psx_mod_frame_trace_stage_end(12);  // never begun: adds nothing
    psx_mod_frame_trace_stage_begin(12);
    s_ticks += 250;
    psx_mod_frame_trace_stage_end(12);
    // The clock has not moved since the end above, so a stage left open would add the same 250
    // again and show 500.
    psx_mod_frame_trace_stage_end(12);  // closed: adds nothing more
    psx_mod_frame_trace_stage_begin(29);
    s_ticks += 100;
    psx_mod_frame_trace_stage_end(29);  // no such stage
    render_pass_trace_stages_reset(-1);
    psx_mod_frame_trace_stage_begin(13);  // no eye traced
    s_ticks += 100;
    psx_mod_frame_trace_stage_end(13);
    psx_mod_frame_trace_note("scene A");
    psx_frame_trace_commit();

    FrameTraceRecord r;
    ASSERT_EQ(psx_frame_trace_read(&r, 1), 1);
    // The other stages are checked for 0 as well, so time spent under 29 or 13 can't have landed
    // in another slot.
    for (int i = 0; i < kFrameTraceStages; ++i)
        EXPECT_EQ(r.stages_us[i], i == 12 ? 250u : 0u) << "stage " << i;
    EXPECT_STREQ(r.note, "scene A");
    EXPECT_TRUE(r.flags & FRAME_TRACE_SCENE);
}

}  // namespace KV_TEST_FILE
