/*
 * Does the host's share of a VBlank: bookkeeping, window events and menus, input, rumble, audio,
 * aspect, pacing and at last the present. sdl_vblank_present is the entry; it settles the guest's
 * cadence, runs the body, and then does the end-of-frame work even when the body returned early.
 * Within the body the order carries meaning: events come before input is sampled, the pacer sleeps
 * after that, and the pads may be read again just before the picture is shown. Steps pass results
 * on through file-level variables, some of which other parts of the program also use.
 */
#include "frontend/pump/host_pump.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <numeric>

#include "core/env.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/host_services.h"
#include "core/service_framegen.h"
#include "debug/frame_recorder.h"
#include "debug/host_timeline.h"
#include "debug/overrides.h"
#include "devices/mdec.h"
#include "devices/pads.h"
#include "execution/dirty_ram.h"
#include "execution/fntrace.h"
#include "execution/freeze_state.h"
#include "execution/scheduler.h"
#include "framegen/latency_ring.h"
#include "framegen/render_pass.h"
#include "frontend/diag/post_load_probe.h"
#include "frontend/input/hotkey_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_config.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/input/player_devices.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/menus/disc_tray.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/dynres.h"
#include "frontend/present/host_window.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/present_route.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/guest_stop.h"
#include "frontend/pump/load_accel.h"
#include "frontend/pump/pause_loops.h"
#include "frontend/pump/pump_telemetry.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate_menu.h"
#include "frontend/states/selfcheck.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_present.h"
#include "hd_textures/hd_textures.h"
#include "mods/mod_input.h"
#include "mods/pump_hooks.h"
#include "netplay/netplay.h"
#include "netplay/present_netplay.h"
#include "overlays/pump_hooks.h"
#include "platform/clock.h"
#include "platform/thread_stack.h"
#include "spu/audio_trace.h"
#include "widescreen/ws_config.h"

// Normal pacing and fast forward share this one schedule, so a switch between them carries on from
// the same deadline. 0 makes the first wait start it.
FramePacer s_frame_pacer = {0};
// Place in the present cycle of fast forward; 0 marks a frame that is shown.
u32 s_turbo_present_skip = 0;

u32 s_presentation_fast_forward = 0;

// Counts VBlanks as the clock on which a mod's rumble request ages.
u32 g_rumble_vblank = 0;
ModRumbleRequest g_mod_rumble = {0, 0, 0, 0};

u32 g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0;
// A ring with one sample every 128 frames: 512 entries cover 65536 frames, about 18 minutes at
// 59.94 Hz, before the oldest is overwritten.
StackProfileEntry g_stack_prof[512];
// Counts the samples written, so the newest entry sits at (count - 1) % 512.
std::atomic<u32> g_stack_prof_seq{0};

