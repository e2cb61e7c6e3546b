// The GPU's ports as guest code reaches them: a fresh console whose CPU callbacks carry every GP0 and
// GP1 word and every GPUSTAT and GPUREAD read through the bus, with the GPU initialised.
#pragma once

#include <initializer_list>

#include "psx_cpu.h"
#include "support/temp_dir.h"

struct GpuPorts {
    TempDir dir;
    CPUState cpu;

    // Boots the console, resets the software renderer and VRAM, and initialises the GPU in the
    // power-on video mode (PAL when `pal`).
    void boot(bool pal = false);

    void gp0(u32 word) const;
    void gp0(std::initializer_list<u32> words) const;
    void gp1(u32 word) const;
    u32 gpustat() const;
    u32 gpuread() const;
};

// Packs a GP0 vertex or position word.
inline u32 gp0_xy(int x, int y) { return (static_cast<u32>(y) & 0xFFFF) << 16 | (static_cast<u32>(x) & 0xFFFF); }
