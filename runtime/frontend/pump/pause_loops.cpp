#include "frontend/pump/pause_loops.h"
#include "frontend/input/input_settings.h"
#include "frontend/present/video_state.h"
#include "platform/process.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/host_services.h"
#include "core/service_debug.h"
#include "execution/crash_report.h"
#include "execution/freeze_state.h"
#include "execution/freeze_watchdog.h"
#include "frontend/audio/audio_output.h"
#include "frontend/input/hotkey_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_config.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/input/player_devices.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/host_osd.h"
#include "frontend/menus/menu_host.h"
#include "frontend/present/dynres.h"
#include "frontend/present/host_window.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/present_route.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/sw_present.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_menu.h"
#include "gpu/vblank.h"
#include "hd_textures/hd_textures.h"
#include "netplay/netplay.h"
#include "platform/clock.h"
#include "platform/crash_signals.h"

bool savestate_menu_open = false;
int savestate_menu_slot = 0;
int savestate_menu_open_key = 0;
bool savestate_menu_ignore_toggle_release = false;
bool runtime_menu_chord_was = false;

namespace {

constexpr u32 kLoopSleepMs = 8;
constexpr u32 kHeadlessLoopSleepMs = 1;
constexpr u32 kRepeatStepMs = 160;
constexpr s16 kStickThreshold = 16000;
constexpr double kLoopPresentPeriodMs = 1000.0 / 60.0;  // when the display's period is not known

const SDL_Event& native_of(const PsxSdlEvent& ev) { return *reinterpret_cast<const SDL_Event*>(ev.native); }

bool action(u32 act, const PsxSdlEvent& ev)
{
    return host_keymap_match_event(act, static_cast<i32>(ev.key), static_cast<i32>(ev.scancode), ev.mod);
}

u32 player1_buttons()
{
    SDL_GameController* pad = g_players[0].gamepad;
    return pad ? psx_gamepad_buttons_mask(pad) : 0;
}

bool held(u32 buttons, u32 button) { return (buttons >> button) & 1u; }

u32 now_ms() { return static_cast<u32>(psx_sdl_ticks_ms()); }

void toast_savestate_closed() { host_osd_push("Save states closed", 800); }

void savestate_menu_close()
{
    savestate_menu_open = false;
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    toast_savestate_closed();
}

void savestate_menu_select(int slot)
{
    savestate_menu_slot = slot;
    psx_savestate_menu_set_state(savestate_menu_open ? 1 : 0, savestate_menu_slot);
}

// The shared handling of a gamepad arrival or removal in the modal loops: any removal closes the first
// player's device, then what is connected is opened again.
void loop_gamepad_event(const PsxSdlEvent& ev)
{
    if (ev.kind == PSX_SDL_EVENT_GAMEPAD_ADDED || ev.kind == PSX_SDL_EVENT_GAMEPAD_REMOVED)
        player_devices_handle_event(native_of(ev), true);
}

void loop_entry_quiet_input()
{
    PlayerInput& p = g_players[0];
    if (p.gamepad && p.rumble_sent && (p.rumble_small || p.rumble_large))
        psx_sdl_rumble_gamepad(p.gamepad, 0, 0, 0);
    psx_local_mouse_begin(sdl_window, false);
    psx_local_mouse_reset();
}

// What the game-menu and host-pause loops do on their way out, so that the first frames after the pause
// are neither skipped nor counted as slow, and the input that closed the menu does not reach the guest.
void loop_exit_steps()
{
    present_session_reset();
    g_audio_cycle_resync = 1;
    dynres_hold_pending(2.0);
    psx_local_mouse_reset();
    savestate_input_guard_arm();
}

// What the last present of a modal loop showed over the held picture: copies of the overlay images (the
// on-screen display's text and volume bar, the rewind strip, the menu panel) and the strip's slide. A
// round draws only when one of them changed, a screenshot waits or the window may have lost its picture,
// and no sooner than one display period after the last draw; between draws the loop only sleeps.
struct LoopPicture {
    bool drawn = false;    // the window shows what the copies hold
    bool pending = false;  // something changed that a draw has not shown yet
    std::vector<u32> images[4];
    int w[4] = {}, h[4] = {};
    float slide = 0.0f;
    u64 drawn_ns = 0;
};
LoopPicture s_loop_picture;

// Whether the image differs from the copy of overlay `k`; the copy takes it when it does.
bool overlay_changed(int k, int has, const u32* pixels, int w, int h)
{
    LoopPicture& p = s_loop_picture;
    if (!has || !pixels || w <= 0 || h <= 0)
        w = h = 0;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (p.w[k] == w && p.h[k] == h && (n == 0 || std::memcmp(p.images[k].data(), pixels, n * sizeof(u32)) == 0))
        return false;
    p.images[k].assign(pixels, pixels + n);
    p.w[k] = w;
    p.h[k] = h;
    return true;
}

// The loop's present of the held picture with the overlays, when what it shows changed.
void loop_present()
{
    psx_rewind_present_tick(now_ms());
    LoopPicture& p = s_loop_picture;
    const u32* px = nullptr;
    int w = 0, h = 0;
    bool changed = !p.drawn || host_window_take_damage() || present_shot_pending();
    int has = host_osd_image(&px, &w, &h);
    changed |= overlay_changed(0, has, px, w, h);
    has = host_osd_volume_image(&px, &w, &h);
    changed |= overlay_changed(1, has, px, w, h);
    has = psx_rewind_overlay_image(&px, &w, &h);
    changed |= overlay_changed(2, has, px, w, h);
    has = psx_host_menu_overlay_image(&px, &w, &h);
    changed |= overlay_changed(3, has, px, w, h);
    if (psx_rewind_slide() != p.slide) {
        p.slide = psx_rewind_slide();
        changed = true;
    }
    p.pending |= changed;
    const u64 now = platform_monotonic_ns();
    const double period_ms = g_frame_period_ms > 0 ? g_frame_period_ms : kLoopPresentPeriodMs;
    if (!p.pending || (p.drawn && now - p.drawn_ns < static_cast<u64>(period_ms * 1e6)))
        return;
    rewind_pause_present();
    p.drawn = true;
    p.pending = false;
    p.drawn_ns = now;
}

// A loop starts on a window a frame drew: its first round draws.
void loop_present_reset() { s_loop_picture = LoopPicture{}; }

// Every round of a modal loop ends here. A signal ends the run; the debug server's requests and the
// texture-pack session calls that other threads queued are served first, so that a paused game still
// answers them (and a debugger that paused it can resume it).
void loop_sleep()
{
    end_program_if_signalled();
    core_service_debug_poll();
    freeze_state_publish();
    gpu_hd_textures_run_queued_calls();
    psx_host_sleep_ms(video_state().headless ? kHeadlessLoopSleepMs : kLoopSleepMs);
}

// One key-down of the event drain; false when a netplay soft exit was started.
bool drain_key_down(const PsxSdlEvent& ev)
{
    if (ev.key == PSX_SDLK_ESCAPE && psx_netplay_active()) {
        netplay_soft_exit("netplay_escape");
        return false;
    }
    host_hotkeys_key_down(static_cast<i32>(ev.key), static_cast<i32>(ev.scancode), ev.mod, ev.repeat != 0);
    return true;
}

}  // namespace