namespace {

constexpr u32 kRecoveryRetryMs = 500;

u64 s_recovery_last_ms = 0;

// What the frame came to, for the post-load probe at the pump's end: accelerated, and presented.
int s_frame_turbo = 0;
int s_frame_presented = 0;
bool s_movie_playing = false;  // as last told to the debug server's frame records

// The pacer's sleep, measured for the diagnostics.
void paced_wait(double period_ms)
{
    const u64 t0 = platform_monotonic_ns();
    frame_pacer_wait(&s_frame_pacer, period_ms);
    latency_ring_mark(LATENCY_MARK_PACED);
    // Time actually spent, including a late wake, rather than the time asked for.
    const u64 waited = platform_monotonic_ns() - t0;
    pump_note_pacer_wait(waited);
    if (dynres_enabled())
        dynres_note_pacer_wait(waited);
}

u32 player1_buttons()
{
    SDL_GameController* pad = g_players[0].gamepad;
    return pad ? psx_gamepad_buttons_mask(pad) : 0;
}

// Clearing the lowest set bit leaves 0 only for a single bit: 8 & 7 is 0, while 6 & 5 is 4.
bool one_bit(u32 v) { return v && !(v & (v - 1)); }

// Measures how deep the stack is at this call: the distance from the thread's stack base down to a
// local variable. Deeper use elsewhere in the frame is not seen, so the maximum is the highest of
// these samples.
void stack_profile_sample()
{
    volatile char here = 0;
    size_t size = 0;
    const uintptr_t base = platform_thread_stack_base(&size);
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    // On a fiber's own stack the address lies outside the thread's stack; that use is not measured.
    const u32 kb = base > at && base - at <= size ? static_cast<u32>((base - at) / 1024) : 0;
    const u32 frame = static_cast<u32>(s_frame_count);
    g_stack_frame_now = frame;
    g_stack_used_now_kb = kb;
    if (kb > g_stack_used_max_kb)
        g_stack_used_max_kb = kb;
    if (frame % 128 == 0) {
        const u32 seq = g_stack_prof_seq.load(std::memory_order_relaxed);
        StackProfileEntry& e = g_stack_prof[seq % 512];
        e.frame.store(frame, std::memory_order_relaxed);
        e.kb.store(kb, std::memory_order_relaxed);
        // Stored last and with release order, so a reader that loads the count with acquire also
        // sees the entry it covers.
        g_stack_prof_seq.store(seq + 1, std::memory_order_release);
    }
}

// Works out which pad buttons belong to a host shortcut, so that they can be kept apart from game
// input. A shortcut's code is 1000 plus its button mask, and only a single button is claimed: 1064
// claims bit 64, while 1096, two buttons, claims nothing.
void direct_shortcut_claims()
{
    u32 shortcut_mask = 0;
    const InputSettings& settings = input_settings();
    const struct {
        u32 allowed_bit;
        i32 code;
        bool enabled;
    } shortcuts[] = {
        {1u << 0, settings.hotkey_pad_rewind, session_rewind_in_force().enabled != 0 && !psx_rewind_title_blocked()},
        {1u << 1, settings.hotkey_pad_save_state_menu, true},
        {1u << 2, settings.hotkey_pad_fast_forward, true},
        {1u << 3, settings.hotkey_pad_fast_forward_toggle, true},
    };
    for (const auto& s : shortcuts)
        if ((g_direct_shortcut_allowed & s.allowed_bit) && s.enabled && s.code > 1000 &&
            one_bit(static_cast<u32>(s.code - 1000)))
            shortcut_mask |= static_cast<u32>(s.code - 1000);
    const u32 held = player1_buttons();
    // A claimed button stays claimed until it is let go, even if its shortcut stops being allowed
    // meanwhile. With mask 64 and the button held the latch is 64; when the mask drops to 0 it
    // stays 64, and it clears on release.
    g_p1_claim_latched = (g_p1_claim_latched | shortcut_mask) & held;
    // The mask is added even for buttons not held yet, so a press is already claimed when it is
    // first sampled.
    g_p1_claimed_buttons = g_p1_claim_latched | shortcut_mask;
}

// Opens the game menu when the left stick is pressed while Back is held. It acts on the press, not
// the hold, so keeping both down opens the menu once.
void game_menu_chord()
{
    const u32 b = player1_buttons();
    const bool back = b & (1u << PSX_GAMEPAD_BACK);
    const bool stick = b & (1u << PSX_GAMEPAD_LEFT_STICK);
    // Letting go of Back re-arms the chord, even with the stick still down.
    if (!back) {
        runtime_menu_chord_was = false;
        return;
    }
    if (stick && !runtime_menu_chord_was && host_window_focused_or_absent() && !savestate_menu_open &&
        !psx_rewind_is_open())
        psx_runtime_menu_open();
    // Recorded even when the menu was not allowed to open, so a chord held while the window lacks
    // focus does not fire when focus returns.
    runtime_menu_chord_was = stick;
}

void recover_disconnected_controllers()
{
    PlayerInput& p = g_players[0];
    if (p.source != PLAYER_SOURCE_GAMEPAD)
        return;
    const u64 now = psx_sdl_ticks_ms();
    if (p.gamepad && !psx_sdl_gamepad_connected(p.gamepad)) {
        std::fprintf(stderr, "kivrel input: detached controller slot=%d instance=%d; recovering\n", 1, p.instance);
        // Counts as an attempt: if the refresh finds no pad, the next try comes 500 ms later, not
        // on the next frame.
        s_recovery_last_ms = now;
        refresh_player_devices();
    } else if (!p.gamepad && now - s_recovery_last_ms >= kRecoveryRetryMs) {
        s_recovery_last_ms = now;
        refresh_player_devices();
    }
}

// The modal loops a frame's events can open (the game menu, save states, rewind, the host pause); each
// returns when its menu closes, and the frame then goes on.
void run_modal_loops(bool with_game_menu)
{
    // Each condition is read after the loop before it has ended, so a save-state menu, rewind or
    // pause opened from the game menu is served in this same frame.
    if (with_game_menu && psx_runtime_menu_is_open())
        runtime_menu_host_loop();
    if (savestate_menu_open)
        savestate_menu_host_pause_loop();
    if (psx_rewind_is_open())
        rewind_host_pause_loop();
    if (psx_host_pause_depth() > 0)
        host_pause_loop();
}

// The frame's host events: a signal's end of the run, the window's events, the hotkeys and pad chords, the
// rewind's frame mark, then the modal loops they opened; false when the frame must end at once (netplay
// soft exit).
bool events_hotkeys_and_loops()
{
    // SIGINT or SIGTERM end the run here, on the session's own thread, as closing the window does.
    end_program_if_signalled();
    // A guest that stopped for good ends the run as failed instead of spinning in the stop for ever.
    guest_stop_end_if_stopped(debug_cpu_ptr);
    // Without a window there are no events, hotkeys or chords to handle, but a pause must still
    // hold the run.
    if (video_state().headless) {
        if (psx_host_pause_depth() > 0)
            host_pause_loop();
        return true;
    }
    psx_local_mouse_begin(sdl_window, local_mouse_live());
    // The queue is emptied before the hotkeys and chords are looked at, so they work on this
    // frame's state.
    if (!drain_host_events())
        return false;
    host_pause_service();
    game_menu_chord();
    recover_disconnected_controllers();
    host_hotkeys_poll_pad(host_window_focused_or_absent());
    psx_rewind_note_frame();
    psx_rewind_present_tick(static_cast<u32>(psx_sdl_ticks_ms()));
    run_modal_loops(true);
    return true;
}

void sample_input()
{
    // Under netplay the session finishes the frame's input itself; the local sampling, the mods'
    // input source and the self-check below are left out.
    if (psx_netplay_active()) {
        psx_netplay_finish_frame();
        return;
    }
    mod_controller_source_begin_frame();
    // When a replay supplies the input, neither the pads nor the held buttons from the environment
    // are applied over it.
    if (!psx_selfcheck_replay_input()) {
        if (video_state().headless) {
            // Pad bits are active low, so 0xFFFF is a pad with nothing pressed; 128 centres the
            // sticks.
            PsxNetPad pad{0xFFFF, {128, 128, 128, 128}, 0, 0};
            if (psx_selfcheck_mash_override(&pad)) {
                apply_input_override_to_sio(pad.buttons);
            } else {
                // Both slots are released first, so a button left from an earlier frame does not
                // stay down.
                sio_set_pad_state_slot(0, 0xFFFF);
                sio_set_pad_state_slot(1, 0xFFFF);
                sample_debug_pad_headless();
            }
        } else {
            sample_pad_into_sio(0);
        }
        env_pad_hold_apply();
    }
    psx_selfcheck_finish_frame(0);
}

// Reads the environment once and keeps the answer; -1 means not read yet.
bool rumble_trace_on()
{
    static int on = -1;
    if (on < 0)
        on = psx_env_on("PSX_RUMBLE_TRACE") ? 1 : 0;
    return on == 1;
}

void update_controller_rumble()
{
    ++g_rumble_vblank;
    const bool trace = rumble_trace_on();
    u8 small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    // A mod's request lasts seven VBlanks past its stamp: one made at 100 still counts at 107 and
    // has lapsed at 108. The unsigned difference stays right when the counter wraps.
    if (g_mod_rumble.pending && g_rumble_vblank - g_mod_rumble.stamp <= 7) {
        // A mod can add to the game's rumble but not weaken it: the small motor is switched on
        // only if it was off, and the large one takes the stronger value.
        if (g_mod_rumble.on && small == 0)
            small = 255;
        if (g_mod_rumble.strength > large)
            large = static_cast<u8>(g_mod_rumble.strength > 255 ? 255 : g_mod_rumble.strength);
    }
    PlayerInput& p = g_players[0];
    const bool changed = !p.rumble_sent || p.rumble_small != small || p.rumble_large != large;
    if (p.gamepad) {
        // An effect lasts 100 ms, about six frames, so a running one is sent again each frame to
        // keep it alive. A stop is sent only on the change to zero, and nothing is sent for a pad
        // that has been still from the start.
        if (small || large || (p.rumble_sent && changed)) {
            const u32 duration = (small || large) ? 100 : 0;
            // Multiplying by 257 spreads 8 bits over 16 exactly: 255 becomes 65535 and 128 becomes
            // 32896. The small motor is either off or at full strength.
            if (!psx_sdl_rumble_gamepad(p.gamepad, static_cast<u16>(large * 257), small ? 0xFFFF : 0, duration) &&
                !p.rumble_refused_logged) {
                p.rumble_refused_logged = 1;
                std::fprintf(stderr, "kivrel runtime: controller for slot %d rejected rumble: %s\n", 1,
                             psx_sdl_error());
            }
        }
        if (trace && changed)
            std::fprintf(stderr, "kivrel rumble: slot=%d small=%u large=%u\n", 1, small, large);
    } else if (trace && changed) {
        std::fprintf(stderr, "kivrel rumble: slot=%d small=%u large=%u host=none\n", 1, small, large);
    }
    // Stored even with no pad or after a refusal, so the next comparison is with the last request,
    // not with what a device did.
    p.rumble_small = small;
    p.rumble_large = large;
    p.rumble_sent = 1;
}

// Follows the window's shape when the adaptive view is on. It runs every frame but touches the
// renderers only when the ratio changes.
void adaptive_display_aspect()
{
    int w = 0, h = 0;
    if (!g_ws_adaptive_view || !host_window_size(&w, &h))
        return;
    int num = 4, den = 3;
    adaptive_view_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den);
    // A natively wide picture must still fit the card's texture limit.
    if (video_state().ws_native_wide && num * 3 > den * 4)
        g_renderer_present->fit_wide_aspect(gpu_ws_display_width(), &num, &den);
    if (num == video_state().video_aspect_num && den == video_state().video_aspect_den)
        return;
    video_state().video_aspect_num = num;
    video_state().video_aspect_den = den;
    g_renderer_present->set_display_aspect(num, den);
    if (sdl_renderer) {
        const int scale = video_state().video_scale > 0 ? video_state().video_scale : 1;
        // The logical picture is 480 lines times the scale. For 16:9 at scale 2 the width is 16 *
        // 2 * 480 / 9 = 1706 and the height 960; multiplying before dividing keeps the rounding to
        // the last step.
        video_state().logical_w = num * scale * 480 / den;
        psx_sdl_set_render_logical_presentation(sdl_renderer, video_state().logical_w, scale * 480);
    }
    // Comes after the new aspect is stored in the video state, so the projection can be derived
    // from it.
    refresh_widescreen_projection();
}

