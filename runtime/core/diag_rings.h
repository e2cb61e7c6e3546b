// Diagnostic rings: interrupt events, the guest cycle profile and stores to memory-card data buffers.
#pragma once

#include "psx_types.h"

void card_data_writes_check(u32 offset, u32 value, u32 len);
// The event ring: interrupt and device events with the current cycle.
void event_ring_record_aux(u16 kind, u8 detail, u32 aux);
void event_ring_record(u16 kind, u8 detail);
