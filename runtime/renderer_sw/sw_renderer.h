// The software rasteriser: the back end behind SW_BACKEND. It draws the GPU's primitives into VRAM and,
// at internal scale S >= 2, into a surface S times larger; a selected wide surface gets a third pass.
// The OpenGL renderer also calls it directly to keep an exact CPU-side copy of VRAM.
//
// Its state is plain globals, used by one thread at a time: the emulation thread, or the thread to which
// the OpenGL renderer handed it (which rebinds g_vram on each hand-over). Setters only store; the inner
// loops read the globals directly.
#pragma once

#include "gpu/draw_state.h"
#include "gpu/gr_backend.h"
#include "psx_types.h"

// The software table: every slot of the drawing operations filled, the dither, depth, HD-texture and
// optional feature slots (45-55) empty. Start-up registers it with the GPU as its default back end.
extern const GrBackend SW_BACKEND;

// ---- state ----

// VRAM, the drawing area, the texture window, the mask bits and the perspective count are the GPU's drawing
// state (gpu/draw_state.h), which the OpenGL back end reads too; the rest is the rasteriser's own.

extern i32 g_semi_trans_enabled;
extern i32 g_semi_trans_mode;                   // 0-3
extern u8 g_mod_r, g_mod_g, g_mod_b;            // texture modulation 0-31; 16 leaves a texel unchanged
extern i32 g_raw_texture;                       // texels are written without modulation
extern i32 g_texture_filter_req;                // filtering as last requested
extern i32 g_texture_filter;                    // filtering in force: requested and not exact
extern i32 g_faithful_authority;                // the exactness switch
extern i32 g_scale;                             // internal scale S, 1-4
extern u16* g_hr;                               // the internal-scale surface (S >= 2 only), or null
extern i32 g_hr_w, g_hr_h;                      // its size: 1024*S by 512*S
extern i32 g_precise_valid;                     // the next triangle has sub-pixel vertices
extern i32 g_precise_x16[3], g_precise_y16[3];  // 16.16 fixed point, vertex order as drawn
extern i32 g_perspective_valid;                 // the next textured triangle has perspective weights
extern float g_perspective_q[3];
extern i32 g_uv_lim[4];  // bilinear limits: u min, v min, u max, v max

// One destination of a primitive. A pixel (x, y) is written only when 0 <= x < width, 0 <= y < height and
// it lies inside the clip rectangle (inclusive, in the target's own pixels).
struct RasterTarget {
    u16* pixels;
    i32 width;
    i32 height;
    i32 scale;
    i32 clip_x1, clip_y1, clip_x2, clip_y2;
};

// The VRAM target: the drawing area at scale 1.
RasterTarget sw_vram_target();
// The internal-scale target (call only while g_hr exists): the drawing area scaled to whole S x S blocks.
RasterTarget sw_hr_target();
// A 16.16 position scaled by S and rounded half away from zero.
i32 sw_precise_scaled(i32 p16, i32 scale);

// ---- operations ----

// Binds VRAM and resets the per-primitive state; scale, surfaces, exactness and the precise and
// perspective data stay as they are.
void sw_renderer_init(u16* vram);
// This renderer draws the console's own textures only: when the HD-texture session asks for replacements it
// says so, once until the next init, and draws the native picture. Its textured draws and display
// conversions ask.
void sw_note_hd_replacements();
void sw_renderer_rebind_vram(u16* vram);  // only g_vram changes
// Rebuilds the internal-scale surface (black, not copied from VRAM) and discards every wide surface.
// S is the argument clamped to 1..4; when the surface cannot be had, S becomes 1.
void sw_renderer_set_scale(int scale);
int sw_renderer_scale();

// Exactness: while on, the output is what the console would draw (no filtering, no sub-pixel vertices,
// no perspective correction). A filtering request made meanwhile takes effect when it is switched off.
// Returns the filtering in force.
int sw_set_faithful_authority(int on);
int sw_faithful_authority();
void sw_set_texture_filter(int on);  // any non-zero is bilinear
int sw_texture_filter();
void sw_set_precise_triangle(int valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);  // all weights must be > 0
u64 sw_perspective_triangle_count();
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_bit, int check_bit);
void sw_set_texture_window(u32 word);  // GP0 E2 layout: mask x, mask y, offset x, offset y, 5 bits each
void sw_set_color_modulation(int r, int g, int b, int raw);  // 8-bit components, stored as 5-bit
void sw_set_draw_area(int x1, int y1, int x2, int y2);       // clamped into VRAM; x1 > x2 draws nothing
void sw_get_draw_area(i32* x1, i32* y1, i32* x2, i32* y2);
void sw_set_draw_offset(int x, int y);  // nothing: coordinates arrive with the offset added