void widescreen_projection_step()
{
    // While this is 1 the projection is left alone until the game itself has started; it is then
    // cleared once, and from the next frame the refresh below runs as usual.
    if (video_state().ws_engaged == 1) {
        if (fntrace_is_game_started()) {
            video_state().ws_engaged = 0;
            g_ws_projection_mode = -1;
            refresh_widescreen_projection();
        }
        return;
    }
    refresh_widescreen_projection();
}

// Fast forward, from the hotkeys or a debugger's turbo. True when the frame ends here unpresented. `paced` is set while fast forward is active: it
// paces at its own period, or (at maximum speed) not at all, and the normal pacing stays out of it.
bool fast_forward_step(bool* paced)
{
    *paced = false;
    // A debugger's turbo switch is one more source of fast forward, beside the hotkeys.
    const bool turbo = g_debug_overrides_live && debug_server_turbo_enabled();
    if (!turbo && !host_hotkeys_fast_forward_active(host_window_focused_or_absent())) {
        // Restarting the cycle here makes the next stretch of fast forward begin at the same
        // place.
        s_turbo_present_skip = 0;
        return false;
    }
    s_presentation_fast_forward = 1;
    const double m = manual_fast_forward_multiplier();
    // The number of frames per picture shown. 4x shows one in four and 2.5x rounds up to one in
    // three; unlimited speed also shows one in four.
    const u32 skip_period = m < 0 ? 4 : static_cast<u32>(std::ceil(m));
    *paced = true;
    // The period shrinks with the factor: at 4x an NTSC frame of 16.68 ms is given 4.17 ms.
    // Unlimited speed is -1 and does not sleep.
    if (m >= 1.0 && g_frame_period_ms > 0)
        paced_wait(g_frame_period_ms / m);
    // With a cycle of 4 the counter runs 1, 2, 3, 0, so three frames are skipped before one is
    // presented. At 1x the cycle is 1 and no frame is skipped.
    s_turbo_present_skip = (s_turbo_present_skip + 1) % (skip_period ? skip_period : 1);
    return s_turbo_present_skip != 0;
}

