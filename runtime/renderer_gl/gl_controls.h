// The OpenGL renderer's one public header: its registration with the GPU's back-end table, and the
// table of its controls through which start-up, the front end, frame generation, netplay and the debug
// server reach it, with the records those controls fill or take. Callers outside the renderer include
// this header alone and call `g_renderer->slot(...)`; they never name the renderer's functions, as the GPU
// never names a back end.
//
// Each slot is the renderer's function of that name (`set_scanlines` is `gl_renderer_set_scanlines`;
// `GL_CONTROLS` in gl_controls.cpp lists them all), documented where it is declared inside the renderer. Without a context
// the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

struct SDL_Window;

// ---- the records the controls fill or take ----

// The upload queue: its rectangle count and their bounding box (inclusive; all 0 when empty).
struct GlPendingUploads {
    i32 count, x0, y0, x1, y1;
};

struct GlPackState {
    i32 valid, x0, y0, x1, y1;
};

// Aggregated frame timings; this renderer keeps none and reports zeros.
struct GlPerfAggregate {
    u64 values[18];
};

struct GlScaleInfo {
    i32 requested, effective, maximum, gl_max_dim, clamp_reason, alloc_retries, budget_mib;
    i32 fb_w, fb_h, window_w, window_h, surface_scale;
    i32 hiw, tile_x, tile_w, tile_fb_w, tile_fb_h, hiw_grows, hiw_tiles, hiw_mib;
    i32 alloc_scale;
};

struct GlDynresStats {
    i32 level, ceiling, pending;  // filled in on read
    u64 steps, deferred, refused;
    i32 last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    i32 last_rects;
    u64 hr_reallocs, wide_reallocs;
};

// One surface as two triangles already in the eye's clip space: six vertices of x, y, z, w, u, v.
struct GlOpenxrQuad {
    float vertices[6][6];
    int width, height;  // of the RGBA pixels
    const u8* pixels;
};

struct BloomDebugInfo {
    float strength, threshold;
    u64 runs;
    u64 timed_runs;  // the timing fields are not measured and stay 0
    double mean_us;
    u64 timed_generated_runs;
    double generated_mean_us;
    u64 reused;
};

// One present as the renderer drew it.
struct PresentRecord {
    u32 frame;                     // the GPU's frame counter
    u32 ticks;                     // SDL milliseconds, low 32 bits
    u8 path;                       // 0 VRAM, 1 wide surface, 2 CPU image, 3 blank, 4 interpolated, 5 stereo pair
    u8 probe_r, probe_g, probe_b;  // the window pixel at the picture's centre (PSX_GL_PRESENT_PROBE)
    u16 gl_error;
    u16 x, y, w, h;                   // source rectangle
    u16 dx, dy, dw, dh;               // window rectangle
    u8 source_r, source_g, source_b;  // the VRAM texture at the source's centre (probing a VRAM present)
    u8 source_valid;
};

constexpr int kPresentRecords = 4096;

// The front end fills this table at start-up; an empty slot answers 0 (no image, nothing pending).
struct GlPresentHost {
    int (*osd_image)(const u32** pixels, int* w, int* h);
    int (*volume_image)(const u32** pixels, int* w, int* h);
    int (*rewind_image)(const u32** pixels, int* w, int* h);
    float (*rewind_slide)();
    int (*menu_image)(const u32** pixels, int* w, int* h);
    int (*osd_needs_present)();
    void (*osd_present_done)();
    // The screenshot request: hands the pending path over once (1), else 0; a path that does not fit is
    // refused, never cut.
    int (*shot_take)(char* buffer, int size);
    void (*shot_done)(int ok);
    // Writes an RGB image (top row first) as a PNG, replacing the file atomically; true when written.
    bool (*png_write_rgb)(const char* path, const u8* rgb, int w, int h);
    // The same, created only where nothing is (never replacing): 1 created, 0 something is there, -1
    // failed. Interpolation's pass-image dumps write through it.
    int (*png_create_rgb)(const char* path, const u8* rgb, int w, int h);
};

// One event of the coherence ring.
struct GlCohEntry {
    u32 frame;  // low 32 bits of the frame counter
    u8 kind;    // GL_COH_* below
    s16 x0, y0, x1, y1;
};

enum : u8 {
    GL_COH_FLUSH = 1,  // upload flush, one per queued rectangle
    GL_COH_FILL = 2,
    GL_COH_COPY_SRC = 3,
    GL_COH_COPY = 4,  // the destination, right after its source
    GL_COH_DRAW = 5,  // a drawn primitive's clipped box
    GL_COH_PACK = 6,
    GL_COH_ENSURE = 7,  // readback into the CPU mirror
    GL_COH_PRESENT = 8,
    GL_COH_UPLOAD = 9,  // a CPU-to-VRAM transfer
    GL_COH_PEEK = 10,
    GL_COH_DIFF = 11,
};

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

