/*
 * Works out how long a frame lasts and whether buffer swaps wait for the display. The guest's
 * video standard sets the base period, a probe of the window's display may replace the pacing
 * period with the panel's own, and the resulting swap interval goes to the OpenGL renderer, the
 * SDL renderer and the latency ring. The results live in globals that the frame pump reads. The
 * standard has to be synced before the display is probed, because the probe derives the pacing
 * period from the guest's.
 */
#include "frontend/pump/display_cadence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "devices/video_timing.h"
#include "framegen/latency_ring.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/present/host_window.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_present.h"
#include "mods/mod_activation.h"
#include "netplay/netplay.h"
#include "netplay/netplay_session.h"

constexpr double kNtscPeriodMs = 16.683350016683352;  // 1000 / 59.94

// The two periods differ on purpose: this one stays at the standard's nominal value, while
// g_frame_period_ms may follow a matching panel.
double g_guest_frame_period_ms = kNtscPeriodMs;
double g_frame_period_ms = kNtscPeriodMs;
double g_host_refresh_hz = 0.0;
double g_host_refresh_max_hz = 0.0;
int g_host_refresh_display_idx = -2;
u64 g_host_refresh_last_probe_ms = 0;

namespace {

u32 s_video_timing_generation_seen = 0;

// Returns 0 for a variable that is unset, empty, not a number, infinite, zero or negative, so
// callers can use the result as both test and value. Trailing text is accepted: "75Hz" gives 75.
double env_positive(const char* name)
{
    const char* v = psx_env_value(name);
    if (!v || !*v)
        return 0;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    return end != v && std::isfinite(d) && d > 0 ? d : 0;
}

// Taken from the guest's period, not the pacing period, so a panel that was matched earlier does
// not shift the rate that panels are compared with.
double guest_rate() { return g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0; }

// Driver vsync is not trusted on an NVIDIA OpenGL render thread outside exclusive fullscreen: the
// compositor then paces the swaps, and the wall-clock pacer owns the cadence.
bool nvidia_exception()
{
    if (psx_env_on("PSX_TRUST_DRIVER_VSYNC"))
        return false;
    // The vendor query stands last, so it is made only when an OpenGL renderer is active on a
    // render thread.
    return video_state().video_renderer == 1 && video_state().gl_active && psx_window_fullscreen_mode() != 2 &&
           video_state().render_thread && g_renderer_present->vendor_is_nvidia() != 0;
}

bool vsync_forced_off()
{
    // One of these is enough. Both the swap interval and the question of who owns the cadence ask
    // here, so they agree on it.
    return g_netplay_vsync_forced_off || psx_netplay_active() || video_state().frame_interpolation ||
           g_present_vsync_disabled;
}

}  // namespace

void display_cadence_reset()
{
    // Only the globals go back; the interval the renderers use stays until apply_present_cadence
    // runs again.
    s_video_timing_generation_seen = 0;
    g_guest_frame_period_ms = g_frame_period_ms = kNtscPeriodMs;
    g_host_refresh_hz = g_host_refresh_max_hz = 0;
    g_host_refresh_display_idx = -2;
    g_host_refresh_last_probe_ms = 0;
}

