// The running guest's position, which the console keeps for the services and diagnostics above it (the
// debug server, the crash report, the freeze dumps, the mods' traces): the registers of the running CPU and
// the guest function being executed. The debug server registers the CPU when it starts.
#pragma once

#include <atomic>

#include "psx_guest_position.h"
#include "psx_types.h"

struct CPUState;

// The freeze watchdog's thread reads both while the emulation thread changes them, so they are atomic;
// relaxed accesses are enough for a diagnostic sample and are plain moves on x86, where the dispatcher
// stores the function on every call.
extern std::atomic<CPUState*> debug_cpu_ptr;        // the running guest's registers, once registered
extern std::atomic<u32> g_debug_current_func_addr;  // guest function being executed

u32 debug_guest_ra();  // the running guest's ra, 0 before a CPU is registered
u32 debug_guest_sp();  // the running guest's sp, 0 before a CPU is registered

inline void core_service_set_debug_cpu(CPUState* cpu) { debug_cpu_ptr.store(cpu, std::memory_order_relaxed); }
