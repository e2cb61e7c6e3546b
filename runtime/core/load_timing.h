// Load timing and latency models: wait states of loads outside main RAM, the multiply/divide unit, the
// GTE and the instruction cache. Each charges through the commit rules of psx_cycles.h.
#pragma once

#include "psx_cpu.h"
#include "psx_load_timing.h"

u32 psx_gte_cmd_latency(u32 command);
u64 psx_gte_set(CPUState* cpu, u32 latency);

// The slow load path: scoreboard and wait states of a load of `size` bytes.
void psx_cyc_load_timing(CPUState* cpu, u32 address, u32 size, u32 dest, u32 mask);
void psx_cyc_load_word_timing_only(CPUState* cpu, u32 address, u32 dest, u32 mask);
void psx_cyc_readmem(CPUState* cpu, u32 phys, u32 size, u32 base, u32 dest);

int psx_icache_enabled();
void psx_icache_reset();
void psx_icache_fetch_fn(CPUState* cpu, u32 pc);
void psx_icache_fetch_miss(CPUState* cpu, u32 pc);
void psx_icache_isc_store(u32 cache_control, u32 address, u32 value);
int psx_icache_shadow_record_begin();
int psx_icache_shadow_replay_begin();
void psx_icache_shadow_replay_end();
void psx_icache_shadow_abort();
