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

// Installs the registers the machine owns in the I/O register table: memory control, RAM size and
// expansion region 2 (I_STAT and I_MASK are the interrupt controller's). The memory's start-up calls it.
void mmio_install_core_registers();

// The I/O writer render passes are given: by size 2, 4, else byte.
void render_pass_mmio_write(u32 address, u32 value, u32 size);

extern u64 g_mmio_access_count;
// While the watch is set, every device access is counted, and a device write makes a shadow recording
// unreplayable.
extern u64 g_shadow_mmio_hits;
extern i32 g_shadow_mmio_watch;
