#include "debug/host_timeline.h"

#include <atomic>

#include "core/diag_rings.h"
#include "platform/clock.h"
#include "platform/process_stats.h"

namespace {

// One slot of a ring: a writer or reader takes its lock word from 0 to 1 and gives up when it is busy,
// so no one waits and no reader copies a half-written record.
struct SpanSlot {
    std::atomic<u32> lock{0};
    u64 published = 0;  // the span's sequence + 1 once written
    HostSpan span{};
};

struct StampSlot {
    std::atomic<u32> lock{0};
    u64 published = 0;
    u64 time_us = 0;
    u32 frame = 0, a = 0, b = 0, page_faults = 0, read_kib = 0;
};

std::atomic<u64> s_origin_us{0};  // at least 1 once set
std::atomic<u64> s_span_seq{0};
std::atomic<u64> s_frame_seq{0};
std::atomic<u32> s_cur_frame{0};
std::atomic<u32> s_emu_tid{0};
SpanSlot s_spans[kHostSpanSlots];
StampSlot s_frames[kHostFrameStampSlots];
[[maybe_unused]] const bool s_registered =
    debug_history_register(s_spans, sizeof s_spans) && debug_history_register(s_frames, sizeof s_frames);

const char* const kSpanKindNames[] = {
    "none",      "autocapture_tick", "provider_poll",      "publish_commit", "loader_rescan", "dll_register",
    "lazy_load", "capture_on_dma",   "capture_before_dma", "ac_request",     "ac_done_join",  "ac_prepare_image",
    "ac_child",  "overlay_dispatch", "mod_work",           "frame_present",  "disc_read",
};

bool slot_take(std::atomic<u32>& lock)
{
    u32 free = 0;
    return lock.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void slot_give(std::atomic<u32>& lock) { lock.store(0, std::memory_order_release); }

// A sequence number is readable while its slot has not been reused: at most `slots` behind the count.
bool in_window(u64 seq, u64 total, u64 slots) { return seq < total && total - seq <= slots; }

void span_store(u16 kind, u64 start, u64 duration, u32 extra)
{
    if (duration < kHostSpanMinUs || !debug_histories_on())
        return;
    const u64 seq = s_span_seq.fetch_add(1, std::memory_order_relaxed);
    SpanSlot& slot = s_spans[seq % kHostSpanSlots];
    if (!slot_take(slot.lock))
        return;  // busy: the span is dropped, its number stays used
    if (slot.published <= seq) {
        slot.span.start_us = start;
        slot.span.duration_us = duration > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(duration);
        slot.span.frame = s_cur_frame.load(std::memory_order_relaxed);
        slot.span.extra = extra;
        slot.span.kind = kind;
        slot.span.on_emu_thread = platform_thread_id() == s_emu_tid.load(std::memory_order_relaxed) ? 1 : 0;
        slot.published = seq + 1;
    }
    slot_give(slot.lock);
}

}  // namespace

u64 host_clock_us()
{
    const u64 now = platform_monotonic_ns() / 1000;
    u64 origin = s_origin_us.load(std::memory_order_relaxed);
    if (origin == 0) {
        const u64 mine = now > 0 ? now : 1;
        // A racing thread's origin wins; either is within a reading of the other.
        origin = s_origin_us.compare_exchange_strong(origin, mine, std::memory_order_relaxed) ? mine : origin;
    }
    return now > origin ? now - origin : 0;
}

u64 host_span_begin() { return host_clock_us(); }

const char* host_span_kind_name(unsigned kind)
{
    return kind < sizeof kSpanKindNames / sizeof kSpanKindNames[0] ? kSpanKindNames[kind] : "?";
}

void host_span_end(u16 kind, u64 start, u32 extra)
{
    const u64 now = host_clock_us();
    span_store(kind, start, now > start ? now - start : 0, extra);
}

void host_span_record(u16 kind, u64 start, u64 duration_us, u32 extra) { span_store(kind, start, duration_us, extra); }

u64 host_span_total() { return s_span_seq.load(std::memory_order_relaxed); }

int host_span_get(u64 seq, HostSpan* out)
{
    if (!out || !in_window(seq, host_span_total(), kHostSpanSlots))
        return 0;
    SpanSlot& slot = s_spans[seq % kHostSpanSlots];
    if (!slot_take(slot.lock))
        return 0;
    const bool same = slot.published == seq + 1;
    if (same)
        *out = slot.span;
    slot_give(slot.lock);
    return same ? 1 : 0;
}

void host_frame_stamp(u32 frame, u32 a, u32 b)
{
    s_emu_tid.store(platform_thread_id(), std::memory_order_relaxed);
    s_cur_frame.store(frame, std::memory_order_relaxed);
    if (!debug_histories_on())
        return;
    const u64 seq = s_frame_seq.fetch_add(1, std::memory_order_relaxed);
    StampSlot& slot = s_frames[seq % kHostFrameStampSlots];
    if (!slot_take(slot.lock))
        return;
    if (slot.published <= seq) {
        slot.time_us = host_clock_us();
        slot.frame = frame;
        slot.a = a;
        slot.b = b;
        slot.page_faults = static_cast<u32>(platform_page_faults());
        u64 read = 0;
        slot.read_kib = platform_bytes_read(&read) ? static_cast<u32>(read / 1024) : 0;
        slot.published = seq + 1;
    }
    slot_give(slot.lock);
}

u64 host_frame_stamp_total() { return s_frame_seq.load(std::memory_order_relaxed); }

int host_frame_stamp_get(u64 seq, u32* frame, u64* time_us, u32* a, u32* b, u32* page_faults, u32* read_kib)
{
    if (!in_window(seq, host_frame_stamp_total(), kHostFrameStampSlots))
        return 0;
    StampSlot& slot = s_frames[seq % kHostFrameStampSlots];
    if (!slot_take(slot.lock))
        return 0;
    const bool same = slot.published == seq + 1;
    if (same) {
        if (frame)
            *frame = slot.frame;
        if (time_us)
            *time_us = slot.time_us;
        if (a)
            *a = slot.a;
        if (b)
            *b = slot.b;
        if (page_faults)
            *page_faults = slot.page_faults;
        if (read_kib)
            *read_kib = slot.read_kib;
    }
    slot_give(slot.lock);
    return same ? 1 : 0;
}

int host_sampler_supported() { return 0; }
void host_sampler_start() {}
const void* host_sampler_image_base() { return nullptr; }
u64 host_sampler_seq() { return 0; }  // nothing raises it: the sampler is not supported

// The sampler keeps no records: no sequence is below its count, so there is never one to copy.
int host_sampler_get(u64, void*) { return 0; }
