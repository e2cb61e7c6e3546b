// The runtime callback table that code loaded at run time (overlays, BIOS modules) receives: the
// services a separately built shared object calls back into. A binary interface: slots keep their order.
#pragma once

#include "psx_types.h"

struct CPUState;

struct OverlayCallbacks {
    u32 size;  // sizeof(OverlayCallbacks)
    int (*psx_syscall)(CPUState* cpu, u32 code_field);
    void (*psx_unknown_dispatch)(CPUState* cpu, u32 target, u32 normalised);
    void (*gte_execute)(CPUState* cpu, u32 command);
    u32 (*gte_read_data)(CPUState* cpu, u8 reg);
    u32 (*gte_read_ctrl)(CPUState* cpu, u8 reg);
    void (*gte_write_data)(CPUState* cpu, u8 reg, u32 value);
    void (*gte_write_ctrl)(CPUState* cpu, u8 reg, u32 value);
};
