// The OpenGL renderer's present paths and the figures of its render thread, dynamic resolution, frame
// generation and swap timing that the front end's diagnostics read. The presents are called only while
// the OpenGL back end is active; the getters answer zeros without it.
#pragma once

#include "psx_types.h"

// GPU-side presents: a VRAM rectangle, the wide surface (non-zero on success), a CPU image (0xAARRGGBB),
// black, and the last image again (non-zero when there was one).
void gl_renderer_present_vram(int x, int y, int w, int h, int smoothing, int fill);
int gl_renderer_present_wide_fbo(int x, int y, int h, int smoothing);
void gl_renderer_present(const u32* pixels, int w, int h, int smoothing, int fill, int flags);
void gl_renderer_present_blank();
int gl_renderer_present_hold_last();
void gl_renderer_set_fmv_filter(int filter);
void gl_renderer_note_present_depth24(int depth24);
void gl_renderer_set_interpolation_suspended(int suspended);

// The render thread's ring: three wait totals and its busy time (nanoseconds), and whether it runs.
struct GlRenderRingStats {
    u64 wait_ns[3];
    u64 busy_ns;
    i32 running;
};
void rt_get_stats(GlRenderRingStats* out);
// Dynamic resolution: the level in force and the load estimate.
void gl_renderer_dynres_stats(i32* level, double* load);
void gl_renderer_frame_gen_counts(u64* generated, u64* real);
// JSON members "measured" and "gap_ms"; the length written.
int gl_renderer_swap_timing_json(char* buffer, int size);