[[noreturn]] void end_program(const char* origin) { end_program_with_code(origin, 0); }

[[noreturn]] void end_program_with_code(const char* origin, int code)
{
    psx_crash_trace_set_exit_origin(origin);
    platform_stop_runtime();
    std::exit(code);
}

void end_program_if_signalled()
{
    if (const int sig = platform_soft_exit_claim())
        end_program(sig == SIGINT ? "signal_sigint" : "signal_sigterm");
}

int savestate_menu_step_slot(int slot, int delta)
{
    return ((slot + delta) % SAVESTATE_MENU_SLOTS + SAVESTATE_MENU_SLOTS) % SAVESTATE_MENU_SLOTS;
}

void savestate_menu_toggle(int open_key)
{
    if (savestate_menu_open) {
        savestate_menu_close();
        return;
    }
    savestate_menu_open = true;
    savestate_menu_ignore_toggle_release = true;
    savestate_menu_open_key = open_key;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
}

int savestate_menu_is_open() { return savestate_menu_open ? 1 : 0; }

void savestate_menu_set_open(int open, i32 open_key)
{
    if ((open != 0) != savestate_menu_open)
        savestate_menu_toggle(open_key);
}

void savestate_input_guard_arm()
{
    const u32 now = now_ms();
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now + 700;
}

