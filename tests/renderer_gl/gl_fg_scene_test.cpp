// Frame generation sees the game's frames: tests/guest/fg_scene.c projects a textured mesh with RTPT,
// moves its camera a fixed step each real frame, flips every second VBlank and draws a HUD quad. With the
// OpenGL renderer, the render thread and frame generation on, the two frames captured last hold the
// mesh's triangles with their vertex identities (from the GPU's source notes) and the HUD without, and
// the camera fit between them finds the guest's step. With frame generation off the pictures are the
// same, byte for byte.
//
// On screen, with the render thread's clock moved one 60 Hz refresh per VBlank, every real frame after
// the first few has one generated frame before it: the picture the guest draws with its camera half a
// step on, within a stated bound, its HUD where the real frames have it; the real frames themselves are
// the pictures shown without frame generation. Reprojected, the generated frame is the held real frame's
// copy warped to the half step, within a wider bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_count.h"
#include "core/service_framegen.h"
#include "devices/gte_precision.h"
#include "framegen/console_hooks.h"
#include "framegen/fg_camera.h"
#include "framegen/fg_plan.h"
#include "gpu/gpu_display.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_rt_ring.h"
#include "renderer_gl/gl_state.h"
#include "support/codegen_machine.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

constexpr int kRealFrames = 4;
constexpr double kStep = 6.0;  // the guest's camera_step

struct SceneRun {
    std::vector<u16> buffers;  // both display buffers as the card holds them
    u32 mesh_with_ids = 0, mesh_without = 0, flat_without = 0, flat_with = 0;
    int fit = -1;
    FgFit result{};
};

