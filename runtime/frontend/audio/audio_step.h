// The host pump's audio step, once a frame after the load-acceleration decisions: a skipped movie fades
// what already sounds out over 40 ms and mutes until a short hangover has passed, an accelerated load may
// drain the SPU's output into a sink instead of the device, and every other frame pumps the SPU's output to
// the audio device, fading in after a mute.
#pragma once

#include "psx_types.h"

extern i32 g_turbo_audio_sink_active;  // this frame's output went to the sink

// One frame's audio: `accelerated` when the frame runs as an accelerated load, `movie_skipped` when it skips
// a movie.
void audio_step_frame(bool accelerated, bool movie_skipped);
// Back to the state of a new session.
void audio_step_reset();
