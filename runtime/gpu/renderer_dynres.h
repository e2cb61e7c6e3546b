// The renderer's dynamic-resolution controls: the live internal scale, its ceiling and steps, and the costs
// the controller measures them by (the host ledger, the render thread's and frame generation's costs).
//
// Every slot is the OpenGL renderer's function of the same name (`set_scanlines` is
// `gl_renderer_set_scanlines`), documented where the renderer declares it; the renderer fills the table when
// start-up registers it (gl_backend_register), before anything reaches it, and it stays filled. Without a
// context the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

struct GlDynresStats {
    i32 level, ceiling, pending;  // filled in on read
    u64 steps, deferred, refused;
    i32 last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    i32 last_rects;
    u64 hr_reallocs, wide_reallocs;
};

struct RendererDynres {
    int (*set_dynamic_resolution)(int on);
    int (*dynamic_resolution_ceiling)();
    int (*step_internal_scale_now)(int level);
    int (*internal_scale_live_capable)();
    int (*set_internal_scale_live)(int scale);
    void (*dynres_stats)(GlDynresStats* out);
    void (*host_ledger)(u64 out[6]);
    int (*render_thread_measure)(int on);
    void (*render_thread_costs)(u64 out[6]);
    void (*frame_gen_costs)(u64* generated, u64* measured, u64* cost_ns);
    void (*frame_gen_hold)(int kind, double seconds);
};

extern const RendererDynres* g_renderer_dynres;
