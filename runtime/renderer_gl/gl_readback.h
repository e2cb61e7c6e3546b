// Readers on top of the coherence machinery, for captures, the debug server and the front end's
// diagnostics: native VRAM words as the card holds them (packed afresh), a word-by-word comparison of
// the card with the CPU mirror, the drawn picture at output scale, the coherence ring, the present
// probe and the upload counters. All of them refuse (0) without GL rasterisation.
#pragma once

#include "gpu/renderer_coherence.h"
#include "psx_types.h"
#include "renderer_gl/gl_coherence.h"

// Reads the rectangle (inside 1024 x 512, not empty) of the native card copy into dst, w words a row,
// after packing it afresh from the high-resolution surface. 1 read, 0 refused.
int gl_renderer_fbo_peek(int x, int y, int w, int h, u16* dst);
// The same read for a reader that must not park the render thread (a per-frame VRAM recorder): the words
// land in one of 16 buffers the renderer owns, read when the render thread replays the request (at once
// when it does not run). Returns a ticket, 0 when refused or when no buffer is free; collect copies the
// words out (1), 0 while they are not read yet, -1 for an unknown ticket. A collected ticket is spent.
u64 gl_renderer_fbo_peek_deferred(int x, int y, int w, int h);
int gl_renderer_fbo_peek_collect(u64 ticket, u16* dst);
// Compares the whole card copy with the CPU mirror: the count of differing words, their bounding box
// (1024, 512, -1, -1 when none) and up to 8 samples (the 1st, 978th, 1955th ... difference: x, y and
// the card's and the mirror's word). Returns 0 when it cannot run, else 1 + the number of samples.
int gl_renderer_vram_diff(u32* count, i32 bbox[4], i32 sample_xy[16], u16 sample_words[16]);
// The area (x, y, w, h in VRAM pixels) of the drawn picture at output scale s, as BGRA bytes with alpha
// 255, rows `stride` bytes apart; capacity in pixels. Returns the pixels written, 0 when refused.
int gl_read_display_argb(int x, int y, int w, int h, u32* dst, int stride, int capacity, int* out_w, int* out_h);

u64 gl_renderer_coh_total();
// 1 and the entry when event n is still in the ring; 0 when not yet written or overwritten.
int gl_renderer_coh_get(u64 n, GlCohEntry* out);

void gl_renderer_present_probe_reset();
// Each given counter is stored and zeroed; the forced-present count is only read.
void gl_renderer_present_probe_take(u64* skipped, u64* swaps, u64* dirty_marks, i32* forced_remaining);
void gl_renderer_runtime_diag(u64 out[6]);
