#include "frontend/present/renderer_live.h"

#include "renderer_gl/gl_controls.h"

namespace {

u64 ring_wait_ns()
{
    RtStats st{};
    g_renderer->render_thread_stats(&st);
    return st.space_wait_ns + st.frame_wait_ns;
}

// The renderer's own functions, taken from its control table at first use: the table is filled at
// start-up, after this file's statics are made.
RendererLiveOps gl_ops()
{
    const RendererControls& c = *g_renderer;
    return {
        c.internal_scale_live_capable,
        c.set_internal_scale_live,
        c.set_frame_generation,
        c.set_scanlines,
        c.set_fmv_filter,
        c.set_swap_interval,
        c.vendor_is_nvidia,
        c.dynamic_resolution_ceiling,
        c.dynres_stats,
        c.step_internal_scale_now,
        c.host_ledger,
        c.render_thread_active,
        c.render_thread_measure,
        c.render_thread_costs,
        c.frame_gen_costs,
        c.frame_gen_hold,
        ring_wait_ns,
    };
}

RendererLiveOps s_ops{};
bool s_ops_set = false;

}  // namespace

const RendererLiveOps& renderer_live()
{
    if (!s_ops_set)
        renderer_live_set(nullptr);
    return s_ops;
}

void renderer_live_set(const RendererLiveOps* ops)
{
    s_ops = ops ? *ops : gl_ops();
    s_ops_set = true;
}
