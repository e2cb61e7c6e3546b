#include "frontend/rewind.h"

// Stand-in until rewind lands: no snapshot is taken or loaded.
void psx_rewind_poll(CPUState*, u32) {}
