// Resident disc packs: disc files a plug-in keeps in memory and serves to the drive, and the log of the
// reads they served, as the debug server reports them.
// Stand-in until the resident packs land: no pack is ever held and no read is logged.
#pragma once

#include "psx_types.h"

// The packs as a JSON array into `buffer` (terminated): non-zero when it fitted, 0 when `size` is too
// small (or there is no buffer).
int psx_resident_status_json(char* buffer, int size);
// The logged reads of frames [frame_lo, frame_hi] (frame_hi all ones: no bound), at most `count`, as one
// JSON object {"total","capacity","entries":[...]}: non-zero when it fitted, 0 when it did not.
int psx_resident_events_json(char* buffer, int size, u64 frame_lo, u64 frame_hi, u32 count);
