// Guest span runs: the code between a start PC and an end PC runs entirely in the interpreter, also
// where it is intact compiled text; calls that leave the span run natively and return into it. This is
// the entry point for running guest code from a PC until a stop address under the runtime's control.
#pragma once

#include "psx_cpu.h"

// The record of the last failed run.
struct DirtyRamSpanFailure {
    u32 kind;  // DIRTY_SPAN_* below
    u32 pc;    // where the run stopped
    u32 start;
    u32 end;
    u32 ra;
    u32 offending_pc;  // kind 7 only
    u64 instructions;  // interpreted during the run
};

enum : u32 {
    DIRTY_SPAN_PC_ZERO = 1,       // the PC became 0
    DIRTY_SPAN_LEFT = 2,          // execution left the span other than by a call returning into it
    DIRTY_SPAN_BAIL = 3,          // a bail request stopped the run
    DIRTY_SPAN_BUDGET = 4,        // more instructions than the budget
    DIRTY_SPAN_REFUSED = 5,       // the dispatcher refused an address inside the span
    DIRTY_SPAN_INVALID = 6,       // bad arguments, or a span already running
    DIRTY_SPAN_WRONG_RETURN = 7,  // a call out of the span came back elsewhere
};

// Runs from `start` until the PC equals `end` (both in one segment, word-aligned, start below end).
// True on success; on failure the guest is left as the run left it and the record says why.
bool dirty_ram_run_span(CPUState* ctx, u32 start, u32 end, u64 budget);

// The physical bounds [lo, hi) of the running span; both 0 when none runs. Either output may be null.
void dirty_ram_span_get(u32* lo, u32* hi);
void dirty_ram_span_set(u32 lo, u32 hi);
// 1 when the physical address lies inside the running span, whose bounds every dispatch tests in place.
extern u32 g_dirty_span_lo, g_dirty_span_hi;
inline int dirty_ram_span_contains(u32 physical_address)
{
    return physical_address >= g_dirty_span_lo && physical_address < g_dirty_span_hi ? 1 : 0;
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure* out);