void sync_guest_cadence_to_video_standard()
{
    const u32 generation = psx_video_timing_generation();
    if (generation == s_video_timing_generation_seen)
        return;
    // Noted before the early returns below, so each change of standard is examined once and the
    // call on later VBlanks ends at the comparison above.
    s_video_timing_generation_seen = generation;
    // A VBlank rate set by a mod takes precedence over the standard's, so the periods stay as they
    // are.
    if (g_mod_native_vblank_rate > 0)
        return;
    const bool pal = psx_video_timing_is_pal();
    const double period = pal ? 20.0 : kNtscPeriodMs;
    // Comparing doubles exactly works here because both sides come from the same two constants.
    if (period == g_guest_frame_period_ms)
        return;
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    std::printf("kivrel: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
    // Without a window there is no display to probe yet, so only the periods change.
    if (sdl_window) {
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
}

void refresh_host_display_cadence(int force_log, int force_probe)
{
    if (!sdl_window)
        return;
    const u64 tick = psx_sdl_ticks_ms();
    int display = host_window_display_index(sdl_window);
    if (!force_probe && display == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        tick - g_host_refresh_last_probe_ms < 1000)
        return;
    // 0 means never probed, so a tick of 0 is stored as 1.
    g_host_refresh_last_probe_ms = tick ? tick : 1;
    double highest = 0;
    double refresh = host_display_refresh_hz(sdl_window, &display, &highest);
    if (const double hz = env_positive("PSX_HOST_REFRESH_HZ"))
        refresh = hz;
    if (const double hz = env_positive("PSX_HOST_REFRESH_MAX_HZ"))
        highest = hz;
    // Keeps the maximum from falling below the current rate, for instance when the environment
    // sets 144 Hz and the display reports 60 as its highest.
    g_host_refresh_max_hz = std::max(refresh, highest);
    // Differences up to 0.05 Hz count as noise: 59.94 to 59.95 is ignored, 59.94 to 60.00 goes on.
    if (!force_log && display == g_host_refresh_display_idx && std::fabs(refresh - g_host_refresh_hz) <= 0.05)
        return;
    g_host_refresh_display_idx = display;
    g_host_refresh_hz = refresh;
    // Starts again from the guest's period, so moving the window off a matching panel also drops
    // that panel's period.
    g_frame_period_ms = g_guest_frame_period_ms;
    const double guest = g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0;
    // Within 2 percent the guest runs at the panel's rate. For NTSC the margin is about 1.2 Hz, so
    // a 60 Hz panel matches and the period becomes 16.6667 ms; a PAL guest on it is 10 Hz off with
    // a margin of 1 and keeps 20 ms.
    if (refresh > 0 && g_frame_period_ms > 0 && std::fabs(refresh - guest) <= 0.02 * guest) {
        g_frame_period_ms = 1000.0 / refresh;
        std::printf("kivrel: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh,
                    g_frame_period_ms);
    } else if (refresh > 0) {
        std::printf("kivrel: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", refresh,
                    guest);
    } else {
        std::printf("kivrel: host refresh unknown; keeping %.2f Hz pacing\n", guest);
    }
    // Runs for an unknown refresh too, since the swap interval depends on whether the rate is
    // known.
    apply_present_cadence();
}

int present_effective_swap_interval()
{
    if (vsync_forced_off() || nvidia_exception())
        return 0;
    const double pacer = g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0;
    // Waiting for a panel slower than the pacer would drag the game down, so below 98 percent of
    // the pace the swaps are not synchronized. An NTSC guest on a 50 Hz panel gets 0; on a 144 Hz
    // panel it keeps the setting, and the pacer holds the rate.
    if ((video_state().video_vsync == 1 || video_state().video_vsync == -1) && g_host_refresh_hz > 0 && pacer > 0)
        return g_host_refresh_hz >= 0.98 * pacer ? video_state().video_vsync : 0;
    return 0;
}

void apply_present_cadence()
{
    const int s = present_effective_swap_interval();
    if (video_state().gl_active)
        g_renderer_present->set_swap_interval(s);
    if (sdl_renderer)
        psx_sdl_set_render_vsync(sdl_renderer, s);
    latency_ring_set_present_mode(s);
    apply_frame_interpolation();
}

void apply_frame_interpolation()
{
    // Leaving before s_applied is touched keeps a change pending until OpenGL is active.
    if (!video_state().gl_active)
        return;
    // Only a change is passed on: every switch starts interpolation over and prints its state.
    static struct {
        // -1 equals neither on nor off, so the first call gets past the comparison.
        int on = -1, fps = 0, blend = 0, source = 0;
        double host = 0, guest = 0;
    } s_applied;
    const int on = video_state().frame_interpolation ? 1 : 0;
    const double guest = guest_rate();
    if (on == s_applied.on && g_host_refresh_hz == s_applied.host && guest == s_applied.guest &&
        video_state().frame_interpolation_fps == s_applied.fps && g_frame_interpolation_blend == s_applied.blend &&
        g_frame_interpolation_source == s_applied.source)
        return;
    // Filled by position: the four ints come first, then the host and guest rates, as the struct
    // declares them.
    s_applied = {on,
                 video_state().frame_interpolation_fps,
                 g_frame_interpolation_blend,
                 g_frame_interpolation_source,
                 g_host_refresh_hz,
                 guest};
    g_renderer_pacing->set_interpolation(on, g_host_refresh_hz, video_state().frame_interpolation_fps, guest,
                                         g_frame_interpolation_blend);
    g_renderer_pacing->set_interpolation_source(g_frame_interpolation_source);
}

// Stricter than a non-zero swap interval: the panel must also run within 2 percent of the guest. A
// 120 Hz panel can have synchronized swaps, yet it would let an NTSC game run at about double
// speed, so the wall clock stays in charge.
bool present_vsync_owns_cadence()
{
    if (video_state().video_vsync == 0 || video_state().video_vsync == 2 || vsync_forced_off() || nvidia_exception() ||
        g_frame_period_ms <= 0 || g_host_refresh_hz <= 0)
        return false;
    const double guest = guest_rate();
    return std::fabs(g_host_refresh_hz - guest) <= 0.02 * guest;
}

int psx_present_vsync_owns_cadence() { return present_vsync_owns_cadence() ? 1 : 0; }

// The first branch that fits names the reason, so the order matters: the NVIDIA case also yields
// an interval of 0 and would otherwise be reported as a plain "driver vsync off".
void log_present_cadence()
{
    if (present_vsync_owns_cadence()) {
        std::printf("kivrel: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    g_host_refresh_hz, g_frame_period_ms);
    } else if (g_frame_period_ms <= 0) {
        std::printf("kivrel: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (video_state().video_vsync == 0 || video_state().frame_interpolation || g_netplay_vsync_forced_off) {
        std::printf("kivrel: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    } else if (nvidia_exception()) {
        std::printf("kivrel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n",
                    g_frame_period_ms, "Windows GL, NVIDIA render thread: DWM composes");
    } else if (present_effective_swap_interval() != 0) {
        std::printf("kivrel: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz "
                    "panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    } else if (g_host_refresh_hz > 0) {
        std::printf("kivrel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    } else {
        std::printf("kivrel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                    "unknown)\n",
                    g_frame_period_ms);
    }
}

double manual_fast_forward_multiplier()
{
    // The environment wins over the player's setting. Text that is not wholly a number, or a value
    // outside 1 to 16, is ignored and the setting applies.
    if (const char* v = psx_env_value("PSX_FAST_FORWARD_SPEED"); v && *v) {
        if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0"))
            return -1.0;
        char* end = nullptr;
        const double x = std::strtod(v, &end);
        // Rounds to the nearest tenth: 2.54 becomes 25.4, then 25.9, floored to 25, which gives
        // 2.5.
        if (end != v && *end == '\0' && std::isfinite(x) && x >= 1.0 && x <= 16.0)
            return std::floor(x * 10.0 + 0.5) / 10.0;
    }
    double m = input_settings().fast_forward_preference;
    // Has to precede the clamp: comparisons with NaN are false, so NaN would pass through min and
    // max unchanged.
    if (!std::isfinite(m))
        return 4.0;
    m = std::min(std::max(m, 1.0), 5.0);
    return std::floor(m * 10.0 + 0.5) / 10.0;
}
