#include "devices/interrupt_diag.h"

static i32 s_snapshot_host_call_depth = 0;

void psx_snapshot_host_call_begin() { s_snapshot_host_call_depth++; }

i32 psx_snapshot_host_call_end()
{
    if (s_snapshot_host_call_depth > 0)
        s_snapshot_host_call_depth--;
    return s_snapshot_host_call_depth;
}

void psx_snapshot_host_call_reset() { s_snapshot_host_call_depth = 0; }
i32 psx_snapshot_host_call_depth() { return s_snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(i32 depth) { s_snapshot_host_call_depth = depth; }
