// The compiled VideDOZU back end. Until the code generator produces the recompiled BIOS at build time,
// its dispatch table and kernel-body table are empty: every BIOS address takes the dispatcher's
// fall-back paths. The image facts that do not depend on the compiled code are fixed here.
#include "core/bios_registry.h"
#include "core/dispatcher.h"

const PsxBiosImage VideDOZU_psx_bios_image = {
    0x500,     // kbless_ram_lo
    0x4BA0,    // kbless_ram_hi
    0x1E4D4,   // kbless_rom_off
    0x30000,   // shell_entry_phys
    0,         // deliver_event_ret
    0x80000,   // size
    0,         // crc32 of the shipped image: known once the image is part of the build
    0,         // image_wordsum
    "",        // sha256
    "VIDEDOZU",
    1,         // bundled
};

const PsxBiosPatchRange VideDOZU_psx_bios_kernel_patch_ranges[] = {
    {0x27B4, 0x27E4},
    {0x281C, 0x282C},
    {0x357C, 0x358C},
};

const PsxBiosDispatchEntry* const dispatch_table = nullptr;
const u32 dispatch_table_count = 0;

void VideDOZU_psx_dispatch(CPUState* cpu, u32 pc) { psx_dispatch_impl(cpu, pc, 0, dispatch_table, dispatch_table_count); }

void VideDOZU_psx_dispatch_call(CPUState* cpu, u32 pc, u32 ret)
{
    psx_dispatch_impl(cpu, pc, ret, dispatch_table, dispatch_table_count);
}

const PsxBiosBackend VideDOZU_psx_bios_backend = {
    &VideDOZU_psx_bios_image,
    VideDOZU_psx_dispatch,
    VideDOZU_psx_dispatch_call,
    nullptr,  // VideDOZU_psx_bios_kernel_bodies
    0,
    VideDOZU_psx_bios_kernel_patch_ranges,
    3,
};

const PsxBiosBackend* const psx_bios_builtin_registry[] = {&VideDOZU_psx_bios_backend};
const u32 psx_bios_builtin_registry_count = 1;

// Every generated module marks that guest calls use the resumable, non-nesting form.
static struct PsxCpsMarkBiosCtor {
    PsxCpsMarkBiosCtor() { psx_cps_mark_bios_ctor(); }
} s_psx_cps_mark_bios_ctor;
