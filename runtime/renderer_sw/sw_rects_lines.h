// Software rectangles, lines, fill and copy. Rectangles and lines go through the three passes (VRAM,
// internal scale, wide surface) and obey the drawing area, mask bits and semi-transparency. Fill and copy
// are block operations on absolute VRAM positions: they ignore the drawing area and blending, wrap around
// VRAM, and keep the internal-scale surface in step by block copies of their own.
#pragma once

#include "renderer_sw/sw_renderer.h"

void sw_draw_flat_rect(int x, int y, int w, int h, u16 colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);
// The texture rectangle from (u0, v0) towards (u1, v1), which may be larger, smaller or reversed.
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int page);
// Both end points are drawn.
void sw_draw_line(int x0, int y0, int x1, int y1, u16 colour);
void sw_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1);

// Every pixel of the rectangle becomes the colour as given: no drawing area, mask bits or blending.
// Sizes beyond 1024 x 512 repeat the same pixels, so they are taken as 1024 x 512.
void sw_fill_rect(int x, int y, int w, int h, u16 colour);
// Row by row, top to bottom, each source row read whole before it is written: overlap within a row is
// exact, and a destination below an overlapping source reads rows already written. The mask bits apply;
// w is at most 1024 and h at most 512 (larger values are taken as those).
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);

// Target-level routines.
void raster_flat_rect(const RasterTarget& t, int x, int y, int w, int h, u16 colour);
// Each texel covers a t.scale x t.scale block.
void raster_textured_rect(const RasterTarget& t, int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                          int page);
void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 int clut_x, int clut_y, int page);

// A line point's S x S block in the internal-scale surface, inside the scaled drawing area.
void hr_put_block_opaque(int x, int y, u16 colour);
