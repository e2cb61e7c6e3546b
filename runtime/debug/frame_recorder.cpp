#include "debug/frame_recorder.h"

#include <cstring>

#include "core/service_hooks.h"

DebugReadRecording g_debug_read_recording;
DebugWatchTables g_debug_watch_tables;

void debug_record_frame_reads(s64 frame)
{
    g_debug_read_recording.frame = frame;
    g_debug_read_recording.count = 0;
    g_debug_read_recording.overflow = 0;
}

void debug_read_watch_set(u32 lo, u32 hi)
{
    g_debug_read_recording.watch_lo = lo;
    g_debug_read_recording.watch_hi = hi;
    core_service_set_ram_read_watch(hi > lo ? 1 : 0);
}

void debug_watch_tables_clear() { std::memset(&g_debug_watch_tables, 0, sizeof g_debug_watch_tables); }
