// The one file that owns the host audio device. The device is an SDL2 audio device whose callback
// drains an SDL audio stream (the stream converts from 44,100 Hz 16-bit stereo to whatever the device
// took); in pull mode the callback first asks the front end's data callback for what the stream lacks.
#include "frontend/audio/audio_output.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "core/env.h"
#include "devices/interrupts.h"
#include "frontend/audio/audio_resampler.h"
#include "frontend/menus/host_osd.h"
#include "frontend/states/selfcheck.h"
#include "netplay/netplay.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

u32 sdl_audio_device = 0;
u32 sdl_audio_fadein_left = 0;
u64 g_turbo_audio_sink_frames = 0;
i32 g_audio_cycle_resync = 0;
i32 g_audio_unmute_resync = 0;
u64 g_legacy_underruns = 0;
i32 g_audio_host_rate = 0;

namespace {

constexpr u32 kPumpFrames = 2048;
constexpr u32 kFadeInFrames = 1764;       // 40 ms
constexpr u32 kLegacyQueueLimit = 35280;  // bytes: 200 ms of output
constexpr int kFeedChunk = 16384;

SDL_AudioStream* s_audio_stream = nullptr;
void (*s_audio_callback)(void*, u8*, int) = nullptr;
void* s_audio_userdata = nullptr;
SDL_AudioSpec s_device_spec{};  // what the device took
int s_in_frame_bytes = 4;       // the requested format
int s_in_rate = 44100;
bool s_sdl_audio_up = false;

RabBuffer s_drc{};
bool s_drc_ready = false;
s16 sdl_audio_buf[kPumpFrames * 2];
int s_audio_gate = AUDIO_GATE_OPEN;
bool s_had_audio = false;
u64 s_prev_underruns = 0;
int s_legacy = -1;

int device_frame_bytes() { return SDL_AUDIO_BITSIZE(s_device_spec.format) / 8 * s_device_spec.channels; }

// Stream input bytes that make at least `out_bytes` of device output.
int input_bytes_for(int out_bytes)
{
    int dev_frame = device_frame_bytes();
    if (dev_frame <= 0 || s_device_spec.freq <= 0)
        return out_bytes;
    long long out_frames = (out_bytes + dev_frame - 1) / dev_frame;
    long long in_frames = (out_frames * s_in_rate + s_device_spec.freq - 1) / s_device_spec.freq;
    return static_cast<int>(in_frames * s_in_frame_bytes);
}

// Asks the data callback for `additional` bytes of input and appends them to the stream.
void psx_sdl3_audio_feed(void* user_data, SDL_AudioStream* stream, int additional, int /*total*/)
{
    alignas(4) u8 chunk[kFeedChunk];
    while (additional > 0 && s_audio_callback) {
        int n = additional < kFeedChunk ? additional : kFeedChunk;
        n -= n % s_in_frame_bytes;
        if (n <= 0)
            n = s_in_frame_bytes;
        s_audio_callback(user_data, chunk, n);
        if (SDL_AudioStreamPut(stream, chunk, n) != 0)
            break;
        additional -= n;
    }
}

// SDL's audio thread, under the device lock.
void SDLCALL device_callback(void*, Uint8* out, int len)
{
    int got = 0;
    if (s_audio_stream) {
        // A resampling stream may hold a few frames back: feed again while it is still short.
        for (int tries = 0; tries < 4 && s_audio_callback; tries++) {
            int avail = SDL_AudioStreamAvailable(s_audio_stream);
            if (avail >= len)
                break;
            psx_sdl3_audio_feed(s_audio_userdata, s_audio_stream, input_bytes_for(len - avail), len);
        }
        got = SDL_AudioStreamGet(s_audio_stream, out, len);
        if (got < 0)
            got = 0;
    }
    if (got < len)
        std::memset(out + got, s_device_spec.silence, static_cast<size_t>(len - got));
}

}  // namespace

