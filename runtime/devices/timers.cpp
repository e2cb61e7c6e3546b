#include "devices/timers.h"

// Stand-in until the counters count: each counter's value, mode and target are plain storage.
static u32 s_regs[12];

u32 timers_read(u32 address) { return s_regs[((address - 0x1F801100) >> 2) % 12]; }
void timers_write(u32 address, u32 value) { s_regs[((address - 0x1F801100) >> 2) % 12] = value & 0xFFFF; }