// One VBlank: the frame counter the GTE's source table stamps with, then the present of what the GPU shows.
void vblank()
{
    frame_count_advance();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    gl_renderer_present_vram(info.x, info.y, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
}

SceneRun run_scene(bool frame_generation)
{
    SceneRun run;
    CodegenMachine m("fg_scene");
    guest_image_mark_as_code(m.image);
    framegen_register_console_hooks();
    EXPECT_TRUE(gl_scene_start(1));
    EXPECT_NE(gl_test_present_window(320, 240), nullptr);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_set_frame_generation_method(0);
    gl_renderer_set_frame_generation(frame_generation ? 1 : 0);
    gl_renderer_render_thread_frame_boundary();
    for (int f = 0; f < kRealFrames; ++f) {
        m.call(m.sym("main"));
        vblank();  // the last frame still shown
        m.call(m.sym("flip"));
        vblank();
    }
    EXPECT_EQ(m.read32(m.sym("triangles_drawn")), 40u);
    rt_drain();
    gl_renderer_render_thread_sync("inspect");
    run.buffers = gl_peek_region(0, 0, 320, 496);
    if (frame_generation) {
        const FgFrame* older = gl_fg_older();
        const FgFrame* newer = gl_fg_newer();
        EXPECT_TRUE(older->valid && newer->valid);
        for (u32 i = 0; i < newer->prims.count; ++i) {
            const FgPrim& p = newer->prims.items[i];
            const bool mesh = p.sy[0] > 20.0f;  // the HUD sits in the top rows
            const int ids = (p.id[0] != 0) + (p.id[1] != 0) + (p.id[2] != 0);
            if (mesh)
                ++(ids == 3 ? run.mesh_with_ids : run.mesh_without);
            else
                ++(ids == 0 ? run.flat_without : run.flat_with);
        }
        FgCamParams params;
        fg_cam_defaults(&params);
        std::vector<FgVertexClass> classes(3 * newer->prims.count + 1);
        run.fit = fg_cam_fit(&older->prims, &newer->prims, &params, &run.result, classes.data());
    }
    gl_renderer_render_thread_stop();
    gl_test_present_window_done();
    gl_test_stop();
    gpu_scene_reset();
    gte_fg_source_set(0);
    return run;
}

TEST(GlFgScene, CapturedFramesHoldTheMeshWithItsSourcesAndTheFitFindsTheCameraStep)
{
    const SceneRun on = run_scene(true);
    EXPECT_EQ(on.mesh_with_ids, 40u);
    EXPECT_EQ(on.mesh_without, 0u);
    EXPECT_EQ(on.flat_without, 2u) << "the HUD quad's two triangles";
    EXPECT_EQ(on.flat_with, 0u);
    ASSERT_EQ(on.fit, 1) << on.result.reason;
    ASSERT_EQ(on.result.views, 1u);
    const FgFitView& v = on.result.view[0];
    // The bound: the projection's integer screen words leave the GTE's own view positions exact, so the
    // motion is the step to within a hundredth of a unit and a ten-thousandth of a radian.
    EXPECT_NEAR(2 * std::acos(std::min(std::fabs(v.q[0]), 1.0)), 0.0, 1e-4);
    EXPECT_NEAR(v.t[0], 0.0, 0.01);
    EXPECT_NEAR(v.t[1], 0.0, 0.01);
    EXPECT_NEAR(v.t[2], -kStep, 0.01) << "the camera moved forward: the mesh came nearer";

    const SceneRun off = run_scene(false);
    EXPECT_EQ(off.buffers, on.buffers) << "frame generation changes no picture";
}

// ---- the generated frames on screen ----

// The render thread's clock, moved by the test one display refresh at every VBlank.
std::atomic<u64> s_clock_ns{0};
u64 scene_clock() { return s_clock_ns.load(); }
constexpr u64 kRefreshNs = 1000000000ull / 60;

// Every swapped picture, read on the render thread just before the swap, with its kind.
struct Swapped {
    std::vector<u8> rgb;
    char kind;  // 'g' generated, 'r' real
};
std::vector<Swapped> s_swaps;
int s_win_w = 320, s_win_h = 240;
void read_at_swap(int mark)
{
    if (mark == 2)
        s_swaps.push_back({gl_test_window_rgb(s_win_w, s_win_h), g_gl.fg.fg_presenting_generated ? 'g' : 'r'});
}

// The planner as the scene's own clock sees it: the real frames, the swaps and the generated frames
// cost nothing and the queue never backs up, so whether frames are generated is the camera fit's
// decision alone, not the load of the machine the test runs on.
void plan_untimed(const FgPresentInputs* in, FgPlanResult* out)
{
    FgPresentInputs untimed = *in;
    untimed.late = 0;
    untimed.ring_wait_s = 0.0;
    untimed.behind = 0;
    untimed.costs = nullptr;
    untimed.cost_count = 0;
    *out = fg_plan_present(fg_plan_state(), &untimed);
}
void plan_untimed_hooks()
{
    CoreFramegenHooks& hooks = g_core_service_framegen;
    hooks.fg_plan_present = plan_untimed;
    hooks.fg_note_real_frame = [](double, double) {};
    hooks.fg_note_swap = [](double) {};
    hooks.fg_trip_behind = [](double) {};
}

struct ShownRun {
    std::vector<Swapped> swaps;
    u64 generated = 0, real = 0, reprojected = 0, fallback = 0;
};

// fg_scene's frames on a 60 Hz display, flipped every second VBlank, with the render thread on; each
// VBlank waits until the render thread replayed it and showed what was due.
ShownRun run_shown(int scale, u32 step, bool frame_generation, bool half_step, int frames, int method = 0,
                   bool untimed = false)
{
    ShownRun run;
    CodegenMachine m("fg_scene");
    guest_image_mark_as_code(m.image);
    m.cpu.write32(m.sym("camera_half"), half_step ? 1 : 0);
    m.cpu.write32(m.sym("camera_step"), step);
    framegen_register_console_hooks();
    if (untimed)
        plan_untimed_hooks();
    g_core_service_framegen.latency_mark = read_at_swap;
    s_clock_ns = 1000000000ull;
    rt_set_clock(scene_clock);
    s_swaps.clear();
    s_win_w = 320 * scale, s_win_h = 240 * scale;
    EXPECT_TRUE(gl_scene_start(scale));
    EXPECT_NE(gl_test_present_window(s_win_w, s_win_h), nullptr);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_set_frame_generation_method(method);
    gl_renderer_set_frame_generation(frame_generation ? 1 : 0);
    gl_renderer_frame_gen_configure(60.0, 59.94);
    gl_renderer_render_thread_frame_boundary();
    m.call(m.sym("upload_texture"));
    const u64 generated0 = g_gl.fg.shared.generated, real0 = g_gl.fg.shared.real;
    const u64 reprojected0 = g_gl.fg.shared.reprojected, fallback0 = g_gl.fg.shared.reproject_fallback;
    const auto shown_vblank = [&] {
        vblank();
        rt_drain();
        s_clock_ns += kRefreshNs;
        // A held real frame is due one refresh after its generated frame: the tick shows it.
        for (int i = 0; i < 5000 && g_gl.fg.shared.generated - generated0 > g_gl.fg.shared.real - real0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int f = 0; f < frames; ++f) {
        m.call(m.sym("main"));
        shown_vblank();
        m.call(m.sym("flip"));
        shown_vblank();
    }
    rt_drain();
    gl_renderer_render_thread_sync("inspect");
    run.swaps = s_swaps;
    run.generated = g_gl.fg.shared.generated - generated0;
    run.real = g_gl.fg.shared.real - real0;
    run.reprojected = g_gl.fg.shared.reprojected - reprojected0;
    run.fallback = g_gl.fg.shared.reproject_fallback - fallback0;
    gl_renderer_set_frame_generation_method(0);
    gl_renderer_set_frame_generation(0);
    gl_renderer_render_thread_stop();
    rt_set_clock(nullptr);
    framegen_register_console_hooks();
    gl_test_present_window_done();
    gl_test_stop();
    gpu_scene_reset();
    gte_fg_source_set(0);
    return run;
}

// The pixels where two pictures differ, and how many of them lie farther than `reach` pixels from an
// edge of the expected one (every pixel within that distance has the same colour there).
struct PictureDiff {
    int differ = 0, off_edge = 0;
};
PictureDiff diff(const std::vector<u8>& got, const std::vector<u8>& want, int w, int h, int reach = 1)
{
    PictureDiff d;
    const auto px = [&](const std::vector<u8>& p, int x, int y) {
        const u8* q = &p[(static_cast<size_t>(y) * w + x) * 3];
        return q[0] | q[1] << 8 | q[2] << 16;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (px(got, x, y) == px(want, x, y))
                continue;
            ++d.differ;
            const int c = px(want, x, y);
            bool edge = false;
            for (int ny = std::max(y - reach, 0); ny <= std::min(y + reach, h - 1) && !edge; ++ny)
                for (int nx = std::max(x - reach, 0); nx <= std::min(x + reach, w - 1) && !edge; ++nx)
                    edge = px(want, nx, ny) != c;
            d.off_edge += edge ? 0 : 1;
        }
    return d;
}

// Each real picture of a run and the generated one shown before it (null when none); returns the first
// real frame with a generated one. The first flips teach the capture the two display buffers (a session
// that knows them already starts sooner); from then on every real frame has one before it.
size_t split_swaps(const ShownRun& run, std::vector<const Swapped*>* real, std::vector<const Swapped*>* before)
{
    const Swapped* pending = nullptr;
    for (const Swapped& s : run.swaps) {
        if (s.kind == 'g') {
            pending = &s;
            continue;
        }
        real->push_back(&s);
        before->push_back(pending);
        pending = nullptr;
    }
    size_t first = 0;
    while (first < before->size() && !(*before)[first])
        ++first;
    return first;
}

struct ShownCase {
    int scale;
    u32 step;
};
class GlFgShown : public testing::TestWithParam<ShownCase> {};

// The generated frame between two real frames is the picture the guest draws with its camera half a
// step on; the real frames are the ones shown without frame generation, one generated frame each.
TEST_P(GlFgShown, TheGeneratedFrameIsTheHalfStepPicture)
{
    const int scale = GetParam().scale;
    const u32 step = GetParam().step;
    constexpr int kFrames = 6;
    // The planning weighs the frames' measured costs, which a loaded machine makes large enough to leave no
    // room for a generated frame: forced, every flip the capture can pair is planned. What a generated
    // frame shows is asked here; whether there is time for one, in the planning's tests.
    ShownRun on;
    {
        ScopedEnv forced("PSX_FRAME_GEN_FORCE", "1");
        on = run_shown(scale, step, true, false, kFrames);
    }
    const ShownRun off = run_shown(scale, step, false, false, kFrames);
    const ShownRun half = run_shown(scale, step, false, true, kFrames);
    ASSERT_EQ(off.swaps.size(), static_cast<size_t>(kFrames)) << "one picture a real frame";
    ASSERT_EQ(half.swaps.size(), off.swaps.size());

    std::vector<const Swapped*> real, generated_before;
    const size_t first = split_swaps(on, &real, &generated_before);
    ASSERT_EQ(real.size(), off.swaps.size());
    EXPECT_GE(first, 1u) << "the first real frame has no older frame";
    EXPECT_LE(first, 3u);
    EXPECT_EQ(on.generated, real.size() - first);
    EXPECT_EQ(on.real, on.generated) << "every held frame shown once";
    const int w = 320 * scale, h = 240 * scale;
    for (size_t i = 0; i < real.size(); ++i) {
        SCOPED_TRACE("real frame " + std::to_string(i));
        EXPECT_TRUE(real[i]->rgb == off.swaps[i].rgb) << "real frames are the ones shown without generation";
        if (i < first)
            continue;
        ASSERT_NE(generated_before[i], nullptr);
        const std::vector<u8>& generated = generated_before[i]->rgb;
        const std::vector<u8>& want = half.swaps[i].rgb;
        if (step <= 6) {
            // The bound at the guest's own step: the replayed triangles land where the guest's own do but
            // for the rounding of their corners and the real frame left under their moved borders, so the
            // pictures differ only within two native pixels of an edge, on at most 2 % of the picture.
            const PictureDiff d = diff(generated, want, w, h, 2 * scale);
            EXPECT_EQ(d.off_edge, 0) << d.differ << " pixels differ";
            EXPECT_LE(d.differ, w * h / 50);
            EXPECT_FALSE(generated == real[i]->rgb || generated == real[i - 1]->rgb) << "a real frame again";
        } else {
            // A long step: nearer the half-step picture than either real frame is.
            const int d = diff(generated, want, w, h).differ;
            EXPECT_LT(d, diff(real[i]->rgb, want, w, h).differ);
            EXPECT_LT(d, diff(real[i - 1]->rgb, want, w, h).differ);
        }
        // The HUD quad (columns 4..40, rows 4..16) is where the real frames have it.
        EXPECT_EQ(diff(generated, real[i]->rgb, w, 20 * scale).differ, 0) << "the HUD rows";
    }
}

INSTANTIATE_TEST_SUITE_P(ScalesAndSteps, GlFgShown,
                         testing::Values(ShownCase{1, 6}, ShownCase{2, 6}, ShownCase{1, 40}, ShownCase{2, 40}),
                         [](const testing::TestParamInfo<ShownCase>& info) {
                             return std::to_string(info.param.scale) + "x_step" + std::to_string(info.param.step);
                         });

// Reprojection warps the held real frame's copy to the half step: the picture is nearer the guest's own
// half-step frame than either real frame, within a wider bound than the replay's; every generated frame is
// reprojected, none falls back. A step the warp can see: 40 units, a few pixels at the mesh's edges (at
// the guest's 6 the motion is under half a pixel and nearest sampling leaves the picture as it was).
class GlFgReprojected : public testing::TestWithParam<int> {};
TEST_P(GlFgReprojected, TheWarpedFrameIsTheHalfStepPicture)
{
    const int scale = GetParam();
    constexpr int kFrames = 6;
    constexpr u32 kStep = 40;
    ShownRun on;
    {
        ScopedEnv forced("PSX_FRAME_GEN_FORCE", "1");
        on = run_shown(scale, kStep, true, false, kFrames, 1);
    }
    const ShownRun off = run_shown(scale, kStep, false, false, kFrames);
    const ShownRun half = run_shown(scale, kStep, false, true, kFrames);
    ASSERT_EQ(off.swaps.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(half.swaps.size(), off.swaps.size());
    std::vector<const Swapped*> real, generated_before;
    const size_t first = split_swaps(on, &real, &generated_before);
    ASSERT_EQ(real.size(), off.swaps.size());
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 3u);
    EXPECT_EQ(on.generated, real.size() - first);
    EXPECT_EQ(on.real, on.generated) << "every held frame shown once";
    EXPECT_EQ(on.reprojected, on.generated) << "every generated frame warped";
    EXPECT_EQ(on.fallback, 0u);
    const int w = 320 * scale, h = 240 * scale;
    const auto at = [](const std::vector<u8>& p, size_t i) {
        return p[3 * i] | p[3 * i + 1] << 8 | p[3 * i + 2] << 16;
    };
    for (size_t i = 0; i < real.size(); ++i) {
        SCOPED_TRACE("real frame " + std::to_string(i));
        EXPECT_TRUE(real[i]->rgb == off.swaps[i].rgb) << "real frames are the ones shown without generation";
        if (i < first)
            continue;
        ASSERT_NE(generated_before[i], nullptr);
        const std::vector<u8>& generated = generated_before[i]->rgb;
        const std::vector<u8>& want = half.swaps[i].rgb;
        const std::vector<u8>& older = real[i - 1]->rgb;
        // The bound: the mesh's silhouette cells are not warped (their corners straddle the background),
        // so the picture differs from the half step along the mesh's moved edges: within two native
        // pixels of an edge but for a few stray pixels, on under 4 % of the picture.
        const PictureDiff d = diff(generated, want, w, h, 2 * scale);
        EXPECT_LE(d.off_edge, w * h / 2000) << d.differ << " pixels differ";
        EXPECT_LE(d.differ, w * h / 25);
        EXPECT_LT(d.differ, diff(real[i]->rgb, want, w, h, 2 * scale).differ);
        EXPECT_LT(d.differ, diff(older, want, w, h, 2 * scale).differ);
        // Holes: pixels that differ from the half step and show the older real frame there; the base is
        // the older copy at phase 0.5, so its unmoved silhouette is most of them.
        int holes = 0;
        for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
            holes += at(generated, p) != at(want, p) && at(generated, p) == at(older, p) ? 1 : 0;
        EXPECT_LE(holes, w * h / 30) << "hole pixels filled from the older copy";
        // The HUD quad (columns 4..40, rows 4..16) is where the real frames have it.
        EXPECT_EQ(diff(generated, real[i]->rgb, w, 20 * scale).differ, 0) << "the HUD rows";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlFgReprojected, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

// The camera reaches the mesh: placing the older frame half a step on would put vertices at or behind
// the camera, so the fit is refused with its reason, unless generation is forced.
TEST(GlFgScene, ACameraPassingThroughTheMeshIsRefusedUnlessForced)
{
    struct Case {
        const char* force;
        bool refused;
    } cases[] = {{"0", true}, {"1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.force);
        ScopedEnv env("PSX_FRAME_GEN_FORCE", c.force);
        g_gl.fg.shared.reject_why = nullptr;
        const u64 rejected = g_gl.fg.shared.rejected;
        // 40 units a frame from 700: by the 18th frame the nearest vertices lie within a step.
        const ShownRun on = run_shown(1, 40, true, false, 20, 0, true);
        EXPECT_EQ(g_gl.fg.shared.rejected - rejected > 0, c.refused);
        if (c.refused) {
            EXPECT_STREQ(g_gl.fg.shared.reject_why.load(), "camera passes through geometry");
        }
        EXPECT_GT(on.generated, 10u);
    }
}

}  // namespace KV_TEST_FILE