// The pads taken once more after the pacer's sleep, so the frame presents the freshest input.
bool late_input()
{
    // Input locked by the self-check must stay as first sampled. True here means carry on with the
    // frame.
    if (!input_settings().low_latency_input || psx_selfcheck_input_locked())
        return true;
    psx_sdl_update_gamepads();
    // Mouse movement arrives as events, so the queue has to be drained to have it. Without the
    // mouse, pumping refreshes the pad state and leaves the events for the next frame's drain.
    if (psx_local_mouse_installed()) {
        psx_local_mouse_begin(sdl_window, local_mouse_live());
        if (!drain_host_events())
            return false;
        host_pause_service();
        // Draining may have opened one of these loops, and it has to run before the present. The
        // game menu is left for the next frame.
        run_modal_loops(false);
        // The loops just run may have changed whether the mouse is live, so that is decided anew
        // before sampling.
        psx_local_mouse_begin(sdl_window, local_mouse_live());
    } else {
        psx_sdl_pump_events();
    }
    sample_pad_into_sio(0);
    env_pad_hold_apply();
    // The frame now carries newer input, so its latency is measured from this sample.
    latency_ring_restamp_input();
    return true;
}

}  // namespace

void adaptive_view_aspect(int w, int h, int max_num, int max_den, int* num, int* den)
{
    // The one-pixel allowance keeps a 4:3 window at 4:3 despite rounding: 641x480 gives 1920 >
    // 1920, which is false, while 642x480 gives 1923 and counts as wide.
    if (3 * (w - 1) > 4 * h) {
        // Compares w/h with the limit by cross-multiplying in 64 bits. With a limit of 16:9,
        // 3440x1440 gives 30960 >= 23040 and is held to 16:9; 1920x1200 gives 17280 < 19200 and
        // keeps its own shape. A limit of 0 means none.
        if (max_num > 0 && max_den > 0 && static_cast<long long>(w) * max_den >= static_cast<long long>(h) * max_num) {
            *num = max_num;
            *den = max_den;
        } else {
            // Reduces the ratio to lowest terms: 1920x1200 has a divisor of 240 and gives 8:5.
            int g = std::gcd(w, h);
            if (g < 1)
                g = 1;
            *num = w / g;
            *den = h / g;
        }
    } else {
        *num = 4;
        *den = 3;
    }
}

