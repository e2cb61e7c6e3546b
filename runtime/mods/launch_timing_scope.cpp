// Opening a timed launch phase. The mod runtime opens one per preparer call; the ring and the closing
// half live with the start-up's launch timing.
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "startup/launch_timing.h"

namespace KivrelV4 {

namespace {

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

}  // namespace

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* name, const char* detail,
                                             HostLaunchTimingRing& ring_)
    : ring(&ring_), saved_parent(host_launch_timing_parent())
{
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        record.id = ++ring->next_id;
    }
    record.parent_id = saved_parent.ring == ring ? saved_parent.id : 0;
    record.stage = stage;
    bool cut_name = copy_label(record.name, name);
    bool cut_detail = copy_label(record.detail, detail);
    record.truncated = (cut_name || cut_detail) ? 1u : 0u;
    record.start_us = platform_monotonic_ns() / 1000;
    host_launch_timing_parent() = {ring, record.id};
}

}  // namespace KivrelV4
