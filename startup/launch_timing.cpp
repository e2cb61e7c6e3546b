#include "startup/launch_timing.h"

#include "platform/clock.h"

namespace KivrelV4 {

namespace {

thread_local HostLaunchTimingParent s_current_scope;

const char* const kStageNames[] = {
    "provider_commit", "runtime_commit", "commit",           "disc_hash",      "prepare_resources", "media_provider",
    "resolve",         "overlay_verify", "derived_disc",     "save_state",     "build_disc_index",  "overlay_worker",
    "overlay_join",    "plugin_activation", "plugin_callback", "provider_netplay_commit",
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

HostLaunchTimingScope::~HostLaunchTimingScope()
{
    record.duration_us = platform_monotonic_ns() / 1000 - record.start_us;
    s_current_scope = saved_parent;
    std::lock_guard<std::mutex> lock(ring->mutex);
    HostLaunchTimingRing::Slot& slot = ring->slots[ring->count % HostLaunchTimingRing::kSlots];
    ring->count++;
    slot.sequence = ring->count;
    slot.record = record;
}

}  // namespace KivrelV4
