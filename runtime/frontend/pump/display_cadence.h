// Display cadence: the pacing period of the guest's video standard or of a matching panel, the swap
// interval every presenter uses, who owns the cadence (driver vsync or the wall-clock pacer) and the
// fast-forward speed.
#pragma once

#include "psx_types.h"

extern double g_guest_frame_period_ms;  // 1000 / 59.94 NTSC, 20 PAL
extern double g_frame_period_ms;        // what the pacer uses; 0 or less: no pacing
extern double g_host_refresh_hz;        // 0 = unknown
extern double g_host_refresh_max_hz;    // the highest refresh the display offers at its size
extern int g_host_refresh_display_idx;  // the display last probed; -2 before the first probe
extern u64 g_host_refresh_last_probe_ms;

// Re-derives the pacing period after a change of the guest video standard (start-up and every VBlank).
void sync_guest_cadence_to_video_standard();
// Probes the display's refresh (at most once a second for the same display unless forced) and re-derives
// the pacing period and the swap interval.
void refresh_host_display_cadence(int force_log, int force_probe);
// 0, 1 or -1 (adaptive).
int present_effective_swap_interval();
void apply_present_cadence();
// Hands `[video] frame_interpolation` with the display's and the guest's rates to the OpenGL renderer
// when one of them changed.
void apply_frame_interpolation();
// One line saying who owns the cadence.
void log_present_cadence();
// True when driver vsync paces presentation and the wall-clock pacer only caps it.
bool present_vsync_owns_cadence();
int psx_present_vsync_owns_cadence();
// -1 for unlimited speed, else the factor rounded to 0.1.
double manual_fast_forward_multiplier();
// Forgets the probe and the standard seen (a new session, or a test).
void display_cadence_reset();
