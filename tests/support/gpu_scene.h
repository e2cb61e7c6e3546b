// Helpers for software-renderer scenes: a clean renderer over the GPU's VRAM, packed regions of it, and
// golden images kept as PNG fixtures under tests/fixtures/.
//
// A golden image stores each 16-bit pixel losslessly in RGBA: the 5-bit channels expanded to 8 bits
// (so the file shows the picture) and the mask bit as alpha (255 clear, 128 set). Goldens hold what the
// rules give: each scene test also checks its picture against expected pixels computed from the rules,
// so a fixture is written (KV_WRITE_GOLDEN=1) only from a picture that passed those checks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_types.h"

// VRAM cleared to `fill`, the software back end active and bound to it, scale 1, no wide surface, no
// exactness, filtering off, dirty-row tracking off, and the widescreen stand-in answering "no backdrop".
void gpu_scene_reset(u16 fill = 0);

inline u16 rgb555(int r, int g, int b) { return static_cast<u16>((r & 31) | (g & 31) << 5 | (b & 31) << 10); }
inline u16 with_mask(u16 c) { return static_cast<u16>(c | 0x8000); }

// The four semi-transparency modes on one 5-bit channel, written out: back B, front F.
int reference_blend(int back, int front, int mode);

// w x h pixels of a row-major surface `pitch` pixels wide (VRAM by default), row by row.
std::vector<u16> surface_region(const u16* surface, int pitch, int x, int y, int w, int h);
std::vector<u16> vram_region(int x, int y, int w, int h);

// The w x h picture of the fixture tests/fixtures/<name>.png; empty when it is missing or of another size.
std::vector<u16> golden_picture(const std::string& name, int w, int h);
// Compares a w x h picture with the fixture tests/fixtures/<name>.png; names the first pixels that differ
// and saves the live picture as <name>.live.png in the working folder, to look at or to take over.
testing::AssertionResult golden_matches(const std::string& name, const std::vector<u16>& pixels, int w, int h);

// Compares a presented ARGB frame (0xFFRRGGBB) with a reference of its own size; on a difference names the
// sizes or the first pixel that differs and writes both as <name>.live.png and <name>.reference.png in the
// working folder.
testing::AssertionResult argb_frame_matches(const std::string& name, const std::vector<u32>& got, int gw, int gh,
                                            const std::vector<u32>& want, int ww, int wh);

// The FNV-1a hash of n pixels, each as its two bytes, low first: a picture kept as a fixture line.
u64 picture_fnv1a(const u16* pixels, size_t n);

// Lists the first differing pixels of two pictures of the same size (empty when they are equal).
std::string picture_differences(const std::vector<u16>& got, const std::vector<u16>& want, int w, int h);

// ---- a reference for the fill rule, in exact arithmetic ----
//
// Pixel (x, y) belongs to a triangle when top.y <= y < bottom.y and left <= x < right, with left and
// right the exact crossings of the triangle's two edges with row y: the top-left convention on pixel
// corners. Crossings are rationals, so the bounds are ceilings of exact fractions.
struct RefRow {
    int y;
    int left, right;   // pixels [left, right)
    float fl, fs;      // fractions along the long and the short edge, as the shading rules define them
    int t, b, sa, sb;  // long edge t -> b, short edge sa -> sb (vertex indices)
    bool long_left;    // the long edge is the left one
};

// False when row y holds no part of the triangle.
bool reference_row(const int xs[3], const int ys[3], int y, RefRow* row);

// True when the reference rule puts pixel (x, y) inside the triangle.
bool reference_covers(const int xs[3], const int ys[3], int x, int y);
