// The unknown-dispatch ring: the last 65,536 addresses that had no host function and no interpreter
// path, which the traps record and the crash report reads back, and the count of each distinct physical
// address (1,024 of them at most) that the debug server reports.
#pragma once

#include "psx_types.h"

struct PsxUnknownDispatchRecord {
    u64 seq;
    u32 address, normalised, ra, a0, a1, frame;
};

// Records one address with its normalised form, ra, a0, a1 and the frame.
void psx_unknown_dispatch_record(u32 address, u32 normalised, u32 ra, u32 a0, u32 a1);
// The count of records ever made.
u64 crash_trace_unknown_seq_get();
// Record `seq` while the ring holds it: 1 and `out` filled, else 0.
int psx_unknown_dispatch_get(u64 seq, PsxUnknownDispatchRecord* out);
// The ring's slot of `seq` as it is, whatever it holds now: the caller compares the record's sequence.
void crash_trace_unknown_get(PsxUnknownDispatchRecord* out, u64 seq);
// The distinct physical addresses counted, and slot `slot` of their table (false when out of range).
u32 crash_trace_unknown_unique_count();
bool crash_trace_unknown_unique_get(u32 slot, u32* physical, u64* hits);
// Empties the count table and counts the records the ring still holds again, oldest first, so that the
// table afterwards describes the last 65,536 dispatches only.
void psx_unknown_dispatch_recount();
