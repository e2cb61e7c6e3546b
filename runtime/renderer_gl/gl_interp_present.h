// Frame interpolation's pair present: the two captured pictures blended at one weight and presented.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_api.h"

// Blends `prev_tex` into `curr_tex` (mode 0 linear, 1 change-adaptive; the hold mode passes alpha 1),
// fitted as interpolation's sources say, and presents with a swap: 1 when it presented, 0 when it did
// nothing (no context, interpolation off or suspended, a headset session, no captured pair), and the
// caller then presents the real frame.
int interp_present_pair(GLuint prev_tex, GLuint curr_tex, float alpha, int blend_mode);
// What the pair presents cost so far, in performance-counter ticks with their swaps: the total and the
// smoothed cost of one (render_pass_ema). Either output may be null.
void interp_present_costs(u64* ticks, double* ema);
// The blend target's GL names after the context is gone.
void interp_present_forget_objects();
