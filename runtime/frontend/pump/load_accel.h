// The host pump's per-frame run decisions: load acceleration (loading screens run unpaced and show one
// frame in 30), the movie auto-skip (the movie's end is written into the game's table, or Start is held
// on pad 1) and the audio step with its mute, hangover and fade-in.
#pragma once

#include "psx_types.h"

// What one frame's decisions read from the console.
struct LoadAccelInputs {
    i32 game_started;
    i32 load_in_progress;  // the drive is loading, or a state load waits for it
    i32 data_read_active;
    i32 boot_turbo;  // the high-level BIOS boot runs accelerated
    u32 mdec_decodes;
    i32 xa_active;
    i32 netplay;
    i32 resimulating;
};

struct LoadTransition {
    u32 frame;
    u32 ms;
    u16 run;  // loading-run length, 0 when not loading
    u8 data_read, loading, accelerated;
    u8 unused[3];
};
static_assert(sizeof(LoadTransition) == 16, "one transition record is 16 bytes");
constexpr int kLoadTransitionRing = 512;

extern u64 g_turbo_loads_frames;

// The frame's decisions on `in`; returns the turbo (accelerated) flag.
int load_accel_frame(const LoadAccelInputs& in);
// The pump's load-acceleration and audio step: reads the console and runs load_accel_frame, which ends in the
// audio step (audio/audio_step.h).
int sdl_audio_update();
// Present skipping of accelerated loads and skipped movies: true when this frame is not presented;
// `paced` is set when the frame was paced at the accelerated period.
bool load_accel_present_skip(int turbo, bool* paced);
// True when the last frame skipped a movie.
bool load_accel_fmv_skipping();
// The count of transition records ever written, and the record of sequence number `seq` while the ring still
// holds it (1; 0 once it was overwritten or not yet written).
u64 load_transition_total();
int load_transition_get(u64 seq, LoadTransition* out);
// Back to the state of a new session.
void load_accel_reset();
