// The shading settings of the card: texture LOD with its anisotropy, accurate blending and dithering.
// A change takes effect at once when a context exists, after what was drawn under the old value is
// finished; without one it is stored and the next context starts with it.
#pragma once

#include "psx_types.h"

// LOD sampling on when mode is not 0; aniso 1..16 taps (below 2 gives 1).
void gl_renderer_set_texture_lod(int mode, int aniso);
int gl_renderer_texture_lod();
int gl_renderer_anisotropy();
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending();
// 0 off, 1 the native VRAM grid, 2 the output grid; any other value is 0.
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering();
