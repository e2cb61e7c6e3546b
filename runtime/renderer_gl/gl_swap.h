// The end of every present: the record in the present ring, the overlays over the picture, the
// screenshots and the swap, with the swap-gap histogram. Only the renderer's own files and their tests
// include this header.
#pragma once

#include "gpu/renderer_diag.h"
#include "gpu/renderer_present.h"
#include "psx_types.h"
#include "renderer_gl/gl_present.h"

// The table the front end filled (every slot may be null).
const GlPresentHost& gl_present_host();

// Records a drawn present in the present ring (path as in PresentRecord, the source and window
// rectangles); called before the swap by every path except the held picture.
void pres_record(int path, int x, int y, int w, int h, int dx, int dy, int dw, int dh);
// Overlays, screenshots, then the swap.
void gl_swap_with_osd();
// One BGRA overlay image (iw x ih) drawn dw x dh at (x, y) from the window's top-left corner,
// replacing the pixels under it and clipped at the right and bottom edges.
void gl_draw_osd_image(const u32* pixels, int iw, int ih, int dw, int dh, int x, int y, int W, int H);
void gl_swap_now();
// Buffer swaps since start, from any thread.
u64 gl_swap_count();
void gl_window_swap();
// The performance counter as monotonic nanoseconds (converted in double precision, truncated): the
// clock the render thread times its swaps with.
u64 host_now_ns_rthf();

// Where the overlays go in a W x H window: the scale H / 240 (1..8) and the margin 8 * scale.
struct OsdLayout {
    i32 scale, margin;
};
OsdLayout gl_osd_layout(int H);
// The volume image's top-left corner for an image w x h.
void gl_osd_volume_origin(int W, int H, int w, int h, int* x, int* y);
// The rewind strip's height and top for an image h lines high at the given slide (0 hidden, 1 shown).
void gl_osd_rewind_place(int H, int h, float slide, int* dh, int* y);

// The length of a screenshot burst from PSX_PRESENT_SHOT_BURST's text: 0 (single shots) .. 240.
int gl_shot_burst_length(const char* text);
// Tests: the burst length as if read from the environment (a burst in progress is dropped).
void gl_shot_burst_set_length(int length);
// The name of frame `index` of a burst: 1, or 0 when it does not fit `size` (never cut).
int gl_shot_burst_name(char* out, int size, const char* base, int index, char kind, u64 flips);
// Histogram bin of a swap gap in milliseconds.
void gl_swap_gap_note(u64 gap_ms);
void gl_swap_gap_reset();

// The swap stage's GL names after the context is gone.
void gl_swap_forget_objects();
