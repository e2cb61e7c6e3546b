#include "framegen/console_hooks.h"

#include "framegen/gpu_timeline.h"
#include "framegen/interp_timing.h"
#include "framegen/latency_ring.h"
#include "framegen/openxr_stats.h"
#include "framegen/render_pass.h"
#include "framegen/video_telemetry.h"
#include "framegen/vk_backend.h"

void framegen_register_console_hooks()
{
    CoreFramegenHooks hooks = {};
    hooks.render_pass_store_to = render_pass_store_to;
    hooks.render_pass_mmio_read_allowed = render_pass_mmio_read_allowed;
    hooks.pass_refuse_write = pass_refuse_write;
    hooks.gpu_timeline_note = gpu_timeline_note;
    hooks.video_telemetry_present = psx_video_telemetry_present;
    hooks.latency_mark = latency_ring_mark;
    hooks.video_telemetry_compose = psx_video_telemetry_compose;
    hooks.openxr_session_running = psx_openxr_session_running;
    hooks.interp_timing_reset = interp_timing_reset;
    hooks.interp_timing_vblank = interp_timing_vblank;
    hooks.interp_timing_vblanks_per_flip = interp_timing_vblanks_per_flip;
    hooks.interp_timing_begin = interp_timing_begin;
    hooks.interp_timing_next = interp_timing_next;
    hooks.interp_timing_end = interp_timing_end;
    core_service_install_framegen(&hooks);
    gr_set_vulkan_backend(vk_backend_get);
}
