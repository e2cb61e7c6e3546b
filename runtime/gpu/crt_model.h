// The CRT colour model: a lookup table from every 15-bit VRAM colour to the 8-bit RGB a television of a
// chosen kind would have shown (its phosphor primaries, gamma, peak and black level), converted to the
// host display's colour space. The display path builds one table per change of kind.
#pragma once

#include "psx_types.h"

// Screen kinds, also the values of the configuration's crt_filter key.
enum : int { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3 };

// 1 and the kind for "raw", "crt", "composite" and "trinitron" (exact, case-sensitive); 0 otherwise,
// with kind untouched.
int screen_kind_from_name(const char* name, int* kind);

// The request for a table.
struct ColorLutDesc {
    i32 kind;
    double strength;  // negative: the kind's default
    i32 gamut;        // 1 Display P3 output, anything else sRGB
};

// 98,305 bytes: red, green, blue for each of 32,768 colours, then the pass-through flag.
enum : int { COLOR_LUT_ENTRIES = 32768, COLOR_LUT_BYTES = 3 * COLOR_LUT_ENTRIES + 1 };

// A table for the request (no request or kind 0: the plain 5-to-8-bit expansion); null when it cannot
// be allocated.
u8* color_lut_create(const ColorLutDesc* desc);
void color_lut_destroy(u8* table);
int color_lut_is_passthrough(const u8* table);  // 0 for a null table
// The bytes of colour AND 0x7FFF: the mask bit plays no part. Inline, as the display's conversion reads a
// whole picture through it.
inline void color_lut_map555(const u8* table, u16 colour, u8* r, u8* g, u8* b)
{
    const int i = colour & 0x7FFF;
    *r = table[3 * i];
    *g = table[3 * i + 1];
    *b = table[3 * i + 2];
}
