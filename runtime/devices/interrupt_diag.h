// Interrupt diagnostics and snapshot safety: how deep the host is inside guest code it called.
#pragma once

#include "psx_types.h"

void psx_snapshot_host_call_begin();
i32 psx_snapshot_host_call_end();
void psx_snapshot_host_call_reset();
i32 psx_snapshot_host_call_depth();
void psx_snapshot_host_call_restore(i32 depth);
