// SPU registers 0x1F801C00-0x1F801FFF (16 bits each).
#pragma once

#include "psx_types.h"

u32 spu_read(u32 address);
void spu_write(u32 address, u32 value);
// The SPU control register; bit 6 is the SPU interrupt enable.
u32 spu_ctrl_read();
// CD audio from the drive: `count` stereo frames (L, R interleaved, 16-bit, 44,100 Hz).
void spu_cd_audio_push(const s16* frames, u32 count);
void spu_cd_audio_reset();
// DMA channel 4: one word into sound RAM at the transfer address, or one word out.
void spu_dma_write(u32 word);
u32 spu_dma_read();
