// The host timeline of the debug server: spans of host work and one stamp per presented frame, which the
// host pump records.
#pragma once

#include "psx_types.h"

u64 host_span_begin();  // the span's start, in microseconds
void host_span_end(int kind, u64 start, int argument);
void host_frame_stamp(u64 frame, u32 dirty_ram_insns, int unused);
