#include "frontend/selfcheck.h"

// Stand-in until the self-check lands: no phase is ever active.
void psx_selfcheck_poll(CPUState*, u32) {}
i32 psx_selfcheck_enabled() { return 0; }
i32 psx_selfcheck_resim_active() { return 0; }
