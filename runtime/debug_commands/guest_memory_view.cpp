/*
 * Strips the segment bits from a guest address and reads the byte from the array that covers it,
 * or reports it as skipped when none does.
 */
#include "debug_commands/guest_memory_view.h"

#include "psx_memory_map.h"

u8 guest_memory_peek_byte(u32 address, bool* skipped)
{
    const u32 phys = address & 0x1FFFFFFFu;
    *skipped = false;
    // The RAM mask folds the mirrors in this window onto the one array.
    if (phys < 0x00800000u)
        return ram[phys & g_psx_ram_mask];
    if (phys >= PSX_SCRATCHPAD_BASE && phys < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE)
        return scratchpad[phys - PSX_SCRATCHPAD_BASE];
    if (phys >= PSX_BIOS_BASE && phys < PSX_BIOS_BASE + PSX_BIOS_ROM_SIZE)
        return bios_rom[phys - PSX_BIOS_BASE];
    *skipped = true;
    return 0;
}
