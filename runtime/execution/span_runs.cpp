/*
 * Drives guest code from a start PC to an end PC, one dispatch at a time. A PC inside the span
 * goes to the interpreter; a PC outside is accepted only as the target of a call from the span,
 * and that call must come back to its return address. The published bounds double as the mark of a
 * running span, so runs do not nest. When the loop ends, the bounds are cleared before the result
 * is reported, and a failure fills one shared record.
 */
#include "execution/span_runs.h"

#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/traps.h"
#include "psx_memory_map.h"

u32 g_dirty_span_lo = 0;
u32 g_dirty_span_hi = 0;
static DirtyRamSpanFailure s_span_failure = {};

namespace {

enum : u32 { kRa = 31 };

inline bool inside(u32 address)
{
    const u32 p = address & PSX_PHYS_MASK;
    return p >= g_dirty_span_lo && p < g_dirty_span_hi;
}

// Opcode 3 is JAL; opcode 0 with function 9 is JALR.
inline bool is_call_word(u32 w) { return (w >> 26) == 3 || ((w >> 26) == 0 && (w & 0x3F) == 9); }

}  // namespace

bool dirty_ram_run_span(CPUState* ctx, u32 start, u32 end, u64 budget)
{
    // A nonzero upper bound means that a span is already running. This exit leaves the bounds
    // alone, so that span stays in force.
    if (!ctx || g_dirty_span_hi != 0 || ((start ^ end) & 0xE0000000u) || ((start | end) & 3) ||
        (start & PSX_PHYS_MASK) > (end & PSX_PHYS_MASK)) {
        s_span_failure = {DIRTY_SPAN_INVALID, start, start, end, 0, 0, 0};
        return false;
    }
    if (start == end)
        return true;
    g_dirty_span_lo = start & PSX_PHYS_MASK;
    g_dirty_span_hi = end & PSX_PHYS_MASK;
    // Each change of the bounds in this file is followed by this bump; keep the two together.
    psx_direct_epoch_bump();
    ctx->next_pc = start;
    const u64 base = g_dirty_ram_insns_run;
    u32 ra = ctx->gpr[kRa];
    u32 pc = start;
    u32 kind = 0, offending = 0;
    // The end test comes before the others, so an interpreted step that lands on the end succeeds
    // even with a bail pending or the budget passed.
    while (pc != end) {
        if (pc == 0) {
            kind = DIRTY_SPAN_PC_ZERO;
            break;
        }
        if (g_psx_call_bail) {
            kind = DIRTY_SPAN_BAIL;
            break;
        }
        if (inside(pc)) {
            // Checked only between dispatches, so a run can overshoot its budget by what one
            // dispatch interprets.
            if (g_dirty_ram_insns_run - base > budget) {
                kind = DIRTY_SPAN_BUDGET;
                break;
            }
            // Inside a span every block is interpreted, one control transfer at a time.
            if (!dirty_ram_dispatch(ctx, pc, end)) {
                kind = DIRTY_SPAN_REFUSED;
                break;
            }
            pc = ctx->next_pc;
            ra = ctx->gpr[kRa];
            continue;
        }
        // Outside: only a call made from inside the span that returns into it (or to its end).
        const u32 site = ra - 8;
        if (!inside(site) || !(ra == end || inside(ra)) || !is_call_word(fetch_word(site))) {
            kind = DIRTY_SPAN_LEFT;
            break;
        }
        // Cleared so that a 0 afterwards can stand for a plain return to ra; any other value must
        // equal ra.
        ctx->next_pc = 0;
        const u64 zero_jumps = g_psx_zero_jumps;
        psx_dispatch_call(ctx, pc, ra);
        if (g_psx_call_bail) {
            kind = DIRTY_SPAN_BAIL;
            break;
        }
        if (g_psx_zero_jumps != zero_jumps) {  // the callee jumped to 0, which ends the run
            kind = DIRTY_SPAN_PC_ZERO;
            pc = 0;
            break;
        }
        if (ctx->next_pc && ctx->next_pc != ra) {
            kind = DIRTY_SPAN_WRONG_RETURN;
            offending = ctx->next_pc;
            break;
        }
        ctx->next_pc = ra;
        pc = ra;
        ra = ctx->gpr[kRa];
    }
    g_dirty_span_lo = g_dirty_span_hi = 0;
    psx_direct_epoch_bump();
    dirty_ram_ld_delay_flush(ctx);
    if (kind) {
        // Success leaves the previous record in place, so the record describes a run only after
        // that run returned false.
        s_span_failure = {kind, pc, start, end, ra, offending, g_dirty_ram_insns_run - base};
        return false;
    }
    return true;
}

void dirty_ram_span_get(u32* lo, u32* hi)
{
    if (lo)
        *lo = g_dirty_span_lo;
    if (hi)
        *hi = g_dirty_span_hi;
}

// Stores the bounds unchecked. A nonzero upper bound set here makes dirty_ram_run_span refuse to
// start until it is 0 again.
void dirty_ram_span_set(u32 lo, u32 hi)
{
    g_dirty_span_lo = lo;
    g_dirty_span_hi = hi;
    psx_direct_epoch_bump();
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure* out)
{
    if (out)
        *out = s_span_failure;
}
