// Serial port: the pads and memory cards on port 0 (0x1F801040-0x1F80104F) and port 1.
#pragma once

#include "psx_types.h"

u32 sio_read(u32 address);
void sio_write(u32 address, u32 value);
// Advances the serial transfer by `cycles`; polling I_STAT ticks it with 0.
void sio_tick(u32 cycles);
void sio_advance(u32 cycles);
u32 sio_cycles_to_irq(u32 mask);
// Serial activity sequence: changes whenever a byte moves.
u32 sio_get_seq();
