#include "devices/dma.h"

int g_dma_exec_depth = 0;
u32 g_dma_initiator_pc = 0;
int g_dma_cur_ch = -1;
u32 g_dma_cur_madr = 0;
u32 g_dma_cur_bcr = 0;

// Stand-in until the channels land: the registers are plain storage and no transfer ever starts.
static u32 s_regs[32];

u32 dma_read(u32 address) { return s_regs[(address >> 2) & 31]; }
void dma_write(u32 address, u32 value) { s_regs[(address >> 2) & 31] = value; }
void dma_write_masked(u32 address, u32 value, u32 lane_mask)
{
    u32& r = s_regs[(address >> 2) & 31];
    r = (r & ~lane_mask) | (value & lane_mask);
}
void dma_advance(u32) {}
u32 dma_cycles_to_internal_event() { return 0xFFFFFFFF; }
u32 dma_cycles_to_irq(u32) { return 0xFFFFFFFF; }
int dma_cdrom_transfer_active() { return 0; }
