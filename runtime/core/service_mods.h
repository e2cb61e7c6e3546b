// The mods' group of the console's service table: the routines the console calls into the mods, which
// they install when the program starts, and the counts and switches they set that the console's hot paths
// test. Each service's group is its own object in its own header, with no aggregate of them all, so a file
// that reaches the mods sees and rebuilds for no other service's group. An empty slot does nothing and
// answers 0 (or hands back what it was given), so the console runs the same without the mods.
#pragma once

#include "psx_types.h"

struct CPUState;

extern u32 g_psx_mod_guest_functions;  // active mod guest-function plug-ins
// Filled by the mods: non-zero when a function override handled the call at the physical address.
extern int (*g_psx_func_override_hook)(CPUState* cpu, u32 phys);

// The mods' function-entry context, saved and restored around guest exceptions.
struct ModFunctionEntryContext {
    u8 bytes[32];
};
// Precise x and y of a mod packet's three vertices and their perspective weights, carried by its trailer.
struct ModTexturePrecision {
    float x[3], y[3];
    float w[3];
};

struct CoreModHooks {
    int (*dispatch_guest_function)(CPUState* cpu, u32 pc);  // 1 when a plug-in ran the function at pc
    void (*function_dispatched)(u32 target);                // the mod plan's trigger addresses
    void (*text_dispatched)(CPUState* cpu, u32 target);     // the text translator
    void (*counter_add)(const char* name, u32 amount);      // the mods' named statistics counters
    // Guest execution: called only while their counts (below) are non-zero.
    void (*instruction)(CPUState* cpu, u32 pc, u32 word);
    u32 (*memory_address)(CPUState* cpu, u32 pc, u32 word, u32 address);
    int (*function_entry)(CPUState* cpu, u32 target);  // non-zero when a plug-in handled the call
    int (*function_entry_active)();                    // a guest-function call or override is running
    void (*function_entry_context_save)(ModFunctionEntryContext* out);
    void (*function_entry_context_restore)(const ModFunctionEntryContext* ctx);  // null clears it
    // What a mod plan adds to the mounted disc (disc/mounted_disc.h folds it in).
    u32 (*disc_extent_start)();
    u32 (*disc_sector_count)(u32 disc_sector_count);
    int (*read_disc_extent)(u32 lba, int raw, u8* buffer, u32 length);
    int (*patch_disc_sector)(u32 lba, int raw, u8* buffer, u32 bytes);
    int (*cdda_track_count)();
    u32 (*cdda_track_start)(int track);
    int (*read_cdda_sector)(u32 lba, u8* buffer, u32 length, u32* redirect_lba);
    // The value a game option's declared initialising store stores (the saved one, or `value`).
    u32 (*game_option_store)(u32 address, u32 value);
    // The GPU's VBlank, the packets mods build in their arenas, and the game-text translator's uploads.
    void (*on_vblank)();
    u32 (*texture_packet_bank)(u32 packet_address, const u32* words, u32 word_count);
    int (*texture_packet_precision)(u32 packet_address, ModTexturePrecision* out, u32* scratch);
    int (*texture_bank_batchable)(int bank_selected, int mask_check, int semi);
    // A registered texture bank's 16-bit texels (width x height, rows packed): 1, or 0 for no such bank.
    int (*texture_bank_pixels)(u32 bank, const u16** pixels, int* width, int* height);
    void (*text_vram_upload)(int x, int y, int w, int h);
};
extern CoreModHooks g_core_service_mods;

// The mods install their group with this, leaving the other services' as they are; null empties it.
void core_service_install_mods(const CoreModHooks* hooks);

// Counts of the mods' registered instruction and function-entry hooks; 0 means the interpreter and the
// RAM-code loop skip the calls. Set through core_service_set_mod_hook_counts, which also refreshes the
// interpreter's switch word.
extern i32 g_psx_mod_instruction_hooks;
extern i32 g_psx_mod_function_entry_hooks;
void core_service_set_mod_hook_counts(i32 instruction_hooks, i32 function_entry_hooks);

// The group's routines as plain functions, for callers and for the generated code's slot table. Those on
// a hot path (every dispatch, interpreted instruction with mod hooks and interrupt delivery) test their
// slot in place.
int core_service_dispatch_guest_function(CPUState* cpu, u32 pc);
// Every dispatch passes these two: their empty slots are tested in place.
inline void core_service_function_dispatched(u32 target)
{
    if (g_core_service_mods.function_dispatched)
        g_core_service_mods.function_dispatched(target);
}
inline void core_service_text_dispatched(CPUState* cpu, u32 target)
{
    if (g_core_service_mods.text_dispatched)
        g_core_service_mods.text_dispatched(cpu, target);
}
// `name` must stay valid for the process (a string literal): the counter keeps the pointer.
void core_service_counter_add(const char* name, u32 amount);
// The mods' guest-execution hooks, which the callers call only while the counts above say some are
// registered. Without the mods a load or store keeps its address.
inline void core_service_mod_instruction(CPUState* cpu, u32 pc, u32 word)
{
    if (g_core_service_mods.instruction)
        g_core_service_mods.instruction(cpu, pc, word);
}
inline u32 core_service_mod_memory_address(CPUState* cpu, u32 pc, u32 word, u32 address)
{
    return g_core_service_mods.memory_address ? g_core_service_mods.memory_address(cpu, pc, word, address) : address;
}
inline int core_service_mod_function_entry(CPUState* cpu, u32 target)
{
    return g_core_service_mods.function_entry ? g_core_service_mods.function_entry(cpu, target) : 0;
}
inline u32 core_service_game_option_store(u32 address, u32 value)
{
    return g_core_service_mods.game_option_store ? g_core_service_mods.game_option_store(address, value) : value;
}
int core_service_mod_function_entry_active();
// Every interrupt delivery saves and restores the context. Without the mods the saved context is all zero.
inline void core_service_mod_entry_context_save(ModFunctionEntryContext* out)
{
    if (g_core_service_mods.function_entry_context_save)
        g_core_service_mods.function_entry_context_save(out);
    else
        *out = {};
}
inline void core_service_mod_entry_context_restore(const ModFunctionEntryContext* ctx)
{
    if (g_core_service_mods.function_entry_context_restore)
        g_core_service_mods.function_entry_context_restore(ctx);
}
// Without the mods no extent is appended (the disc keeps its own sector count), and there is no CD audio
// and no patch.
u32 core_service_mod_disc_extent_start();
u32 core_service_mod_disc_sector_count(u32 disc_sector_count);
int core_service_mod_read_disc_extent(u32 lba, int raw, u8* buffer, u32 length);
int core_service_mod_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 bytes);
int core_service_mod_cdda_track_count();
u32 core_service_mod_cdda_track_start(int track);
int core_service_mod_read_cdda_sector(u32 lba, u8* buffer, u32 length, u32* redirect_lba);
void core_service_mod_on_vblank();
u32 core_service_mod_texture_packet_bank(u32 packet_address, const u32* words, u32 word_count);
int core_service_mod_texture_packet_precision(u32 packet_address, ModTexturePrecision* out, u32* scratch);
int core_service_mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);
int core_service_mod_texture_bank_pixels(u32 bank, const u16** pixels, int* width, int* height);
void core_service_mod_text_vram_upload(int x, int y, int w, int h);
