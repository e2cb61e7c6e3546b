/*
 * Forwards the console's calls into the mods through one table of function pointers,
 * g_core_service_mods. core_service_install_mods replaces that table as a whole, and each wrapper
 * tests its own slot at the time of the call, so a new table takes effect from the next call on.
 * An empty slot gives a neutral answer instead of a call through null. The counts and the override
 * hook at the top are separate globals that installing a table neither sets nor clears.
 */
#include "core/service_mods.h"

#include "core/execution_hooks.h"

u32 g_psx_mod_guest_functions = 0;
int (*g_psx_func_override_hook)(CPUState*, u32) = nullptr;
i32 g_psx_mod_instruction_hooks = 0;
i32 g_psx_mod_function_entry_hooks = 0;

CoreModHooks g_core_service_mods = {};

void core_service_install_mods(const CoreModHooks* hooks)
{
    // The old table is kept because the comparison below needs both states. A new table that
    // differs only in on_vblank, for example, skips the refresh, while one that fills or empties
    // text_dispatched causes it.
    const CoreModHooks before = g_core_service_mods;
    // The struct is copied, so the caller's table need not outlive the call, though the functions
    // it points to must. Slots the caller left null replace earlier ones; nothing is merged.
    g_core_service_mods = hooks ? *hooks : CoreModHooks{};
    // The dispatcher watches the two per-dispatch slots through one word, refreshed where either switches.
    if (before.function_dispatched != g_core_service_mods.function_dispatched ||
        before.text_dispatched != g_core_service_mods.text_dispatched)
        core_execution_direct_watch_refresh();
}

int core_service_dispatch_guest_function(CPUState* cpu, u32 pc)
{
    return g_core_service_mods.dispatch_guest_function ? g_core_service_mods.dispatch_guest_function(cpu, pc) : 0;
}

void core_service_counter_add(const char* name, u32 amount)
{
    if (g_core_service_mods.counter_add)
        g_core_service_mods.counter_add(name, amount);
}

void core_service_set_mod_hook_counts(i32 instruction_hooks, i32 function_entry_hooks)
{
    // Both counts are stored before the refresh, so the switch word is never refreshed between an
    // old and a new count.
    g_psx_mod_instruction_hooks = instruction_hooks;
    g_psx_mod_function_entry_hooks = function_entry_hooks;
    core_execution_interpreter_special_refresh();
}

int core_service_mod_function_entry_active()
{
    return g_core_service_mods.function_entry_active ? g_core_service_mods.function_entry_active() : 0;
}

u32 core_service_mod_disc_extent_start()
{
    return g_core_service_mods.disc_extent_start ? g_core_service_mods.disc_extent_start() : 0;
}

u32 core_service_mod_disc_sector_count(u32 disc_sector_count)
{
    // The fallback is the argument, not 0: a disc of 1000 sectors still reports 1000 when the slot
    // is empty.
    return g_core_service_mods.disc_sector_count ? g_core_service_mods.disc_sector_count(disc_sector_count)
                                                 : disc_sector_count;
}

int core_service_mod_read_disc_extent(u32 lba, int raw, u8* buffer, u32 length)
{
    return g_core_service_mods.read_disc_extent ? g_core_service_mods.read_disc_extent(lba, raw, buffer, length) : 0;
}

int core_service_mod_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 bytes)
{
    return g_core_service_mods.patch_disc_sector ? g_core_service_mods.patch_disc_sector(lba, raw, buffer, bytes) : 0;
}

int core_service_mod_cdda_track_count()
{
    return g_core_service_mods.cdda_track_count ? g_core_service_mods.cdda_track_count() : 0;
}

u32 core_service_mod_cdda_track_start(int track)
{
    return g_core_service_mods.cdda_track_start ? g_core_service_mods.cdda_track_start(track) : 0;
}

int core_service_mod_read_cdda_sector(u32 lba, u8* buffer, u32 length, u32* redirect_lba)
{
    // With the slot empty, neither buffer nor redirect_lba is written, so a caller may use them
    // only after a non-zero result.
    return g_core_service_mods.read_cdda_sector
               ? g_core_service_mods.read_cdda_sector(lba, buffer, length, redirect_lba)
               : 0;
}

void core_service_mod_on_vblank()
{
    if (g_core_service_mods.on_vblank)
        g_core_service_mods.on_vblank();
}

u32 core_service_mod_texture_packet_bank(u32 packet_address, const u32* words, u32 word_count)
{
    return g_core_service_mods.texture_packet_bank
               ? g_core_service_mods.texture_packet_bank(packet_address, words, word_count)
               : 0;
}

int core_service_mod_texture_packet_precision(u32 packet_address, ModTexturePrecision* out, u32* scratch)
{
    return g_core_service_mods.texture_packet_precision
               ? g_core_service_mods.texture_packet_precision(packet_address, out, scratch)
               : 0;
}

int core_service_mod_texture_bank_batchable(int bank_selected, int mask_check, int semi)
{
    return g_core_service_mods.texture_bank_batchable
               ? g_core_service_mods.texture_bank_batchable(bank_selected, mask_check, semi)
               : 0;
}

void core_service_mod_text_vram_upload(int x, int y, int w, int h)
{
    if (g_core_service_mods.text_vram_upload)
        g_core_service_mods.text_vram_upload(x, y, w, h);
}

int core_service_mod_texture_bank_pixels(u32 bank, const u16** pixels, int* width, int* height)
{
    // The three outputs are likewise left as they were when the slot is empty.
    return g_core_service_mods.texture_bank_pixels
               ? g_core_service_mods.texture_bank_pixels(bank, pixels, width, height)
               : 0;
}
