#include "devices/mdec.h"

// Stand-in until the decoder lands: both registers are plain storage.
static u32 s_regs[2];

u32 mdec_read(u32 address) { return s_regs[(address >> 2) & 1]; }
void mdec_write(u32 address, u32 value) { s_regs[(address >> 2) & 1] = value; }
