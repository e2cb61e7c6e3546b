// Which generation of render-pass images interpolation shows: the slot rules the render passes and the
// OpenGL renderer's interpolation share. Inline: the renderer uses them without linking frame generation.
#pragma once

#include "psx_types.h"

// The valid slot (bit i of `valid_mask`) with the smallest order; -1 when none is valid.
inline int render_pass_generation_oldest(u32 valid_mask, const u64* orders, int count)
{
    int oldest = -1;
    for (int i = 0; i < count; ++i)
        if ((valid_mask >> i & 1) && (oldest < 0 || orders[i] < orders[oldest]))
            oldest = i;
    return oldest;
}

// Whether a generation made for flip record a (origin x, origin y and three more values: source path and
// size) belongs to flip record b. The last three must agree. A generation drawn for the frame on screen
// (flip shown off) needs the same origin; one drawn for the frame after the next flip (flip shown on)
// needs an origin that moved in x or y.
inline int render_pass_gen_flip_matches(int flip_shown, int a1, int a2, int a3, int a4, int a5, int b1, int b2, int b3,
                                        int b4, int b5)
{
    if (a3 != b3 || a4 != b4 || a5 != b5)
        return 0;
    const bool same_origin = a1 == b1 && a2 == b2;
    return flip_shown ? !same_origin : same_origin;
}

// The slot the next generation is written to: among the first `count` (at most 32), the first that is
// neither the current one nor valid; when all are taken, the oldest but the current one. -1 when none.
inline int render_pass_generation_write(int current, u32 valid_mask, const u64* orders, int count)
{
    const int n = count < 32 ? count : 32;
    for (int i = 0; i < n; ++i)
        if (i != current && !(valid_mask >> i & 1))
            return i;
    int oldest = -1;
    for (int i = 0; i < n; ++i)
        if (i != current && (oldest < 0 || orders[i] < orders[oldest]))
            oldest = i;
    return oldest;
}

// The two images around a present: `phases` ascending (16.16), `position` in source intervals. Gives the
// images before and after it and how far it lies between them; within 1/256 of an image it is that image
// alone. Before the first image or past the last, that image alone. 0 without phases.
inline int render_pass_select(const u32* phases, int count, double position, int* lo, int* hi, float* fraction)
{
    if (!phases || count <= 0 || !lo || !hi || !fraction)
        return 0;
    const double x = position * 65536.0;
    *fraction = 0;
    if (x <= phases[0]) {
        *lo = *hi = 0;
        return 1;
    }
    for (int i = 1; i < count; ++i) {
        if (phases[i] <= x)
            continue;
        const double span = static_cast<double>(phases[i]) - phases[i - 1];
        const double f = span > 0 ? (x - phases[i - 1]) / span : 0;
        if (f <= 1.0 / 256) {
            *lo = *hi = i - 1;
        } else if (f >= 255.0 / 256) {
            *lo = *hi = i;
        } else {
            *lo = i - 1;
            *hi = i;
            *fraction = static_cast<float>(f);
        }
        return 1;
    }
    *lo = *hi = count - 1;
    return 1;
}

// As render_pass_select, for a shown generation: positions beyond four intervals are refused, and `hold`
// shows the earlier image alone.
inline int render_pass_gen_select_mode(const u32* phases, int count, double position, int hold, int* lo, int* hi,
                                       float* fraction)
{
    if (!(position <= 4) || !render_pass_select(phases, count, position, lo, hi, fraction))
        return 0;
    if (hold) {
        *hi = *lo;
        *fraction = 0;
    }
    return 1;
}

inline int render_pass_gen_select(const u32* phases, int count, double position, int* lo, int* hi, float* fraction)
{
    return render_pass_gen_select_mode(phases, count, position, 0, lo, hi, fraction);
}
