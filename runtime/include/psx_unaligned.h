// The merges of the unaligned word loads and stores (LWL, LWR, SWL, SWR) by the address's low two bits:
// plain arithmetic, shared by code linked into the program and overlay modules.
#pragma once

#include "psx_types.h"

// The register's new value: the aligned word `w` merged into the old value.
static inline u32 psx_lwl_merge(u32 w, u32 old, u32 address)
{
    switch (address & 3) {
    case 0:
        return (w << 24) | (old & 0x00FFFFFF);
    case 1:
        return (w << 16) | (old & 0x0000FFFF);
    case 2:
        return (w << 8) | (old & 0x000000FF);
    default:
        return w;
    }
}

static inline u32 psx_lwr_merge(u32 w, u32 old, u32 address)
{
    switch (address & 3) {
    case 0:
        return w;
    case 1:
        return (w >> 8) | (old & 0xFF000000);
    case 2:
        return (w >> 16) | (old & 0xFFFF0000);
    default:
        return (w >> 24) | (old & 0xFFFFFF00);
    }
}

// The memory word's new value: the register value `v` merged into the aligned word `m`.
static inline u32 psx_swl_merge(u32 m, u32 v, u32 address)
{
    switch (address & 3) {
    case 0:
        return (m & 0xFFFFFF00) | (v >> 24);
    case 1:
        return (m & 0xFFFF0000) | (v >> 16);
    case 2:
        return (m & 0xFF000000) | (v >> 8);
    default:
        return v;
    }
}

static inline u32 psx_swr_merge(u32 m, u32 v, u32 address)
{
    switch (address & 3) {
    case 0:
        return v;
    case 1:
        return (m & 0x000000FF) | (v << 8);
    case 2:
        return (m & 0x0000FFFF) | (v << 16);
    default:
        return (m & 0x00FFFFFF) | (v << 24);
    }
}
