// The host front end's per-VBlank work as the session build installs it, and its session resets.
// Stand-in until the VBlank host pump lands: each VBlank moves the SPU's output to the audio device and
// lets SDL see its events; nothing is presented, paced or sampled yet.
#pragma once

// The GPU's VBlank callback.
void sdl_vblank_present();
// Forgets the pacing of a previous session.
void present_session_reset();
// The guest frame period follows the power-on video standard (PAL or NTSC).
void sync_guest_cadence_to_video_standard();
