// Textured triangles: one console triangle (a polygon half, a sprite half) becomes three TexVertex
// records in the textured batch. The texture page, CLUT, colour depth, limits and filter travel in every
// vertex, so changes of texture page do not break batches; the fragment program fetches texels from
// the native VRAM texture.
#pragma once

#include "psx_types.h"

struct TexVertex {
    float pos[2];        // native VRAM x, y
    float uv[2];         // texels, after the half-texel shift
    float col[4];        // modulation colour 0..1; a = 1.0 or the depth code
    float tpage[2];      // texture page origin in VRAM pixels
    float clut[2];       // CLUT origin
    float depth;         // 0 4-bit, 1 8-bit, 2 15-bit
    float raw;           // 1: no modulation
    float limits[4];     // inclusive sampling limits: u min, v min, u max, v max
    float semi;          // 0 opaque, else blend mode + 1; + 8 when dither-eligible
    float q;             // perspective weight, 0 affine
    float twin;          // texture window, GP0(E2h) bits 0..19
    float hd_source[4];  // HD replacement: page origin and native extent
    float hd_mode;       // 0 none
    float filter;        // bits 0..3 filter, bit 4 texture LOD
};
static_assert(sizeof(TexVertex) == 108, "the textured vertex array's stride");

// colours: r, g, b per vertex, 0..1; semi -1 opaque or the blend mode; limits (u min, v min, u max,
// v max) are given for sprites only and worked out here otherwise.
void gpu_textured_triangle(const int xs[3], const int ys[3], const int us[3], const int vs[3], const float colours[9],
                           u16 texpage, u16 clut_x, u16 clut_y, int raw, int semi, const int* limits);
