#include "mods/mod_hooks.h"

#include <cstring>

#include "mods/effective_disc.h"
#include "mods/mod_counters.h"
#include "mods/mod_gpu_hooks.h"
#include "mods/text_xlate.h"

// Stand-in until the mod runtime lands: no plug-in is registered, so no hook ever handles a call.

void psx_mod_instruction(CPUState*, u32, u32) {}
u32 psx_mod_memory_address(CPUState*, u32, u32, u32 address) { return address; }
int psx_mod_function_entry(CPUState*, u32) { return 0; }

static ModFunctionEntryContext s_entry_context;

int psx_mod_dispatch_guest_function(CPUState*, u32) { return 0; }

void mod_runtime_function_entry_context_save(ModFunctionEntryContext* out) { *out = s_entry_context; }

void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext* ctx)
{
    if (ctx)
        s_entry_context = *ctx;
    else
        std::memset(&s_entry_context, 0, sizeof s_entry_context);
}

int psx_mod_function_entry_active() { return 0; }
int psx_mod_netplay_savestates_supported() { return 1; }
void mod_runtime_on_savestate_loaded() {}

// No mod plan is installed in this build, so no trigger address exists.
void mod_runtime_on_dispatch(u32) {}

void mods_register_console_hooks()
{
    CoreModHooks hooks = {};
    hooks.dispatch_guest_function = psx_mod_dispatch_guest_function;
    // Both per-dispatch slots are tested in place by every dispatch and stay empty while they would do
    // nothing: the trigger-address slot while its stand-in does nothing, the translator's while neither
    // translation nor capture is on (the translator fills it when its tables arm it).
    hooks.text_dispatched = text_xlate_dispatch_slot();
    hooks.counter_add = psx_mod_counter_add;
    hooks.instruction = psx_mod_instruction;
    hooks.memory_address = psx_mod_memory_address;
    hooks.function_entry = psx_mod_function_entry;
    hooks.function_entry_active = psx_mod_function_entry_active;
    hooks.function_entry_context_save = mod_runtime_function_entry_context_save;
    hooks.function_entry_context_restore = mod_runtime_function_entry_context_restore;
    hooks.disc_extent_start = mod_runtime_disc_extent_start;
    hooks.disc_sector_count = mod_runtime_disc_sector_count;
    hooks.read_disc_extent = mod_runtime_read_disc_extent;
    hooks.patch_disc_sector = mod_runtime_patch_disc_sector;
    hooks.cdda_track_count = mod_runtime_cdda_track_count;
    hooks.cdda_track_start = mod_runtime_cdda_track_start;
    hooks.read_cdda_sector = mod_runtime_read_cdda_sector;
    hooks.on_vblank = mod_runtime_on_vblank;
    hooks.texture_packet_bank = mod_texture_packet_bank;
    hooks.texture_packet_precision = mod_texture_packet_precision;
    hooks.texture_bank_batchable = mod_texture_bank_batchable;
    hooks.texture_bank_pixels = mod_texture_bank_pixels;
    hooks.text_vram_upload = text_xlate_vram_upload;
    core_service_install_mods(&hooks);
}
