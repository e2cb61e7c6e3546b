#include "devices/mdec.h"

// Stand-in until the decoder lands: both registers are plain storage.
static u32 s_regs[2];

u32 mdec_read(u32 address) { return s_regs[(address >> 2) & 1]; }
void mdec_write(u32 address, u32 value) { s_regs[(address >> 2) & 1] = value; }
int mdec_dma_write_ready() { return 0; }
int mdec_dma_read_ready() { return 0; }
void mdec_dma_write_word(u32) {}
u32 mdec_dma_write_words(const u32*, u32) { return 0; }
u32 mdec_dma_read_word() { return 0; }
u32 mdec_dma_read_words(u32*, u32) { return 0; }
void mdec_debug_dma_in_start(u32) {}
void mdec_debug_dma_in_end(u32, u32) {}
void mdec_debug_dma_out_start(u32) {}
void mdec_debug_dma_out_end(u32) {}