bool drain_host_events()
{
    PsxSdlEvent ev;
    while (psx_sdl_poll_event(&ev)) {
        if (psx_local_mouse_event(native_of(ev)) || psx_host_input_sink_dispatch(ev.native))
            continue;
        switch (ev.kind) {
        case PSX_SDL_EVENT_QUIT:
            if (psx_netplay_active()) {
                netplay_soft_exit("sdl_window_close");
                return false;
            }
            end_program("sdl_window_close");
        case PSX_SDL_EVENT_KEY_DOWN:
            if (!drain_key_down(ev))
                return false;
            break;
        case PSX_SDL_EVENT_GAMEPAD_ADDED:
        case PSX_SDL_EVENT_GAMEPAD_REMOVED:
            player_devices_handle_event(native_of(ev), false);
            break;
        default:
            break;
        }
    }
    return true;
}

void host_pause_service()
{
    // The service carries out what the in-game menu posted; with no menu attached there is nothing to do.
    if (!g_ovl_on)
        return;
    menu_host_pause_service();
}

int host_pause_refuse_netplay(const char*) { return psx_netplay_active() ? 1 : 0; }

void present_session_reset()
{
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    s_sw_hold_valid = 0;
    s_frame_pacer = FramePacer{0};
    s_turbo_present_skip = 0;
    sdl_audio_fadein_left = 0;
    gpu_vblank_clear_deferred_present();
    smooth_60_restart();
}

void runtime_menu_host_loop()
{
    if (!psx_runtime_menu_is_open())
        return;
    loop_present_reset();
    loop_entry_quiet_input();
    freeze_heartbeat_set_paused(1);
    psx_sdl_audio_set_paused(sdl_audio_device, 1);

    // Buttons already held when the menu opened do not fire.
    static const u32 kNav[6] = {PSX_GAMEPAD_EAST,      PSX_GAMEPAD_DPAD_UP,    PSX_GAMEPAD_DPAD_DOWN,
                                PSX_GAMEPAD_DPAD_LEFT, PSX_GAMEPAD_DPAD_RIGHT, PSX_GAMEPAD_SOUTH};
    u32 prev = player1_buttons();
    bool prev_chord = held(prev, PSX_GAMEPAD_BACK) && held(prev, PSX_GAMEPAD_LEFT_STICK);
    bool chord = prev_chord;

    while (psx_runtime_menu_is_open()) {
        if (!video_state().headless) {
            PsxSdlEvent ev;
            while (psx_sdl_poll_event(&ev)) {
                if (ev.kind == PSX_SDL_EVENT_QUIT) {
                    psx_runtime_menu_close();
                    end_program("sdl_window_close");
                }
                if (ev.kind == PSX_SDL_EVENT_KEY_DOWN) {
                    if (!ev.repeat && action(HOST_KEY_OPEN_LAUNCHER, ev)) {
                        psx_runtime_menu_close();
                        continue;
                    }
                    int code = 0;
                    switch (ev.key) {
                    case PSX_SDLK_BACKSPACE:
                    case PSX_SDLK_ESCAPE:
                        code = 1;
                        break;
                    case PSX_SDLK_UP:
                        code = 2;
                        break;
                    case PSX_SDLK_DOWN:
                        code = 3;
                        break;
                    case PSX_SDLK_LEFT:
                        code = 4;
                        break;
                    case PSX_SDLK_RIGHT:
                        code = 5;
                        break;
                    case PSX_SDLK_RETURN:
                    case PSX_SDLK_SPACE:
                        code = 6;
                        break;
                    default:
                        break;
                    }
                    if (code)
                        psx_runtime_menu_input(code, ev.repeat);
                }
                loop_gamepad_event(ev);
            }
        }
        const u32 b = player1_buttons();
        chord = held(b, PSX_GAMEPAD_BACK) && held(b, PSX_GAMEPAD_LEFT_STICK);
        if (chord && !prev_chord) {
            psx_runtime_menu_close();
        } else {
            for (int i = 0; i < 6; ++i)
                if (held(b, kNav[i]) && !held(prev, kNav[i]))
                    psx_runtime_menu_input(i + 1, 0);
        }
        prev = b;
        prev_chord = chord;
        if (!video_state().headless || video_state().gl_active)
            loop_present();
        starvation_watchdog_heartbeat();
        loop_sleep();
    }
    runtime_menu_chord_was = chord;
    psx_sdl_audio_set_paused(sdl_audio_device, 0);
    freeze_heartbeat_set_paused(0);
    loop_exit_steps();
}

