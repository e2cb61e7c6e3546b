/*
 * Finds which texels a primitive can sample, one axis at a time. Each public function runs u and v
 * through the same steps: take the extremes, trim the end that is never reached, fold into one
 * 256-texel page. The trim must precede the fold, or an exclusive end of 256 would widen 240-255
 * to the whole page.
 */
#include "gpu/uv_bounds.h"

#include <algorithm>

// Bounds that lie in different 256-texel blocks (negative or wrapped values) cover the whole page.
static void fold_axis(i32 lo, i32 hi, i32* out_lo, i32* out_hi)
{
    if (static_cast<u32>(lo ^ hi) >= 256) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = lo & 0xFF;
        *out_hi = hi & 0xFF;
    }
}

static void triangle_axis(const i32 xs[3], const i32 ys[3], const i32 t[3], int perspective, s64 area, i32* lo, i32* hi)
{
    i32 mn = std::min({t[0], t[1], t[2]});
    i32 mx = std::max({t[0], t[1], t[2]});
    if (!perspective) {
        const s64 x0 = xs[0], x1 = xs[1], x2 = xs[2], y0 = ys[0], y1 = ys[1], y2 = ys[2];
        s64 gx = t[0] * (y1 - y2) + t[1] * (y2 - y0) + t[2] * (y0 - y1);
        s64 gy = t[0] * (x2 - x1) + t[1] * (x0 - x2) + t[2] * (x1 - x0);
        // Only a gradient along a single screen axis trims; a diagonal one gives 0 and keeps the
        // vertex extremes. Just the sign matters, so area is never divided by, only used to undo
        // the winding. Corners (0,0), (16,0), (0,16) with t 0, 16, 0 give gx = area = 256, hence
        // 0-15.
        s64 d = gx == 0 ? gy : (gy != 0 ? 0 : gx);
        if (area < 0)
            d = -d;
        else if (area == 0)
            d = 0;
        if (d > 0 && mx > mn)
            --mx;
        if (d < 0 && mx > mn)
            ++mn;
    }
    fold_axis(mn, mx, lo, hi);
}

void gr_uv_bounds_triangle(const i32 xs[3], const i32 ys[3], const i32 us[3], const i32 vs[3], int perspective,
                           i32 out[4])
{
    const s64 x0 = xs[0], x1 = xs[1], x2 = xs[2], y0 = ys[0], y1 = ys[1], y2 = ys[2];
    s64 area = (y2 - y0) * (x1 - x0) + (x0 - x2) * (y1 - y0);
    triangle_axis(xs, ys, us, perspective, area, &out[0], &out[2]);
    triangle_axis(xs, ys, vs, perspective, area, &out[1], &out[3]);
}

static void rect_axis(i32 t0, i32 t1, i32* lo, i32* hi)
{
    // The start is shown and the end is not: 0 to 16 gives 0-15, the mirrored 16 to 0 gives 1-16.
    i32 mx = t1 > t0 ? std::max(t0, t1) - 1 : std::max(t0, t1);
    i32 mn = std::min(t0, t1);
    if (t1 < t0 && mn < mx)
        ++mn;
    fold_axis(mn, mx, lo, hi);
}

void gr_uv_bounds_rect(i32 u0, i32 v0, i32 u1, i32 v1, i32 out[4])
{
    rect_axis(u0, u1, &out[0], &out[2]);
    rect_axis(v0, v1, &out[1], &out[3]);
}
