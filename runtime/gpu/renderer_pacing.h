// The renderer's pacing controls: frame interpolation, frame generation, and the render and present
// threads with the render ring's figures.
//
// Every slot is the OpenGL renderer's function of the same name (`set_scanlines` is
// `gl_renderer_set_scanlines`), documented where the renderer declares it; the renderer fills the table when
// start-up registers it (gl_backend_register), before anything reaches it, and it stays filled. Without a
// context the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

struct RtStats {
    u64 records, bytes, frames_produced, frames_consumed;
    u64 acquires, releases, oversize, frame_waits, space_waits;
    u64 frame_wait_ns, space_wait_ns, acquire_wait_ns, render_busy_ns, render_idle_ns, ring_high_water;
    i32 frames_ahead_limit, running, held;
};

struct RendererPacing {
    int (*frame_generation)();
    void (*frame_gen_counts)(u64* generated, u64* real);
    void (*set_interpolation)(int on, double host_hz, double target_hz, double source_hz, int blend);
    int (*set_interpolation_blend)(int blend);
    void (*set_interpolation_source)(int source);
    void (*set_frame_generation)(int on);
    void (*set_frame_generation_method)(int method);
    void (*frame_gen_configure)(double refresh_hz, double guest_hz);
    int (*render_thread_active)();
    int (*render_thread_start)(int frames_ahead);
    void (*render_thread_stop)();
    void (*render_thread_frame_boundary)();
    void (*set_present_thread)(int want, int slots);
    void (*render_thread_stats)(RtStats* out);
};

extern const RendererPacing* g_renderer_pacing;
