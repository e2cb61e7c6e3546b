// Stand-in until the renderer changes its scale while a game runs and measures its presents: nothing is
// live-capable, the scale is fixed (so dynamic resolution stays off), and every total is zero.
#include "renderer_gl/gl_live.h"

int gl_renderer_internal_scale_live_capable() { return 0; }
int gl_renderer_set_internal_scale_live(int) { return 0; }
void gl_renderer_set_frame_generation(int) {}
void gl_renderer_set_scanlines(int, float) {}
int gl_renderer_dynamic_resolution_ceiling() { return 1; }
int gl_renderer_step_internal_scale_now(int) { return 0; }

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
