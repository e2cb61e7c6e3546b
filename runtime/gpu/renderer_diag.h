// The renderer's diagnostics: the reports the debug server and the front end's diagnostics read (the present
// ring, timings as JSON, batch and post-effect figures, the scale, the widescreen ablation and fast path).
//
// Every slot is the OpenGL renderer's function of the same name (`set_scanlines` is
// `gl_renderer_set_scanlines`), documented where the renderer declares it; the renderer fills the table when
// start-up registers it (gl_backend_register), before anything reaches it, and it stays filled. Without a
// context the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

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

// What the last present published of its frame, for the debug reports.
struct GlBackdropFrame {
    i32 applied, prims, clearx, cur, base, w, off;
};

struct RendererDiag {
    u64 (*fmv_chroma_frames)();
    u64 (*pres_total)();
    int (*pres_get)(u64 seq, PresentRecord* out);
    int (*swap_timing_json)(char* buffer, int size);
    void (*runtime_diag)(u64 out[6]);
    void (*pgxp_depth_clear_reasons)(u64 out[5]);
    void (*pgxp_render_stats)(u64* depth_tris, u64* depth_clears, u64* seam_tris);
    u64 (*post_aa_passes)();
    double (*post_aa_gpu_us)();
    void (*bloom_debug)(float strength, float threshold, float time, BloomDebugInfo* out);
    int (*post_shader_debug)(char* buf, int size);
    void (*interpolation_source_diag)(int* source, u32* vblanks_per_flip, u64* captures, u64* duplicates);
    void (*interpolation_diag)(int* enabled, int* suspended, int* sources, double* host_hz, double* target_hz,
                               u64* swaps);
    int (*frame_gen_json)(char* buffer, int size);
    int (*render_thread_json)(char* buffer, int size);
    int (*set_wide_fast)(int on);
    int (*get_wide_fast)();
    u64 (*wide_triangle_recovery_count)();
    void (*backdrop_frame)(GlBackdropFrame* out);
    int (*batch_sites)(int flat, int sites[], u64 counts[], int max);
    void (*batch_diag)(u64 out[9]);
    void (*diag)(i32* gpu_dirty, GlPendingUploads* pending, GlPackState* pack);
    u64 (*perf_prim_split)(double* tex_fraction);
    i32 (*perf_aggregate)(int selector, GlPerfAggregate* out);
    i32 (*set_ws_ablate)(int mode);
    i32 (*get_ws_ablate)();
    i32 (*scale_info)(GlScaleInfo* info);
};

extern const RendererDiag* g_renderer_diag;
