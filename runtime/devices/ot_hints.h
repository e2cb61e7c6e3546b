// Ordering-table hints: guest ordering-table addresses that title-specific code may note while it
// builds its GPU ordering tables, for other code to read back. Only word-aligned KSEG0 addresses from
// 0x800F0000 to 0x800F7FFC are kept.
#pragma once

#include "psx_types.h"

void psx_zelq_note_wood_batch_ot(u32 address);
// The tags are the bytes "CODE", "GLOW" and "BOX_" in memory order.
void psx_zelq_note_wood_batch_ot_tagged(u32 address, u32 tag);
u32 psx_zelq_wood_batch_ot();
void psx_zelq_note_sibling_ot_hint(u32 address);
u32 psx_zelq_sibling_ot_hint();
