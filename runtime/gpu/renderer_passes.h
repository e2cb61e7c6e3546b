// The renderer's render-pass controls: render passes and local views on the card, their journal, leaks and
// planning, and the performance clock the planning measures with.
//
// Every slot is the OpenGL renderer's function of the same name (`set_scanlines` is
// `gl_renderer_set_scanlines`), documented where the renderer declares it; the renderer fills the table when
// start-up registers it (gl_backend_register), before anything reaches it, and it stays filled. Without a
// context the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

// The GL side's diagnostics of its last begin.
struct RenderPassBeginDiag {
    const char* reason;    // empty on success
    const char* resource;  // the allocation that failed
    u32 status, fbo_status, gl_error_before, gl_error;
    i32 active, open_gen, generation, valid, promoted;
    i32 hr_scale, out_scale, source_path, wide;
    i32 requested_w, requested_h, capture_w, capture_h;
    i32 generation_rect[4];
};

// The counters of gl_renderer_pass_diag.
struct RenderPassGlDiag {
    u64 promotions, pass_presents, blended_presents, expired, unmatched_flips, early_presents, cost_us, frame_images,
        late_presents, cost_rewarms;
};

// What the last plan was made from, in milliseconds where it is a time.
struct RenderPassPlanDiag {
    u64 plans, frame, zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    u32 wanted, planned;
};

struct RendererPasses {
    u64 (*perf_ticks)();
    u64 (*perf_frequency)();
    void (*set_perf_clock)(u64 (*ticks)(), u64 frequency, void (*wait_until)(u64 due));
    int (*pass_dump_arm)(const char* folder, int count);
    int (*pass_unavailable)();
    int (*local_view_unavailable)();
    int (*pass_begin)(int x, int y, int w, int h, int open_generation, int intervals, int reuse_hint);
    int (*local_view_begin)(int x, int y, int w, int h);
    void (*pass_end)(u32 phase, int commit);
    int (*local_view_end)(int commit);
    void (*pass_begin_diag)(RenderPassBeginDiag* out);
    int (*pass_force_refuse)(int on);
    u32 (*pass_leaks)();
    int (*pass_verify_vram)();
    int (*pass_set_flip_shown)(int on);
    int (*pass_flip_shown)();
    void (*pass_diag)(RenderPassGlDiag* out);
    u64 (*pass_journaled)();
    u64 (*pass_backups_reused)();
    int (*pass_image_textures)(u64* bytes);
    u32 (*pass_plan)(u32 intervals, u32 offset, u32* phases, u32 capacity, u32* wanted);
    void (*pass_note_cost)(u64 ticks);
    void (*pass_plan_diag)(RenderPassPlanDiag* out);
    void (*pass_plan_reset)();
    void (*pass_service_presents)();
    int (*pass_rect)(int* x, int* y, int* w, int* h);
    u32 (*pass_note_leak)();
    u16* (*render_pass_journal_prepare)(int index, int x, int y, int w, int h);
    int (*render_pass_journal_capture)(int index);
    void (*pass_set_journal_rollback)(void (*rollback)(u16* mirror, int stride));
    void (*pass_set_netplay_permission)(int on);
};

extern const RendererPasses* g_renderer_passes;
