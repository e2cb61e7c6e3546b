// Untextured primitives on the high-resolution surface: flat and Gouraud triangles, flat rectangles as
// two triangles, and lines. Triangles and most lines join the flat batch; a line that cannot be batched
// is drawn at once. Also the fill segments of a VRAM fill, sprites split into two textured triangles,
// and the dirty marking of a drawn primitive. Coordinates are native VRAM pixels after the drawing
// offset; the internal scale is applied only by viewport and scissor.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_api.h"

// The vertex of the flat batch: position, colour 0..1 and the packed code a, which carries the mask
// bit (+1), dither eligibility (+262144) and, for precise triangles, the depth (see gpu_geometry).
struct GeoVertex {
    float x, y;
    float r, g, b;
    float a;
};
static_assert(sizeof(GeoVertex) == 24, "the geometry vertex array's stride");

constexpr float kGeoDitherCode = 262144.0f;

// mode GL_TRIANGLES with n = 3 or GL_LINES with n = 2; colours are 15-bit words (a flat primitive
// repeats one); semi is -1 opaque, else the blend mode.
void gpu_geometry(GLenum mode, const int xs[], const int ys[], const u16 colours[], int n, int semi);
// Clears one segment of a fill on the bound high-resolution surface: colour with the mask bit clear,
// stencil 0; grows the pack-dirty and CPU-dirty rectangles.
void fill_segment(int x, int y, int w, int h, float r, float g, float b);
// A sprite with texture coordinates from (us, vs) at the top-left to (ue, ve) at the bottom-right,
// exclusive (reversed when ue < us or ve < vs), as two textured triangles.
void gpu_textured_rect(int x, int y, int w, int h, int us, int vs, int ue, int ve, int clut_x, int clut_y, int texpage,
                       int semi);
// Records the clipped bounding box of a primitive that is about to be drawn.
void mark_prim_dirty(const int xs[], const int ys[], int n);
// The colour channel of a 5-bit value k in the surfaces' basis.
float gl_channel5(int k);
