// Software triangles: flat, gouraud, textured and gouraud-shaded textured. All four share one integer
// edge walk, so a triangle covers the same pixels whatever its kind: top-left fill convention, the
// bottom row and the right end of each row exclusive, so triangles sharing an edge never both draw it.
// Each entry draws into VRAM, then the internal-scale surface, then the selected wide surface, and
// consumes the precise and perspective data set for it.
#pragma once

#include "renderer_sw/sw_renderer.h"

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour);
void sw_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, u16 clut_x, u16 clut_y, u16 page);
// 24-bit vertex colours (0x00BBGGRR) modulate the texels; raw = 1 writes the texels unmodulated.
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1, u32 c1,
                                      int x2, int y2, int u2, int v2, u32 c2, u16 clut_x, u16 clut_y, u16 page,
                                      int raw);

// Target-level routines, with vertices already placed in the target's pixels.
void raster_flat_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], u16 colour);
void raster_gouraud_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const u16 colours[3]);
void raster_textured_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const i32 us[3], const i32 vs[3],
                              int clut_x, int clut_y, int page, int perspective, const float q[3]);
// Vertex colours as 5-bit channels; they replace the global modulation, raw the global raw flag.
void raster_shaded_textured_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const i32 us[3],
                                     const i32 vs[3], const i32 r5[3], const i32 g5[3], const i32 b5[3], int clut_x,
                                     int clut_y, int page, int raw, int perspective, const float q[3]);

// Sets the bilinear limits g_uv_lim for a textured triangle (the UV bounds rule).
void sw_tri_uv_limits(const i32 xs[3], const i32 ys[3], const i32 us[3], const i32 vs[3]);
