/*
 * Fills the callback tables through which save states, the self-check, rewind, disc swaps, crash
 * reports, the OpenGL presenter and netplay reach the front end. One function builds the tables as
 * locals and hands them to their owners in turn. The small functions before it adapt front-end
 * state to the plain calls netplay expects, and they read that state when called, not when
 * registered.
 */
#include "frontend/pump/console_hooks.h"

#include "cdrom/cdrom_snapshot.h"
#include "devices/host_polls.h"
#include "execution/crash_report.h"
#include "execution/fntrace.h"
#include "execution/freeze_dump.h"
#include "frontend/diag/debug_getters.h"
#include "frontend/diag/start_diagnostics.h"
#include "frontend/input/player_devices.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/present_route.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_image.h"
#include "frontend/states/selfcheck.h"
#include "gpu/renderer_present.h"
#include "netplay/netplay_host.h"

namespace {

// Netplay gets a function rather than a number because the period changes when the guest's video
// standard or the panel does.
double frame_period_ms() { return g_frame_period_ms; }

void movie_skip_off() { video_state().auto_skip_fmv = 0; }

int presenter()
{
    // OpenGL is tested first and so wins if both flags are set; the software presenter is the
    // answer when neither is.
    return video_state().gl_active   ? NETPLAY_PRESENTER_GL
           : video_state().vk_active ? NETPLAY_PRESENTER_VULKAN
                                     : NETPLAY_PRESENTER_SOFTWARE;
}

int sw_present_hold_last_picture() { return sw_present_hold_last() ? 1 : 0; }

// The host's events while netplay's start barrier waits: only a closed window or Escape end the wait, and
// gamepads come and go as they do in play.
int barrier_events()
{
    // A stop event returns at once and leaves whatever is queued behind it. Events of other kinds
    // are taken off the queue and dropped, so a key pressed during the wait does not act once play
    // begins.
    PsxSdlEvent ev;
    while (psx_sdl_poll_event(&ev)) {
        if (ev.kind == PSX_SDL_EVENT_QUIT)
            return NETPLAY_HOST_STOP_WINDOW_CLOSED;
        if (ev.kind == PSX_SDL_EVENT_KEY_DOWN && ev.key == PSX_SDLK_ESCAPE)
            return NETPLAY_HOST_STOP_ESCAPE;
        // The handler wants SDL's own event, which the wrapper carries in `native`; the cast
        // relies on that.
        if (ev.kind == PSX_SDL_EVENT_GAMEPAD_ADDED || ev.kind == PSX_SDL_EVENT_GAMEPAD_REMOVED)
            player_devices_handle_event(*reinterpret_cast<const SDL_Event*>(ev.native), false);
    }
    return NETPLAY_HOST_STOP_NONE;
}

void sample_local_pad(PsxNetPad* pad) { sample_player_pad(pad); }

}  // namespace

void frontend_register_console_hooks()
{
    // Starts from the table in force, so polls set elsewhere stay; a fresh table would wipe them.
    PsxHostPolls polls = psx_host_polls();
    polls.savestate = savestate_poll;
    polls.selfcheck = psx_selfcheck_poll;
    polls.rewind = psx_rewind_poll;
    polls.selfcheck_enabled = psx_selfcheck_enabled;
    psx_host_polls_set(&polls);
    const CdromDiscSwapHooks swap = {savestate_set_disc_scope};
    cdrom_set_disc_swap_hooks(&swap);
    const FntraceGameStartHooks start = {boot_state_trigger_capture};
    fntrace_set_game_start_hooks(&start);
    const CrashReportHost report = {stack_profile_json};
    psx_crash_trace_set_host(&report);
    // Addresses are passed, not values, so the dump can read the counters as they stand when it is
    // written.
    freeze_dump_set_present_counters(&g_present_slow_count, &g_present_vsync_disabled);
    // The OpenGL presents draw the on-screen display and take the screenshots through these; a picture that
    // did not change is drawn again while the display or a screenshot needs it.
    const GlPresentHost present = {host_osd_image,        host_osd_volume_image,       psx_rewind_overlay_image,
                                   psx_rewind_slide,      psx_host_menu_overlay_image, present_needs_drawing,
                                   host_osd_present_done, present_shot_take,           present_shot_done,
                                   present_png_write_rgb, present_png_create_rgb};
    // The pointer is followed unchecked: a renderer's present table must be in place before the
    // hooks are registered.
    g_renderer_present->present_set_host(&present);
    // Entries match by position. One added or moved in NetplayHost must move here too, and two
    // neighbours of the same type would swap without a compile error.
    const NetplayHost netplay = {psx_sdl_ticks_ms,
                                 frame_period_ms,
                                 presenter,
                                 sw_present_hold_last_picture,
                                 psx_sdl_pump_events,
                                 psx_sdl_flush_quit_events,
                                 psx_sdl_update_gamepads,
                                 barrier_events,
                                 sample_local_pad,
                                 apply_present_cadence,
                                 apply_netplay_local_viewport_aspect,
                                 psx_start_bisect_log,
                                 psx_start_bisect_spin_log,
                                 psx_start_bisect_no_gc_update_in_admit,
                                 movie_skip_off};
    netplay_set_host(&netplay);
}
