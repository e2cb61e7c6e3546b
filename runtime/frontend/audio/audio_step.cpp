#include "frontend/audio/audio_step.h"

#include "frontend/audio/audio_output.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/video_state.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

i32 g_turbo_audio_sink_active = 0;

namespace {

constexpr u32 kFadeFrames = 1764;  // 40 ms of the SPU's 44,100 Hz output
constexpr int kMuteHangover = 8;

bool s_muted = false;
int s_hangover = 0;
bool s_sink_was_active = false;

s16 s_fade_buf[kFadeFrames * 2];

// The first skipped frame fades what already sounds out over at most 40 ms; later ones stay silent.
void fade_out_block()
{
    const double volume = host_volume_get() / 100.0;
    const u32 f = sdl_audio_fadein_left;
    sdl_audio_fadein_left = 0;
    spu_catch_up();
    const u32 n = spu_output_pop(s_fade_buf, kFadeFrames);
    const double g0 = volume * (1.0 - static_cast<double>(f) / kFadeFrames);
    for (u32 i = 0; i < n; i++) {
        const double g = g0 - i * g0 / n;
        s_fade_buf[2 * i] = static_cast<s16>(s_fade_buf[2 * i] * g);
        s_fade_buf[2 * i + 1] = static_cast<s16>(s_fade_buf[2 * i + 1] * g);
    }
    audio_trace_event(AUDIO_EVENT_MUTE, n, 0);
    sdl_audio_deliver_block(s_fade_buf, n);
}

}  // namespace

void audio_step_frame(bool turbo, bool fmv)
{
    if (fmv) {
        if (!s_muted) {
            fade_out_block();
            s_muted = true;
        }
        audio_output_set_gate(AUDIO_GATE_MUTED);
        s_hangover = kMuteHangover;
        return;
    }
    if (s_muted) {
        if (s_hangover > 0) {
            s_hangover--;
            return;
        }
        s_muted = false;
        sdl_audio_fadein_left = kFadeFrames;
        audio_trace_event(AUDIO_EVENT_UNMUTE, kFadeFrames, 0);
        g_audio_unmute_resync = 1;
    }
    const bool sink = video_state().turbo_audio_sink_enabled && turbo;
    if (sink) {
        audio_output_set_gate(AUDIO_GATE_SINK);
        g_turbo_audio_sink_active = 1;
        if (!s_sink_was_active)
            audio_trace_event(AUDIO_EVENT_MUTE, 0, 2);
    } else {
        audio_output_set_gate(AUDIO_GATE_OPEN);
        g_turbo_audio_sink_active = 0;
        if (s_sink_was_active) {
            sdl_audio_fadein_left = kFadeFrames;
            audio_trace_event(AUDIO_EVENT_UNMUTE, kFadeFrames, 2);
            g_audio_unmute_resync = 1;
        }
    }
    s_sink_was_active = sink;
    sdl_audio_pump(sink);
}

void audio_step_reset()
{
    s_muted = false;
    s_hangover = 0;
    s_sink_was_active = false;
    g_turbo_audio_sink_active = 0;
}
