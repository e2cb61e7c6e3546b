// Stand-in until the front-end services the pump calls land (see pump_standins.h): no rewind history,
// no self-check.
#include "frontend/pump_standins.h"

// Save-state menu and rewind: nothing to load, no history.
i32 g_rewind_enabled = 0;

// Self-check: never running.
void psx_selfcheck_flush_load() {}
int psx_selfcheck_replay_input() { return 0; }
int psx_selfcheck_input_locked() { return 0; }
bool psx_selfcheck_mash_override(u16*) { return false; }
void psx_selfcheck_finish_frame(int) {}

