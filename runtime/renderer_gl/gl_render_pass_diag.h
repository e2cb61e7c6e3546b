// The OpenGL renderer's side of render passes and stereo pairs as the debug server and the mods read
// it: the generation and admission reports, the forced refusal, the pass images and journal, the
// published eye pair and its capture records and dump, and the status codes of the mods' render calls.
#pragma once

#include "psx_types.h"

// Render-pass generations: promotions, pass presents, blended presents, expired, unmatched flips, early
// presents, the cost estimate (microseconds), frame images, late presents, cost re-warms.
struct GlPassGenerationDiag {
    u64 promotions, pass_presents, blended_presents, expired, unmatched_flips, early_presents, cost_us, frame_images,
        late_presents, cost_rewarms;
};
// The admission of planned passes into a frame.
struct GlPassPlanDiag {
    u64 plans, frame, zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    u32 wanted, planned;
};
struct GlStereoPublished {
    u64 pair_id, guest_cycle, presents;
    u32 valid, staged_mask, mode, width, height;
};
struct GlStereoCapture {
    u64 pair_id, guest_cycle;
    u32 width, height;
    i32 view_offset[2][3];  // left eye, right eye
};
constexpr int kGlStereoDumpMax = 100;

u64 gl_renderer_pass_diag(GlPassGenerationDiag* out);
void gl_renderer_pass_plan_diag(GlPassPlanDiag* out);
// 1 for any non-zero `on`: every render pass is refused until it is switched off. Returns the switch.
int gl_renderer_pass_force_refuse(int on);
int gl_renderer_pass_forced_refusal();
// The number of render-pass image textures, and their bytes.
int gl_renderer_pass_image_textures(u64* bytes);
u64 gl_renderer_pass_journaled();
u64 gl_renderer_pass_backups_reused();

void gl_renderer_stereo_diag(GlStereoPublished* out);
// Copies up to `max` capture records, oldest first; returns how many.
unsigned gl_renderer_stereo_capture_records(GlStereoCapture* out, unsigned max);
// Arms the dump of the next min(count, 100) pairs into `folder` (an existing plain folder) and clears the
// capture records; an empty folder or a count <= 0 disarms. Returns the pairs armed.
int gl_renderer_stereo_dump_arm(const char* folder, int count);

// The status codes the mods' render calls answer: 0 ready, 3 open, 4 blocked, 5 fast-forward, 6 unsafe
// (for stereo also 6 while a pair is in flight).
int psx_mod_render_pass_status();
int psx_mod_render_local_view_status();
int psx_mod_render_stereo_status();
