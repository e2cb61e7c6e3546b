// Diagnostic rings: interrupt events, the guest cycle profile and stores to memory-card data buffers.
#pragma once

#include "psx_types.h"

void card_data_writes_check(u32 offset, u32 value, u32 len);
// Arms the one-shot trace of where a byte the card just delivered lands in guest memory.
void card_data_writes_arm(u8 byte, u16 state, u8 data_idx, u8 slot);
// A completed card sector read.
void card_read_summary_record(u8 slot, u8 command, u16 sector, u8 checksum, u8 data_idx, const u8* data);
// The event ring: interrupt and device events with the current cycle.
void event_ring_record_aux(u16 kind, u8 detail, u32 aux);
void event_ring_record(u16 kind, u8 detail);
