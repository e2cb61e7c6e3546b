// The present rules of a netplay session: holding the last picture and presenting live now and then while
// a rollback resimulates, the local player's view of a split screen, the movie present divider and the
// present-gap samples of the timing line. The netplay interface of this system answers inactive, so these
// rules stay dormant; they are here so that a netplay back end can be attached.
#pragma once

#include "gpu/gpu_display.h"
#include "netplay/netplay_entry.h"
#include "psx_types.h"

// The settings g_netplay_local_viewport (present only the local player's half of a vertical split
// screen) and g_netplay_local_viewport_projection (keep the whole picture's projection meanwhile) are
// start-up's, from game.toml's [netplay] (netplay_entry.h).

// The local player's rectangle in display coordinates; false for a 24-bit, disabled or empty display and
// whenever the session reports no local view.
bool netplay_game_local_view(const GpuDisplayInfo* info, i32* x, i32* y, i32* w, i32* h);
// 0 or 1: the local player's half of a vertical split screen; -1 when the picture is shown whole.
int netplay_local_viewport_slot();
// Keeps the local player's half of each of `rows` rows (packed to the front) and halves *width; 1 when it
// cropped.
int crop_present_to_netplay_local_viewport(u32* pixels, int* width, int rows);

// Re-presents the last picture at most once per frame period (8..33 ms) while a rollback holds.
void netplay_hold_last_present_tick();
// Whether a catch-up with `remaining` confirmed frames presents live now (at most every 150 ms, never
// with 24 or fewer frames left).
bool netplay_replay_catchup_should_live_present(u32 remaining);
// A present happened: with netplay timing on, the gap since the previous one is sampled.
void netplay_note_present();

// The movie present divider (PSX_NET_FMV_PRESENT_DIV, 1..8, default 2): true when this frame is skipped.
// `fmv_frame`: netplay is active, the display is 24-bit and MDEC output was recent. Any other frame
// resets the divider.
bool netplay_fmv_present_skip(bool fmv_frame);
// The divider a PSX_NET_FMV_PRESENT_DIV text gives: an unsigned decimal 1..8, else 2.
int netplay_fmv_present_div_parse(const char* text);

// PSX_NETPLAY_TIMING, read once: the present-gap samples and the long "[FPS]" line.
bool netplay_timing_enabled();
// The present gaps sampled since the last take (at most 128, milliseconds, in order); taking clears them.
u32 netplay_take_present_gaps(u32* out, u32 max);
