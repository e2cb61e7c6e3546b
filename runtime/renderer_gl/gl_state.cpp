/*
 * Defines the renderer's state record and resets part of its drawing state; constinit has it
 * initialised before any dynamic initialiser runs.
 */
#include "renderer_gl/gl_state.h"

constinit GlState g_gl;

// The drawing offset, dither bit, texture filter and next-triangle data keep their values.
void gl_reset_draw_state()
{
    g_gl.draw.semi_on = 0, g_gl.draw.semi_mode = 0;
    g_gl.draw.mask_set = 0, g_gl.draw.mask_check = 0;
    g_gl.draw.texwin_mask_x = g_gl.draw.texwin_mask_y = g_gl.draw.texwin_off_x = g_gl.draw.texwin_off_y = 0;
    g_gl.draw.modulation_r = g_gl.draw.modulation_g = g_gl.draw.modulation_b = 128;
    g_gl.draw.modulation_raw = 0;
    g_gl.draw.area_x1 = 0, g_gl.draw.area_y1 = 0, g_gl.draw.area_x2 = 1023, g_gl.draw.area_y2 = 511;
}
