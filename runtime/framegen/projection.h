// Projection capture and replay: every perspective transform (RTPS, RTPT) the game asks of the GTE during
// a real frame is recorded with the rotation and translation it used, matched afterwards with the same
// call of the frame before, and, when the game's drawing code runs again in a render pass, given a camera
// blended between the two frames for that one command. Histories are independent; at most one is armed
// (capturing or replaying) at a time, and only then is the GTE's hook set. Everything runs on the
// emulation thread.
#pragma once

#include "psx_types.h"

struct CPUState;
struct ProjectionHistory;

struct ProjectionStats {
    u32 captured;   // projections recorded in the last frame
    u32 matched;    // paired with the frame before and blendable
    u32 moved;      // of those, the ones whose camera changed
    u32 unmatched;  // without a partner
    u32 rejected;   // paired but implausible (moved too far or turned too much)
    u32 overflow;   // projections beyond the capacity, not recorded
    u32 replayed;   // replaced with a blended camera in the last render pass
};

// Null when capacity is 0 or above 262,144 (records a frame) or memory runs out. Destroy disarms,
// unlinks and frees; null is ignored.
ProjectionHistory* psx_projection_create(u32 capacity);
void psx_projection_destroy(ProjectionHistory* history);
// Forgets both frames and the counters (the replay phase stays): the next capture matches nothing.
void psx_projection_invalidate(ProjectionHistory* history);
// Forgets the capture state of the previous session in every history and clears the GTE's hook (after
// a save-state load, at plug-in activation).
void psx_projection_reset_session();

// Around a real frame, outside render passes. frames: real frames since the previous capture (1 to 8
// match); max_move: the largest plausible change of a translation a frame, per axis, in guest units.
void psx_projection_capture_begin(ProjectionHistory* history);
void psx_projection_capture_end(ProjectionHistory* history, u32 frames, double max_move);
// Around the game's drawing code inside a render pass; phase in 16.16 (65,536 the current frame, more
// counts as that). Each record is replayed at most once a pass.
void psx_projection_replay_begin(ProjectionHistory* history, u32 phase);
void psx_projection_replay_end(ProjectionHistory* history);
// A null history gives zeros; a null out is ignored.
void psx_projection_stats(const ProjectionHistory* history, ProjectionStats* out);

// The GTE's hook while a history is armed: 1 when it replaced the rotation and translation registers for
// this command.
int psx_projection_command(CPUState* cpu, u32 command);