void savestate_menu_host_pause_loop()
{
    if (!savestate_menu_open)
        return;
    loop_present_reset();
    loop_entry_quiet_input();
    freeze_heartbeat_set_paused(1);

    static bool prev_toggle = false, prev_load = false, prev_save = false, prev_cancel = false;
    static int held_dir = 0;
    static u32 last_step_ms = 0;

    while (savestate_menu_open) {
        PsxSdlEvent ev;
        while (savestate_menu_open && psx_sdl_poll_event(&ev)) {
            if (ev.kind == PSX_SDL_EVENT_QUIT)
                end_program("sdl_window_close");
            if (ev.kind == PSX_SDL_EVENT_KEY_UP && savestate_menu_open_key != 0 &&
                static_cast<int>(ev.key) == savestate_menu_open_key) {
                savestate_menu_open_key = 0;
                continue;
            }
            if (ev.kind == PSX_SDL_EVENT_KEY_DOWN && !ev.repeat &&
                !(savestate_menu_open_key != 0 && static_cast<int>(ev.key) == savestate_menu_open_key)) {
                const u32 k = ev.key;
                if (k >= '1' && k <= '9')
                    savestate_menu_select(static_cast<int>(k - '1'));
                else if (k == '0')
                    savestate_menu_select(9);
                else if (k == '-')
                    savestate_menu_select(10);
                else if (k == '=')
                    savestate_menu_select(11);
                else if (action(HOST_KEY_SAVE_STATE_MENU, ev) || k == PSX_SDLK_ESCAPE || k == PSX_SDLK_BACKSPACE)
                    savestate_menu_close();
                else if (k == PSX_SDLK_LEFT || k == PSX_SDLK_UP)
                    savestate_menu_select(savestate_menu_step_slot(savestate_menu_slot, -1));
                else if (k == PSX_SDLK_RIGHT || k == PSX_SDLK_DOWN)
                    savestate_menu_select(savestate_menu_step_slot(savestate_menu_slot, 1));
                else if (k == PSX_SDLK_RETURN || k == PSX_SDLK_SPACE)
                    savestate_menu_submit((ev.mod & PSX_SDL_KMOD_SHIFT) ? 1 : 0);
                else if (k == 'l')
                    savestate_menu_submit(0);
                else if (k == 's')
                    savestate_menu_submit(1);
            }
            loop_gamepad_event(ev);
        }
        if (!savestate_menu_open)
            break;

        // The pad, once the queue is empty.
        const u32 tick = now_ms();
        SDL_GameController* pad = g_players[0].gamepad;
        const u32 b = player1_buttons();
        const s16 x = pad ? psx_gamepad_axis(pad, 0) : 0;
        int dir = 0;
        if (held(b, PSX_GAMEPAD_DPAD_LEFT) || held(b, PSX_GAMEPAD_DPAD_UP) || x < -kStickThreshold)
            dir = -1;
        if (held(b, PSX_GAMEPAD_DPAD_RIGHT) || held(b, PSX_GAMEPAD_DPAD_DOWN) || x > kStickThreshold)
            dir = 1;
        const bool load = held(b, PSX_GAMEPAD_SOUTH), save = held(b, PSX_GAMEPAD_WEST);
        // The hotkey that opened the menu must be released before it can close it.
        const bool toggle = hotkey_shortcut_down(1, input_settings().hotkey_pad_save_state_menu);
        bool toggle_cancel = false;
        if (savestate_menu_ignore_toggle_release) {
            if (!toggle)
                savestate_menu_ignore_toggle_release = false;
        } else {
            toggle_cancel = toggle && !prev_toggle;
        }
        const bool cancel = held(b, PSX_GAMEPAD_EAST) || toggle_cancel;
        if (load && !prev_load)
            savestate_menu_submit(0);
        if (save && !prev_save)
            savestate_menu_submit(1);
        if (cancel && !prev_cancel && savestate_menu_open)
            savestate_menu_close();
        prev_toggle = toggle;
        prev_load = load;
        prev_save = save;
        prev_cancel = cancel;

        if (dir == 0) {
            held_dir = 0;
        } else if (dir != held_dir || tick - last_step_ms >= kRepeatStepMs) {
            savestate_menu_slot = savestate_menu_step_slot(savestate_menu_slot, dir);
            psx_savestate_menu_set_state(1, savestate_menu_slot);
            held_dir = dir;
            last_step_ms = tick;
        }

        loop_present();
        starvation_watchdog_heartbeat();
        loop_sleep();
    }
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    savestate_input_guard_arm();
}

