// Display cadence: the pacing period of the guest's video standard, the swap interval every presenter
// uses and the fast-forward speed.
#pragma once

#include "psx_types.h"

extern double g_guest_frame_period_ms;  // 1000 / 59.94 NTSC, 20 PAL
extern double g_frame_period_ms;        // what the pacer uses; 0 or less: no pacing
extern double g_host_refresh_hz;        // 0 = unknown
extern i32 g_video_vsync;               // 0 immediate, 1 on, -1 adaptive, 2 variable refresh
extern double g_fast_forward_preference;
extern i32 g_netplay_vsync_forced_off;  // a netplay session presents without waiting for vsync

// Re-derives the pacing period after a change of the guest video standard (start-up and every VBlank).
void sync_guest_cadence_to_video_standard();
void refresh_host_display_cadence(int force_log, int force_probe);
// 0, 1 or -1 (adaptive).
int present_effective_swap_interval();
void apply_present_cadence();
void log_present_cadence();
// True when driver vsync paces presentation and the wall-clock pacer only caps it: vsync is requested
// (not immediate, not variable refresh), nothing turned it off, the period is positive, no frame
// interpolation or netplay runs, and the known refresh is within 2 % of the guest's rate.
bool present_vsync_owns_cadence();
// -1 for unlimited speed, else the factor rounded to 0.1 (1.0 .. 16.0).
double manual_fast_forward_multiplier();
