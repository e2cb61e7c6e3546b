// The guest position the services above the core read: the registered context, the PC of the store in
// progress, which generated code writes before each of its stores, and the function being executed.
#pragma once

#include "psx_types.h"

struct CPUState;

extern CPUState* debug_cpu_ptr;           // the running guest's registers, once registered
extern u32 g_debug_last_store_pc;         // guest PC of the store in progress
extern u32 g_debug_current_func_addr;     // guest function being executed
