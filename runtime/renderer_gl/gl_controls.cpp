// The OpenGL renderer's control tables, one a concern: every slot its function of the same name.
#include "renderer_gl/gl_controls.h"

#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_diag.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_openxr_eye.h"
#include "renderer_gl/gl_postfx.h"
#include "renderer_gl/gl_postfx_preset.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_helpers.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_render_pass.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt_ring.h"
#include "renderer_gl/gl_shading.h"
#include "renderer_gl/gl_stereo.h"
#include "renderer_gl/gl_wide.h"

// The designators have to follow the declaration order of RendererPresent, and a slot left out
// here becomes null unless the struct gives it a default. Code inside the renderer may also call
// these functions directly, as depth24_upload_policy does with gl_renderer_invalidate_present, so
// replacing a slot does not redirect every call. The host slot is the one whose function has the
// prefix gl_ instead of gl_renderer_.
const RendererPresent GL_PRESENT_CONTROLS = {
    .init_context = gl_renderer_init_context,
    .shutdown = gl_renderer_shutdown,
    .set_swap_interval = gl_renderer_set_swap_interval,
    .get_swap_interval = gl_renderer_get_swap_interval,
    .vendor_is_nvidia = gl_renderer_vendor_is_nvidia,
    .present_vram = gl_renderer_present_vram,
    .present_wide_fbo = gl_renderer_present_wide_fbo,
    .present = gl_renderer_present,
    .present_blank = gl_renderer_present_blank,
    .present_hold_last = gl_renderer_present_hold_last,
    .invalidate_present = gl_renderer_invalidate_present,
    .set_interpolation_suspended = gl_renderer_set_interpolation_suspended,
    .set_display_aspect = gl_renderer_set_display_aspect,
    .fit_wide_aspect = gl_renderer_fit_wide_aspect,
    .set_scanlines = gl_renderer_set_scanlines,
    .set_fmv_filter = gl_renderer_set_fmv_filter,
    .note_present_depth24 = gl_renderer_note_present_depth24,
    .set_bezel = gl_renderer_set_bezel,
    .present_set_host = gl_present_set_host,
};

// Getter slots come in two spellings: texture window batching, PGXP depth and bloom use get_,
// while the others bear the bare name of the setting. Not every setting has both directions:
// anisotropy can only be read through this table, and the PGXP colour perspective, seam and depth
// threshold can only be set. The built-in preset slot goes to a function with the prefix gl_pfx_.
const RendererLook GL_LOOK_CONTROLS = {
    .set_texture_window_batching = gl_renderer_set_texture_window_batching,
    .get_texture_window_batching = gl_renderer_get_texture_window_batching,
    .set_fmv_chroma_smoothing = gl_renderer_set_fmv_chroma_smoothing,
    .fmv_chroma_smoothing = gl_renderer_fmv_chroma_smoothing,
    .set_texture_lod = gl_renderer_set_texture_lod,
    .texture_lod = gl_renderer_texture_lod,
    .anisotropy = gl_renderer_anisotropy,
    .set_accurate_blending = gl_renderer_set_accurate_blending,
    .accurate_blending = gl_renderer_accurate_blending,
    .set_dithering = gl_renderer_set_dithering,
    .dithering = gl_renderer_dithering,
    .set_pgxp_depth = gl_renderer_set_pgxp_depth,
    .set_pgxp_color_perspective = gl_renderer_set_pgxp_color_perspective,
    .set_pgxp_seam = gl_renderer_set_pgxp_seam,
    .set_pgxp_depth_threshold = gl_renderer_set_pgxp_depth_threshold,
    .get_pgxp_depth = gl_renderer_get_pgxp_depth,
    .set_post_aa = gl_renderer_set_post_aa,
    .post_aa = gl_renderer_post_aa,
    .set_bloom = gl_renderer_set_bloom,
    .get_bloom = gl_renderer_get_bloom,
    .set_post_shader = gl_renderer_set_post_shader,
    .post_shader_loaded = gl_renderer_post_shader_loaded,
    .postfx_builtin_preset = gl_pfx_builtin_preset,
};

