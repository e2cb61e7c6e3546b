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

// A displayed picture: the GPU enabled, 320 x 240 NTSC over the standard ranges, starting at VRAM
// (start_x, start_y), in 15-bit or 24-bit colour.
inline void show_test_display(const GpuPorts& gpu, bool depth24, u32 start_x = 0, u32 start_y = 0)
{
    gpu.gp1(0x03000000);                            // display on
    gpu.gp1(depth24 ? 0x08000011 : 0x08000001);     // 320 pixels, NTSC, 15 or 24 bits
    gpu.gp1(0x06000000 | 3168u << 12 | 608u);       // horizontal range: 2,560 clocks
    gpu.gp1(0x07000000 | 256u << 10 | 16u);         // vertical range: 240 lines
    gpu.gp1(0x05000000 | start_y << 10 | start_x);  // display start
}
