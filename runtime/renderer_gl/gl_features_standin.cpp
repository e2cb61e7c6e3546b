#include "renderer_gl/gl_renderer.h"

// Stand-in until frames are blended between: the blend switch has nothing to set.
void gl_renderer_set_interpolation_blend(int) {}
