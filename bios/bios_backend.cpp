// The compiled VideDOZU back end: the image record of the project's own BIOS image, with the checksums
// the generator took from the image at build time and the stop loops its build found marked in the
// listings, and the tables of the code generated from it.
#include "bios/bios_backend.h"

#include "execution/bios_registry.h"
#include "execution/dispatcher.h"
#include "videdozu_decls.h"
#include "videdozu_stops.h"

const PsxBiosImage VideDOZU_psx_bios_image = {
    0x500,    // kbless_ram_lo: the RAM kernel runs at 0x500 ...
    0x4BA0,   // kbless_ram_hi: ... up to 0x4B9F
    0x1E4D4,  // kbless_rom_off: from its image at this ROM offset
    0x30000,  // shell_entry_phys: the boot shell runs at 0x80030000
    0,        // deliver_event_ret: no kernel-call anchor
    0x80000,  // size
    k_bios_image_crc32,
    k_bios_image_wordsum,
    k_bios_image_sha256,
    "VIDEDOZU",
    1,  // bundled: the image that comes with the game
    k_bios_stop_loops,
    k_bios_stop_loop_count,
};

void VideDOZU_psx_dispatch(CPUState* cpu, u32 pc)
{
    psx_dispatch_impl(cpu, pc, 0, dispatch_table, dispatch_table_count);
}

void VideDOZU_psx_dispatch_call(CPUState* cpu, u32 pc, u32 ret)
{
    psx_dispatch_impl(cpu, pc, ret, dispatch_table, dispatch_table_count);
}

const PsxBiosBackend VideDOZU_psx_bios_backend = {
    &VideDOZU_psx_bios_image,
    VideDOZU_psx_dispatch,
    VideDOZU_psx_dispatch_call,
    VideDOZU_psx_bios_kernel_bodies,
    VideDOZU_psx_bios_kernel_bodies_count,
    VideDOZU_psx_bios_kernel_patch_ranges,
    VideDOZU_psx_bios_kernel_patch_ranges_count,
};

const PsxBiosBackend* const psx_bios_builtin_registry[] = {&VideDOZU_psx_bios_backend};
const u32 psx_bios_builtin_registry_count = 1;
