/*
 * Keeps the newest raised interrupts in a ring addressed by a running sequence number, which also
 * tells how many records can be read back.
 */
#include "core/device_trace.h"

#include "core/cycles.h"
#include "core/frame_count.h"

int g_device_trace_armed = 0;

namespace {

u64 s_seq = 0;
DeviceTraceRecord s_ring[kDeviceTraceEntries];

}  // namespace

u32 parity_host_frame() { return static_cast<u32>(s_frame_count); }
u64 parity_host_cycle() { return psx_get_cycle_count(); }

void device_trace_arm(int on) { g_device_trace_armed = on != 0; }
int device_trace_is_armed() { return g_device_trace_armed; }
u64 device_trace_total() { return s_seq; }
// The old records stay in the ring, but with the count at 0 device_trace_get hands out none.
void device_trace_reset() { s_seq = 0; }

const char* device_source_str(u32 source)
{
    static const char* const kNames[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                         "timer2", "sio0", "sio1",  "spu", "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

void device_trace_record(u32 source, u32 value)
{
    u64 seq = s_seq++;
    // The mask needs a power-of-two length: record 1048576 lands in slot 0, over record 0.
    s_ring[seq & (kDeviceTraceEntries - 1)] = {seq, parity_host_cycle(), parity_host_frame(), source, value};
}

u32 device_trace_get(DeviceTraceRecord* out, u32 max)
{
    if (!out || max == 0)
        return 0;
    u64 n = s_seq < kDeviceTraceEntries ? s_seq : kDeviceTraceEntries;
    if (n > max)
        n = max;
    // With 5 records written and `max` 3, records 2, 3 and 4 are copied.
    for (u64 i = 0; i < n; i++)
        out[i] = s_ring[(s_seq - n + i) & (kDeviceTraceEntries - 1)];
    return static_cast<u32>(n);
}