struct RtStats {
    u64 records, bytes, frames_produced, frames_consumed;
    u64 acquires, releases, oversize, frame_waits, space_waits;
    u64 frame_wait_ns, space_wait_ns, acquire_wait_ns, render_busy_ns, render_idle_ns, ring_high_water;
    i32 frames_ahead_limit, running, held;
};

struct GlStereoDiag {
    u64 pair_id, guest_cycle, presents;
    i32 valid, staged_mask, mode, width, height;
};

// The most pairs one dump writes, and the capture records kept of them.
constexpr int kGlStereoDumpMax = 100;

struct GlStereoCaptureRecord {
    u64 pair_id, guest_cycle;
    u32 width, height;
    i32 left_view[3], right_view[3];
};

// What the last present published of its frame, for the debug reports.
struct GlBackdropFrame {
    i32 applied, prims, clearx, cur, base, w, off;
};

// ---- the control table ----

struct RendererControls {
    // The context on the game window, the swap interval, texture-window batching.
    int (*init_context)(SDL_Window* window);
    void (*shutdown)();
    void (*set_swap_interval)(int interval);
    int (*get_swap_interval)();
    int (*vendor_is_nvidia)();
    void (*set_texture_window_batching)(int on);
    int (*get_texture_window_batching)();
    int (*frame_generation)();

    // The presents, their settings, the present ring and the front end's host table.
    void (*present_vram)(int x, int y, int w, int h, int smooth, int four_three);
    int (*present_wide_fbo)(int base_x, int y, int h, int smooth);
    void (*present)(const u32* pixels, int w, int h, int smooth, int four_three, int crop_w);
    void (*present_blank)();
    int (*present_hold_last)();
    void (*invalidate_present)();
    void (*set_interpolation_suspended)(int suspended);
    int (*set_display_aspect)(int num, int den);
    int (*fit_wide_aspect)(int display_w, int* num, int* den);
    int (*set_scanlines)(int on, float strength);
    void (*set_fmv_filter)(int filter);
    int (*set_fmv_chroma_smoothing)(int on);
    int (*fmv_chroma_smoothing)();
    u64 (*fmv_chroma_frames)();
    int (*note_present_depth24)(int depth24);
    int (*set_bezel)(const u8* rgba, int w, int h);
    int (*read_display_hires)(int x, int y, int w, int h, u32* out, int capacity, int* out_w, int* out_h);
    u64 (*pres_total)();
    int (*pres_get)(u64 seq, PresentRecord* out);
    int (*swap_timing_json)(char* buffer, int size);
    void (*present_set_host)(const GlPresentHost* host);
    void (*frame_gen_counts)(u64* generated, u64* real);

    // VRAM coherence between the CPU mirror and the card.
    void (*flush_cpu_uploads)();
    void (*sync_cpu)();
    void (*restage_vram_after_savestate)();
    int (*set_cpu_auth_dual)(int on);
    int (*present_rect_dirty)(int x, int y, int w, int h);
    void (*coh_push)(u8 kind, int x0, int y0, int x1, int y1);

    // Peeks, the VRAM comparison, the present probe and the coherence ring.
    int (*fbo_peek)(int x, int y, int w, int h, u16* dst);
    u64 (*fbo_peek_deferred)(int x, int y, int w, int h);
    int (*fbo_peek_collect)(u64 ticket, u16* dst);
    int (*vram_diff)(u32* count, i32 bbox[4], i32 sample_xy[16], u16 sample_words[16]);
    u64 (*coh_total)();
    int (*coh_get)(u64 n, GlCohEntry* out);
    void (*present_probe_reset)();
    void (*present_probe_take)(u64* skipped, u64* swaps, u64* dirty_marks, i32* forced_remaining);
    void (*runtime_diag)(u64 out[6]);

    // Dynamic resolution and the live internal scale.
    int (*set_dynamic_resolution)(int on);
    int (*dynamic_resolution_ceiling)();
    int (*step_internal_scale_now)(int level);
    int (*internal_scale_live_capable)();
    int (*set_internal_scale_live)(int scale);
    void (*dynres_stats)(GlDynresStats* out);

    // Texture LOD, accurate blending and dithering.
    void (*set_texture_lod)(int mode, int aniso);
    int (*texture_lod)();
    int (*anisotropy)();
    void (*set_accurate_blending)(int on);
    int (*accurate_blending)();
    void (*set_dithering)(int mode);
    int (*dithering)();

    // PGXP depth.
    int (*set_pgxp_depth)(int on);
    int (*set_pgxp_color_perspective)(int on);
    int (*set_pgxp_seam)(int mode);
    void (*set_pgxp_depth_threshold)(float threshold);
    int (*get_pgxp_depth)();
    void (*pgxp_depth_clear_reasons)(u64 out[5]);
    void (*pgxp_render_stats)(u64* depth_tris, u64* depth_clears, u64* seam_tris);

