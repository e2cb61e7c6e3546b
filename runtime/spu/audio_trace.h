// The audio trace: frame counters at four taps along the audio path and a ring of pump and device
// events, for diagnostics. Tap 0 "spu_out" (rendered SPU chunks), 1 "cd_in" (CD audio pushes), 2 "host"
// (what reaches the host device), 3 the dry voice sum. Nothing here changes emulation state and nothing
// stores samples.
//
// Tap 2 is fed from SDL's audio thread, everything else from the emulation thread; the debug server reads
// from its own threads. Each counter is an atomic word with one writer, so a reader may see a torn set of
// counters but never a torn word. The event ring is written on the emulation thread only.
#pragma once

#include "psx_types.h"

enum : u16 {
    AUDIO_EVENT_REG = 1,
    AUDIO_EVENT_RENDER = 2,    // a: frames moved, b: queue level (bytes queued, or fill in ms)
    AUDIO_EVENT_SKIP = 3,      // a: bytes queued
    AUDIO_EVENT_UNDERRUN = 4,  // a: new underruns (pull mode), b: 1 in pull mode
    AUDIO_EVENT_MUTE = 5,      // b: 2 when the fast-forward sink starts
    AUDIO_EVENT_UNMUTE = 6,    // a: fade-in frames, b: 2 when the sink ends
    AUDIO_EVENT_CD_PUSH = 7,   // a: low 32 bits of the guest cycle count, b: CD frames queued
    AUDIO_EVENT_DMA = 8,
    AUDIO_EVENT_XA_ZERO = 9,
    AUDIO_EVENT_SINK_DROP = 10,  // a: frames discarded
};

// The event ring keeps the last 8,192 events (512 KiB), as many as the debug server sends in one reply:
// a larger ring only grew the session's memory as it filled, with events nobody could read.
enum : u32 { AUDIO_TRACE_TAPS = 4, AUDIO_TRACE_EVENTS = 8192 };

struct AudioTraceEvent {
    u64 seq;
    u64 smp;    // tap 0's frame total when logged
    u32 frame;  // the host frame last noted
    u16 kind;
    u16 reserved;
    u32 a;
    u32 b;
};

struct AudioTraceStats {
    u64 frames[AUDIO_TRACE_TAPS];
    u64 nonzero[AUDIO_TRACE_TAPS];  // frames with a non-zero sample
    u64 audible[AUDIO_TRACE_TAPS];  // frames whose largest magnitude is above 256
    i32 peak[AUDIO_TRACE_TAPS];     // largest magnitude, 0..32768
    u64 pump_calls;
    u64 pump_skips;
    u64 underruns;
    u32 queue_hiwater;
    u32 queue_lowater;  // 0 when no RENDER event was logged
    u64 mute_events;
    u64 unmute_events;
    u64 events_total;
};

// Zeroes the taps, the event ring's head, the noted frame and the pump statistics; tap rates are kept.
void audio_trace_init();
// Ignored unless tap < 4 and rate != 0; every rate starts at 44,100.
void audio_trace_set_tap_rate(u32 tap, i32 rate);
i32 audio_trace_tap_rate(u32 tap);          // 44,100 for a tap above 3
const char* audio_trace_tap_name(u32 tap);  // "spu_out", "cd_in", "host", or "" for tap 3 and above
// The frame number that later events carry.
void audio_trace_note_frame(u32 frame);
// `count` interleaved stereo frames seen at `tap`; ignored for a null pointer, tap > 3 or count <= 0.
void audio_trace_pcm(u32 tap, const s16* frames, i32 count);
// `count` frames of silence seen at `tap`: what audio_trace_pcm counts for zeros, with nothing to read.
void audio_trace_silence(u32 tap, i32 count);
void audio_trace_event(u16 kind, u32 a, u32 b);
const char* audio_trace_event_kind_text(u16 kind);  // "REG", "RENDER", ...; "?" for an unknown kind

void audio_trace_get_stats(AudioTraceStats* out);
u64 audio_trace_tap_total(u32 tap);  // frames; 0 for tap > 3
u64 audio_trace_events_total();
// The min(count, logged, ring size) most recent events, oldest first.
u32 audio_trace_events_get(AudioTraceEvent* out, u32 count);
// The system keeps no PCM history, so a WAV dump always fails: -1.
int audio_trace_dump_wav(const char* path, u32 tap, u32 frames);
