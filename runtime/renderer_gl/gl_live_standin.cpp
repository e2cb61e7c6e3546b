// Stand-in until the renderer measures its presents and its render thread and generates frames: every
// total is zero, no render thread runs and frame generation is never switched on.
#include "renderer_gl/gl_live.h"

void gl_renderer_set_frame_generation(int) {}

void gl_renderer_host_ledger(u64 out[6])
{
    for (int i = 0; i < 6; i++)
        out[i] = 0;
}

int gl_renderer_render_thread_active() { return 0; }
void gl_renderer_render_thread_measure(int) {}

void gl_renderer_render_thread_costs(u64* frames, u64* cpu_ns, u64* gpu_ns)
{
    if (frames)
        *frames = 0;
    if (cpu_ns)
        *cpu_ns = 0;
    if (gpu_ns)
        *gpu_ns = 0;
}

void gl_renderer_frame_gen_costs(u64* cost_ns, u64* generated)
{
    if (cost_ns)
        *cost_ns = 0;
    if (generated)
        *generated = 0;
}

void gl_renderer_frame_gen_hold(int, double) {}
