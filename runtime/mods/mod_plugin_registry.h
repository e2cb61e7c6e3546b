// The trusted plug-ins of this build: host functions registered under an id, which a package can only
// name. Built-in plug-in modules register from static initialisers, before the program's entry runs, so
// every registry is created on first use; later lookups run while nothing registers. Every
// registration returns true when the registry changed; a refused one changes nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_plan.h"
#include "psx_types.h"

struct CPUState;

namespace KivrelV4 {

using ModPluginCallback = void (*)();
using ModPcmCallback = void (*)(short* samples, unsigned count);
using ModHookCallback = void (*)(CPUState* cpu, u32 address);
using ModFilterCallback = int (*)(CPUState* cpu, u32 address);
using ModMemoryCallback = u32 (*)(const CPUState* cpu, u32 address, u32 word, u32 effective_address);

// A function-entry hook has `callback`, a function-filter hook `filter`, a guest function `callback`.
struct ModFunctionEntryHook {
    u32 address = 0;  // as registered; a guest function's physical address
    ModHookCallback callback = nullptr;
    ModFilterCallback filter = nullptr;
};

// An instruction hook has `callback`, a memory-address hook `memory_callback`.
struct ModInstructionHook {
    u32 address = 0;  // physical
    u32 word = 0;
    ModHookCallback callback = nullptr;
    ModMemoryCallback memory_callback = nullptr;
};

// What a media preparer receives of the package it prepares.
struct ModPrepareContext {
    const ModPackage* package = nullptr;
    std::string feature_id;
    std::filesystem::path game_image;
    std::filesystem::path imports_folder;
    std::filesystem::path data_folder;
    std::map<std::string, std::filesystem::path> inputs;  // input-only resource id -> path
    std::function<bool(float fraction, const std::string& text)> progress;
};
using ModMediaPrepareFn = std::function<bool(
    const ModPrepareContext& context, std::map<std::string, std::filesystem::path>& outputs, std::string& error)>;
struct MediaPreparer {
    ModMediaPrepareFn primary;
    ModMediaPrepareFn secondary;  // may be empty
};

using ModBuiltinResolver = std::function<bool(
    const ModPackage& package, const ModSelection& selection, const ModBuiltinResolverContext& context,
    std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors)>;

// One slot each; a filled slot is never replaced.
bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_pcm_plugin(const std::string& id, ModPcmCallback callback);
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback);

// Hooks. Function entries and filters: any non-zero address, one per physical address and plug-in.
// Guest functions: a word-aligned address at most 0xBFFFFFFF in physical 0x0F000000-0x0FFFFFFF, one
// per physical address over all plug-ins. Instructions: a word-aligned address in main RAM, one per
// physical address and plug-in. Memory addresses: a load or store word, one per address, word and plug-in.
bool mod_register_function_entry_plugin(const std::string& id, u32 address, ModHookCallback callback);
bool mod_register_function_filter_plugin(const std::string& id, u32 address, ModFilterCallback filter);
bool mod_register_guest_function_plugin(const std::string& id, u32 address, ModHookCallback callback);
bool mod_register_instruction_plugin(const std::string& id, u32 address, u32 word, ModHookCallback callback);
bool mod_register_memory_address_plugin(const std::string& id, u32 address, u32 word, ModMemoryCallback callback);
// The plug-in owns a function override; registered, yet not listed by mod_registered_plugin_ids.
bool mod_register_function_override_marker(const std::string& id);

bool mod_register_media_preparer(const std::string& id, ModMediaPrepareFn primary, ModMediaPrepareFn secondary);
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
// The registered preparer or resolver, or null / an empty function.
const MediaPreparer* mod_media_preparer(const std::string& id);
ModBuiltinResolver mod_builtin_resolver(const std::string& id);

// An unknown id is never an error: it has nothing.
bool mod_plugin_registered(const std::string& id);
// In id order, the plug-ins with at least one callback or hook.
std::vector<std::string> mod_registered_plugin_ids();
ModPcmCallback mod_pcm_callback(const std::string& id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
// Every session-reset callback, in id order.
void mod_reset_plugin_sessions();

// Tests register plug-ins of their own and take them away again.
void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

}  // namespace KivrelV4

// The entry points of separately built plug-in modules: 1 when registered, 0 otherwise (a null id too).
extern "C" {
int psx_mod_register_activation_plugin(const char* id, void (*callback)());
int psx_mod_register_session_reset_plugin(const char* id, void (*callback)());
int psx_mod_register_vblank_plugin(const char* id, void (*callback)());
int psx_mod_register_pcm_plugin(const char* id, void (*callback)(short* samples, unsigned count));
int psx_mod_register_savestate_plugin(const char* id, void (*callback)());
}
