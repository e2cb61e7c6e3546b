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
