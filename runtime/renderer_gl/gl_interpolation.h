// Frame interpolation's switches and diagnostics: whether the presents between two guest frames are
// blended at the display's rate, at which rates, with which blend, from which source (every VBlank or
// the guest's flips), and the desktop mirror mode of a headset session. Interpolation uses only the
// emulation thread's context: the render thread refuses to start while it is on. Emulation thread only.
#pragma once

#include "psx_types.h"

typedef unsigned int GLuintName;  // a GL object name, without the GL headers

// Switches interpolation: on, the host refresh, the wanted present rate (0 = the host's), the guest
// frame rate, the blend (0 linear, 1 change-adaptive, 2 hold). A source rate above the target raises the
// target; rates outside 1..1000 leave it off. Prints the resulting state.
void gl_renderer_set_interpolation(int on, double host_hz, double target_hz, double source_hz, int blend);
// 0 linear, 1 change-adaptive, 2 hold; returns 1 for the hold mode.
int gl_renderer_set_interpolation_blend(int blend);
// 1 follows the guest's frame flips, anything else takes every VBlank as a frame.
void gl_renderer_set_interpolation_source(int source);
// 1 when interpolation presents this VBlank's frames itself: on, not suspended, no headset session.
int gl_renderer_interpolation_owns_cadence();
// Each out is optional.
void gl_renderer_interpolation_source_diag(int* source, u32* vblanks_per_flip, u64* captures, u64* duplicates);
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* sources, double* host_hz, double* target_hz,
                                    u64* swaps);
// Whether interpolation is switched on (the render thread's start asks).
int gl_interpolation_enabled();

// The high-resolution performance counter the interpolated presents wait on, and its frequency. A test
// hands in its own clock (null restores the counter's).
u64 gl_renderer_perf_ticks();
u64 gl_renderer_perf_frequency();
// `wait_until`, when given, is how the presents wait for a tick of that clock (a test moves its clock
// there); without it they sleep and spin on the clock.
void gl_renderer_set_perf_clock(u64 (*ticks)(), u64 frequency, void (*wait_until)(u64 due));

// The present path's side, at every VRAM or wide present. 1 when interpolation takes the picture over:
// the rectangle (native pixels; the read framebuffer holds it at the output scale) was captured as the
// newest source, or counted as a repeat of it. `new_frame_hint` says the area was written since the last
// present; the display origin tells flips apart.
int interp_capture(GLuintName read_framebuffer, int x, int y, int w, int h, int linear, int four_three, int source_path,
                   int display_x, int display_y, int new_frame_hint);
// Keeps the captured rectangle (as interp_capture reads it, reduced as the capture is) as the held
// picture that pauses and holds show again, drawn as the present that captured it would.
void hold_capture_native_fbo(GLuintName read_framebuffer, int x, int y, int w, int h, int four_three, int linear);
// Presents the blended frames of one source interval at their due times; 0 when it presented nothing
// (the caller then presents as without interpolation).
int interp_present_source_interval();
// Forgets the captured sources, the render-pass generations and the schedule: the next capture starts
// afresh. Any present that shows something else (a CPU image, black) or drops what was shown calls it,
// so no blend ever spans it.
void interp_invalidate();
// The sources' GL names after the context is gone.
void interp_forget_objects();

// How the captured pair is shown, for the pair present: 0 when interpolation may not present now (off,
// suspended, a headset session, no pair), else 1 with the capture's size in texels, the texels a source
// pixel (1 when the capture was reduced to the window's picture), the source's native size, the window
// filter, the 4:3 fit and the path it came from (0 VRAM, 1 a wide surface).
struct InterpPairShape {
    int w, h, scale, native_w, native_h, linear, four_three, source_path;
};
int interp_pair_shape(InterpPairShape* out);
// Counts a present the pair present made.
void interp_note_swap();
// How the presents blend: the hold switch (the earlier picture alone) and the blend mode of the pair present.
void interp_present_mode(int* hold, int* blend_mode);
// The source intervals presented so far, the ticks their presents waited in all and the source rate
// (each optional).
void interp_interval_counts(u64* intervals, u64* idle_ticks, double* source_hz);

// ---- render-pass generations ----

constexpr int kPassGenImages = 17;
// One generation of render-pass images: image 0 is the real frame it starts from (phase 0), the others
// the in-between images render passes drew after it, phases ascending.
struct PassGeneration {
    i32 valid, promoted;  // promoted: the one interpolation shows
    u64 order, cycle;     // from a running counter; the guest cycle at creation
    i32 cap_x, cap_y, cap_w, cap_h;
    i32 pass_x, pass_y, pass_w, pass_h;
    i32 scaled_w, scaled_h, wide;  // the capture size at internal scale; made from a wide surface
    i32 count;
    u32 phase[kPassGenImages];
    i32 intervals, flip_shown;  // the plan period (at least 1); drawn for the frame after the next flip
    double start, length;       // performance-counter ticks, set when it is promoted
};
// The three generation slots with their RGBA8 images (tex_n of tex_w x tex_h each). Render passes fill a
// slot; at each new guest frame interpolation picks the oldest one drawn for it, and at the next source
// interval shows it (promotes it) and dumps its images when dumps are armed. Reset with interpolation.
struct PassGenerationSlots {
    PassGeneration gen[3];
    GLuintName tex[3][kPassGenImages];
    i32 tex_w[3], tex_h[3], tex_n[3];
    i32 cur = -1, promote = -1;  // the shown slot and the one to show next; -1 none
    u64 promotions, unmatched, expired;
};
PassGenerationSlots& interp_pass_generations();
// Arms the dump of the next `count` shown generations' images as PNG files in `folder`, an existing
// plain folder (no link) of fewer than 400 characters that the caller made; files are only ever
// created, never replaced. An empty or missing folder or a count <= 0 disarms. Returns the count armed
// (0 when disarmed or refused, with a message for a refused folder).
int gl_renderer_pass_dump_arm(const char* folder, int count);
// 1 when a dump may write into `folder`: an existing plain folder (no link) of fewer than 400
// characters; otherwise a message naming the `dump` and 0.
int gl_dump_folder_accepted(const char* folder, const char* dump);

// The desktop mirror of a headset session from PSX_VR_DESKTOP_MIRROR, read once: 0 off, 1 left eye,
// 2 both eyes side by side, 3 right eye.
int xr_mirror_mode();
// 1 when the mirror is on and a headset session is running.
int xr_mirror_active();
