#include "frontend/savestate.h"

// Stand-in until save states land: nothing is ever requested, so the poll has nothing to do.
i32 g_psx_savestate_pending = 0;

void savestate_poll(CPUState*, u32) {}
void savestate_set_disc_scope(int) {}
