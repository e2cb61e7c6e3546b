// GTE precision scopes, checkpoints and frame-generation sources.
#pragma once

#include "devices/gte_commands.h"
#include "psx_types.h"

// The precise shadows no longer match the registers (a state load): drop them all and start a new
// geometry-correction generation.
void gte_precision_timeline_invalidate();

// RTPS or RTPT projected vertex `v` to the screen word `sxy`, called from `call_site`: remembered as
// the source of that screen position for frame generation while the source table exists.
void fgsrc_note(const Kivrel::GTE::GTEState& g, u32 sxy, u32 call_site, const s16 v[3]);

// The precise vertex stored for the GPU vertex `word` that lies at `address`: 1 with its position (x
// and y in screen pixels) and depth; 0 when none exists (or inside a speculative scope).
int gte_precision_load_word(u32 address, u32 word, float* x, float* y, float* z);
// Until precision scopes exist: a test may install the answers gte_precision_load_word gives.
extern int (*g_gte_precision_load_word_standin)(u32 address, u32 word, float* x, float* y, float* z);

// A frame-generation source of a projected vertex: the identity hash, the GTE call site, the
// view-space position and the projection distance.
struct GteFgSource {
    u64 identity;
    u32 call_site;
    float view[3];
    float distance;
};
// The GTE's source tracking on or off (the OpenGL renderer's frame generation follows it).
void gte_fg_source_tracking_set(int on);
// The current frame's sources of the vertex word: 0, 1 or 2 candidates written to `out`.
int gte_fg_source_lookup(u32 word, GteFgSource out[2]);
