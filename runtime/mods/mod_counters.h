// Named statistics counters that plug-ins and the runtime's own mod-facing paths add to; the debug
// server lists them. The table keeps the caller's name pointer, so a name must stay valid for the
// process (a string literal).
#pragma once

#include "psx_types.h"

inline constexpr int kModCounterCapacity = 128;

// Adds `amount` to the named counter (a new one takes the next free record); with every record taken the
// amount goes to the overflow sum. A null or empty name is ignored.
void psx_mod_counter_add(const char* name, u32 amount);
// The counters in use (may exceed `capacity`); copies the first min(count, capacity) in first-use order
// (with the VBlank count at each one's last addition) and the overflow sum. Any output may be null.
int psx_mod_counters_snapshot(const char** names, u64* totals, u64* last_vblanks, int capacity, u64* overflow);
