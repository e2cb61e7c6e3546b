// Software wide surfaces for widescreen output: up to four surfaces, each mirroring one framebuffer of
// VRAM (keyed by its VRAM x, the base) but W pixels wide, with the 4:3 framebuffer M pixels in from the
// left. While one is selected as the target, every primitive is also drawn into it, shifted into surface
// coordinates and clipped only by the surface and the view pads, not by the drawing area's sides.
// Surfaces are (S * W) x (S * 512) at internal scale S; VRAM x maps to surface column S * (x + M + shift
// - base), y to S * y.
#pragma once

#include "renderer_sw/sw_renderer.h"

extern i32 g_wide_w;         // W, in VRAM pixels; 0 = wide surfaces off
extern i32 g_wide_off;       // M, surface columns before the 4:3 region
extern u16* g_wide_surf[4];  // zero-filled when created
extern i32 g_wide_base[4];   // -1 = free slot
extern u16* g_wide_cur;      // the selected target surface, or null
extern i32 g_wide_cur_base;

// width <= 0 turns wide surfaces off; the current width keeps the surfaces and only stores the margin;
// any other width discards them.
void sw_wide_configure(int width, int margin);
// The view: a shift added to every x and columns at each side that primitives may not draw into.
void sw_wide_set_view(int enabled, int shift, int left_pad, int right_pad);
// The surface of a base, created on first use in a free slot; null when off, full or out of memory.
u16* wide_surf_for(int base);
void sw_wide_set_target(int base);
void sw_wide_disable_target();
// Rows y .. y + h - 1 (in VRAM rows), every column.
void sw_wide_clear(int base, int y, int h, u16 colour);
// The same rows, only the M-wide margins: sides bit 0 left, bit 1 right.
void sw_wide_clear_margins(int base, int y, int h, u16 colour, int sides);
// A rectangle of another wide surface into the selected one, as textured pixels modulated by r, g, b;
// semi is the blend mode for the copy, or -1 for none.
void sw_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                           int raw, int semi);
// h VRAM rows from y of an existing surface as 0xFFRRGGBB, S * W pixels a row. Returns the pixels written.
int sw_render_wide_display(u32* out, int pitch, int base, int y, int h);
// The whole existing surface, when `capacity` pixels hold it. Returns the pixels written.
int sw_wide_dump_full(u32* out, int capacity, i32* width, i32* height, int base);
int sw_wide_width();
// A 16 x 16-texel tile into the selected surface, clipped to 240 rows from `top`; the modulation, raw
// flag and semi-transparency it sets stay set.
void sw_wide_emit_tile(int top, int x, int y, int u, int v, int clut_x, int clut_y, int page, u32 colour, int semi_on,
                       int semi_mode, int raw);

// ---- used by the renderer's other passes ----

// Frees every surface, frees the slots and deselects the target (the internal scale changed).
void sw_wide_discard_surfaces();
// The wide target record, when a surface is selected.
bool sw_wide_target(RasterTarget* out);
// o = M + shift - the selected base: VRAM x maps to surface column S * (x + o).
i32 sw_wide_offset();
// Whether the backdrop stretch applies to the primitive being drawn, and the stretched x.
bool sw_wide_backdrop_stretch();
i32 sw_wide_stretch_x(i32 x);
// True when a flat rectangle x .. x + w covers the whole 4:3 region of the selected base: it then fills
// the surface's whole width.
bool sw_wide_covers_region(int x, int w);
// A line point's S x S block in the selected surface.
void wide_put_block_opaque(int x, int y, u16 colour);
