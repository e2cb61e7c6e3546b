// Stand-in until the OpenGL renderer runs its render thread and frame generation: every figure is zero.
#include "renderer_gl/gl_present.h"

void rt_get_stats(GlRenderRingStats* out)
{
    if (out)
        *out = GlRenderRingStats{};
}

void gl_renderer_frame_gen_counts(u64* generated, u64* real)
{
    if (generated)
        *generated = 0;
    if (real)
        *real = 0;
}
