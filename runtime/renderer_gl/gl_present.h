// The OpenGL renderer's presentation: the present paths the front end chooses each VBlank, the present
// settings, the bezel, the captures at internal resolution, the present ring and the swap timing, and
// the figures of its render thread, dynamic resolution and frame generation that the front end's
// diagnostics read. The presents are called only while the OpenGL back end is active; without a context
// they return at once and the getters answer zeros.
#pragma once

#include "gpu/renderer_diag.h"
#include "gpu/renderer_present.h"
#include "psx_types.h"

// ---- presents ----

// The display area of VRAM (x, y, w, h); four_three presents at 4:3 whatever the display aspect.
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int four_three);
// The wide surface whose centre column starts at base_x: 1 presented or skipped, 0 no such surface.
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int smooth);
// A CPU image (0xAARRGGBB, rows top-down, packed); with 0 < crop_w < w only the first crop_w columns.
void gl_renderer_present(const u32* pixels, int w, int h, int smooth, int four_three, int crop_w);
void gl_renderer_present_blank();
// The last held picture again: 1 shown, 0 nothing held.
int gl_renderer_present_hold_last();
// The frame-boundary step of every present, drawn or skipped: publishes the backdrop guard's counts of
// the ending frame (g_gl.wide.bdg), starts precise depth afresh and, off the render thread, latches the
// widescreen debug gate's counters.
void gl_perf_present_enter();
// The next 8 presents draw even when nothing changed; the held picture is dropped.
void gl_renderer_invalidate_present();
void gl_renderer_set_interpolation_suspended(int suspended);

// ---- settings (take effect at the next present) ----

// Both positive are stored, otherwise 4:3; returns the numerator in force.
int gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_get_display_aspect(int* num, int* den);
// Reduces num:den so that a wide surface for a display `display_w` VRAM pixels wide stays within the
// GPU's texture limit: 1 when it changed the aspect.
int gl_renderer_fit_wide_aspect(int display_w, int* num, int* den);
// Gamma 0.5..3.0 (non-finite counts as 1, within 0.005 of 1 is 1); a change redraws the next presents.
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma();
// The gamma a request is stored as.
float gl_present_gamma_value(float gamma);
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
// The CPU-image filter: 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic; other values are ignored.
void gl_renderer_set_fmv_filter(int filter);
int gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing();
u64 gl_renderer_fmv_chroma_frames();
// The CPU image about to be presented comes from a 24-bit display.
int gl_renderer_note_present_depth24(int depth24);
// RGBA8 artwork (rows top-down) drawn around a picture that leaves room; no pixels removes it. 1 done.
int gl_renderer_set_bezel(const u8* rgba, int w, int h);
int gl_renderer_has_bezel();

// ---- captures at internal resolution (ARGB) ----

int gl_renderer_capture_display_hires(u32* out, int stride, int x, int y, int w, int h);
int gl_renderer_read_display_hires(int x, int y, int w, int h, u32* out, int capacity, int* out_w, int* out_h);

// ---- the present ring ----

u64 gl_renderer_pres_total();
// Copies record seq when it is one of the last 4096 written (1 <= total - seq <= 4096): 1, else 0.
int gl_renderer_pres_get(u64 seq, PresentRecord* out);
// JSON members "measured" and "gap_ms" (the swap-gap histogram, PSX_PRESENT_TIMING); the length written,
// at least size when the buffer was too small.
int gl_renderer_swap_timing_json(char* buffer, int size);

// ---- what the presents ask of the front end ----

void gl_present_set_host(const GlPresentHost* host);

// ---- figures for the diagnostics ----

void gl_renderer_frame_gen_counts(u64* generated, u64* real);
