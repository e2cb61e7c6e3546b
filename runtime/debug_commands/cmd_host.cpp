// The host process rather than the guest: the host sampler's profile with its modules, the ring of timed
// host spans, the per-frame wall-clock stamps and the launch phases of the mod runtime.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug/host_timeline.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "platform/crash_signals.h"
#include "platform/launch_timing.h"

namespace {

using ull = unsigned long long;

// One sample as host_sampler_get fills it. The profile bins by rva and uses frame and pass only to
// filter.
struct HostSample {
    u64 rva;
    u32 frame, pass;
};

// Names the module that holds a sample's address. The result is either a string literal or the
// buffer inside keep, so it is valid only while keep lives and stays unchanged.
const char* module_name(u64 rva, uintptr_t image_base, std::string* keep)
{
    // Zero has to be tested before the lookup: added to image_base it would resolve to the
    // executable itself and be counted as "(exe)".
    if (rva == 0)
        return "(non-image pc)";
    const char* path = nullptr;
    uintptr_t base = 0;
    // The sum is unsigned, so a very large rva wraps round to an address below image_base instead
    // of failing.
    if (!platform_module_of(image_base + static_cast<uintptr_t>(rva), &path, &base) || !path)
        return "(unknown)";
    if (base == image_base)
        return "(exe)";
    // Only the part after the last slash is kept, at most 95 characters; a path without a slash is
    // taken whole.
    const char* slash = std::strrchr(path, '/');
    *keep = std::string(slash ? slash + 1 : path).substr(0, 95);
    return keep->c_str();
}

// Walks the sampler ring once, counts samples per distinct rva, sums those counts per module and
// then lists the busiest addresses. All filters are joined by "and", and the default of -1
// switches a filter off.
void handle_host_profile(int id, const char* request)
{
    const long since = json_get_int(request, "since", -1);
    const long frames = json_get_int(request, "frames", -1);
    const long frame_lo = json_get_int(request, "frame_lo", -1);
    const long frame_hi = json_get_int(request, "frame_hi", -1);
    const long pass = json_get_int(request, "pass", -1);
    const long top = reply_clamp(json_get_int(request, "top", 60), 1, 400);
    constexpr u64 kSamplerRing = 1048576;
    constexpr size_t kRvaSlots = 4096;
    const u64 seq = host_sampler_seq();
    // With seq at 1048586 the oldest record taken is 10. A "since" older than that is raised to
    // it, and one at or past seq leaves the loop nothing to do, so the reply has no samples.
    const u64 oldest = seq > kSamplerRing ? seq - kSamplerRing : 0;
    const u64 start = since >= 0 && static_cast<u64>(since) > oldest ? static_cast<u64>(since) : oldest;
    std::vector<u64> rvas;
    std::vector<u32> counts;
    u64 samples = 0, unbinned = 0;
    for (u64 n = start; n < seq; ++n) {
        HostSample s{};
        if (!host_sampler_get(n, &s))
            continue;
        // The "frames" test takes the signed difference of wrapping 32-bit numbers, so it also
        // works across a counter wrap. At frame 1000 with frames 60, a sample of frame 940 gives 0
        // and stays, one of 939 gives -1 and is dropped. The frame_lo and frame_hi limits are
        // inclusive plain comparisons.
        if ((frames >= 1 &&
             static_cast<i32>(s.frame + static_cast<u32>(frames) - static_cast<u32>(s_frame_count)) < 0) ||
            (frame_lo >= 0 && s.frame < static_cast<u64>(frame_lo)) ||
            (frame_hi >= 0 && s.frame > static_cast<u64>(frame_hi)) || (pass >= 0 && s.pass != static_cast<u64>(pass)))
            continue;
        ++samples;
        size_t at = 0;
        // A linear search through the addresses seen so far; rvas and counts are parallel arrays
        // and must grow together.
        while (at < rvas.size() && rvas[at] != s.rva)
            ++at;
        if (at < rvas.size()) {
            ++counts[at];
        } else if (rvas.size() < kRvaSlots) {
            rvas.push_back(s.rva);
            counts.push_back(1);
        } else {
            // With 4096 addresses held, a new one is counted only here. The binned counts plus
            // unbinned therefore add up to samples, while the module totals leave the unbinned
            // ones out.
            ++unbinned;
        }
    }
    const uintptr_t image_base = reinterpret_cast<uintptr_t>(host_sampler_image_base());
    std::vector<std::string> names;
    std::vector<u64> module_counts;
    for (size_t i = 0; i < rvas.size(); ++i) {
        std::string keep;
        // The name is copied into its own string because keep ends with this pass of the loop.
        const std::string name = module_name(rvas[i], image_base, &keep);
        size_t m = 0;
        while (m < names.size() && names[m] != name)
            ++m;
        // At most 24 names are listed. Once they are in use, the counts of any further module go
        // onto the last entry. The first pass always adds a name, so names.size() - 1 cannot
        // underflow.
        if (m == names.size() && names.size() < 24) {
            names.push_back(name);
            module_counts.push_back(0);
        }
        module_counts[m < names.size() ? m : names.size() - 1] += counts[i];
    }
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
                  "\"unbinned\":%llu,\"top\":[",
                  id, host_sampler_supported(), ull{seq}, static_cast<ull>(image_base), ull{samples}, ull{unbinned});
    // Picks the largest remaining count each time and sets it to zero so that it is not picked
    // again. This destroys counts, so the module totals must be summed before it.
    for (long n = 0; n < top; ++n) {
        size_t best = rvas.size();
        // Only a strictly larger count replaces the candidate, so among equals the address seen
        // first comes first.
        for (size_t i = 0; i < rvas.size(); ++i)
            if (counts[i] > 0 && (best == rvas.size() || counts[i] > counts[best]))
                best = i;
        if (best == rvas.size())
            break;
        reply_appendf(&reply, "%s[\"0x%llX\",%u]", n ? "," : "", ull{rvas[best]}, counts[best]);
        counts[best] = 0;
    }
    reply += "],\"modules\":[";
    for (size_t m = 0; m < names.size(); ++m)
        reply_appendf(&reply, "%s[\"%s\",%llu]", m ? "," : "", reply_escape_cut(names[m].c_str(), 384, false).c_str(),
                      ull{module_counts[m]});
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The first record number a ring walk takes: "from" when it is past the oldest record still held.
u64 walk_start(long from, u64 total, u64 window)
{
    // With 5000 records written and a window of 4096 the oldest is 904: from 100 gives 904, from
    // 2000 gives 2000, and a negative from gives 904.
    const u64 oldest = total > window ? total - window : 0;
    return from >= 0 && static_cast<u64>(from) > oldest ? static_cast<u64>(from) : oldest;
}

// Lists spans from the oldest wanted onwards, so a small n returns the earliest ones after "from",
// not the latest. Each event starts with its record number, and a client goes on by asking from
// the last number plus one.
void handle_host_span_ring(int id, const char* request)
{
    const long n = reply_clamp(json_get_int(request, "n", 4096), 1, static_cast<long>(kHostSpanSlots));
    // Read once, so the walk has a fixed end even if spans are added while the reply is built.
    const u64 total = host_span_total();
    const u64 oldest = total > kHostSpanSlots ? total - kHostSpanSlots : 0;
    const u64 from = walk_start(json_get_int(request, "from", -1), total, kHostSpanSlots);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id,
                  ull{total}, ull{oldest}, ull{host_clock_us()});
    long written = 0;
    for (u64 s = from; s < total && written < n; ++s) {
        HostSpan span{};
        // A record that cannot be read is skipped without using up n; the gap shows in the record
        // numbers.
        if (!host_span_get(s, &span))
            continue;
        reply_appendf(&reply, "%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", written ? "," : "", ull{s},
                      host_span_kind_name(span.kind), ull{span.start_us}, span.duration_us, span.frame,
                      static_cast<u32>(span.on_emu_thread), span.extra);
        ++written;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Same walk as the span ring, but the values go out as one flat array, six per stamp in the order
// of the append below. No record number is included, so a skipped stamp leaves no visible gap.
void handle_frame_wall_ring(int id, const char* request)
{
    const long n = reply_clamp(json_get_int(request, "n", 20000), 1, static_cast<long>(kHostFrameStampSlots));
    const u64 total = host_frame_stamp_total();
    const u64 oldest = total > kHostFrameStampSlots ? total - kHostFrameStampSlots : 0;
    const u64 from = walk_start(json_get_int(request, "from", -1), total, kHostFrameStampSlots);
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,"
                  "\"f\":[",
                  id, ull{total}, ull{oldest}, ull{from}, ull{host_clock_us()});
    long written = 0;
    for (u64 s = from; s < total && written < n; ++s) {
        u32 frame = 0, a = 0, b = 0, faults = 0, kib = 0;
        u64 time_us = 0;
        if (!host_frame_stamp_get(s, &frame, &time_us, &a, &b, &faults, &kib))
            continue;
        reply_appendf(&reply, "%s%u,%llu,%u,%u,%u,%u", written ? "," : "", frame, ull{time_us}, a, b, faults, kib);
        ++written;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Takes a snapshot into its own array first and formats afterwards, so the text is built from
// copied entries.
void handle_host_launch_timings(int id, const char* request)
{
    const u32 count = static_cast<u32>(reply_clamp(json_get_int(request, "count", 256), 1, 256));
    std::unique_ptr<KivrelV4::HostLaunchTimingEntry[]> entries(new (std::nothrow)
                                                                   KivrelV4::HostLaunchTimingEntry[count]);
    if (!entries) {
        send_error(id, "alloc failed");
        return;
    }
    u64 total = 0, overwritten = 0;
    const u32 copied = host_launch_timing_snapshot(entries.get(), count, &total, &overwritten);
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
                  "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
                  id, KivrelV4::HostLaunchTimingRing::kSlots, ull{total}, ull{overwritten});
    // Only the first copied entries are read; the rest of the array may hold nothing the snapshot
    // wrote.
    for (u32 i = 0; i < copied; ++i) {
        const KivrelV4::HostLaunchTimingEntry& e = entries[i];
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                      "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
                      i ? "," : "", ull{e.seq}, ull{e.scope_id}, ull{e.parent_id},
                      KivrelV4::host_launch_timing_stage_name(e.stage), ull{e.start_us}, ull{e.duration_us}, e.ok,
                      reply_escape_cut(e.package, 384, false).c_str(), reply_escape_cut(e.feature, 384, false).c_str(),
                      e.labels_truncated);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The null pair marks the end of the table, so new commands go above it.
const DebugCommand s_host_commands[] = {
    {"host_profile", handle_host_profile},
    {"host_span_ring", handle_host_span_ring},
    {"frame_wall_ring", handle_frame_wall_ring},
    {"host_launch_timings", handle_host_launch_timings},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_host_commands() { return s_host_commands; }
