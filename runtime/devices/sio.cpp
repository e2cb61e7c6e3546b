#include "devices/sio.h"

// Stand-in until the serial port lands: no device answers, the registers are plain storage.
static u32 s_regs[8];

u32 sio_read(u32 address) { return s_regs[((address - 0x1F801040) >> 2) & 7]; }
void sio_write(u32 address, u32 value) { s_regs[((address - 0x1F801040) >> 2) & 7] = value; }
void sio_tick(u32) {}
void sio_advance(u32) {}
u32 sio_cycles_to_irq(u32) { return 0xFFFFFFFF; }
u32 sio_get_seq() { return 0; }
