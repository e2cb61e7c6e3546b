#include "frontend/present/renderer_live.h"

#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt_ring.h"

namespace {

u64 ring_wait_ns()
{
    RtStats st{};
    rt_get_stats(&st);
    return st.space_wait_ns + st.frame_wait_ns;
}

const RendererLiveOps k_gl_ops = {
    gl_renderer_internal_scale_live_capable,
    gl_renderer_set_internal_scale_live,
    gl_renderer_set_frame_generation,
    gl_renderer_set_scanlines,
    gl_renderer_set_fmv_filter,
    gl_renderer_set_swap_interval,
    gl_renderer_vendor_is_nvidia,
    gl_renderer_dynamic_resolution_ceiling,
    gl_renderer_dynres_stats,
    gl_renderer_step_internal_scale_now,
    gl_renderer_host_ledger,
    gl_renderer_render_thread_active,
    gl_renderer_render_thread_measure,
    gl_renderer_render_thread_costs,
    gl_renderer_frame_gen_costs,
    gl_renderer_frame_gen_hold,
    ring_wait_ns,
};

RendererLiveOps s_ops = k_gl_ops;

}  // namespace

const RendererLiveOps& renderer_live() { return s_ops; }

void renderer_live_set(const RendererLiveOps* ops) { s_ops = ops ? *ops : k_gl_ops; }