u32 psx_sdl_audio_open(const PsxAudioSpec* request, PsxAudioSpec* result)
{
    if (!request || s_audio_stream)
        return 0;
    s_audio_callback = request->callback;
    s_audio_userdata = request->user_data;
    SDL_AudioSpec want{};
    want.freq = request->freq;
    want.format = request->format;
    want.channels = request->channel_count;
    want.samples = request->samples;
    want.callback = device_callback;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
    SDL_AudioStream* stream = nullptr;
    if (dev)
        stream = SDL_NewAudioStream(request->format, request->channel_count, request->freq, have.format, have.channels,
                                    have.freq);
    if (!stream) {
        if (dev)
            SDL_CloseAudioDevice(dev);
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    s_device_spec = have;
    s_in_frame_bytes = SDL_AUDIO_BITSIZE(request->format) / 8 * request->channel_count;
    if (s_in_frame_bytes <= 0)
        s_in_frame_bytes = 4;
    s_in_rate = request->freq;
    SDL_LockAudioDevice(dev);
    s_audio_stream = stream;
    SDL_UnlockAudioDevice(dev);
    sdl_audio_device = dev;
    if (result) {
        *result = PsxAudioSpec{};
        // The stream converts to the device's own format, so the opened rate is the requested one.
        result->freq = request->freq;
        result->format = request->format;
        result->channel_count = request->channel_count;
        result->samples = request->samples;
    }
    return dev;
}

int psx_sdl_audio_resume()
{
    if (!s_audio_stream)
        return -1;
    SDL_PauseAudioDevice(sdl_audio_device, 0);
    return SDL_GetAudioDeviceStatus(sdl_audio_device) == SDL_AUDIO_PLAYING ? 0 : -1;
}

void psx_sdl_audio_set_paused(u32, int paused)
{
    if (s_audio_stream)
        SDL_PauseAudioDevice(sdl_audio_device, paused ? 1 : 0);
}

void psx_sdl_audio_close()
{
    if (sdl_audio_device)
        SDL_CloseAudioDevice(sdl_audio_device);  // joins the audio thread
    if (s_audio_stream)
        SDL_FreeAudioStream(s_audio_stream);
    s_audio_stream = nullptr;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
    sdl_audio_device = 0;
}

void psx_sdl_audio_clear()
{
    if (!s_audio_stream)
        return;
    psx_sdl_audio_lock();
    SDL_AudioStreamClear(s_audio_stream);
    psx_sdl_audio_unlock();
}

u32 psx_sdl_audio_queued_size()
{
    if (!s_audio_stream)
        return 0;
    psx_sdl_audio_lock();
    int avail = SDL_AudioStreamAvailable(s_audio_stream);
    psx_sdl_audio_unlock();
    int dev_frame = device_frame_bytes();
    if (avail <= 0 || dev_frame <= 0 || s_device_spec.freq <= 0)
        return 0;
    long long frames = avail / dev_frame;
    return static_cast<u32>(frames * s_in_rate / s_device_spec.freq * s_in_frame_bytes);
}

int psx_sdl_audio_queue(u32, const void* data, u32 bytes)
{
    if (!s_audio_stream || !data)
        return -1;
    psx_sdl_audio_lock();
    int rc = SDL_AudioStreamPut(s_audio_stream, data, static_cast<int>(bytes));
    psx_sdl_audio_unlock();
    return rc == 0 ? 0 : -1;
}

void psx_sdl_audio_lock()
{
    if (sdl_audio_device)
        SDL_LockAudioDevice(sdl_audio_device);
}

void psx_sdl_audio_unlock()
{
    if (sdl_audio_device)
        SDL_UnlockAudioDevice(sdl_audio_device);
}

void audio_output_set_gate(int gate) { s_audio_gate = gate; }
int audio_output_gate() { return s_audio_gate; }

bool audio_legacy_mode()
{
    if (s_legacy < 0)
        s_legacy = psx_env_on("KIVREL_AUDIO_LEGACY") ? 1 : 0;
    return s_legacy != 0;
}

void audio_legacy_mode_forget() { s_legacy = -1; }

void sdl_drc_callback(void*, u8* buffer, int bytes)
{
    if (!buffer || bytes <= 0)
        return;
    if (!s_drc_ready) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return;
    }
    s16* frames = reinterpret_cast<s16*>(buffer);
    rab_pull(&s_drc, frames, static_cast<u32>(bytes / 4));
    audio_trace_pcm(2, frames, bytes / 4);
}