bool present_should_wall_pace() { return g_frame_period_ms > 0; }

bool local_mouse_live()
{
    // Gathers the states that bear on whether the mouse may play: headless, netplay, replay, a
    // render pass, open menus and captured input. The verdict is pad_ext_live's.
    const u32 conditions[11] = {
        0,
        video_state().headless ? 1u : 0u,
        psx_netplay_active() ? 1u : 0u,
        psx_netplay_is_resimulating() ? 1u : 0u,
        psx_selfcheck_input_locked() ? 1u : 0u,
        psx_selfcheck_resim_active() ? 1u : 0u,
        g_psx_render_pass_active ? 1u : 0u,
        savestate_menu_open ? 1u : 0u,
        psx_rewind_is_open() ? 1u : 0u,
        savestate_input_guard_active() ? 1u : 0u,
        psx_host_ui_capture_active() ? 1u : 0u,
    };
    return pad_ext_live(conditions) != 0;
}

// Runs one frame and reports how it ended. `skipped` is set for headless runs and for frames
// dropped by fast forward or load acceleration; the other early returns leave it 0.
void sdl_vblank_present_body(VblankOutcome* outcome)
{
    *outcome = VblankOutcome{0, 0, -1};
    psx_scheduler_top_level_resume_clear();
    s_presentation_fast_forward = 0;

    // Cleared first because the early returns below leave them untouched, and the post-load probe
    // would otherwise see the last frame's values.
    s_frame_turbo = s_frame_presented = 0;

    // A movie keeps the debug server's frame records quiet from its first frame to its last.
    const bool movie = mdec_recently_active(8);
    // The debug server is told only when a movie starts or ends, not on each frame.
    if (movie != s_movie_playing) {
        s_movie_playing = movie;
        debug_server_set_fmv_quiet(movie ? 1 : 0);
    }
    debug_server_record_frame();  // the one advance of the frame counter a frame
    freeze_state_publish();
    host_frame_stamp(s_frame_count, static_cast<u32>(g_dirty_ram_insns_run), 0);
    audio_trace_note_frame(static_cast<u32>(s_frame_count));
    // Texture-pack calls from other threads (the mod runtime, the debug server) run here, between frames.
    gpu_hd_textures_run_queued_calls();
    psx_local_mouse_begin(sdl_window, local_mouse_live());
    pump_diagnostics_tick();
    stack_profile_sample();
    if (dynres_enabled() && video_state().gl_active)
        dynres_feed_vblank();

    // The same stretch is timed for both the host timeline and the performance counters; 1 is the
    // overlay step and 2 the code provider's poll.
    u64 t0 = platform_monotonic_ns();
    u64 span = host_span_begin();
    overlay_autocapture_tick();
    host_span_end(1, span, 0);
    runtime_perf_note_span(1, platform_monotonic_ns() - t0);
    if (const PsxCodeProvider* provider = code_provider_active(); provider && provider->poll) {
        t0 = platform_monotonic_ns();
        span = host_span_begin();
        provider->poll();
        host_span_end(2, span, 0);
        runtime_perf_note_span(2, platform_monotonic_ns() - t0);
    }
    if (char notice[HOST_OSD_MAX_TEXT + 1]; autocompile_take_notice(notice, sizeof notice))
        host_osd_push(notice, 5000);

    int disc_index = -1;
    const int disc_requested = mod_runtime_disc_request(&disc_index);
    if (psx_disc_tray_auto_poll(disc_requested, disc_index) > 0)
        host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);

    // The headless branch of events_hotkeys_and_loops does not serve the game menu, so an open one
    // is handled here.
    if (video_state().headless && psx_runtime_menu_is_open())
        runtime_menu_host_loop();

    // Claims are settled before input is sampled further down, so a shortcut button is already
    // marked by then.
    direct_shortcut_claims();
    if (!events_hotkeys_and_loops())
        return;  // netplay soft exit: nothing more this frame, and the frame is not a skip

    // Read only now, after the events and menus, so that it reflects what they left behind.
    outcome->netplay_active = psx_netplay_active() ? 1 : 0;
    outcome->barrier_slot = -1;

    sample_input();
    latency_ring_frame_begin();
    // Without a window rumble is worked out only if the trace variable is set.
    if (!video_state().headless || psx_env_value("PSX_RUMBLE_TRACE"))
        update_controller_rumble();

    const int turbo = sdl_audio_update();
    s_frame_turbo = turbo;
    // The count is taken once, so a hook added by another hook first runs on the next frame; empty
    // slots are passed over.
    for (int i = 0, n = mod_frame_hook_count(); i < n; ++i)
        if (PsxModFrameHook hook = mod_frame_hook_at(i))
            hook();
    adaptive_display_aspect();
    widescreen_projection_step();

    // A headless run leaves before any pacing or presenting, so nothing here holds it to the
    // display's speed.
    if (video_state().headless) {
        outcome->skipped = 1;
        return;
    }
    refresh_host_display_cadence(0, 0);

    bool paced = false;
    if (fast_forward_step(&paced)) {
        outcome->skipped = 1;
        return;
    }
    bool accel_paced = false;
    if (load_accel_present_skip(turbo, &accel_paced)) {
        outcome->skipped = 1;
        return;
    }
    // If fast forward or load acceleration already slept, another wait would move the shared
    // deadline on a second time in one frame.
    paced = paced || accel_paced;
    if (netplay_fmv_present_skip(psx_netplay_active() && gpu_display_is_depth24() && mdec_recently_active(8)))
        return;

    // Netplay and the self-check's re-simulation have settled this frame's input already, so they
    // get neither the sleep nor the second sampling.
    if (!psx_netplay_active() && !psx_selfcheck_resim_active()) {
        if (!paced && present_should_wall_pace())
            paced_wait(g_frame_period_ms);
        // False means the events drained in there ended the frame, so no picture is presented.
        if (!late_input())
            return;
    }
    s_frame_presented = present_route_frame() ? 1 : 0;
}

