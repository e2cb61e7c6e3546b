// Host audio output: moves the SPU's output ring to the host's audio device, 44,100 Hz signed 16-bit
// stereo. In pull mode (the default, "bridge-pull") the emulation thread pushes frames into the
// resampling buffer and the audio thread pulls them through a data callback; in legacy mode
// (KIVREL_AUDIO_LEGACY, "legacy-push") the emulation thread queues frames into the device stream itself.
// Without an audio device the pump still drains the SPU ring and throws the frames away.
#pragma once

#include "psx_types.h"

// An open request and its result. format is an SDL audio format code (0x8010: signed 16-bit LE).
struct PsxAudioSpec {
    i32 freq;
    u16 format;
    u8 channel_count;
    u16 samples;        // buffer-size hint
    i32 callback_mode;  // 1 pull mode, 0 legacy mode
    void (*callback)(void* user_data, u8* buffer, int bytes);
    void* user_data;
};

// The device stream, one at a time. Device-id arguments are ignored.
u32 psx_sdl_audio_open(const PsxAudioSpec* request, PsxAudioSpec* result);
int psx_sdl_audio_resume();
void psx_sdl_audio_set_paused(u32 device, int paused);
void psx_sdl_audio_close();
void psx_sdl_audio_clear();
// Bytes queued in the stream, counted in the requested format.
u32 psx_sdl_audio_queued_size();
int psx_sdl_audio_queue(u32 device, const void* data, u32 bytes);
// The lock the data callback runs under.
void psx_sdl_audio_lock();
void psx_sdl_audio_unlock();

extern u32 sdl_audio_device;           // 0 = no audio
extern u32 sdl_audio_fadein_left;      // frames of fade-in still to apply; the host pump arms 1,764
extern u64 g_turbo_audio_sink_frames;  // frames thrown away by the sink of accelerated frames
extern i32 g_audio_cycle_resync;       // drop what is queued at the next pump
extern i32 g_audio_unmute_resync;      // re-base the underrun count at the next pump
extern u64 g_legacy_underruns;
extern i32 g_audio_host_rate;

// The front end's delivery gate: 0 normal, 1 muted (the SPU renders, nothing is queued), 2 sink
// (frames are rendered, popped and thrown away).
enum : int { AUDIO_GATE_OPEN = 0, AUDIO_GATE_MUTED = 1, AUDIO_GATE_SINK = 2 };
void audio_output_set_gate(int gate);
int audio_output_gate();

// KIVREL_AUDIO_LEGACY, read once: on when set, not empty and not starting with '0'.
bool audio_legacy_mode();
// Makes the next audio_legacy_mode read the variable again.
void audio_legacy_mode_forget();

// The pull-mode data callback (on the audio thread): resampled frames, or silence until ready.
void sdl_drc_callback(void* user_data, u8* buffer, int bytes);
// Moves at most 2,048 frames from the SPU ring to the device; `sink` throws them away instead.
void sdl_audio_pump(bool sink);
// Hands `n` frames to the device as they are (no fade, no volume); nothing without a device.
void sdl_audio_deliver_block(const s16* frames, u32 n);
// What the pump does to every delivered chunk: the armed fade-in (frame j of a fade with f frames left
// is scaled by 1 - (f - j) / 1,764), then the host volume; both truncate towards zero.
void sdl_audio_fade_and_volume(s16* frames, u32 n);
// The mid-frame hook: at VBlank and at SPU sample boundaries.
void sdl_audio_pump_midframe();
// The SPU's output gate: non-zero while output must not be queued (muted, or a replay runs).
int spu_output_suppressed();

// For diagnostics; returns whether output is active.
int psx_audio_out_stats(double* fill_ms, double* target_ms, u64* underruns, u64* overflow_drops, double* correction,
                        int* legacy, i32* host_rate);

// Session set-up: opens the device (unless headless) and, in pull mode, the resampler with a target
// fill of `buffer_ms`; installs the mid-frame hook and the SPU gate and runs one pump. Returns whether a
// device was opened. Teardown clears and closes the device and frees the resampler.
bool audio_output_open(i32 buffer_ms, bool headless);
void audio_output_close();
