// MDEC decoder: command/data at 0x1F801820, control/status at 0x1F801824.
#pragma once

#include "psx_types.h"

u32 mdec_read(u32 address);
void mdec_write(u32 address, u32 value);
// DMA ports: channel 0 feeds the decoder, channel 1 takes its output.
int mdec_dma_write_ready();
int mdec_dma_read_ready();
void mdec_dma_write_word(u32 word);
u32 mdec_dma_write_words(const u32* words, u32 count);  // words accepted
u32 mdec_dma_read_word();
u32 mdec_dma_read_words(u32* words, u32 count);  // words read
void mdec_debug_dma_in_start(u32 address);
void mdec_debug_dma_in_end(u32 address, u32 words);
void mdec_debug_dma_out_start(u32 address);
void mdec_debug_dma_out_end(u32 address);
