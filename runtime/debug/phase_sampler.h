// The phase sampler: a thread started with the debug server that looks at what the emulation thread is
// doing once a millisecond (interpreting RAM code, running native overlay code or statically compiled
// code, GPU work, exception handling) and keeps per-second counts for the last 64 seconds, with tables of
// the guest addresses seen running. The sampler thread alone writes; readers see each counter whole.
#pragma once

#include <atomic>

#include "psx_types.h"

constexpr int kPhaseBuckets = 64;  // one a second, the second modulo 64
constexpr int kPhaseHotSlots = 4096;
constexpr int kPhaseHotProbe = 16;  // slots tried from an address's hash before it is dropped

// A hit table: an open-addressed table of guest addresses with their counts and the hits it had no room
// for. Address 0 marks an empty slot.
struct PhaseHotTable {
    std::atomic<u32> addr[kPhaseHotSlots];
    std::atomic<u64> cnt[kPhaseHotSlots];
    std::atomic<u64> drops;
};

// Counts one hit of `address` (0 is ignored).
void phot_add_to(std::atomic<u32>* addr, std::atomic<u64>* cnt, std::atomic<u64>* drops, u32 address);

// The thread body (debug_server_init starts it, detached): a sample every millisecond, forever.
[[noreturn]] void phase_sampler_main();
// One sample at the whole second `second` of the host clock: what phase_sampler_main does each
// millisecond.
void phase_sampler_sample(u64 second);

struct PhaseBucket {
    u64 second;  // the second it counts
    u32 total, interp, native, statik, gpu, exc;
};
// Bucket `i` (0..63); false past the last.
bool phase_sampler_bucket(int i, PhaseBucket* out);

struct PhaseTotals {
    u64 samples, interp, native, statik;
};
void phase_sampler_totals(PhaseTotals* out);

// The hit tables: statically compiled code (by the entry of the compiled function last entered), native
// overlay code (by the function running) and interpreted RAM code (by the interpreter's last dispatch).
enum PhaseHotKind { PHASE_HOT_STATIC = 0, PHASE_HOT_NATIVE = 1, PHASE_HOT_INTERP = 2 };
const PhaseHotTable& phase_sampler_hot(PhaseHotKind kind);

struct PhaseHotEntry {
    u32 address;
    u64 count;
};
// The `max` most counted addresses of a table, most first; returns how many were written.
int phase_sampler_hot_top(PhaseHotKind kind, PhaseHotEntry* out, int max);
