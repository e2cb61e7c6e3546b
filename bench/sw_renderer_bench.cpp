// Software-rendered triangles per second, textured and gouraud, at native and 4x internal scale. Each
// triangle covers about 450 VRAM pixels (16 times that at 4x), spread over a 320 x 240 screen. Beside
// them what the test disc's boot draws most: sprites of a 4-bit page, 256 x 16 pixels each, tiling a
// picture, and a subtracting flat rectangle over a 640 x 480 screen a row band at a time (its fades);
// and the shell's clear of its screen.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/vram.h"
#include "renderer_sw/sw_rects_lines.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_triangles.h"

namespace {

struct Tri {
    int x[3], y[3];
};

std::vector<Tri> scene_triangles()
{
    std::vector<Tri> tris;
    u32 seed = 12345;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<u32>(range));
    };
    for (int i = 0; i < 256; ++i) {
        const int x = next(290), y = next(210);
        tris.push_back({{x, x + 30, x + next(30)}, {y, y + next(8), y + 30}});
    }
    return tris;
}

void set_up(int scale)
{
    sw_renderer_set_scale(scale);
    sw_renderer_init(vram);
    sw_set_draw_area(0, 0, 319, 239);
    // A 4-bit texture page at (640, 0) with its CLUT at (0, 480).
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 64; ++u)
            vram[v * 1024 + 640 + u] = static_cast<u16>(u * 0x1111 + v);
    for (int i = 0; i < 16; ++i)
        vram[480 * 1024 + i] = static_cast<u16>(0x0421 * (i + 1));
}

void BM_TexturedTriangles(benchmark::State& state)
{
    set_up(static_cast<int>(state.range(0)));
    const std::vector<Tri> tris = scene_triangles();
    size_t i = 0;
    for (auto _ : state) {
        const Tri& t = tris[i++ & 255];
        sw_draw_textured_triangle(t.x[0], t.y[0], 0, 0, t.x[1], t.y[1], 60, 10, t.x[2], t.y[2], 20, 60, 0, 480,
                                  10 | 0 << 7);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel("triangles");
    sw_renderer_set_scale(1);
}

void BM_GouraudTriangles(benchmark::State& state)
{
    set_up(static_cast<int>(state.range(0)));
    const std::vector<Tri> tris = scene_triangles();
    size_t i = 0;
    for (auto _ : state) {
        const Tri& t = tris[i++ & 255];
        sw_draw_gouraud_triangle(t.x[0], t.y[0], 0x001F, t.x[1], t.y[1], 0x03E0, t.x[2], t.y[2], 0x7C00);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel("triangles");
    sw_renderer_set_scale(1);
}

void BM_TexturedSprites(benchmark::State& state)
{
    set_up(static_cast<int>(state.range(0)));
    sw_set_draw_area(0, 0, 639, 479);
    int band = 0;
    for (auto _ : state) {
        sw_draw_textured_rect(0, band * 16, 256, 16, 0, band * 16, 0, 480, 10 | 0 << 7);
        band = (band + 1) % 15;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 256 * 16);
    state.SetLabel("pixels");
    sw_renderer_set_scale(1);
}

void BM_SubtractedRects(benchmark::State& state)
{
    set_up(static_cast<int>(state.range(0)));
    sw_set_draw_area(0, 0, 639, 479);
    sw_set_semi_transparency(1, 2);
    int band = 0;
    for (auto _ : state) {
        sw_draw_flat_rect(0, band * 16, 640, 16, 0x0842);
        band = (band + 1) % 30;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 640 * 16);
    state.SetLabel("pixels");
    sw_renderer_set_scale(1);
}

// The shell's clear: a fill of a 640 x 480 screen with a colour that is not one repeated byte.
void BM_FillScreen(benchmark::State& state)
{
    set_up(static_cast<int>(state.range(0)));
    for (auto _ : state)
        sw_fill_rect(0, 0, 640, 480, 0x2C63);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480);
    state.SetLabel("pixels");
    sw_renderer_set_scale(1);
}

}  // namespace

BENCHMARK(BM_TexturedTriangles)->Arg(1)->Arg(4)->ArgName("scale");
BENCHMARK(BM_GouraudTriangles)->Arg(1)->Arg(4)->ArgName("scale");
BENCHMARK(BM_TexturedSprites)->Arg(1)->Arg(4)->ArgName("scale");
BENCHMARK(BM_SubtractedRects)->Arg(1)->Arg(4)->ArgName("scale");
BENCHMARK(BM_FillScreen)->Arg(1)->Arg(4)->ArgName("scale");

BENCHMARK_MAIN();
