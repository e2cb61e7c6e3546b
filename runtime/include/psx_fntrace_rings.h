// The function trace's two short rings, which every dispatch writes, the in-place call's steps among
// them: the last dispatches and the switches between stack regions.
#pragma once

#include "psx_cycles.h"
#include "psx_types.h"

// The last 128 dispatches, entry k at index k & 127.
struct PsxDispatchTailEntry {
    u64 cycle;
    u32 target, ra, sp;
};
constexpr u32 kPsxDispatchTailEntries = 128;
extern PsxDispatchTailEntry g_disp_tail[kPsxDispatchTailEntries];
extern u64 g_disp_tail_seq;

// Switches between stack regions (sp changing above its low 16 bits), entry k at index k & 511.
struct PsxStackDomainEntry {
    u64 seq, cycle;
    u32 prev_sp, new_sp, target, ra, thread, frame;
};
constexpr u32 kPsxStackDomainEntries = 512;
extern PsxStackDomainEntry g_spdom_ring[kPsxStackDomainEntries];
extern u64 g_spdom_seq;
// A dispatch whose stack lies in another 64 KiB than the last one's: a thread or stack switch.
void fntrace_note_stack_switch(u32 sp, u32 target, u32 ra);

// What the inline record (fntrace_record) and the rings below read besides the switches of other files:
// the sp of the last dispatch, the bail count the record last saw, and 1 while the function-entry ring
// keeps no entry at all (no address armed, not all of them, and the environment read) and no game start
// waits to be noticed.
extern u32 g_fntrace_prev_sp;
extern u64 g_fntrace_last_flat;
extern int g_fntrace_short_only;
// The two short rings every dispatch writes: the dispatch ring, and the stack-switch ring when sp moved to
// another 64 KiB. `now` is the guest clock (psx_get_cycle_count), for a caller that has just read it.
[[gnu::always_inline]] inline void fntrace_record_short_rings_at(u64 now, u32 target, u32 sp, u32 ra)
{
    g_disp_tail[g_disp_tail_seq++ & (kPsxDispatchTailEntries - 1)] = {now, target, ra, sp};
    if (((sp ^ g_fntrace_prev_sp) >> 16) != 0 && g_fntrace_prev_sp != 0)
        fntrace_note_stack_switch(sp, target, ra);
    g_fntrace_prev_sp = sp;
}
[[gnu::always_inline]] inline void fntrace_record_short_rings(u32 target, u32 sp, u32 ra)
{
    fntrace_record_short_rings_at(psx_get_cycle_count(), target, sp, ra);
}
