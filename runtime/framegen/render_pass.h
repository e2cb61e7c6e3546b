// Render passes re-run guest code under a checkpoint to draw extra views. While one runs, every guest
// store is diverted into the pass's own copy of memory and device reads are gated.
#pragma once

#include "core/service_hooks.h"
#include "psx_types.h"

// The pass's target record (RenderPassTarget), the drop classes (RP_DROP_*) and the flag every store tests
// (g_psx_render_pass_active) are the console's (core/service_hooks.h).

// -1 when the store was written into the pass's memory, handed to the I/O writer or absorbed;
// otherwise the class of the dropped store.
int render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size);

// 1 when no pass runs or the register is not one whose read would disturb a device.
int render_pass_mmio_read_allowed(u32 address, u32 size);

// The render-pass write check of a renderer operation that writes VRAM ("fill", "copy", "poke",
// "upload"): non-zero refuses the write.
int pass_refuse_write(const char* operation, int x, int y, int w, int h);

// ---- statistics ----

// Why the last render pass failed, and the renderer's state at that moment.
struct RenderPassFailure {
    const char* reason;  // null when no pass failed
    u64 attempt, plan, guest_cycle;
    u32 status, alpha_q16, struct_size;
    u16 x, y, w, h;
    const char* gl_reason;
    const char* gl_resource;
    u32 gl_status, fbo_status, gl_error_before, gl_error;
    i32 active, open_generation, generation, valid, promoted, hr_scale, out_scale, source_path, wide;
    i32 requested_w, requested_h, capture_w, capture_h;
    i32 generation_rect[4];  // x, y, w, h
};

constexpr int kRenderPassAbortDetail = 192;

struct RenderPassStats {
    u64 plans, planned, wanted, refused;
    u64 pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassFailure last_failure;
    u64 passes, local_views, local_attempts, aborted, discarded, watchdog_trips, vram_leaks, device_reads;
    u32 last_device_read, last_device_read_width;
    u64 nesting_repairs;
    char last_abort_detail[kRenderPassAbortDetail];
    u64 verify_checks, verify_mismatches, spans, span_failures;
    u64 dropped[6];  // by RP_DROP_* class: SPU, CD-ROM, timers, DMA, GPU, other
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    u64 guest_cycles_last;
    i32 disabled;
};

// The eye pairs that render passes draw for stereo output.
struct RenderStereoStats {
    u64 attempts, pairs, refused, failed, shed;
    u64 last_pair_id, last_guest_cycle;
    u64 eye_cycles[2], eye_hashes[2];
    i32 eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    i32 last_eye;
    const char* last_failure;
    u64 last_failed_attempt, retained_pair_id;
    i32 last_failed_eye;
    const char* last_failed_reason;
    u64 shed_streak, shed_streak_max;
    u32 shed_streak_ms;
    u64 stale_frames, budget_resets;
    double budget_ms;
    u32 budget_source;
    u64 last_pair_age_ms;
    i32 shedding;
    u64 checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
};

void render_pass_get_stats(RenderPassStats* out);
void render_stereo_get_stats(RenderStereoStats* out);
