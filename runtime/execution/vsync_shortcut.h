// The VSync-query shortcut: the game's routine that answers VSync(-1) with the VBlank counter is run by
// the host with the routine's own guest-visible effects and cycle charges, skipping only the two device
// reads whose values the query discards. During a CD-ROM load a query from a known polling site may
// also let time jump to the next device event.
#pragma once

#include <cstddef>

#include "psx_types.h"

struct CPUState;

// Arms the shortcut for the routine at `func` with the addresses of its counter word, the word holding
// the GPUSTAT address, the word holding root counter 1's value address and its cached counter value.
// A routine address of 0 turns it off.
void psx_vsync_query_hle_configure(u32 func, u32 counter, u32 gpustat_ptr, u32 timer1_ptr, u32 timer1_cache);
// The routine the shortcut is armed for (0: off), as psx_vsync_query_hle_configure set it.
extern u32 g_psx_vsync_query_func;
// Runs the armed routine; the answer as psx_vsync_query_hle_try's.
int psx_vsync_query_hle_try_armed(CPUState* cpu);
// 1 when it ran the routine at `target` (the next PC is set), 0 when the compiled routine must run.
// Asked at every dispatch into compiled code: the address is tested in place.
inline int psx_vsync_query_hle_try(CPUState* cpu, u32 target)
{
    if (g_psx_vsync_query_func == 0 || g_psx_vsync_query_func != target)
        return 0;
    return psx_vsync_query_hle_try_armed(cpu);
}
int psx_vsync_query_hle_enter(CPUState* cpu, u32 func, u32 counter, u32 gpustat_ptr, u32 timer1_ptr, u32 timer1_cache);

int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
// Polling sites, by the caller's return address: 0 and repeats are ignored, at most 48 per list. A game's
// configuration clears both lists before it adds its own.
void psx_vsync_query_hle_clear_sites();
void psx_vsync_query_hle_add_event_horizon_site(u32 return_address);
void psx_vsync_query_hle_add_extra_event_horizon_site(u32 return_address);

// The switches and counters as JSON members without braces; the length as snprintf returns it.
int psx_vsync_query_hle_stats_json(char* buf, size_t size);
void psx_vsync_query_hle_horizon_totals(u64* hits, u64* cycles);
