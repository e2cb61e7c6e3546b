#include "platform/launch_timing.h"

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

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& ring_)
    : ring(&ring_), saved_parent(host_launch_timing_parent())
{
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        entry.scope_id = ++ring->scope_count;
    }
    entry.parent_id = saved_parent.ring == ring ? saved_parent.scope_id : 0;
    entry.stage = static_cast<u32>(stage);
    bool cut_package = copy_label(entry.package, package);
    bool cut_feature = copy_label(entry.feature, feature);
    entry.labels_truncated = (cut_package || cut_feature) ? 1u : 0u;
    entry.start_us = platform_monotonic_ns() / 1000;
    host_launch_timing_parent() = {ring, entry.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope()
{
    entry.duration_us = platform_monotonic_ns() / 1000 - entry.start_us;
    s_current_scope = saved_parent;
    std::lock_guard<std::mutex> lock(ring->mutex);
    ring->write_count++;
    entry.seq = ring->write_count;
    ring->slots[(ring->write_count - 1) % HostLaunchTimingRing::kSlots] = entry;
}

u32 host_launch_timing_snapshot_of(HostLaunchTimingRing& ring, HostLaunchTimingEntry* out, u32 max_count, u64* total,
                                   u64* overwritten)
{
    std::lock_guard<std::mutex> lock(ring.mutex);
    const u64 written = ring.write_count;
    if (total)
        *total = written;
    if (overwritten)
        *overwritten = written >= HostLaunchTimingRing::kSlots ? written - HostLaunchTimingRing::kSlots : 0;
    if (!out)
        return 0;
    const u32 n = static_cast<u32>(std::min<u64>({max_count, HostLaunchTimingRing::kSlots, written}));
    for (u32 k = 0; k < n; k++)
        out[k] = ring.slots[(written - n + k) % HostLaunchTimingRing::kSlots];
    return n;
}

}  // namespace KivrelV4

u32 host_launch_timing_snapshot(KivrelV4::HostLaunchTimingEntry* out, u32 max_count, u64* total, u64* overwritten)
{
    return KivrelV4::host_launch_timing_snapshot_of(KivrelV4::host_launch_timing_ring(), out, max_count, total,
                                                    overwritten);
}
