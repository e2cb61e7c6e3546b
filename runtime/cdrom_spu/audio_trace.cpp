#include "cdrom_spu/audio_trace.h"

// Stand-in until the audio trace lands: tap rates are kept, frames and events are not counted.
static i32 s_tap_rate[4] = {44100, 44100, 44100, 44100};

void audio_trace_init() {}

void audio_trace_set_tap_rate(u32 tap, i32 rate)
{
    if (tap < 4 && rate != 0)
        s_tap_rate[tap] = rate;
}

i32 audio_trace_tap_rate(u32 tap) { return tap < 4 ? s_tap_rate[tap] : 44100; }
void audio_trace_pcm(u32, const s16*, i32) {}
void audio_trace_event(u16, u32, u32) {}
