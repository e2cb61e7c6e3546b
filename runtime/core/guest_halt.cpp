/*
 * Compares the guest's last function entry and last exception return address with the two words of
 * the stop loop.
 */
#include "core/guest_halt.h"

#include "core/bios_registry.h"
#include "psx_bios.h"
#include "psx_dispatch.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kStopRoutine = 0x1FC08390;  // physical; the loop is its first two words

bool in_stop(u32 address)
{
    // Dropping the segment bits lets cached and uncached spellings of the address match.
    const u32 p = address & PSX_PHYS_MASK;
    return p == kStopRoutine || p == kStopRoutine + 4;
}

}  // namespace

bool psx_guest_in_bios_stop(const CPUState* cpu)
{
    if (!psx_bios_active || !psx_bios_active->image || !psx_bios_active->image->bundled)
        return false;
    return in_stop(g_psx_last_fn_entry) || (cpu && in_stop(cpu->cop0[PSX_COP0_EPC]));
}