void sdl_audio_fade_and_volume(s16* frames, u32 n)
{
    u32 f = sdl_audio_fadein_left;
    if (f > 0) {
        u32 k = f < n ? f : n;
        for (u32 j = 0; j < k; j++) {
            i32 weight = static_cast<i32>(kFadeInFrames) - static_cast<i32>(f - j);
            if (weight < 0)
                weight = 0;
            for (int c = 0; c < 2; c++)
                frames[2 * j + c] = static_cast<s16>(frames[2 * j + c] * weight / static_cast<i32>(kFadeInFrames));
        }
        sdl_audio_fadein_left = f - k;
    }
    i32 v = host_volume_get();
    if (v < 100)
        for (u32 i = 0; i < 2 * n; i++)
            frames[i] = static_cast<s16>(frames[i] * v / 100);
}

void sdl_audio_pump(bool sink)
{
    bool legacy = audio_legacy_mode();
    bool deliver = false;
    u32 level = 0;
    if (!sink) {
        if (legacy && sdl_audio_device) {
            level = psx_sdl_audio_queued_size();
            if (level == 0 && s_had_audio) {
                g_legacy_underruns++;
                audio_trace_event(AUDIO_EVENT_UNDERRUN, 0, 0);
                deliver = true;
            } else if (level > kLegacyQueueLimit) {
                audio_trace_event(AUDIO_EVENT_SKIP, level, 0);
            } else {
                deliver = true;
            }
        } else if (!legacy && sdl_audio_device && s_drc_ready) {
            psx_sdl_audio_lock();
            u64 u = s_drc.stats.underruns;
            double fill = s_drc.stats.fill_ms;
            psx_sdl_audio_unlock();
            if (g_audio_unmute_resync) {
                s_prev_underruns = u;
                g_audio_unmute_resync = 0;
            } else if (u > s_prev_underruns) {
                audio_trace_event(AUDIO_EVENT_UNDERRUN, static_cast<u32>(u - s_prev_underruns), 1);
                s_prev_underruns = u;
            }
            level = static_cast<u32>(fill);
            deliver = true;
        }
    }

    spu_catch_up();
    if (g_audio_cycle_resync) {
        spu_output_flush();
        g_audio_cycle_resync = 0;
        if (legacy && sdl_audio_device)
            psx_sdl_audio_clear();
        else
            g_audio_unmute_resync = 1;
        return;
    }

    u32 n = spu_output_available();
    if (n == 0)
        return;
    if (n > kPumpFrames) {
        spu_output_drop(n - kPumpFrames);
        if (sink)
            g_turbo_audio_sink_frames += n - kPumpFrames;
        n = kPumpFrames;
    }
    audio_trace_event(AUDIO_EVENT_RENDER, n, level);
    n = spu_output_pop(sdl_audio_buf, n);
    if (sink) {
        g_turbo_audio_sink_frames += n;
        audio_trace_event(AUDIO_EVENT_SINK_DROP, n, 0);
        return;
    }
    if (!deliver || !sdl_audio_device)
        return;

    sdl_audio_fade_and_volume(sdl_audio_buf, n);
    if (!legacy) {
        psx_sdl_audio_lock();
        rab_push(&s_drc, sdl_audio_buf, n);
        psx_sdl_audio_unlock();
    } else {
        audio_trace_pcm(2, sdl_audio_buf, static_cast<i32>(n));
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, n * 4);
        s_had_audio = true;
    }
}

void sdl_audio_deliver_block(const s16* frames, u32 n)
{
    if (!sdl_audio_device || !frames || n == 0)
        return;
    if (audio_legacy_mode()) {
        audio_trace_pcm(2, frames, static_cast<i32>(n));
        psx_sdl_audio_queue(sdl_audio_device, frames, n * 4);
        s_had_audio = true;
    } else if (s_drc_ready) {
        psx_sdl_audio_lock();
        rab_push(&s_drc, frames, n);
        psx_sdl_audio_unlock();
    }
}

