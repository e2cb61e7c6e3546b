// The device-interrupt trace: every interrupt source raised, with the host cycle and frame.
#pragma once

#include "psx_types.h"

// Sources are the interrupt numbers: 0 vblank, 1 gpu, 2 cdrom, 3 dma, 4-6 timer0-2, 7 sio0, 8 sio1, 9 spu, 10 pio.
struct DeviceTraceRecord {
    u64 seq, cycle;
    u32 frame, source, value;
};
constexpr u32 kDeviceTraceEntries = 1048576;

void device_trace_arm(int on);
int device_trace_is_armed();
u64 device_trace_total();
void device_trace_reset();
const char* device_source_str(u32 source);  // "?" for an unknown source
// The interrupt controller raised `source`; kept while armed. The test in place, as every request raised
// passes it and the trace is almost never armed.
extern int g_device_trace_armed;
void device_trace_record(u32 source, u32 value);
inline void device_trace_note(u32 source, u32 value)
{
    if (g_device_trace_armed)
        device_trace_record(source, value);
}
// The newest min(max, written, capacity) records, oldest first; returns the count copied.
u32 device_trace_get(DeviceTraceRecord* out, u32 max);

// The host's frame and the guest clock, as the traces stamp their records.
u32 parity_host_frame();
u64 parity_host_cycle();
