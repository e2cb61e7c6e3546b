// Guest memory as a debug tool may read it without disturbing the run: main RAM (with its mirrors), the
// scratchpad and the BIOS ROM straight from their arrays. A device register is never read, since a read
// can pop a FIFO or acknowledge an interrupt; those bytes, and every byte the bus does not map, read 0.
#pragma once

#include "psx_types.h"

// The byte at guest address `address` (any segment); *skipped is set when it was not read.
u8 guest_memory_peek_byte(u32 address, bool* skipped);
