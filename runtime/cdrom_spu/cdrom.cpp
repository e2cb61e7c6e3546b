#include "cdrom_spu/cdrom.h"

// Stand-in until the drive lands: no drive answers, so its registers read 0.
u32 cdrom_read(u32) { return 0; }
void cdrom_write(u32, u32) {}
void cdrom_advance(u32) {}
u32 cdrom_cycles_to_irq(u32) { return 0xFFFFFFFF; }
bool cdrom_dma_ready() { return false; }
u32 cdrom_dma_read() { return 0; }
u32 cdrom_dma_sector_word_count() { return 2048 / 4; }
i32 cdrom_get_setloc_lba() { return -1; }
