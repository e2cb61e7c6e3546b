// Load timing and latency models, with the instruction-cache model.
#pragma once

#include "psx_cpu.h"
#include "psx_types.h"

// A store made while the data cache is isolated: the instruction-cache model sees it.
void psx_icache_isc_store(u32 cache_control, u32 address, u32 value);

// Cycles until a GTE command's result is ready, by its command number (low 6 bits of the word).
u32 psx_gte_cmd_latency(u32 command);
// A GTE command starts: it first waits for the previous one, then its result is ready `latency`
// cycles later. Returns the ready cycle.
u64 psx_gte_set(CPUState* cpu, u32 latency);
