// Conversions of 15-bit VRAM colours (bits 0-4 red, 5-9 green, 10-14 blue; bit 15 ignored) to 8 bits a
// channel, by the expansion that maps 0 to 0 and 31 to 255.
#pragma once

#include "psx_types.h"

inline u32 psx_color5to8(u32 c5) { return (c5 << 3) | (c5 >> 2); }

// 0xFFRRGGBB.
inline u32 psx_argb_from_555(u16 c)
{
    return 0xFF000000u | psx_color5to8(c & 31) << 16 | psx_color5to8((c >> 5) & 31) << 8 |
           psx_color5to8((c >> 10) & 31);
}
