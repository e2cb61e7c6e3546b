// What generated frames cost on the OpenGL renderer on Mesa (a hidden window): tests/guest/fg_scene.c, a
// textured mesh that the camera approaches one step per real frame with a HUD quad, flipped every second
// VBlank on a 60 Hz display, with the render thread and frame generation on (redraw or reprojection), over
// 600 real frames paced by the real clock. Each run reports the cost of one generated frame as its timer
// query measured it on the GPU and as the render thread's wall time (CPU), the present intervals as the
// present telemetry measured them (p50 and p99), and how many planned generated frames were skipped or came
// too late to be drawn; with reprojection also the last kind pass's time and the last warp and resolve
// time, and how many frames were warped or fell back to the replay.
//
// Google Benchmark runs them as BM_FrameGeneration/<scale>/<method> (the internal scale 1 or 4; method 0
// redraw, 1 reprojection), one iteration each, with the figures as counters. Run it pinned to one core,
// several times, and compare medians.
//
// The last run, BM_StereoPair/2, is what a stereo pair costs the emulation thread: tests/guest/rp_scene.c
// drawn once as the game's frame, then 60 pairs of its two eyes (two full render passes from one
// checkpoint each) at internal scale 2, no shedding; the median and the slowest pair in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/frame_count.h"
#include "devices/gte_extensions.h"
#include "devices/gte_precision.h"
#include "framegen/console_hooks.h"
#include "framegen/guest_span.h"
#include "framegen/transaction.h"
#include "framegen/video_telemetry.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_present.h"
#include "platform/clock.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_rt_ring.h"
#include "renderer_gl/gl_state.h"
#include "support/codegen_machine.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"

