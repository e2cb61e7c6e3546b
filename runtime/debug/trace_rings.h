// The debug server's MMIO trace rings: device-register writes inside the armed write-trace ranges, reads
// inside the armed read-trace ranges, and every GP1 write. They are allocated when the server starts
// and record only from then on; until then the bus's trace slots are empty, and the rings fill them when
// they start recording.
#pragma once

#include "psx_types.h"

struct DebugMmioRecord {
    u64 seq;
    u32 frame;
    u32 address;  // physical
    u32 value;
    u32 pc;    // the guest PC of the access's store, or of the last store for a read
    u32 func;  // the guest function running
    u8 size;   // bytes
};

enum DebugMmioRing : int { DEBUG_RING_MMIO_WRITES = 0, DEBUG_RING_MMIO_READS = 1, DEBUG_RING_GP1 = 2 };

constexpr u32 kDebugMmioWriteRing = 262144;
constexpr u32 kDebugMmioReadRing = 262144;
constexpr u32 kDebugGp1Ring = 524288;

// One call (entry ring) or return (exit ring) of the function trace. Nothing in this build records
// them; the rings are held from start-up so that their commands answer as on a server that does.
struct DebugFnRecord {
    u64 seq;
    u32 address;
    u32 ra;
};
constexpr u32 kDebugFnRing = 262144;

// Allocates the three rings zero-filled (once; false when the memory is not there) and starts recording.
bool trace_rings_allocate();
// True once the rings are allocated; the RAM write rings, which nothing fills, are reported as held from
// the same moment.
bool trace_rings_allocated();
// The ring's capacity (0 for none), its count of records ever written, and record `seq` while it holds it.
u32 trace_rings_capacity(DebugMmioRing ring);
u64 trace_rings_total(DebugMmioRing ring);
const DebugMmioRecord* trace_rings_get(DebugMmioRing ring, u64 seq);
// Zeroes the ring and its count.
void trace_rings_clear(DebugMmioRing ring);
// The function entry and exit rings: held once the server allocated its rings; the clear zeroes both.
bool trace_rings_fn_allocated();
void trace_rings_fn_clear();
// Frees the rings and stops recording (tests).
void trace_rings_release();
