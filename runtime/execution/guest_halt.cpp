#include "execution/guest_halt.h"

#include "execution/bios_registry.h"
#include "psx_bios.h"
#include "psx_dispatch.h"
#include "psx_interrupt_check.h"
#include "psx_memory_map.h"

namespace {

// The stop whose loop (its branch or the delay slot after it) holds `address`; 0 when none does.
u32 stop_at(const PsxBiosImage& image, u32 address)
{
    const u32 p = address & PSX_PHYS_MASK;
    for (u32 i = 0; i < image.stop_loop_count; i++) {
        const u32 stop = image.stop_loops[i] & PSX_PHYS_MASK;
        if (p == stop || p == stop + 4)
            return image.stop_loops[i];
    }
    return 0;
}

}  // namespace

u32 psx_guest_bios_stop(const CPUState* cpu)
{
    if (!psx_bios_active || !psx_bios_active->image || !psx_bios_active->image->stop_loops)
        return 0;
    const PsxBiosImage& image = *psx_bios_active->image;
    if (const u32 stop = stop_at(image, g_psx_last_fn_entry))
        return stop;
    if (const u32 stop = stop_at(image, g_psx_last_check_at_pc))
        return stop;
    return cpu ? stop_at(image, cpu->cop0[PSX_COP0_EPC]) : 0;
}
