// The audio trace: frame counters at four taps along the audio path and a ring of pump and device
// events, for diagnostics. Tap 0 "spu_out" (rendered SPU chunks), 1 "cd_in" (CD audio pushes), 2 "host"
// (what reaches the host device), 3 the dry voice sum.
#pragma once

#include "psx_types.h"

enum : u16 {
    AUDIO_EVENT_REG = 1,
    AUDIO_EVENT_RENDER = 2,
    AUDIO_EVENT_SKIP = 3,
    AUDIO_EVENT_UNDERRUN = 4,
    AUDIO_EVENT_MUTE = 5,
    AUDIO_EVENT_UNMUTE = 6,
    AUDIO_EVENT_CD_PUSH = 7,
    AUDIO_EVENT_DMA = 8,
    AUDIO_EVENT_XA_ZERO = 9,
    AUDIO_EVENT_SINK_DROP = 10,
};

void audio_trace_init();
void audio_trace_set_tap_rate(u32 tap, i32 rate);
i32 audio_trace_tap_rate(u32 tap);
// `count` interleaved stereo frames seen at `tap`.
void audio_trace_pcm(u32 tap, const s16* frames, i32 count);
void audio_trace_event(u16 kind, u32 a, u32 b);
