// The CD-ROM drive's debug record, as the DMA controller's CD-ROM transfer history reads it.
#pragma once

#include "psx_types.h"

struct CdromDebugSnapshot {
    i32 last_sector_lba;
    i32 last_sector_size;
    i32 data_buffer_size;
    i32 data_buffer_read_pos;
    u8 data_available;
    u8 last_sector_mode;
    u8 mode_register;
};

void cdrom_debug_snapshot(CdromDebugSnapshot* out);
