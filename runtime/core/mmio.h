// I/O register routing: every access to physical 0x1F801000-0x1F803FFF reaches the owning device,
// after the devices are brought up to the current cycle. Unowned registers read 0 and ignore writes.
#pragma once

#include "core/io_registers.h"
#include "psx_types.h"

u32 mmio_read32(u32 address);
u16 mmio_read16(u32 address);
u8 mmio_read8(u32 address);
void mmio_write32(u32 address, u32 value);
void mmio_write16(u32 address, u16 value);
void mmio_write8(u32 address, u8 value);

// Installs the registers the core owns in the I/O register table: memory control, RAM size, I_STAT,
// I_MASK and expansion region 2. The memory's start-up calls it.
void mmio_install_core_registers();

// The I/O writer render passes are given: by size 2, 4, else byte.
void render_pass_mmio_write(u32 address, u32 value, u32 size);

// new I_MASK := ((old & ~lane_mask) | (value & lane_mask)) & 0x7FF, traced.
void interrupt_write_mask_masked(u32 value, u32 lane_mask, u8 width);

struct ImaskTraceRecord {
    u32 old_mask;
    u32 new_mask;
    u32 func_addr;
    u32 store_pc;
    u8 width_bits;
    u8 bit7_enabled;
    u8 bit7_cleared;
    u8 in_exception;
};
enum : u32 { IMASK_TRACE_SIZE = 4096 };
const ImaskTraceRecord* memory_get_imask_trace(u32* next_index, u32* count);
u64 memory_get_imask_bit7_set_count();
u64 memory_get_imask_bit7_clear_count();

extern u64 g_mmio_access_count;
extern u64 g_shadow_mmio_hits;
extern i32 g_shadow_mmio_watch;
extern u64 g_vblank_ack_count;