// Holds interpolation, frame generation and the life of the render thread: start, stop, frame
// boundary and whether it is active. Other slots about that thread sit elsewhere: its sync is in
// the coherence table, its measure and costs are in the dynamic resolution table and its JSON
// report is in the diagnostics table. The statistics slot is filled by rt_get_stats, whose name
// follows another pattern.
const RendererPacing GL_PACING_CONTROLS = {
    .frame_generation = gl_renderer_frame_generation,
    .frame_gen_counts = gl_renderer_frame_gen_counts,
    .set_interpolation = gl_renderer_set_interpolation,
    .set_interpolation_blend = gl_renderer_set_interpolation_blend,
    .set_interpolation_source = gl_renderer_set_interpolation_source,
    .set_frame_generation = gl_renderer_set_frame_generation,
    .set_frame_generation_method = gl_renderer_set_frame_generation_method,
    .frame_gen_configure = gl_renderer_frame_gen_configure,
    .render_thread_active = gl_renderer_render_thread_active,
    .render_thread_start = gl_renderer_render_thread_start,
    .render_thread_stop = gl_renderer_render_thread_stop,
    .render_thread_frame_boundary = gl_renderer_render_thread_frame_boundary,
    .set_present_thread = gl_renderer_set_present_thread,
    .render_thread_stats = rt_get_stats,
};

// Puts the slots that change the internal scale next to those that report costs, which is why
// render thread and frame generation entries appear here and not in the pacing table. Each
// function name is the slot name with gl_renderer_ in front, so a search for the slot name also
// finds the function.
const RendererDynres GL_DYNRES_CONTROLS = {
    .set_dynamic_resolution = gl_renderer_set_dynamic_resolution,
    .dynamic_resolution_ceiling = gl_renderer_dynamic_resolution_ceiling,
    .step_internal_scale_now = gl_renderer_step_internal_scale_now,
    .internal_scale_live_capable = gl_renderer_internal_scale_live_capable,
    .set_internal_scale_live = gl_renderer_set_internal_scale_live,
    .dynres_stats = gl_renderer_dynres_stats,
    .host_ledger = gl_renderer_host_ledger,
    .render_thread_measure = gl_renderer_render_thread_measure,
    .render_thread_costs = gl_renderer_render_thread_costs,
    .frame_gen_costs = gl_renderer_frame_gen_costs,
    .frame_gen_hold = gl_renderer_frame_gen_hold,
};

// flush_cpu_uploads, sync_cpu and restage_vram_after_savestate share one signature, so the
// compiler would not notice if two were swapped. Yet they move data in opposite directions:
// sync_cpu reads the card into the mirror, while the restage overwrites the card from the mirror.
// coh_push differs from its neighbours out of gl_coherence.cpp in that it makes no gl_rth_acquire
// call, and it records nothing while the debug histories are off. gl_renderer_cpu_auth_dual, the
// getter of the dual raster flag, has no slot here.
const RendererCoherence GL_COHERENCE_CONTROLS = {
    .read_display_hires = gl_renderer_read_display_hires,
    .flush_cpu_uploads = gl_renderer_flush_cpu_uploads,
    .sync_cpu = gl_renderer_sync_cpu,
    .restage_vram_after_savestate = gl_renderer_restage_vram_after_savestate,
    .set_cpu_auth_dual = gl_renderer_set_cpu_auth_dual,
    .present_rect_dirty = gl_renderer_present_rect_dirty,
    .coh_push = gl_coh_push,
    .fbo_peek = gl_renderer_fbo_peek,
    .fbo_peek_deferred = gl_renderer_fbo_peek_deferred,
    .fbo_peek_collect = gl_renderer_fbo_peek_collect,
    .vram_diff = gl_renderer_vram_diff,
    .coh_total = gl_renderer_coh_total,
    .coh_get = gl_renderer_coh_get,
    .present_probe_reset = gl_renderer_present_probe_reset,
    .present_probe_take = gl_renderer_present_probe_take,
    .render_thread_sync = gl_renderer_render_thread_sync,
};

