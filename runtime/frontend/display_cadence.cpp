/*
 * Turns the guest's video standard into a pacing period, and the vsync request and netplay state
 * into a swap interval for the renderer. The state is plain globals that other code can set; only
 * the last seen generation of the video timing is private. The sync step moves both periods
 * together, and apply_present_cadence hands the derived interval to SDL.
 */
#include "frontend/display_cadence.h"

#include <cmath>
#include <cstdio>

#include "devices/video_timing.h"
#include "startup/netplay.h"
#include "startup/video_globals.h"
#include "frontend/sw_present.h"
#include "frontend/sdl_adapter.h"
#include "startup/netplay.h"

// Stand-in until the display cadence lands: the pacing follows the guest's video standard; the display's
// refresh is never probed (so it is never synchronised to), and vsync follows the request.
double g_guest_frame_period_ms = 1000.0 / 59.94;
double g_frame_period_ms = 1000.0 / 59.94;
double g_host_refresh_hz = 0.0;
i32 g_video_vsync = 1;
double g_fast_forward_preference = 4.0;
i32 g_netplay_vsync_forced_off = 0;

static u32 s_video_timing_generation_seen = 0;

void sync_guest_cadence_to_video_standard()
{
    const u32 generation = psx_video_timing_generation();
    if (generation == s_video_timing_generation_seen)
        return;
    s_video_timing_generation_seen = generation;
    const double period = psx_video_timing_is_pal() ? 20.0 : 16.683350016683352;
    // Without a real change both periods stay, so a g_frame_period_ms set elsewhere survives a new
    // generation of the same standard.
    if (period == g_guest_frame_period_ms)
        return;
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    std::printf("kivrel: guest video standard %s: pacing %.2f Hz\n", psx_video_timing_is_pal() ? "PAL" : "NTSC",
                1000.0 / period);
}

void refresh_host_display_cadence(int, int) {}

int present_effective_swap_interval()
{
    if (g_present_vsync_disabled || g_netplay_vsync_forced_off || psx_netplay_active())
        return 0;
    // Variable refresh (2) asks for a plain interval of 1, and any negative request becomes -1.
    return g_video_vsync == 0 ? 0 : g_video_vsync < 0 ? -1 : 1;
}

void apply_present_cadence()
{
    if (sdl_renderer)
        psx_sdl_set_render_vsync(sdl_renderer, present_effective_swap_interval());
}

void log_present_cadence() {}

double manual_fast_forward_multiplier()
{
    double m = g_fast_forward_preference;
    if (m < 0)
        return -1.0;
    if (m < 1.0)
        m = 1.0;
    if (m > 16.0)
        m = 16.0;
    // A preference of 2.54 becomes 25.4, rounds to 25 and answers 2.5.
    return std::round(m * 10.0) / 10.0;
}

bool present_vsync_owns_cadence()
{
    if (g_video_vsync == 0 || g_video_vsync == 2 || g_present_vsync_disabled || g_frame_period_ms <= 0 ||
        g_guest_frame_period_ms <= 0 || g_frame_interpolation || psx_netplay_active() || g_host_refresh_hz <= 0)
        return false;
    const double guest_hz = 1000.0 / g_guest_frame_period_ms;
    // For 59.94 Hz the tolerance is about 1.2 Hz, so 60 Hz passes and 75 Hz does not.
    return std::fabs(g_host_refresh_hz - guest_hz) <= 0.02 * guest_hz;
}
