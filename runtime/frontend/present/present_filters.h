// The picture filters of the software presentation path, applied to the CPU image.
//
// 60 FPS smoothing: a game that draws at 30 frames a second shows every frame twice; each new frame that
// follows such a repeat is shown once as the average with its predecessor (A, A, A/B, B, B/C, C), unless
// it is a scene cut. The frame blend: every frame is averaged with the one before (PSX_FRAME_BLEND).
#pragma once

#include <vector>

#include "psx_types.h"

struct Smooth60State {
    std::vector<u32> frame;  // the previous new frame
    u64 hash;
    u32 width, height;
    u8 valid;
    u8 repeat;     // the last frame was a repeat of the stored one
    u8 announced;  // the smoothing message was printed
};
extern Smooth60State g_smooth_60_state;

// Filters `pixels` (width x height, 0xAARRGGBB) in place; a disabled call resets the state.
void smooth_60_present(u32* pixels, u32 width, u32 height, bool enable);
void smooth_60_reset();
// What the session reset does to the smoothing state: a fresh start of its detection.
void smooth_60_restart();

// The frame blend over `count` pixels (at most 327,680; larger frames are shown unblended and not kept).
// A frame whose pixel count differs from the previous one is stored and shown as it is.
void frame_blend_present(u32* pixels, u32 count);
// PSX_FRAME_BLEND, read once: on only when its value starts with "1".
bool frame_blend_enabled();

// The picture's rows (`width` x `rows`) stretched to `out_rows` rows of `out` as a renderer's linear filter
// stretches a texture it draws at the same width: each row a blend of the two picture rows about its
// centre, by weights in 256ths of a row, rounded. The picture's top row repeats above it, and the row below
// it is all `below` (the black row the present texture keeps under every picture).
void fit_rows_linear(const u32* pixels, int width, int rows, u32 below, u32* out, int out_rows);
// The same for output rows first .. last - 1 alone (clamped to 0 .. out_rows); the others are left as they
// are.
void fit_rows_linear_range(const u32* pixels, int width, int rows, u32 below, u32* out, int out_rows, int first,
                           int last);
// The output rows first .. last - 1 of a fit of `rows` rows to `out_rows` that read any of the picture's
// rows row0 .. row1 - 1 (none when row1 <= row0).
void fit_rows_reading(int rows, int out_rows, int row0, int row1, int* first, int* last);
