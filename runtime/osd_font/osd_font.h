// The 8x8 font of the on-screen text: printable ASCII, one byte a row, the leftmost pixel in bit 7.
#pragma once

#include "psx_types.h"

constexpr int OSD_FONT_SIZE = 8;

// The eight rows of a character's glyph; characters outside 0x20..0x7E show as '?'.
const u8* osd_font_glyph(char c);
// Whether `c` has a glyph of its own (printable ASCII) rather than the '?' that stands in.
bool osd_font_has_glyph(char c);
// Width in pixels of `text` drawn at `scale` (8 x scale a character); 0 for null.
int osd_font_text_width(const char* text, int scale);
// Draws `text` with its top-left corner at (x, y) into a 32-bit image of w x h pixels, rows `pitch`
// pixels apart, each glyph pixel a scale x scale block of `colour`. Pixels outside the image are skipped.
void osd_font_draw(u32* pixels, int w, int h, int pitch, int x, int y, const char* text, u32 colour, int scale);
