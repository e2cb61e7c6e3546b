// Data shards: memoised effects of guest functions, recorded from the accesses they make.
#pragma once

#include "psx_types.h"

extern int g_ds_recording;

void ds_note_read(u32 address, u32 size);
void ds_note_write(u32 address, u32 size);
void ds_note_dma_write();
