// Read-only reports of the OpenGL renderer for the debug server: the VRAM coherence state, primitive
// counts, frame timings, the internal-scale decision, and a switch that leaves parts of the widescreen
// work out for measurements. Each fills a record its caller provides.
#pragma once

#include "gpu/renderer_diag.h"
#include "psx_types.h"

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
