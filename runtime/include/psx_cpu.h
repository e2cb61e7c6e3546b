// The guest processor context. Generated code built as separate shared objects receives a pointer to
// this record, so its field order and widths are a fixed binary interface with natural alignment.
#pragma once

#include "psx_types.h"

enum : u32 {
    PSX_COP0_BADVADDR = 8,
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
    PSX_LOAD_REG_NONE = 32,  // "no register" slot of the load-timing scoreboard
};

struct CPUState {
    u32 gpr[32];  // r0 is kept 0 by the code that writes registers
    // A pending guest address; on entry to a generated function a resume token (0 = its entry); 0 = none.
    u32 next_pc;
    u32 hi;
    u32 lo;
    u32 cop0[32];
    u32 cop2[64];  // GTE data registers 0-31, then control registers 32-63
    u32 (*read32)(u32 address);
    void (*write32)(u32 address, u32 value);
    u16 (*read16)(u32 address);
    void (*write16)(u32 address, u16 value);
    u8 (*read8)(u32 address);
    void (*write8)(u32 address, u8 value);
    u64 muldiv_ready_cycle;  // cycle at which the last multiply or divide result is available
    u64 gte_ready_cycle;     // cycle at which the GTE is free again
    u8 load_countdown[33];   // per register; slot 32 stands for no register
    u8 load_source;
    u8 load_last;
    u8 load_pending_reg;     // 32 = no load in flight
    u32 load_pending_count;  // written as a word, read as its low byte
};
