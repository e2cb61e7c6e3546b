// The host timeline: spans of host work (disc reads, overlay capture, loader and autocompile steps,
// present work) and one stamp per presented frame with its time, page faults and bytes read, so that a
// tool can see where host time goes without a profiler. From any thread; nothing allocates. Kept while the
// debug histories are on (debug_histories_on, core/diag_rings.h), that is for a session with a debug
// server, which can send the whole of both rings: 2.5 MiB of spans and 6 MiB of stamps at most.
#pragma once

#include "psx_types.h"

// Microseconds since the process's first reading (which returns 0).
u64 host_clock_us();
u64 host_span_begin();  // the same reading, used as a span's start

// Span kinds, named by host_span_kind_name ("?" above the last).
enum : u16 {
    HOST_SPAN_NONE = 0,
    HOST_SPAN_AUTOCAPTURE_TICK = 1,
    HOST_SPAN_PROVIDER_POLL = 2,
    HOST_SPAN_PUBLISH_COMMIT = 3,
    HOST_SPAN_LOADER_RESCAN = 4,
    HOST_SPAN_DLL_REGISTER = 5,
    HOST_SPAN_LAZY_LOAD = 6,
    HOST_SPAN_CAPTURE_ON_DMA = 7,
    HOST_SPAN_CAPTURE_BEFORE_DMA = 8,
    HOST_SPAN_AC_REQUEST = 9,
    HOST_SPAN_AC_DONE_JOIN = 10,
    HOST_SPAN_AC_PREPARE_IMAGE = 11,
    HOST_SPAN_AC_CHILD = 12,
    HOST_SPAN_OVERLAY_DISPATCH = 13,
    HOST_SPAN_MOD_WORK = 14,
    HOST_SPAN_FRAME_PRESENT = 15,
    HOST_SPAN_DISC_READ = 16,
};
const char* host_span_kind_name(unsigned kind);

// Spans shorter than this are not recorded and use no sequence number.
constexpr u64 kHostSpanMinUs = 50;
constexpr u64 kHostSpanSlots = 65536;
constexpr u64 kHostFrameStampSlots = 131072;

// Records the span that began at `start` (a host_span_begin reading) and ends now; a start after now is
// a span of 0.
void host_span_end(u16 kind, u64 start, u32 extra);
// Records a span measured elsewhere.
void host_span_record(u16 kind, u64 start, u64 duration_us, u32 extra);
u64 host_span_total();  // spans recorded so far; the next one's sequence number

struct HostSpan {
    u64 start_us;
    u32 duration_us;  // at most 0xFFFFFFFF
    u32 frame;        // the last stamped frame when the span ended
    u32 extra;
    u16 kind;
    u16 on_emu_thread;  // 1 when the thread that stamps frames recorded it
};
// Span `seq` into `out`: 0 when out is null, the span is not written yet or has been overwritten (more
// than 65,536 behind), or its slot is being written right now.
int host_span_get(u64 seq, HostSpan* out);

// Called once per presented frame, after the frame counter advanced: the frame, the instructions the
// RAM-code interpreter has run and a second value of the caller's. The calling thread is taken to be the
// emulation thread.
void host_frame_stamp(u32 frame, u32 a, u32 b);
u64 host_frame_stamp_total();
// Stamp `seq`: 1 while its slot still holds it (131,072 are kept), every output optional.
int host_frame_stamp_get(u64 seq, u32* frame, u64* time_us, u32* a, u32* b, u32* page_faults, u32* read_kib);

// A sampler of host instructions is not supported on this platform: these report that and nothing else.
int host_sampler_supported();
void host_sampler_start();
const void* host_sampler_image_base();
u64 host_sampler_seq();
int host_sampler_get(u64 seq, void* out16);