    // Post effects.
    int (*set_post_aa)(int mode);
    int (*post_aa)();
    u64 (*post_aa_passes)();
    double (*post_aa_gpu_us)();
    int (*set_bloom)(float strength);
    float (*get_bloom)();
    void (*bloom_debug)(float strength, float threshold, float time, BloomDebugInfo* out);
    int (*set_post_shader)(const char* path);
    int (*post_shader_loaded)();
    int (*post_shader_debug)(char* buf, int size);

    const char* (*postfx_builtin_preset)(const char* preset);

    // Frame interpolation and the performance counter.
    void (*set_interpolation)(int on, double host_hz, double target_hz, double source_hz, int blend);
    int (*set_interpolation_blend)(int blend);
    void (*set_interpolation_source)(int source);
    void (*interpolation_source_diag)(int* source, u32* vblanks_per_flip, u64* captures, u64* duplicates);
    void (*interpolation_diag)(int* enabled, int* suspended, int* sources, double* host_hz, double* target_hz,
                               u64* swaps);
    u64 (*perf_ticks)();
    u64 (*perf_frequency)();
    void (*set_perf_clock)(u64 (*ticks)(), u64 frequency, void (*wait_until)(u64 due));
    int (*pass_dump_arm)(const char* folder, int count);

    // Frame generation and the render thread's costs.
    void (*set_frame_generation)(int on);
    void (*set_frame_generation_method)(int method);
    void (*frame_gen_configure)(double refresh_hz, double guest_hz);
    void (*host_ledger)(u64 out[6]);
    int (*render_thread_active)();
    int (*render_thread_measure)(int on);
    void (*render_thread_costs)(u64 out[6]);
    void (*frame_gen_costs)(u64* generated, u64* measured, u64* cost_ns);
    void (*frame_gen_hold)(int kind, double seconds);
    int (*frame_gen_json)(char* buffer, int size);

    // The render and present threads.
    int (*render_thread_start)(int frames_ahead);
    void (*render_thread_stop)();
    void (*render_thread_frame_boundary)();
    void (*render_thread_sync)(const char* name);
    int (*render_thread_json)(char* buffer, int size);
    void (*set_present_thread)(int want, int slots);

    // The render ring's figures.
    void (*render_thread_stats)(RtStats* out);

    // Render passes, local views and their planning.
    int (*pass_unavailable)();
    int (*local_view_unavailable)();
    int (*stereo_unavailable)();
    int (*pass_begin)(int x, int y, int w, int h, int open_generation, int intervals, int reuse_hint);
    int (*local_view_begin)(int x, int y, int w, int h);
    int (*stereo_begin)(int x, int y, int w, int h, int reuse_hint);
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

    // Stereo eye pairs.
    int (*stereo_end)(int eye, int commit);
    void (*stereo_stage_reset)();
    int (*stereo_stage_readback_pair)(int w, int h, u8* output);
    int (*stereo_publish)(u64 pair_id, u64 guest_cycle, const i32 left_view[3], const i32 right_view[3]);
    void (*stereo_reset)();
    int (*stereo_set_presentation)(int mode);
    void (*stereo_diag)(GlStereoDiag* out);
    int (*stereo_dump_arm)(const char* folder, int count);
    u32 (*stereo_capture_records)(GlStereoCaptureRecord* out, u32 max);
    int (*stereo_current)(unsigned* left, unsigned* right, int* w, int* h, u64* guest_cycle);
    int (*present_stereo_pair)();

    // The headset bridge's eye copies.
    int (*openxr_copy_eye)(int eye, u32 target_texture, int width, int height, const GlOpenxrQuad* quads,
                           int quad_count, int srgb_swapchain);

    int (*openxr_copy_native)(void* user, unsigned target_tex, int w, int h);

    // Wide surfaces and the backdrop guard.
    int (*set_wide_fast)(int on);
    int (*get_wide_fast)();
    u64 (*wide_triangle_recovery_count)();
    void (*backdrop_frame)(GlBackdropFrame* out);

    // Batch flushes.
    int (*batch_sites)(int flat, int sites[], u64 counts[], int max);
    void (*batch_diag)(u64 out[9]);

    // The debug server's reports.
    void (*diag)(i32* gpu_dirty, GlPendingUploads* pending, GlPackState* pack);
    u64 (*perf_prim_split)(double* tex_fraction);
    i32 (*perf_aggregate)(int selector, GlPerfAggregate* out);
    i32 (*set_ws_ablate)(int mode);
    i32 (*get_ws_ablate)();
    i32 (*scale_info)(GlScaleInfo* info);
};

// The controls of the renderer in use: the OpenGL renderer fills it when start-up registers the
// renderers (gl_backend_register), before anything reaches it, and it stays filled; tests point it at a
// copy with recorders in some slots.
extern const RendererControls* g_renderer;

// Registers this build's renderers with the GPU's back-end table (the software table, the GPU's default
// and fallback, and the OpenGL table's source) and fills g_renderer. Start-up calls it before anything
// draws; registering again installs the same tables.
void gl_backend_register();
