// The emulated memories, shared by the runtime and generated code. They are process-wide arrays that
// live as long as the process; only the emulation thread touches them.
#pragma once

#include <bit>
#include <cstring>

#include "psx_types.h"

static_assert(std::endian::native == std::endian::little, "the guest is little-endian and so must the host be");

enum : u32 {
    PSX_RAM_BUFFER_SIZE = 0x800000,  // the buffer is always 8 MiB; the mask selects 2 or 8 of them
    PSX_RAM_GUARD_BYTES = 16,        // after the buffer, so a misaligned fast load at the top stays inside
    PSX_SCRATCHPAD_SIZE = 0x400,
    PSX_BIOS_ROM_SIZE = 0x80000,
    PSX_MOD_MEMORY_SIZE = 0x100000,
    PSX_MOD_GPU_DMA_MEMORY_SIZE = 0x800000,
    PSX_MOD_MEMORY_GUEST_BASE = 0x9F000000,
    PSX_MOD_GPU_DMA_GUEST_BASE = 0x80800000,
    PSX_PHYS_MASK = 0x1FFFFFFF,
    PSX_KSEG2_BASE = 0xC0000000,
    PSX_CACHE_CTRL_ADDR = 0xFFFE0130,
    PSX_IO_BASE = 0x1F801000,
    PSX_IO_END = 0x1F803FFF,
    PSX_SCRATCHPAD_BASE = 0x1F800000,
    PSX_BIOS_BASE = 0x1FC00000,
    PSX_EXP1_BASE = 0x1F000000,
    PSX_GPU_DMA_ARENA_PHYS = 0x00800000,
};

extern u8 ram[PSX_RAM_BUFFER_SIZE + PSX_RAM_GUARD_BYTES];
extern u8 scratchpad[PSX_SCRATCHPAD_SIZE];
extern u8 bios_rom[PSX_BIOS_ROM_SIZE];
extern u8 mod_memory[PSX_MOD_MEMORY_SIZE];
extern u8 mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_SIZE];
extern u32 mod_memory_used;
extern u32 mod_gpu_dma_memory_used;

extern u32 g_psx_ram_size;  // 0x200000 or 0x800000
extern u32 g_psx_ram_mask;  // 0x1FFFFF or 0x7FFFFF

// Bus-level registers that live beside the memories.
extern u32 mem_ctrl[16];
extern u32 ram_size_reg;
extern u32 i_stat;
extern u32 i_mask;
extern u32 cache_ctrl;

// Little-endian access to host bytes of guest memory.
static inline u32 psx_load_le32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
static inline u16 psx_load_le16(const u8* p)
{
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
static inline void psx_store_le32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
static inline void psx_store_le16(u8* p, u16 v) { std::memcpy(p, &v, 2); }
