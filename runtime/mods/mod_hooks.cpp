#include "mods/mod_hooks.h"

#include <cstring>

// Stand-in until the mod runtime lands: no plug-in is registered, so no hook ever handles a call.
u32 g_psx_mod_guest_functions = 0;
int (*g_psx_func_override_hook)(CPUState*, u32) = nullptr;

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
