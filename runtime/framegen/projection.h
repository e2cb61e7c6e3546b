// The frame generator's projection and motion capture state.
#pragma once

// Forgets the capture state of the previous session (after a save-state load, at plug-in activation).
void psx_projection_reset_session();
