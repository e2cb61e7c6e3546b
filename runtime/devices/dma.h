// DMA controller: seven channels between RAM and the devices.
#pragma once

#include "psx_types.h"

extern int g_dma_exec_depth;     // > 0 while a transfer is executing
extern u32 g_dma_initiator_pc;   // store PC that started the transfer being executed
extern int g_dma_cur_ch;         // channel being serviced, -1 when none
extern u32 g_dma_cur_madr;
extern u32 g_dma_cur_bcr;

// Registers 0x1F801080-0x1F8010FF.
u32 dma_read(u32 address);
void dma_write(u32 address, u32 value);
// A narrow write: `value` and `lane_mask` are already shifted into the word's lane.
void dma_write_masked(u32 address, u32 value, u32 lane_mask);
void dma_advance(u32 cycles);
u32 dma_cycles_to_internal_event();
u32 dma_cycles_to_irq(u32 mask);
// 1 while an asynchronous channel-3 (CD-ROM) transfer is in progress.
int dma_cdrom_transfer_active();
