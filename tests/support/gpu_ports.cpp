/*
 * Boots a test machine and drives its GPU by reading and writing the memory-mapped ports through
 * the CPU's bus, as a guest program would; boot has to run before the port calls.
 */
#include "support/gpu_ports.h"

#include "gpu/gpu_regs.h"
#include "support/gpu_scene.h"
#include "support/machine.h"

void GpuPorts::boot(bool pal)
{
    test_machine_boot(&cpu, dir);
    gpu_scene_reset();
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    gpu_init();
}

void GpuPorts::gp0(u32 word) const { cpu.write32(0x1F801810, word); }

void GpuPorts::gp0(std::initializer_list<u32> words) const
{
    for (u32 w : words)
        gp0(w);
}

void GpuPorts::gp1(u32 word) const { cpu.write32(0x1F801814, word); }
u32 GpuPorts::gpustat() const { return cpu.read32(0x1F801814); }
u32 GpuPorts::gpuread() const { return cpu.read32(0x1F801810); }
