// Stand-in until the renderer measures its presents and generates frames: every total is zero and frame
// generation is never switched on.
#include "renderer_gl/gl_live.h"

void gl_renderer_set_frame_generation(int) {}

void gl_renderer_host_ledger(u64 out[6])
{
    for (int i = 0; i < 6; i++)
        out[i] = 0;
}

void gl_renderer_frame_gen_costs(u64* cost_ns, u64* generated)
{
    if (cost_ns)
        *cost_ns = 0;
    if (generated)
        *generated = 0;
}

void gl_renderer_frame_gen_hold(int, double) {}
