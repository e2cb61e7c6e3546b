// The per-frame records of the debug server: which frame's RAM reads are recorded, the RAM read watch,
// and the watch and snapshot tables. Start-up sets them from the environment; the recorders and the
// frame-history commands give them their behaviour.
#pragma once

#include "psx_types.h"

struct DebugReadRecording {
    s64 frame = -1;  // the frame whose RAM reads are recorded, negative off
    u32 count = 0;
    u32 overflow = 0;
    u32 watch_lo = 0, watch_hi = 0;  // offsets in main RAM of the read watch
};

constexpr int kDebugWatchSlots = 8;
constexpr int kDebugSnapshotSlots = 4;

struct DebugWatchSlot {
    u32 address;  // as given, not masked
    u8 armed_byte;
    u32 active;
};

struct DebugWatchTables {
    DebugWatchSlot watch[kDebugWatchSlots];
    u32 snapshot_addrs[kDebugSnapshotSlots];
    u32 snapshot_active[kDebugSnapshotSlots];
};

extern DebugReadRecording g_debug_read_recording;
extern DebugWatchTables g_debug_watch_tables;

// Records the RAM reads of `frame` from its start (negative switches it off).
void debug_record_frame_reads(s64 frame);
// Stores the read watch's bounds; it is switched on only when `hi` is above `lo`.
void debug_read_watch_set(u32 lo, u32 hi);
// Empties the watch slots and the snapshot table.
void debug_watch_tables_clear();
