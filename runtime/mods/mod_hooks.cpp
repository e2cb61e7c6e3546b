#include "mods/mod_hooks.h"

#include <cstring>

#include "mods/mod_counters.h"

// Stand-in until the mod runtime lands: no plug-in is registered, so no hook ever handles a call.
i32 g_psx_mod_instruction_hooks = 0;
i32 g_psx_mod_function_entry_hooks = 0;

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

// The core reaches the mods only through its service table, filled as the program loads.
namespace {
const bool s_core_hooks_filled = [] {
    CoreModHooks hooks = {};
    hooks.dispatch_guest_function = psx_mod_dispatch_guest_function;
    // The two per-dispatch slots stay empty while their stand-ins do nothing: every dispatch tests them
    // in place and calls out only when one is filled.
    hooks.counter_add = psx_mod_counter_add;
    core_service_install_mods(&hooks);
    return true;
}();
}  // namespace
