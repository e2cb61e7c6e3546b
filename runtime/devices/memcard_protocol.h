// Memory-card protocol on the serial port.
#pragma once

#include "psx_types.h"

// Called on every I_MASK write; the card driver hands a transfer over when the serial line is unmasked.
void sio_card_handoff_on_imask(u32 old_mask, u32 new_mask);
// A memory-card transfer is in progress on the serial port.
int sio_card_protocol_active();
