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
