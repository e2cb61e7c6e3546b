// The function trace's two short rings, which every dispatch writes while someone may read them (the
// in-place call then takes its full tests, whose steps write them): the last dispatches and the switches
// between stack regions.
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

// A dispatch whose stack lies in another 64 KiB than the last one's: a thread or stack switch, which the
// stack-switch ring keeps.
void fntrace_note_stack_switch(u32 sp, u32 target, u32 ra);
// The sp of the last dispatch, which the rings below compare with.
extern u32 g_fntrace_prev_sp;
// 1 while a reader of the two rings may ask for them (the debug server listens, or a test reads them):
// only then does a dispatch write them. Nothing else reads them, so a session without a reader pays one
// test a dispatch for them (fntrace_rings_arm).
extern int g_fntrace_rings_armed;
// The two short rings every dispatch writes while armed: the dispatch ring, and the stack-switch ring when
// sp moved to another 64 KiB. `now` is the guest clock (psx_get_cycle_count), for a caller that has just
// read it.
[[gnu::always_inline]] inline void fntrace_record_short_rings_at(u64 now, u32 target, u32 sp, u32 ra)
{
    if (!g_fntrace_rings_armed)
        return;
    g_disp_tail[g_disp_tail_seq++ & (kPsxDispatchTailEntries - 1)] = {now, target, ra, sp};
    if (((sp ^ g_fntrace_prev_sp) >> 16) != 0 && g_fntrace_prev_sp != 0)
        fntrace_note_stack_switch(sp, target, ra);
    g_fntrace_prev_sp = sp;
}
