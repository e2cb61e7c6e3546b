// The mod runtime's hooks into guest execution.
#pragma once

#include "psx_types.h"

struct CPUState;

extern u32 g_psx_mod_guest_functions;  // active mod guest-function plug-ins
// Optional: non-zero when a function override handled the call at the physical address.
extern int (*g_psx_func_override_hook)(CPUState* cpu, u32 phys);

// 1 after running the plug-in function registered at pc (next_pc := ra); 0 when none is registered.
int psx_mod_dispatch_guest_function(CPUState* cpu, u32 pc);
// The mod runtime's function-entry context, saved and restored around guest exceptions.
struct ModFunctionEntryContext {
    u8 bytes[32];
};
void mod_runtime_function_entry_context_save(ModFunctionEntryContext* out);
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext* ctx);
