#include "cdrom_spu/spu.h"

// Stand-in until the voices and the mixer land: the registers are plain 16-bit storage.
static u16 s_regs[0x200];

u32 spu_read(u32 address) { return s_regs[((address - 0x1F801C00) >> 1) & 0x1FF]; }
void spu_write(u32 address, u32 value) { s_regs[((address - 0x1F801C00) >> 1) & 0x1FF] = static_cast<u16>(value); }
u32 spu_ctrl_read() { return s_regs[(0x1F801DAA - 0x1F801C00) >> 1]; }
void spu_cd_audio_push(const s16*, u32) {}
void spu_cd_audio_reset() {}
void spu_dma_write(u32) {}
u32 spu_dma_read() { return 0; }
