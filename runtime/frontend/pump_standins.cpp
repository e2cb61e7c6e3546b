// Stand-in until the front-end services the pump calls land (see pump_standins.h): no rewind history,
// no in-game menu attached, no self-check and no projection.
#include "frontend/pump_standins.h"

// Save-state menu and rewind: nothing to load, no history.
i32 g_rewind_enabled = 0;

i32 g_ws_engaged = 0;

// Self-check: never running.
void psx_selfcheck_flush_load() {}
int psx_selfcheck_replay_input() { return 0; }
int psx_selfcheck_input_locked() { return 0; }
bool psx_selfcheck_mash_override(u16*) { return false; }
void psx_selfcheck_finish_frame(int) {}

// Mod presentation: no projection to refresh, no frame hooks.
void refresh_widescreen_projection() {}
i32 g_ws_projection_mode = 0;
int mod_frame_hook_count() { return 0; }
PsxModFrameHook mod_frame_hook_at(int) { return nullptr; }
