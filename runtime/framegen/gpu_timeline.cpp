#include "framegen/gpu_timeline.h"

#include <atomic>
#include <thread>

#include "core/diag_rings.h"
#include "core/frame_count.h"
#include "core/service_framegen.h"
#include "psx_cycles.h"

namespace {

constexpr u64 kEventMask = kGpuTimelineKept - 1;
static_assert((kGpuTimelineKept & kEventMask) == 0, "the ring's size is a power of two");

// Each field is stored and loaded atomically, so that a reader racing a writer sees whole values.
struct TimelineSlot {
    u64 cycle;
    u32 frame;
    i32 value, value2;
    u8 kind;
};

TimelineSlot s_events[kGpuTimelineKept];
[[maybe_unused]] const bool s_registered = debug_history_register(s_events, sizeof s_events);
std::atomic<u64> s_event_total{0};
std::atomic<u32> s_timeline_frozen{0};

// The cycle counter is the emulation thread's, written there without synchronisation. The VBlank note,
// which only that thread makes, names it; a note made on another thread (a present the render thread
// replays) takes the cycle of that thread's latest note instead of reading the counter as it moves. A
// thread that replays the emulation's work says so before its first note, since it may note before any
// VBlank has named the emulation thread; until then an unnamed thread's note reads the counter.
std::atomic<std::thread::id> s_emulation_thread{};
std::atomic<u64> s_emulation_cycle{0};
thread_local bool t_replays = false;

u64 note_cycle(u8 kind)
{
    const std::thread::id self = std::this_thread::get_id();
    if (kind == GPU_TL_VBLANK && !t_replays)
        s_emulation_thread.store(self, std::memory_order_relaxed);
    const std::thread::id emulation = s_emulation_thread.load(std::memory_order_relaxed);
    if (t_replays || (emulation != std::thread::id() && emulation != self))
        return s_emulation_cycle.load(std::memory_order_acquire);
    const u64 cycle = psx_cycle_count;
    s_emulation_cycle.store(cycle, std::memory_order_release);
    return cycle;
}

const char* const kEventKindNames[] = {"?",      "vblank",  "disp_start",   "draw_area",    "ll_start",
                                       "ll_end", "present", "present_skip", "disp_capture", "fill"};

}  // namespace

void gpu_timeline_set_replay_thread(int replays) { t_replays = replays != 0; }

void gpu_timeline_note(u8 kind, u32 value, u32 value2)
{
    if (s_timeline_frozen.load(std::memory_order_relaxed) || !debug_histories_on())
        return;
    const u64 cycle = note_cycle(kind);
    const u64 n = s_event_total.fetch_add(1, std::memory_order_acq_rel);
    TimelineSlot& s = s_events[n & kEventMask];
    __atomic_store_n(&s.cycle, cycle, __ATOMIC_RELEASE);
    __atomic_store_n(&s.frame, static_cast<u32>(frame_count_read()), __ATOMIC_RELEASE);
    __atomic_store_n(&s.value, static_cast<i32>(value), __ATOMIC_RELEASE);
    __atomic_store_n(&s.value2, static_cast<i32>(value2), __ATOMIC_RELEASE);
    __atomic_store_n(&s.kind, kind, __ATOMIC_RELEASE);
}

void gpu_timeline_set_frozen(int frozen) { s_timeline_frozen.store(frozen ? 1 : 0, std::memory_order_release); }

u64 gpu_timeline_total() { return s_event_total.load(std::memory_order_acquire); }

int gpu_timeline_get(u64 seq, GpuTimelineEvent* out)
{
    const u64 total = gpu_timeline_total();
    if (!out || seq >= total || total - seq > kGpuTimelineKept)
        return 0;
    const TimelineSlot& s = s_events[seq & kEventMask];
    out->cycle = __atomic_load_n(&s.cycle, __ATOMIC_ACQUIRE);
    out->frame = __atomic_load_n(&s.frame, __ATOMIC_ACQUIRE);
    out->value = __atomic_load_n(&s.value, __ATOMIC_ACQUIRE);
    out->value2 = __atomic_load_n(&s.value2, __ATOMIC_ACQUIRE);
    out->kind = __atomic_load_n(&s.kind, __ATOMIC_ACQUIRE);
    return 1;
}

const char* gpu_timeline_kind_name(u8 kind)
{
    return kind < sizeof kEventKindNames / sizeof kEventKindNames[0] ? kEventKindNames[kind] : "?";
}
