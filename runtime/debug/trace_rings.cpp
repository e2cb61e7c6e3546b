/*
 * Keeps the most recent device-register accesses in fixed rings that overwrite their oldest
 * records. The two trace hooks reduce the address to its physical form, match it against the
 * shared trace ranges and pass it to record, which stamps it with the frame and guest position.
 * Nothing is recorded until trace_rings_allocate has got every ring, and trace_rings_release ends
 * recording before it frees them.
 */
#include "debug/trace_rings.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/service_debug.h"
#include "debug/debug_server.h"
#include "debug/trace_ranges.h"
#include "psx_guest_position.h"

namespace {

constexpr u32 kGp1 = 0x1F801814;

// `total` is both the count of records written and the sequence number of the next one. Record n
// lives in slot n % capacity, so no separate head is kept.
struct Ring {
    DebugMmioRecord* records;
    u32 capacity;
    u64 total;
};

Ring s_mmio_trace = {nullptr, kDebugMmioWriteRing, 0};
Ring s_mmio_rtrace = {nullptr, kDebugMmioReadRing, 0};
Ring s_gp1_trace = {nullptr, kDebugGp1Ring, 0};
// The order must follow the DebugMmioRing values, which index this table directly.
Ring* const s_rings[3] = {&s_mmio_trace, &s_mmio_rtrace, &s_gp1_trace};  // by DebugMmioRing
bool s_recording = false;
DebugFnRecord* s_fn_entry = nullptr;
DebugFnRecord* s_fn_exit = nullptr;

void record(Ring& ring, u32 address, u32 value, u32 size)
{
    const u64 seq = ring.total++;
    ring.records[seq % ring.capacity] = DebugMmioRecord{seq,
                                                        static_cast<u32>(s_frame_count),
                                                        address,
                                                        value,
                                                        g_debug_last_store_pc,
                                                        g_debug_current_func_addr,
                                                        static_cast<u8>(size)};
}

// The low bound is inside and the high one outside: 0x1F801800-0x1F801804 matches 0x1F801803 but
// not 0x1F801804. Only the first address of an access is tested, whatever its size.
bool in_ranges(const u32 (*ranges)[2], int count, u32 address)
{
    for (int i = 0; i < count; ++i)
        if (address >= ranges[i][0] && address < ranges[i][1])
            return true;
    return false;
}

Ring* ring_of(DebugMmioRing ring) { return ring >= 0 && ring < 3 ? s_rings[ring] : nullptr; }

}  // namespace

bool trace_rings_allocate()
{
    if (s_recording)
        return true;
    for (Ring* r : s_rings) {
        if (!r->records)
            r->records = new (std::nothrow) DebugMmioRecord[r->capacity]();
        if (!r->records) {
            // One failed allocation gives back everything taken so far, so the rings are held all
            // together or not at all.
            trace_rings_release();
            return false;
        }
        r->total = 0;
    }
    for (DebugFnRecord** ring : {&s_fn_entry, &s_fn_exit}) {
        if (!*ring)
            *ring = new (std::nothrow) DebugFnRecord[kDebugFnRing]();
        if (!*ring) {
            trace_rings_release();
            return false;
        }
    }
    // This comes last, since the trace hooks test only this flag and then write through the ring
    // pointers unchecked.
    s_recording = true;
    debug_console_hooks_fill_mmio_trace(&g_core_service_debug, true);
    return true;
}

bool trace_rings_allocated() { return s_recording; }

u32 trace_rings_capacity(DebugMmioRing ring)
{
    const Ring* r = ring_of(ring);
    return r ? r->capacity : 0;
}

u64 trace_rings_total(DebugMmioRing ring)
{
    const Ring* r = ring_of(ring);
    return r && r->records ? r->total : 0;
}

const DebugMmioRecord* trace_rings_get(DebugMmioRing ring, u64 seq)
{
    const Ring* r = ring_of(ring);
    // Once the ring has wrapped, only the last `capacity` records remain. With a capacity of
    // 262,144 and a total of 262,150, record 6 is the oldest held and record 5 gives null. The
    // returned pointer leads into the ring, so later recording can overwrite what it shows.
    if (!r || !r->records || seq >= r->total || r->total - seq > r->capacity)
        return nullptr;
    return &r->records[seq % r->capacity];
}

void trace_rings_clear(DebugMmioRing ring)
{
    Ring* r = ring_of(ring);
    if (!r || !r->records)
        return;
    std::memset(static_cast<void*>(r->records), 0, sizeof(DebugMmioRecord) * r->capacity);
    // Sequence numbers start again from 0 after a clear.
    r->total = 0;
}

bool trace_rings_fn_allocated() { return s_fn_entry && s_fn_exit; }

void trace_rings_fn_clear()
{
    for (DebugFnRecord* ring : {s_fn_entry, s_fn_exit})
        if (ring)
            std::memset(static_cast<void*>(ring), 0, sizeof(DebugFnRecord) * kDebugFnRing);
}

void trace_rings_release()
{
    // Recording stops and the bus hooks are withdrawn before the memory goes. This also runs on a
    // half-finished allocation, where the rings not yet taken are null and delete[] ignores them.
    s_recording = false;
    debug_console_hooks_fill_mmio_trace(&g_core_service_debug, false);
    delete[] s_fn_entry;
    delete[] s_fn_exit;
    s_fn_entry = s_fn_exit = nullptr;
    for (Ring* r : s_rings) {
        delete[] r->records;
        r->records = nullptr;
        r->total = 0;
    }
}

void debug_server_trace_mmio_read(u32 address, u32 value, u32 size)
{
    if (!s_recording)
        return;
    // Dropping the top three bits folds the cached and uncached mirrors onto one physical address:
    // 0xBF801814 becomes 0x1F801814.
    address &= 0x1FFFFFFFu;
    const DebugTraceRanges& t = g_debug_trace_ranges;
    if (in_ranges(t.mmio_rtrace_ranges, t.mmio_rtrace_range_count, address))
        record(s_mmio_rtrace, address, value, size);
}

void debug_server_trace_mmio_write(u32 address, u32 value, u32 size)
{
    if (!s_recording)
        return;
    address &= 0x1FFFFFFFu;
    const DebugTraceRanges& t = g_debug_trace_ranges;
    if (in_ranges(t.wtrace_ranges, t.wtrace_range_count, address))
        record(s_mmio_trace, address, value, size);
    // This test stands apart from the ranges, so a GP1 write inside an armed range lands in both
    // rings, with a separate sequence number in each.
    if (address == kGp1)
        record(s_gp1_trace, address, value, size);
}
