// Segment-miss records: a table row reached through another address segment than the one expected.
#pragma once

#include "psx_types.h"

void psx_segment_miss_record_kind(u32 pc, u32 expected, u32 ra, u32 sp, u32 frame, u32 kind);
u64 psx_segment_miss_count();
// A game-text target reached through another segment than its entry's: records the home address and
// returns it, 0 when nothing was recorded.
u32 psx_segment_miss_note(u32 address, int (*is_entry)(u32), u32 ra, u32 sp, u32 frame);
