#include "core/span_runs.h"

static u32 s_span_lo = 0;
static u32 s_span_hi = 0;
static DirtyRamSpanFailure s_span_failure = {};

// Until span runs land, every run is refused as invalid.
bool dirty_ram_run_span(CPUState*, u32 start, u32 end, u64)
{
    s_span_failure = {DIRTY_SPAN_INVALID, start, start, end, 0, 0, 0};
    return false;
}

void dirty_ram_span_get(u32* lo, u32* hi)
{
    if (lo)
        *lo = s_span_lo;
    if (hi)
        *hi = s_span_hi;
}

void dirty_ram_span_set(u32 lo, u32 hi)
{
    s_span_lo = lo;
    s_span_hi = hi;
}

int dirty_ram_span_contains(u32 p) { return p >= s_span_lo && p < s_span_hi ? 1 : 0; }

void dirty_ram_span_last_failure(DirtyRamSpanFailure* out)
{
    if (out)
        *out = s_span_failure;
}
