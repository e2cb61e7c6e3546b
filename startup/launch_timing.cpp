/*
 * Times nested stages: a scope takes an id and a start time when built, and stores its finished
 * record in a ring when destroyed. A thread-local value holds the innermost open scope, from which
 * a new one takes its parent. Scopes must therefore end on the thread that opened them, in reverse
 * order, and an inner record is stored before the outer one.
 */
#include "startup/launch_timing.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace KivrelV4 {

namespace {

thread_local HostLaunchTimingParent s_current_scope;

// Copies at most kHostLaunchTimingLabelMax bytes; true when the label was cut.
bool copy_label(char (&out)[64], const char* label)
{
    size_t length = label ? std::strlen(label) : 0;
    size_t kept = std::min<size_t>(length, kHostLaunchTimingLabelMax);
    if (kept)
        std::memcpy(out, label, kept);
    out[kept] = '\0';
    return kept < length;
}

// The position is the stage number, so a new name must keep its stage's place; 16 and above give
// "unknown".
const char* const kStageNames[] = {
    "provider_commit",   "runtime_commit",    "commit",           "disc_hash",
    "prepare_resources", "media_provider",    "resolve",          "overlay_verify",
    "derived_disc",      "save_state",        "build_disc_index", "overlay_worker",
    "overlay_join",      "plugin_activation", "plugin_callback",  "provider_netplay_commit",
};

}  // namespace

const char* host_launch_timing_stage_name(u32 stage)
{
    return stage < sizeof kStageNames / sizeof kStageNames[0] ? kStageNames[stage] : "unknown";
}

HostLaunchTimingRing& host_launch_timing_ring()
{
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingParent& host_launch_timing_parent() { return s_current_scope; }

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* name, const char* detail,
                                             HostLaunchTimingRing& ring_)
    : ring(&ring_), saved_parent(host_launch_timing_parent())
{
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        record.id = ++ring->next_id;
    }
    // Ids are counted per ring, so an enclosing scope of another ring gives parent 0.
    record.parent_id = saved_parent.ring == ring ? saved_parent.id : 0;
    record.stage = stage;
    bool cut_name = copy_label(record.name, name);
    bool cut_detail = copy_label(record.detail, detail);
    record.truncated = (cut_name || cut_detail) ? 1u : 0u;
    // Read after the lock and the copies, so that waiting for the mutex is not timed.
    record.start_us = platform_monotonic_ns() / 1000;
    host_launch_timing_parent() = {ring, record.id};
}

HostLaunchTimingScope::~HostLaunchTimingScope()
{
    // Both times are cut to microseconds before subtracting: 1,999 ns to 2,000 ns counts as 1.
    record.duration_us = platform_monotonic_ns() / 1000 - record.start_us;
    s_current_scope = saved_parent;
    std::lock_guard<std::mutex> lock(ring->mutex);
    // When the ring is full, the oldest record is overwritten.
    HostLaunchTimingRing::Slot& slot = ring->slots[ring->count % HostLaunchTimingRing::kSlots];
    ring->count++;
    slot.sequence = ring->count;
    slot.record = record;
}

}  // namespace KivrelV4
