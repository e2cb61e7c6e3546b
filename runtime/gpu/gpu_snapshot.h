// The GPU's registers and drawing state in a save state (section 7); VRAM travels in a section of its own.
#pragma once

#include "psx_types.h"

u32 gpu_snapshot_bytes();
void gpu_snapshot_write(u8* buffer);  // gpu_snapshot_bytes() bytes
// The exact size is required; pushes the draw state to the renderer. 1 on success.
int gpu_snapshot_read(const u8* data, u32 length);
