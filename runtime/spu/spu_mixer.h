// What the SPU's own files call of the mixer.
#pragma once

#include "psx_types.h"

// For spu_init: clock unset, output and CD rings empty, statistics zero.
void spu_mixer_reset();

// Save-state access: the output clock (the cycle of the last rendered frame boundary), and the CD input
// ring read oldest first without consuming it, or replaced whole.
u64 spu_mixer_clock();
void spu_mixer_set_clock(u64 clock);
u32 spu_cd_ring_count();
void spu_cd_ring_frame(u32 index, s16* left, s16* right);  // index 0 = oldest
void spu_cd_ring_restore(const u8* frames_le, u32 count);  // count <= SPU_CD_RING_FRAMES

// The mixer renders a stretch of frames over whole arrays, and walks a stopped voice over it at once, where
// that gives what its frame loop gives, and renders the rest through the frame loop. Set, the frame loop
// renders everything and steps every voice; and the frames rendered over arrays since spu_init: the tests
// that hold the two to the same sound and IRQ use both.
void spu_mixer_set_frame_loop_only(bool on);
u64 spu_mixer_stretch_frames();
