// Frames per second of a heavy scene on the OpenGL back end (Mesa's software rasteriser here) and on the
// software renderer, at 1x and 4x. A frame clears a 320 x 240 screen and draws 3,000 primitives:
// 1,000 textured triangles, 1,000 Gouraud triangles and 1,000 additively blended sprites. The OpenGL
// frames end with glFinish, so each one is measured to its last pixel. With the render thread the frames
// are recorded and replayed two frames behind: frames per second then count what the render thread
// keeps up with, and "emu_ms" is what a frame costs the emulation thread (recording and waits).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "framegen/console_hooks.h"
#include "framegen/present_image_ring.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_present.h"
#include "gpu/vram.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_render_thread.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"

namespace {

struct Prim {
    int x, y, dx[2], dy[2];
    u16 colour;
};

std::vector<Prim> scene_prims()
{
    std::vector<Prim> prims;
    u32 seed = 2024;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<u32>(range));
    };
    for (int i = 0; i < 1000; ++i)
        prims.push_back({next(280), next(200), {30, next(30)}, {next(8), 30}, static_cast<u16>(next(0x7FFF))});
    return prims;
}

// A 4-bit page at (640, 0) with its CLUT at (0, 480).
void upload_texture()
{
    std::vector<u16> page(64 * 256), clut(16);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 64; ++u)
            page[v * 64 + u] = static_cast<u16>(u * 0x1111 + v);
    for (int i = 0; i < 16; ++i)
        clut[i] = static_cast<u16>(0x0421 * (i + 1) | (i == 7 ? 0x8000 : 0));
    gr_vram_transfer_in(640, 0, 64, 256, page.data());
    gr_vram_transfer_in(0, 480, 16, 1, clut.data());
}

void draw_frame(const std::vector<Prim>& prims)
{
    gr_fill_rect(0, 0, 320, 240, 0x1084);
    for (const Prim& p : prims) {
        gr_set_semi_transparency(0, 0);
        gr_set_color_modulation(128, 128, 128, 0);
        gr_draw_textured_triangle(p.x, p.y, 0, 0, p.x + p.dx[0], p.y + p.dy[0], 60, 10, p.x + p.dx[1], p.y + p.dy[1],
                                  20, 60, 0, 480, 10);
        gr_draw_gouraud_triangle(p.x + 10, p.y, p.colour, p.x + 10 + p.dx[0], p.y + p.dy[0], 0x7C00, p.x + 10 + p.dx[1],
                                 p.y + p.dy[1], 0x001F);
        gr_set_semi_transparency(1, 1);
        gr_draw_textured_rect(p.x, p.y + 5, 24, 16, 8, 8, 0, 480, 10 | 1 << 5);
    }
}

void BM_HeavyFrame(benchmark::State& state)
{
    const bool gl = state.range(0) == 1;
    const int scale = static_cast<int>(state.range(1));
    if (gl) {
        if (!gl_scene_start(scale)) {
            state.SkipWithError("no OpenGL 3.3 core context");
            return;
        }
    } else {
        gpu_scene_reset();
        gr_set_scale(scale);
    }
    gr_set_draw_area(0, 0, 319, 239);
    upload_texture();
    const std::vector<Prim> prims = scene_prims();
    for (auto _ : state) {
        draw_frame(prims);
        if (gl) {
            g_renderer_coherence->flush_cpu_uploads();
            glFinish();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(gl ? "OpenGL frames" : "software frames");
    gpu_scene_reset();
}

BENCHMARK(BM_HeavyFrame)
    ->ArgNames({"opengl", "scale"})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({0, 1})
    ->Args({0, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HeavyFrameRenderThread(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    if (!gl_scene_start(scale)) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    gr_set_draw_area(0, 0, 319, 239);
    upload_texture();
    const std::vector<Prim> prims = scene_prims();
    if (!g_renderer_pacing->render_thread_start(2)) {
        state.SkipWithError("the render thread did not start");
        gpu_scene_reset();
        return;
    }
    double emu_s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        draw_frame(prims);
        g_renderer_pacing->render_thread_frame_boundary();
        emu_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    g_renderer_pacing->render_thread_stop();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["emu_ms"] = state.iterations() ? 1e3 * emu_s / static_cast<double>(state.iterations()) : 0.0;
    state.SetLabel("OpenGL frames through the render thread");
    gpu_scene_reset();
}

BENCHMARK(BM_HeavyFrameRenderThread)->ArgNames({"scale"})->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the present-image ring costs a present: the 320 x 240 picture presented into a window of 640 x 480
// and of 1920 x 1080, with the ring taking every picture (read back whole and reduced) and switched off.
void BM_PresentImageRing(benchmark::State& state)
{
    const bool ring = state.range(0) == 1;
    const int h = static_cast<int>(state.range(1)), w = h == 1080 ? 1920 : 640;
    if (ring)
        unsetenv("PSX_PRESENT_IMAGE_RING");
    else
        setenv("PSX_PRESENT_IMAGE_RING", "0", 1);
    framegen_register_console_hooks();
    present_image_ring_reset();
    if (!gl_scene_start(1) || !gl_test_present_window(w, h)) {
        state.SkipWithError("no OpenGL 3.3 core context or window");
        return;
    }
    g_renderer_present->set_display_aspect(4, 3);
    gr_fill_rect(0, 0, 320, 240, 0x1084);
    for (auto _ : state) {
        g_renderer_present->invalidate_present();  // the same picture is presented again, not skipped
        g_renderer_present->present_vram(0, 0, 320, 240, 0, 0);
        glFinish();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(ring ? "presents, thumbnails kept" : "presents, ring off");
    gl_test_present_window_done();
    gl_test_stop();
    gpu_scene_reset();
    present_image_ring_reset();
    unsetenv("PSX_PRESENT_IMAGE_RING");
}

BENCHMARK(BM_PresentImageRing)
    ->ArgNames({"ring", "window_h"})
    ->Args({1, 480})
    ->Args({0, 480})
    ->Args({1, 1080})
    ->Args({0, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
