#include "shell_layout.h"

#include "core/code_tracking.h"
#include "psx_memory_map.h"

void ShellLayout::place(BiosMachine& m)
{
    const u32 image = kRom & 0x7FFFF;
    for (u32 i = 0; i < kBytes; i += 4)
        m.cpu.write32(kRam + i, psx_load_le32(shipped_bios().image.data() + image + i));
    for (u32 a = kRam + kBytes; a < kBssEnd; a += 4)
        m.cpu.write32(a, 0);
    // The interpreter runs RAM code it knows as code, as the boot sequence's copy makes it.
    dirty_ram_mark_executable_range(kRam & PSX_PHYS_MASK, kBytes);
    // The GPU as the boot leaves it: reset through GP1, ready for drawing commands.
    m.cpu.write32(0x1F801814, 0);
}