namespace {

constexpr int kRealFrames = 600;
constexpr u64 kRefreshNs = 1000000000ull / 60;

struct Figures {
    double gpu_us, cpu_us, p50_us, p99_us, generated, skipped, late;
    double kind_ms, warp_ms, reprojected, fallback;
    bool ran;
};

// One VBlank at its time on the real clock: the present of what the GPU shows, the frame boundary.
void vblank(u64 due_ns)
{
    const u64 now = platform_monotonic_ns();
    if (due_ns > now)
        platform_sleep_ns(due_ns - now);
    frame_count_advance();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    g_renderer_present->present_vram(info.x, info.y, 320, 240, 0, 0);
    g_renderer_pacing->render_thread_frame_boundary();
}

Figures run_scene(int scale, int method)
{
    Figures f{};
    CodegenMachine m("fg_scene");
    guest_image_mark_as_code(m.image);
    framegen_register_console_hooks();
    if (!gl_scene_start(scale) || !gl_test_present_window(320 * scale, 240 * scale))
        return f;
    if (g_renderer_pacing->render_thread_start(2) != 1) {
        gl_test_present_window_done();
        gl_test_stop();
        return f;
    }
    g_renderer_pacing->set_frame_generation_method(method);
    g_renderer_pacing->set_frame_generation(1);
    g_renderer_pacing->frame_gen_configure(60.0, 59.94);
    g_renderer_pacing->render_thread_frame_boundary();
    m.call(m.sym("upload_texture"));
    const u64 g0 = g_gl.fg.shared.generated, s0 = g_gl.fg.shared.gen_skipped, l0 = g_gl.fg.shared.end_phase;
    const u64 cpu0 = g_gl.fg.shared.gen_cpu_ns, gpu0 = g_gl.fg.shared.gen_gpu_ns, t0 = g_gl.fg.shared.gen_timed;
    const u64 r0 = g_gl.fg.shared.reprojected, b0 = g_gl.fg.shared.reproject_fallback;
    psx_video_telemetry_cadence(0, 1, nullptr);  // the intervals start afresh with this run
    u64 due = platform_monotonic_ns() + kRefreshNs;
    for (int frame = 0; frame < kRealFrames; ++frame) {
        m.call(m.sym("main"));
        vblank(due);
        due += kRefreshNs;
        m.call(m.sym("flip"));
        vblank(due);
        due += kRefreshNs;
    }
    rt_drain();
    g_renderer_coherence->render_thread_sync("bench");
    VideoCadence c{};
    psx_video_telemetry_cadence(0, 0, &c);
    const u64 timed = g_gl.fg.shared.gen_timed - t0;
    f.gpu_us =
        timed ? static_cast<double>(g_gl.fg.shared.gen_gpu_ns - gpu0) / 1000.0 / static_cast<double>(timed) : 0.0;
    f.cpu_us =
        timed ? static_cast<double>(g_gl.fg.shared.gen_cpu_ns - cpu0) / 1000.0 / static_cast<double>(timed) : 0.0;
    f.p50_us = c.p50_us;
    f.p99_us = c.p99_us;
    f.generated = static_cast<double>(g_gl.fg.shared.generated - g0);
    f.skipped = static_cast<double>(g_gl.fg.shared.gen_skipped - s0);
    f.late = static_cast<double>(g_gl.fg.shared.end_phase - l0);
    f.reprojected = static_cast<double>(g_gl.fg.shared.reprojected - r0);
    // The last warped frame's passes; none when no frame of this run was warped.
    f.kind_ms = f.reprojected > 0 ? g_gl.fg.shared.rp_t_z.load() : 0.0;
    f.warp_ms = f.reprojected > 0 ? g_gl.fg.shared.rp_t_w.load() : 0.0;
    f.fallback = static_cast<double>(g_gl.fg.shared.reproject_fallback - b0);
    f.ran = true;
    g_renderer_pacing->set_frame_generation_method(0);
    g_renderer_pacing->render_thread_stop();
    gl_test_present_window_done();
    gl_test_stop();
    gpu_scene_reset();
    gte_fg_source_set(0);
    return f;
}

void BM_FrameGeneration(benchmark::State& state)
{
    Figures f{};
    for (auto _ : state)
        f = run_scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!f.ran) {
        state.SkipWithError("no OpenGL window here");
        return;
    }
    state.counters["gen_gpu_us"] = f.gpu_us;
    state.counters["gen_cpu_us"] = f.cpu_us;
    state.counters["present_p50_us"] = f.p50_us;
    state.counters["present_p99_us"] = f.p99_us;
    state.counters["generated"] = f.generated;
    state.counters["skipped"] = f.skipped;
    state.counters["late"] = f.late;
    if (state.range(1) == 1) {
        state.counters["kind_ms"] = f.kind_ms;
        state.counters["warp_resolve_ms"] = f.warp_ms;
        state.counters["reprojected"] = f.reprojected;
        state.counters["fallback"] = f.fallback;
    }
}
BENCHMARK(BM_FrameGeneration)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An eye of the pair: the render view 40 units to its side, then the scene's drawing routine.
struct PairScene {
    CodegenMachine* m;
    u32 stop;
};
int draw_eye(CPUState* cpu, void* user, u32 eye)
{
    const PairScene* scene = static_cast<const PairScene*>(user);
    gte_render_view_set(eye == 0 ? -40 : 40, 0, 0);
    cpu->gpr[31] = scene->stop;
    return psx_mod_run_guest_span(cpu, scene->m->sym("draw"), scene->stop);
}

void BM_StereoPair(benchmark::State& state)
{
    std::vector<double> ms;
    for (auto _ : state) {
        CodegenMachine m("rp_scene");
        framegen_register_console_hooks();
        if (!gl_scene_start(static_cast<int>(state.range(0))))
            break;
        render_pass_reset_session();
        psx_mod_stereo_set_budget_ms(999);
        m.call(m.sym("main"));
        const u32 stop = m.image.base + ((static_cast<u32>(m.image.bytes.size()) + 15) & ~15u);
        PairScene scene = {&m, stop};
        const PSXRenderPassRequest request = {16, 2, 0, 256, 320, 240};
        for (int i = 0; i < 60; i++) {
            const u64 t0 = platform_monotonic_ns();
            if (psx_mod_render_stereo(&m.cpu, &request, draw_eye, &scene))
                ms.push_back(static_cast<double>(platform_monotonic_ns() - t0) / 1e6);
        }
        gl_test_stop();
        gpu_scene_reset();
    }
    if (ms.empty()) {
        state.SkipWithError("no OpenGL context or no pair here");
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["pair_median_ms"] = ms[ms.size() / 2];
    state.counters["pair_max_ms"] = ms.back();
    state.counters["pairs"] = static_cast<double>(ms.size());
}
BENCHMARK(BM_StereoPair)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
