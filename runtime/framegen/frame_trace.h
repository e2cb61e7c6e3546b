// The frame trace: one fixed-size record per traced frame of the stereo and render-pass machinery (its
// identities, 29 stage times, primitive and cycle counts, flags and two short texts), kept in a ring of
// up to 4,096 and exported as JSON, CSV or trace events. Off unless PSX_FRAME_TRACE or
// psx_frame_trace_set_enabled switches it on. The emulation thread records; any thread reads.
#pragma once

#include "psx_types.h"

constexpr int kFrameTraceStages = 29;
constexpr int kFrameTraceTextBytes = 24;  // 23 characters and a terminator

enum FrameTraceFlag : u32 {
    FRAME_TRACE_PUBLISHED = 0x001,
    FRAME_TRACE_STALE = 0x002,
    FRAME_TRACE_SHED = 0x004,
    FRAME_TRACE_FAILED = 0x008,
    FRAME_TRACE_XR_EMPTY = 0x010,
    FRAME_TRACE_SCENE = 0x020,
    FRAME_TRACE_IO = 0x040,
    FRAME_TRACE_NO_TELEMETRY = 0x080,
    FRAME_TRACE_BASELINE_REUSED = 0x100,
    FRAME_TRACE_XR_REPEAT = 0x200,
};

struct FrameTraceRecord {
    u64 seq;  // from 1
    u64 open_ms;
    u64 guest_frame;
    u64 guest_cycle;
    u64 attempt;
    u64 pair_id;
    u64 pair_age_ms;  // since the last published record; 0 when this one is published
    u32 stages_us[kFrameTraceStages];
    u32 shed;
    u32 shed_ms;
    u32 prims;      // of the last eye drawn
    u32 tex_prims;  // of the last eye drawn
    u32 prims_l, prims_r;
    u32 tex_prims_l, tex_prims_r;
    u32 cycles_l, cycles_r;
    u32 vram_leaks;  // saturating sum
    u64 tex_bytes;
    u32 xr_display_delta_us;
    u32 flags;       // FrameTraceFlag bits
    i32 eye_failed;  // -1 when no eye failed
    u8 source;
    u8 xr_submit_fresh;
    char note[kFrameTraceTextBytes];
    char failure[kFrameTraceTextBytes];
};

// Configuration and state.
void psx_frame_trace_configure_from_env();
// The clock of the open times (milliseconds); none gives open time 0.
void psx_frame_trace_set_clock(u64 (*clock_ms)());
int psx_frame_trace_set_enabled(int on);
int psx_frame_trace_enabled();
void psx_frame_trace_reset();
// While enabled: the runtime's description (at most 127 characters) and the target frame period.
void psx_frame_trace_session(const char* runtime, u32 target_period_us);

// Filling the one open record; every call but open does nothing while none is open.
int psx_frame_trace_open();  // 1 when a record was opened; 0 when off or one is already open
void psx_frame_trace_add(int stage, u32 us);
void psx_frame_trace_ids(u64 guest_frame, u64 guest_cycle);
void psx_frame_trace_attempt(u64 attempt, u32 shed, u32 shed_ms);
void psx_frame_trace_result(int published, u64 pair_id, int eye_failed, const char* failure);
void psx_frame_trace_source(u8 source);
void psx_frame_trace_draw(int eye, u32 prims, u32 tex_prims);
void psx_frame_trace_eye_cycles(int eye, u32 cycles);
void psx_frame_trace_gpu(u64 tex_bytes, u32 vram_leaks);
void psx_frame_trace_xr_cadence(u32 display_delta_us, int fresh);
void psx_frame_trace_flag(u32 bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_io(const char* text);
void psx_frame_trace_commit();

// Reading.
const char* psx_frame_trace_stage_name(int index);  // "?" outside 0..28
// The names of the set bits joined by "|", cut before the first name that does not fit.
const char* psx_frame_trace_flag_names(u32 flags, char* buffer, int size);
u32 psx_frame_trace_capacity();
u64 psx_frame_trace_committed();
u64 psx_frame_trace_dropped();
u64 psx_frame_trace_missing();
// Copies the newest records held (at most `max_records`), oldest first; returns how many.
int psx_frame_trace_read(FrameTraceRecord* out, int max_records);
// The exports write what fits (always terminated) and return the full text's length, so a null buffer
// probes the size; a negative size, or a buffer of size 0, gives 0. `max_records` 0 means all held.
s64 psx_frame_trace_to_json(char* out, s64 size, int max_records);
s64 psx_frame_trace_to_csv(char* out, s64 size, int max_records);
s64 psx_frame_trace_to_chrome_json(char* out, s64 size, int max_records);
