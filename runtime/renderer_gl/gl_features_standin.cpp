#include "renderer_gl/gl_renderer.h"

// Stand-in until the renderer draws texture banks: the GPU commands are told that none is available.
int gl_renderer_texture_banks_supported() { return 0; }
int gl_renderer_select_texture_bank(u32) { return 0; }
int gl_renderer_select_texture_bank_live_clut(u32) { return 0; }
