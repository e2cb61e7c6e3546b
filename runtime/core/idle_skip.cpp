#include "core/idle_skip.h"

// Stand-in until idle skipping is configured: it is off, so no loop is ever skipped.
int g_idle_skip_enabled = -1;

int psx_idle_skip_is_enabled()
{
    g_idle_skip_enabled = 0;
    return 0;
}

void psx_idle_note_check(CPUState*, u32) {}
void psx_idle_skip_reset_tracking() {}