namespace {

// The render thread, when the settings ask for it: started on the first VBlank, then each VBlank closes
// an emulated frame of its ring.
void render_thread_vblank()
{
    // The start is tried once, whether or not it succeeds, so a refusal is not repeated and
    // reported on every VBlank.
    static bool s_render_thread_tried = false;
    if (!s_render_thread_tried) {
        s_render_thread_tried = true;
        // The present thread's settings are handed over before the render thread is started.
        g_renderer_pacing->set_present_thread(video_state().present_thread ? 1 : 0, video_state().present_thread_slots);
        if (video_state().gl_active && gr_backend() == GR_OPENGL &&
            g_renderer_pacing->render_thread_start(video_state().render_thread_frames)) {
            const int interval = present_effective_swap_interval();
            g_renderer_present->set_swap_interval(interval);
            // SDL gets plain on or off, so the adaptive interval -1 becomes 1 here.
            if (sdl_renderer)
                SDL_RenderSetVSync(sdl_renderer, interval != 0 ? 1 : 0);
            log_present_cadence();
            std::printf("kivrel: render thread on (OpenGL, %d frame(s) in flight)\n",
                        video_state().render_thread_frames);
            // Frame generation lives on the render thread: it can only be switched on now.
            g_renderer_pacing->set_frame_generation_method(video_state().frame_generation_method);
            g_renderer_pacing->set_frame_generation(video_state().frame_generation ? 1 : 0);
        } else {
            std::printf("kivrel: render thread requested but not started (needs the OpenGL backend without "
                        "netplay, frame interpolation or a 24-bit display)\n");
            if (video_state().frame_generation)
                std::printf("kivrel: Smooth motion (frame generation) needs the render thread; off\n");
        }
        std::fflush(stdout);
    }
    // Handed over on every VBlank because both rates can change while playing, with a move to
    // another display or a new video standard.
    if (g_renderer_pacing->frame_generation())
        g_renderer_pacing->frame_gen_configure(g_host_refresh_hz,
                                               g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0);
    g_renderer_pacing->render_thread_frame_boundary();
}

}  // namespace

void sdl_vblank_present()
{
    // Comes first, so a change of video standard already counts for this frame's pacing and
    // present.
    sync_guest_cadence_to_video_standard();
    VblankOutcome outcome;
    sdl_vblank_present_body(&outcome);
    // Runs even when the body skipped the present: the render thread's ring needs its frame closed
    // on each VBlank.
    if (video_state().render_thread)
        render_thread_vblank();
    // Uses the two flags the body left; both are 0 if it returned before reaching the steps that
    // set them.
    post_load_probe_frame_end(s_frame_turbo, s_frame_presented);
    runtime_perf_frame_end();
    psx_selfcheck_flush_load();
}