void rewind_host_pause_loop()
{
    if (!psx_rewind_is_open())
        return;
    loop_present_reset();
    loop_entry_quiet_input();
    freeze_heartbeat_set_paused(1);
    while (psx_rewind_is_open()) {
        if (video_state().headless) {
            rewind_poll_nav(now_ms());
            starvation_watchdog_heartbeat();
            loop_sleep();
            continue;
        }
        PsxSdlEvent ev;
        while (psx_sdl_poll_event(&ev)) {
            if (ev.kind == PSX_SDL_EVENT_QUIT)
                end_program("sdl_window_close");
            if (ev.kind == PSX_SDL_EVENT_KEY_DOWN && !ev.repeat && action(HOST_KEY_REWIND, ev))
                psx_rewind_toggle();
            loop_gamepad_event(ev);
        }
        rewind_poll_nav(now_ms());
        loop_present();
        starvation_watchdog_heartbeat();
        loop_sleep();
    }
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    savestate_input_guard_arm();
}

void host_pause_loop()
{
    if (psx_host_pause_depth() <= 0)
        return;
    loop_present_reset();
    psx_local_mouse_begin(sdl_window, false);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    psx_sdl_audio_set_paused(sdl_audio_device, 1);
    while (psx_host_pause_depth() > 0) {
        if (!video_state().headless) {
            PsxSdlEvent ev;
            while (psx_sdl_poll_event(&ev)) {
                psx_local_mouse_event(native_of(ev));
                if (psx_host_input_sink_dispatch(ev.native))
                    continue;
                if (ev.kind == PSX_SDL_EVENT_QUIT)
                    end_program("sdl_window_close");
                loop_gamepad_event(ev);
            }
        }
        host_pause_service();
        if (!video_state().headless)
            loop_present();
        starvation_watchdog_heartbeat();
        loop_sleep();
    }
    psx_sdl_audio_set_paused(sdl_audio_device, 0);
    freeze_heartbeat_set_paused(0);
    loop_exit_steps();
}
