// Stand-in until the OpenGL renderer generates frames: every figure is zero.
#include "renderer_gl/gl_present.h"

void gl_renderer_frame_gen_counts(u64* generated, u64* real)
{
    if (generated)
        *generated = 0;
    if (real)
        *real = 0;
}
