// The renderer calls of the live video settings, the display cadence and dynamic resolution, as one table:
// the OpenGL renderer's own functions, unless a test installs a recorder in their place.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_controls.h"

struct RendererLiveOps {
    int (*internal_scale_live_capable)();
    int (*set_internal_scale_live)(int scale);  // the scale in force, 0 when not taken
    void (*set_frame_generation)(int on);
    int (*set_scanlines)(int on, float strength);
    void (*set_fmv_filter)(int filter);
    void (*set_swap_interval)(int interval);
    int (*vendor_is_nvidia)();
    int (*dynamic_resolution_ceiling)();
    void (*dynres_stats)(GlDynresStats* out);
    int (*step_internal_scale_now)(int level);
    void (*host_ledger)(u64 out[6]);
    int (*render_thread_active)();
    int (*render_thread_measure)(int on);
    void (*render_thread_costs)(u64 out[6]);
    void (*frame_gen_costs)(u64* generated, u64* measured, u64* cost_ns);
    void (*frame_gen_hold)(int hold, double seconds);
    // Nanoseconds the recording side has waited for the render thread: for ring space and at frame ends.
    u64 (*ring_wait_ns)();
};

const RendererLiveOps& renderer_live();
// Replaces the table; null restores the renderer's own functions.
void renderer_live_set(const RendererLiveOps* ops);
