// CD-ROM controller registers 0x1F801800-0x1F801803.
#pragma once

#include "psx_types.h"

u32 cdrom_read(u32 address);
void cdrom_write(u32 address, u32 value);
void cdrom_advance(u32 cycles);
u32 cdrom_cycles_to_irq(u32 mask);
// DMA channel 3: sector data from the drive's data buffer.
bool cdrom_dma_ready();
u32 cdrom_dma_read();
u32 cdrom_dma_sector_word_count();
i32 cdrom_get_setloc_lba();  // negative when no Setloc was given
