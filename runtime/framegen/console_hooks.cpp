/*
 * Connects frame generation to the console by filling one table of function pointers and
 * installing it, so that the console side calls through the table. Most entries point straight at
 * the implementing function. A few go through small adapters, because those hooks carry no plan
 * state and the adapter has to look it up with fg_plan_state(). The journal rollback and the
 * Vulkan back end are then registered through calls of their own.
 */
#include "framegen/console_hooks.h"

#include "framegen/fg_camera.h"
#include "framegen/fg_capture.h"
#include "framegen/fg_plan.h"
#include "framegen/gpu_timeline.h"
#include "framegen/interp_timing.h"
#include "framegen/latency_ring.h"
#include "framegen/openxr_stats.h"
#include "framegen/present_image_ring.h"
#include "framegen/render_pass.h"
#include "framegen/video_telemetry.h"
#include "framegen/vk_backend.h"
#include "gpu/renderer_passes.h"

namespace {

// Supplies the plan state the hook has no parameter for, looked up anew at each call. The result
// is written through `out`, which must not be null.
void plan_on_render_thread(const FgPresentInputs* in, FgPlanResult* out)
{
    *out = fg_plan_present(fg_plan_state(), in);
}

// The same binding of the plan state for three more hooks; the time and the sample count pass
// through unchanged.
void end_sequence_on_render_thread() { fg_sequence_end(fg_plan_state()); }
void trip_behind_on_render_thread(double now_s) { fg_trip_behind_at(fg_plan_state(), now_s); }
void cost_cold_on_render_thread(int samples) { fg_cost_cold_at(fg_plan_state(), samples); }

// The journal's CPU-mirror rectangles, which the GL side's restore puts back before its backup.
void journal_rollback(u16* mirror, int stride) { render_pass_journal_rollback(render_pass_journal(), mirror, stride); }

}  // namespace

void framegen_register_console_hooks()
{
    // Zeroed first, so an entry that is not assigned below is null instead of stack garbage.
    CoreFramegenHooks hooks = {};
    hooks.render_pass_store_to = render_pass_store_to;
    hooks.render_pass_mmio_read_allowed = render_pass_mmio_read_allowed;
    hooks.pass_refuse_write = pass_refuse_write;
    hooks.gpu_timeline_note = gpu_timeline_note;
    hooks.gpu_timeline_set_replay_thread = gpu_timeline_set_replay_thread;
    hooks.video_telemetry_present = psx_video_telemetry_present;
    hooks.fg_frame_append = fg_frame_append;
    hooks.fg_frame_restart = fg_frame_restart;
    hooks.fg_frame_convert = fg_frame_convert;
    hooks.fg_frame_free = fg_frame_free;
    hooks.fg_raw_add = fg_raw_add;
    hooks.fg_raw_free = fg_raw_free;
    hooks.fg_set_rates = fg_set_rates;
    hooks.fg_set_flip_vblanks = fg_set_flip_vblanks;
    hooks.fg_set_method = fg_set_method;
    hooks.fg_note_real_frame = fg_note_real_frame;
    hooks.fg_note_swap = fg_note_swap;
    hooks.fg_hold = fg_hold;
    hooks.fg_pace_frame_boundary = fg_pace_frame_boundary;
    hooks.fg_slots = fg_slots;
    hooks.fg_plan_counters = fg_plan_counters;
    hooks.fg_take_late = fg_take_late;
    // This entry, like fg_sequence_end, fg_trip_behind and fg_cost_cold, takes the adapter from
    // above, since the function behind it wants the plan state as its first argument.
    hooks.fg_plan_present = plan_on_render_thread;
    hooks.fg_sequence_end = end_sequence_on_render_thread;
    hooks.fg_cam_defaults = fg_cam_defaults;
    hooks.fg_cam_fit = fg_cam_fit;
    hooks.fg_cam_place = fg_cam_place;
    hooks.fg_hud_lerp = fg_hud_lerp;
    hooks.fg_plan_state = fg_plan_state;
    hooks.fg_clock_phase = fg_clock_phase;
    hooks.fg_next_due = fg_next_due;
    hooks.fg_trip_behind = trip_behind_on_render_thread;
    hooks.fg_cost_cold = cost_cold_on_render_thread;
    hooks.fg_view_affine = fg_view_affine;
    hooks.fg_view_affine_older = fg_view_affine_older;
    hooks.fg_hud_match = fg_hud_match;
    hooks.latency_mark = latency_ring_mark;
    hooks.video_telemetry_compose = psx_video_telemetry_compose;
    hooks.present_image_accepting = present_image_ring_accepting;
    hooks.present_image_push_argb = present_image_ring_push_argb;
    hooks.openxr_session_running = psx_openxr_session_running;
    // The lambda gives the hook a plain call without arguments or result, whatever
    // psx_openxr_shutdown returns.
    hooks.openxr_shutdown = [] { psx_openxr_shutdown(); };
    hooks.interp_timing_reset = interp_timing_reset;
    hooks.interp_timing_vblank = interp_timing_vblank;
    hooks.interp_timing_vblanks_per_flip = interp_timing_vblanks_per_flip;
    hooks.interp_timing_begin = interp_timing_begin;
    hooks.interp_timing_next = interp_timing_next;
    hooks.interp_timing_end = interp_timing_end;
    hooks.interp_timing_schedule = interp_timing_schedule;
    hooks.interp_timing_due = interp_timing_due;
    hooks.interp_timing_consume = interp_timing_consume;
    // Installed only after the last assignment, so the receiver sees a complete table.
    core_service_install_framegen(&hooks);
    // g_renderer_passes is dereferenced without a check, so it has to point at its table before
    // this function runs.
    g_renderer_passes->pass_set_journal_rollback(journal_rollback);
    // Passes the getter uncalled; the Vulkan table is not fetched here.
    gr_set_vulkan_backend(vk_backend_get);
}
