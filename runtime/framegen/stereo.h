// Stereo eye pairs: one game frame drawn twice more, once per eye, by render passes from one checkpoint,
// checked and published as a pair that the present path shows side by side while it is fresh. The mod
// entries are in psx_mod_render.h; this is what the transaction and the tests reach. Emulation thread.
#pragma once

#include "psx_mod_render.h"
#include "psx_types.h"

// The pair budget in milliseconds for a game frame of `period` VBlanks: PSX_STEREO_SHED_BUDGET_MS when
// strictly between 0 and 1000 (read once), else the mod's budget, else 80 % of the frame's time.
double shed_budget_ms(int period);
// PSX_STEREO_BASELINE, read once: on unless set to a text starting with "0"; off after a reused
// baseline failed to verify.
int baseline_reuse_enabled();
// Calls the eye's callback with the context, its user pointer and the eye.
int stereo_eye_draw(CPUState* cpu, void* eye_record, u32 argument);
// 1 while a published pair of guest cycle `pair_cycle` may still be shown at `now_cycle`: at most 24
// VBlanks later.
int render_pass_stereo_pair_fresh(u64 pair_cycle, u64 now_cycle, u64 cycles_per_vblank);

// ---- what the transaction tells the pair driver and asks it ----
struct StereoEyeNotes {
    int capture_only, capture_pair;  // a pair rendered only to be read back
    int baseline_ready;              // the right eye may keep the left eye's checkpoint
    const char* stage;               // the failure text an eye left, empty while none
};
StereoEyeNotes& stereo_eye_notes();
void stereo_note_eye_checkpoint(int eye, u64 guest_cycle, u64 hash);
void stereo_note_eye_view(int eye, const i32 view[3]);
void stereo_note_checkpoint(int reused, u32 ram_bytes);
void stereo_disable_baseline_reuse();
// The session reset's part: statistics, the policy, the geometry and the baseline switch.
void stereo_reset_session();
