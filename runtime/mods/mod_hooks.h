// The mod runtime's hooks into guest execution.
#pragma once

#include "core/service_mods.h"
#include "psx_mod_netplay_profile.h"
#include "psx_types.h"

struct CPUState;

// Fills the mods' group of the console's service table (core/service_mods.h), through which alone the
// console calls the mods' hooks: these, the disc's (effective_disc.h), the GPU's (mod_gpu_hooks.h) and
// the translator's uploads (text_xlate.h). Start-up calls it before any disc is opened. The counts of
// registered hooks the console tests are its own (g_psx_mod_instruction_hooks, set with
// core_service_set_mod_hook_counts).
void mods_register_console_hooks();

// The hook tables of the committed plan's plug-ins, sorted by physical address. Activation clears and
// builds them; whoever replaces the plan clears them first. The game's own netplay hooks are kept.
void build_function_entry_hooks();
void clear_function_entry_hooks();
void update_function_entry_count();
// Forgets the game's own netplay hooks too, which a program keeps for its whole run: for the tests, each of
// which registers the hooks of a game of its own.
void mod_clear_game_netplay_hooks_for_tests();

// The instruction plug-ins for the instruction at pc, and the address a load or store at pc uses.
void psx_mod_instruction(CPUState* cpu, u32 pc, u32 word);
u32 psx_mod_memory_address(CPUState* cpu, u32 pc, u32 word, u32 address);
// Non-zero when a function-entry plug-in handled the call of `target` (next_pc says where to go on).
int psx_mod_function_entry(CPUState* cpu, u32 target);

// 1 after running the plug-in function registered at pc (next_pc := ra); 0 when none is registered.
int psx_mod_dispatch_guest_function(CPUState* cpu, u32 pc);
// The mod runtime's function-entry context (ModFunctionEntryContext, the core's record), saved and
// restored around guest exceptions.
void mod_runtime_function_entry_context_save(ModFunctionEntryContext* out);
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext* ctx);

// Save states and the mod runtime: whether a mod's guest-function call or a function override is running
// (no snapshot may be taken then), whether the netplay profile allows save states
// (`psx_mod_netplay_savestates_supported`, from the profile's contract header), and the mod plan's work
// after a load.
int psx_mod_function_entry_active();
void mod_runtime_on_savestate_loaded();

// The dispatch hook: at the main executable's trigger address the committed plan's writes are applied once.
void mod_runtime_on_dispatch(u32 target);
