// The 8 x 8 bitmap font of the on-screen display, the rewind strip and the save-state menu: the public-
// domain font8x8 basic glyphs for characters 32 to 126, one byte per row from the top, bit 0 leftmost.
#pragma once

#include "psx_types.h"

extern const u8 FONT8X8[95][8];

// The glyph of a character; characters outside 32..126 draw as '?'.
static inline const u8* font8x8_glyph(unsigned char c)
{
    return FONT8X8[(c >= 32 && c <= 126 ? c : '?') - 32];
}
