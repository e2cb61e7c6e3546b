// Stand-in until the OpenGL renderer presents and runs its render thread, dynamic resolution and frame
// generation: the session never presents through it (the software image is shown), so nothing is
// presented here and every figure is zero.
#include "renderer_gl/gl_present.h"

#include <cstdio>

void gl_renderer_present_vram(int, int, int, int, int, int) {}
int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
void gl_renderer_present(const u32*, int, int, int, int, int) {}
void gl_renderer_present_blank() {}
int gl_renderer_present_hold_last() { return 0; }
void gl_renderer_set_fmv_filter(int) {}
void gl_renderer_note_present_depth24(int) {}
void gl_renderer_set_interpolation_suspended(int) {}

void rt_get_stats(GlRenderRingStats* out)
{
    if (out)
        *out = GlRenderRingStats{};
}

void gl_renderer_dynres_stats(i32* level, double* load)
{
    if (level)
        *level = 0;
    if (load)
        *load = 0;
}

void gl_renderer_frame_gen_counts(u64* generated, u64* real)
{
    if (generated)
        *generated = 0;
    if (real)
        *real = 0;
}

int gl_renderer_swap_timing_json(char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    return std::snprintf(buffer, static_cast<size_t>(size),
                         "\"measured\":0,\"gap_ms\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                         "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
}
