// Read-only reports of the OpenGL renderer for the debug server: the VRAM coherence state, primitive
// counts, frame timings, the internal-scale decision, and a switch that leaves parts of the widescreen
// work out for measurements. Each fills a record its caller provides.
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

void gl_renderer_diag(i32* gpu_dirty, GlPendingUploads* pending, GlPackState* pack);
u64 gl_renderer_perf_prim_split(double* tex_fraction);
void gl_renderer_scene_prim_counts(u64* all, u64* textured);
i32 gl_renderer_perf_aggregate(int selector, GlPerfAggregate* out);
// 0 normal; 1 leaves out the wide-surface work of the drawing paths, 2 the stretched second draw, 3 the
// rebinding after the wide draw. Other values store 0. Returns the value stored.
i32 gl_renderer_set_ws_ablate(int mode);
i32 gl_renderer_get_ws_ablate();
// 0 with a null record; otherwise the record filled and whether the card rasterises (0 or 1).
i32 gl_renderer_scale_info(GlScaleInfo* info);
// The maximum scale the report gives for a size limit L and a budget in bytes.
int gl_scale_info_maximum(int max_dim, u64 budget_bytes);

// ---- the renderer's own ----

extern i32 g_gl_ws_ablate;
extern u64 g_gl_scene_prims, g_gl_scene_prims_tex;
