// Dynamic internal resolution and the live scale change: the internal scale steps while the game runs,
// and the pictures on the card are re-rendered from the old scale into the new one instead of being
// cleared. Only the display rectangle and the drawing area keep their full-resolution pixels; the rest
// of VRAM is enlarged from its native copy.
#pragma once

#include "gpu/renderer_dynres.h"
#include "psx_types.h"

// On: the ceiling is the scale in force (the result; 0 when steps are not available). Off: a step back
// to the ceiling waits for the next present. Without a context the flag is stored and returned.
int gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling();
// The deferred step: applied at the next VRAM present. 1 accepted, 0 no ceiling.
int gl_renderer_request_internal_scale(int level);
// The step now: 1 when the scale is the level afterwards.
int gl_renderer_step_internal_scale_now(int level);
int gl_renderer_internal_scale_live_capable();
// The settings menu's resolution change: the new scale (also the new ceiling), 0 refused.
int gl_renderer_set_internal_scale_live(int scale);
// The scale a live change to `scale` gives under the size limit and the budget.
int gl_live_scale_for(int scale, int max_dim, u64 budget_bytes);
// The step statistics with the level in force, the ceiling and the step waiting for a present; nothing
// without `out`.
void gl_renderer_dynres_stats(GlDynresStats* out);

// ---- the renderer's own ----

// The host ledger that gl_renderer_host_ledger copies, in its order. The presenting thread adds to it,
// only while dynamic resolution runs; any thread copies it.
enum GlHostLedger {
    GL_LEDGER_IDLE,      // ticks interpolation waited between its presents
    GL_LEDGER_PASSES,    // ticks of render passes
    GL_LEDGER_PRESENT,   // ticks of interpolated presents beyond their swap
    GL_LEDGER_SWAP,      // ticks of swaps
    GL_LEDGER_PRESENTS,  // interpolated presents
    GL_LEDGER_SWAPS,     // swaps
};
void gl_dyn_ledger_add(GlHostLedger total, u64 amount);
// The step: 1 done or nothing to do, 0 deferred or refused.
int dyn_apply(int scale);
// Runs a step waiting for the present (after a VRAM present).
void gl_dyn_apply_pending();
// Releases the step's GL objects after the context is gone.
void gl_dyn_forget_objects();
