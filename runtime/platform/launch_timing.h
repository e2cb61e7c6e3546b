// Timing of the launch phases (mod commit, disc hashing, overlay set-up ...): each phase is a scope object
// on the stack, and the last 256 closed phases stay in one process-wide ring for diagnostics.
#pragma once

#include <mutex>

#include "psx_types.h"

namespace KivrelV4 {

enum HostLaunchStage : i32 {
    HOST_LAUNCH_PROVIDER_COMMIT = 0,
    HOST_LAUNCH_RUNTIME_COMMIT = 1,
    HOST_LAUNCH_COMMIT = 2,
    HOST_LAUNCH_DISC_HASH = 3,
    HOST_LAUNCH_PREPARE_RESOURCES = 4,
    HOST_LAUNCH_MEDIA_PROVIDER = 5,
    HOST_LAUNCH_RESOLVE = 6,
    HOST_LAUNCH_OVERLAY_VERIFY = 7,
    HOST_LAUNCH_DERIVED_DISC = 8,
    HOST_LAUNCH_SAVE_STATE = 9,
    HOST_LAUNCH_BUILD_DISC_INDEX = 10,
    HOST_LAUNCH_OVERLAY_WORKER = 11,
    HOST_LAUNCH_OVERLAY_JOIN = 12,
    HOST_LAUNCH_PLUGIN_ACTIVATION = 13,
    HOST_LAUNCH_PLUGIN_CALLBACK = 14,
    HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT = 15,
};

// "provider_commit" ... "provider_netplay_commit"; "unknown" for any other value.
const char* host_launch_timing_stage_name(u32 stage);

constexpr u32 kHostLaunchTimingLabelMax = 63;  // bytes kept of a label, before the NUL

// One closed phase as the ring keeps it.
struct HostLaunchTimingEntry {
    u64 seq = 0;        // 1-based number of the entry among all entries ever written to its ring
    u64 scope_id = 0;   // unique within its ring, from 1, in the order scopes start
    u64 parent_id = 0;  // the scope open on the same thread and ring when this one began, else 0
    u64 start_us = 0;   // monotonic clock
    u64 duration_us = 0;
    u32 stage = 0;             // a HostLaunchStage
    u32 ok = 0;                // set to 1 by the scope's owner when the phase succeeded
    u32 labels_truncated = 0;  // 1 when the package or the feature label was cut
    char package[64] = {};
    char feature[64] = {};
};

struct HostLaunchTimingRing {
    static constexpr u32 kSlots = 256;
    std::mutex mutex;
    HostLaunchTimingEntry slots[kSlots];
    u64 scope_count = 0;  // the last scope_id given
    u64 write_count = 0;  // entries ever written; entry n lands in slot (n - 1) % kSlots
};

// The process-wide ring.
HostLaunchTimingRing& host_launch_timing_ring();

// The scope currently open on the calling thread (ring and record id); empty on a new thread.
struct HostLaunchTimingParent {
    HostLaunchTimingRing* ring = nullptr;
    u64 scope_id = 0;
};
HostLaunchTimingParent& host_launch_timing_parent();

class HostLaunchTimingScope {
public:
    // Takes the next scope id of `ring`, notes the thread's open scope as parent, copies the labels (null
    // reads as empty) and becomes the thread's open scope.
    HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    // Measures the phase, restores the thread's previous open scope and copies the entry into the ring.
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

    HostLaunchTimingRing* ring;
    HostLaunchTimingEntry entry;
    HostLaunchTimingParent saved_parent;
};

}  // namespace KivrelV4

// Copies the newest min(max_count, 256, total) entries of the process-wide ring to `out`, oldest first,
// and answers how many; 0 when `out` is null. `total` receives the entries ever written and
// `overwritten` those that no longer fit (total - 256 once 256 were written); either may be null.
u32 host_launch_timing_snapshot(KivrelV4::HostLaunchTimingEntry* out, u32 max_count, u64* total, u64* overwritten);

namespace KivrelV4 {
// The same over any ring (tests read rings of their own).
u32 host_launch_timing_snapshot_of(HostLaunchTimingRing& ring, HostLaunchTimingEntry* out, u32 max_count, u64* total,
                                   u64* overwritten);
}  // namespace KivrelV4
