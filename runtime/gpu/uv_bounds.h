// The UV bounds rule: for a textured primitive, the smallest and largest texel coordinate its
// interpolation can reach on each axis, as u min, v min, u max, v max (inclusive, 0-255). The HD-texture
// bookkeeping reports it with each draw; the software rasteriser clamps its bilinear filtering to it.
#pragma once

#include "psx_types.h"

// A triangle. With perspective the bounds are the vertex extremes; otherwise the side of the range that
// the screen gradient points away from is pulled in by one texel, as affine interpolation never reaches it.
void gr_uv_bounds_triangle(const i32 xs[3], const i32 ys[3], const i32 us[3], const i32 vs[3], int perspective,
                           i32 out[4]);
// A rectangle showing texels from (u0, v0) towards (u1, v1) (for a sprite u1 = u0 + w, v1 = v0 + h).
void gr_uv_bounds_rect(i32 u0, i32 v0, i32 u1, i32 v1, i32 out[4]);
