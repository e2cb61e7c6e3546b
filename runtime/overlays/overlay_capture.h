// Capture of game code the disc loads into RAM: CD-ROM DMA is where overlays arrive.
#pragma once

#include "psx_types.h"

// Before CD-ROM data overwrites the RAM range (offsets into RAM): evidence of the outgoing code is kept.
void overlay_capture_before_dma(u32 ram_address, u32 length);
// The range was filled from the disc; `host` points at its bytes in RAM.
void overlay_capture_on_dma(u32 ram_address, u32 length, const u8* host);