void sdl_audio_pump_midframe()
{
    if (s_audio_gate == AUDIO_GATE_MUTED)
        return;
    sdl_audio_pump(s_audio_gate == AUDIO_GATE_SINK);
}

int spu_output_suppressed()
{
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || s_audio_gate == AUDIO_GATE_MUTED;
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, u64* underruns, u64* overflow_drops, double* correction,
                        int* legacy, i32* host_rate)
{
    bool is_legacy = audio_legacy_mode();
    if (legacy)
        *legacy = is_legacy ? 1 : 0;
    if (host_rate)
        *host_rate = g_audio_host_rate;
    if (!is_legacy && s_drc_ready) {
        psx_sdl_audio_lock();
        RabStats st;
        rab_get_stats(&s_drc, &st);
        double target = s_drc.config.target_ms;
        psx_sdl_audio_unlock();
        if (fill_ms)
            *fill_ms = st.fill_ms;
        if (target_ms)
            *target_ms = target;
        if (underruns)
            *underruns = st.underruns;
        if (overflow_drops)
            *overflow_drops = st.overflow_drops;
        if (correction)
            *correction = st.correction;
        return 1;
    }
    if (fill_ms)
        *fill_ms = sdl_audio_device ? psx_sdl_audio_queued_size() / 176400.0 * 1000 : 0;
    if (target_ms)
        *target_ms = 0;
    if (underruns)
        *underruns = g_legacy_underruns;
    if (overflow_drops)
        *overflow_drops = 0;
    if (correction)
        *correction = 0;
    return sdl_audio_device != 0;
}

bool audio_output_open(i32 buffer_ms, bool headless)
{
    if (!headless) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "kivrel: audio: no audio subsystem (%s)\n", SDL_GetError());
        } else {
            s_sdl_audio_up = true;
            bool legacy = audio_legacy_mode();
            PsxAudioSpec request{44100, 0x8010, 2, 1024, legacy ? 0 : 1, legacy ? nullptr : sdl_drc_callback, nullptr};
            PsxAudioSpec opened{};
            if (!psx_sdl_audio_open(&request, &opened))
                std::fprintf(stderr, "kivrel: audio: no audio device (%s)\n", SDL_GetError());
            if (sdl_audio_device && !legacy) {
                RabConfig config;
                rab_config_defaults(&config);
                config.channel_count = 2;
                config.in_rate = 44100;
                config.out_rate = opened.freq;
                config.taps = 32;
                config.phases = 512;
                config.target_ms = buffer_ms < 30 ? 30 : buffer_ms > 500 ? 500 : buffer_ms;
                // A buffer left from an earlier session is released before it is built again.
                psx_sdl_audio_lock();
                rab_free(&s_drc);
                int rc = rab_init(&s_drc, &config);
                s_drc_ready = rc == RAB_OK;
                psx_sdl_audio_unlock();
                if (!s_drc_ready)
                    std::fprintf(stderr, "kivrel: audio: resampler set-up failed (%d)\n", rc);
            }
            if (sdl_audio_device) {
                g_audio_host_rate = opened.freq;
                audio_trace_set_tap_rate(2, opened.freq);
                psx_sdl_audio_resume();
            }
        }
    }
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    if (s_audio_gate != AUDIO_GATE_MUTED)
        sdl_audio_pump(s_audio_gate == AUDIO_GATE_SINK);
    return sdl_audio_device != 0;
}

void audio_output_close()
{
    // The guest's sample events pumped the output into the device: with the device gone they would go
    // on taking the SPU's frames from whoever reads the output next.
    psx_set_midframe_audio_pump(nullptr);
    psx_sdl_audio_clear();
    psx_sdl_audio_close();
    s_drc_ready = false;
    rab_free(&s_drc);
    s_had_audio = false;
    s_prev_underruns = 0;
    if (s_sdl_audio_up) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s_sdl_audio_up = false;
    }
}