// Passes and local views have separate begin and end slots, as well as separate slots for asking
// why one is unavailable, so a caller has to stay with one family throughout. Three functions lack
// the gl_renderer_ prefix: the plan reset and the two journal functions, prepare and capture. A
// search by that prefix alone would miss them.
const RendererPasses GL_PASSES_CONTROLS = {
    .perf_ticks = gl_renderer_perf_ticks,
    .perf_frequency = gl_renderer_perf_frequency,
    .set_perf_clock = gl_renderer_set_perf_clock,
    .pass_dump_arm = gl_renderer_pass_dump_arm,
    .pass_unavailable = gl_renderer_pass_unavailable,
    .local_view_unavailable = gl_renderer_local_view_unavailable,
    .pass_begin = gl_renderer_pass_begin,
    .local_view_begin = gl_renderer_local_view_begin,
    .pass_end = gl_renderer_pass_end,
    .local_view_end = gl_renderer_local_view_end,
    .pass_begin_diag = gl_renderer_pass_begin_diag,
    .pass_force_refuse = gl_renderer_pass_force_refuse,
    .pass_leaks = gl_renderer_pass_leaks,
    .pass_verify_vram = gl_renderer_pass_verify_vram,
    .pass_set_flip_shown = gl_renderer_pass_set_flip_shown,
    .pass_flip_shown = gl_renderer_pass_flip_shown,
    .pass_diag = gl_renderer_pass_diag,
    .pass_journaled = gl_renderer_pass_journaled,
    .pass_backups_reused = gl_renderer_pass_backups_reused,
    .pass_image_textures = gl_renderer_pass_image_textures,
    .pass_plan = gl_renderer_pass_plan,
    .pass_note_cost = gl_renderer_pass_note_cost,
    .pass_plan_diag = gl_renderer_pass_plan_diag,
    .pass_plan_reset = gl_pass_plan_reset,
    .pass_service_presents = gl_renderer_pass_service_presents,
    .pass_rect = gl_renderer_pass_rect,
    .pass_note_leak = gl_renderer_pass_note_leak,
    .render_pass_journal_prepare = gl_render_pass_journal_prepare,
    .render_pass_journal_capture = gl_render_pass_journal_capture,
    .pass_set_journal_rollback = gl_renderer_pass_set_journal_rollback,
    .pass_set_netplay_permission = gl_renderer_pass_set_netplay_permission,
};

// Covers the stereo stage, its publishing and presentation, and the copies for OpenXR. Most
// functions carry the gl_renderer_ prefix, but stereo_current and openxr_copy_eye have only gl_ in
// front, and openxr_copy_native has the very name of its slot.
const RendererStereo GL_STEREO_CONTROLS = {
    .stereo_unavailable = gl_renderer_stereo_unavailable,
    .stereo_begin = gl_renderer_stereo_begin,
    .stereo_end = gl_renderer_stereo_end,
    .stereo_stage_reset = gl_renderer_stereo_stage_reset,
    .stereo_stage_readback_pair = gl_renderer_stereo_stage_readback_pair,
    .stereo_publish = gl_renderer_stereo_publish,
    .stereo_reset = gl_renderer_stereo_reset,
    .stereo_set_presentation = gl_renderer_stereo_set_presentation,
    .stereo_diag = gl_renderer_stereo_diag,
    .stereo_dump_arm = gl_renderer_stereo_dump_arm,
    .stereo_capture_records = gl_renderer_stereo_capture_records,
    .stereo_current = gl_stereo_current,
    .present_stereo_pair = gl_renderer_present_stereo_pair,
    .openxr_copy_eye = gl_openxr_copy_eye,
    .openxr_copy_native = openxr_copy_native,
};

// Mostly counters, timings and reports, but not a read-only table: set_wide_fast and set_ws_ablate
// change settings, each with a getter beside it. Reports about a feature are kept here even when
// its switches are elsewhere, as with the bloom and post shader debug slots, whose setters are in
// the look table.
const RendererDiag GL_DIAG_CONTROLS = {
    .fmv_chroma_frames = gl_renderer_fmv_chroma_frames,
    .pres_total = gl_renderer_pres_total,
    .pres_get = gl_renderer_pres_get,
    .swap_timing_json = gl_renderer_swap_timing_json,
    .runtime_diag = gl_renderer_runtime_diag,
    .pgxp_depth_clear_reasons = gl_renderer_pgxp_depth_clear_reasons,
    .pgxp_render_stats = gl_renderer_pgxp_render_stats,
    .post_aa_passes = gl_renderer_post_aa_passes,
    .post_aa_gpu_us = gl_renderer_post_aa_gpu_us,
    .bloom_debug = gl_renderer_bloom_debug,
    .post_shader_debug = gl_renderer_post_shader_debug,
    .interpolation_source_diag = gl_renderer_interpolation_source_diag,
    .interpolation_diag = gl_renderer_interpolation_diag,
    .frame_gen_json = gl_renderer_frame_gen_json,
    .render_thread_json = gl_renderer_render_thread_json,
    .set_wide_fast = gl_renderer_set_wide_fast,
    .get_wide_fast = gl_renderer_get_wide_fast,
    .wide_triangle_recovery_count = gl_renderer_wide_triangle_recovery_count,
    .backdrop_frame = gl_renderer_backdrop_frame,
    .batch_sites = gl_renderer_batch_sites,
    .batch_diag = gl_renderer_batch_diag,
    .diag = gl_renderer_diag,
    .perf_prim_split = gl_renderer_perf_prim_split,
    .perf_aggregate = gl_renderer_perf_aggregate,
    .set_ws_ablate = gl_renderer_set_ws_ablate,
    .get_ws_ablate = gl_renderer_get_ws_ablate,
    .scale_info = gl_renderer_scale_info,
};
