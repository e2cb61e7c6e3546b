// Stand-in until the services the host pump and its loops call land: input devices and pad sampling, the
// host key map and pad shortcuts, the local mouse policy, the on-screen display, the save-state menu and
// its input guard, rewind, the game menu, the disc tray, load acceleration and the audio step, the
// in-game menu host, and the neighbours' per-frame hooks (mods, overlays, the debug timeline, the
// heartbeats, the session teardown). Each is declared under its own name; the least behaviour is in
// pump_standins.cpp and in one small stand-in file in each neighbour's folder. When a service lands,
// its stand-in definitions go and its own header replaces this one where it is included.
#pragma once

#include "psx_types.h"

struct SDL_Renderer;
struct SDL_Window;
union SDL_Event;
typedef struct _SDL_GameController SDL_GameController;
struct PsxNetPad;

// ---- player devices and pad sampling ----
enum : i32 { PLAYER_SOURCE_NONE = 0, PLAYER_SOURCE_KEYBOARD = 1, PLAYER_SOURCE_GAMEPAD = 2 };
struct PlayerInput {
    i32 source = PLAYER_SOURCE_NONE;
    SDL_GameController* gamepad = nullptr;
    i32 instance = -1;
    u8 rumble_small = 0, rumble_large = 0;
    u8 rumble_sent = 0;
    u8 rumble_refused_logged = 0;
};
extern PlayerInput g_players[1];
void refresh_player_devices();
void close_player(PlayerInput& player);
// The gamepad arrivals and removals of the event loops; true when the event was one of them.
bool player_devices_handle_event(const SDL_Event& event, bool any_removal);
u32 psx_gamepad_buttons_mask(SDL_GameController* pad);  // bit n = SDL3 button n, 26 buttons
s16 psx_gamepad_axis(SDL_GameController* pad, u32 axis);
void sample_pad_into_sio(int unused);
void env_pad_hold_apply();
void apply_input_override_to_sio(int buttons);
const u8* psx_input_keyboard_state();  // 512 bytes, indexed by scancode

// ---- host key map, key bindings and pad shortcuts ----
enum : u32 {
    HOST_ACTION_FULLSCREEN = 0,
    HOST_ACTION_TURBO = 1,
    HOST_ACTION_VOLUME_UP = 2,
    HOST_ACTION_VOLUME_DOWN = 3,
    HOST_ACTION_DISPLAY_PERF = 4,
    HOST_ACTION_REWIND = 5,
    HOST_ACTION_SAVE_STATE_MENU = 6,
    HOST_ACTION_SCANLINES = 7,
    HOST_ACTION_TURBO_TOGGLE = 8,
    HOST_ACTION_CAPTURE_MARK = 9,
    HOST_ACTION_OPEN_LAUNCHER = 10,
};
bool host_keymap_match_event(u32 action, i32 key, i32 scancode, u32 modifiers);
bool host_keymap_down(u32 action, const u8 keys[512], u32 modifiers);
void psx_keybinds_host_keys(const u8* keys, u8 out[512]);
// Shortcut 0 rewind, 1 save-state menu, 2 fast forward, 3 fast-forward toggle.
bool hotkey_shortcut_down(int shortcut, int code);
void psx_keybinds_init(const char* argv0);
void load_input_config(const char* argv0);

// ---- local mouse policy ----
bool psx_local_mouse_installed();
void psx_local_mouse_reset();
void psx_local_mouse_begin(SDL_Window* window, bool live);
bool psx_local_mouse_event(const SDL_Event& event);

// ---- on-screen display ----
void host_osd_push(const char* text, int duration_ms);
void host_osd_draw_sdl(SDL_Renderer* renderer);
int host_volume_adjust(int delta);

// ---- save-state menu, its input guard, rewind ----
extern u32 g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;
bool savestate_input_guard_active();
void psx_savestate_menu_set_state(int open, int slot);
void savestate_menu_submit(int save);
void rewind_poll_nav(u32 now_ms);
extern i32 g_rewind_enabled;
int psx_rewind_is_open();
int psx_rewind_toggle();
int psx_rewind_title_blocked();
void psx_rewind_note_frame();
void psx_rewind_present_tick(u32 now_ms);

// ---- game menu, disc tray ----
int psx_runtime_menu_is_open();
int psx_runtime_menu_open();
void psx_runtime_menu_close();
void psx_runtime_menu_input(int event, int argument);
int psx_disc_tray_auto_poll(int disc, int enabled);
int psx_disc_tray_cycle(int disc, int origin);

// ---- in-game menu host ----
extern i32 g_ovl_on;  // the in-game menu is attached

// ---- load acceleration, the audio step, telemetry, mod presentation ----
// Decides the frame's acceleration, pumps or gates audio; returns the frame's turbo flag.
int sdl_audio_update();
void fps_telemetry_toggle();
void psx_video_set_scanlines(int on, float strength);
int psx_video_scanlines();
float psx_video_scanline_strength();
int psx_window_fullscreen_set(SDL_Window* window, int mode);
extern i32 g_fullscreen;  // configured fullscreen mode: 0 windowed, 1 borderless, 2 exclusive
extern i32 g_ws_engaged;

// ---- neighbours' per-frame hooks ----
void overlay_autocapture_tick();
struct PsxCodeProvider {
    void (*poll)();
};
const PsxCodeProvider* code_provider_active();
int mod_runtime_disc_request(int* index);
void mod_controller_source_begin_frame();
// Non-zero only when all eleven words are zero.
int pad_ext_live(const u32 conditions[11]);
u64 host_span_begin();
void host_span_end(int kind, u64 start, int argument);
void host_frame_stamp(u64 frame, u32 dirty_ram_insns, int unused);
void freeze_heartbeat_set_paused(int paused);
void starvation_watchdog_heartbeat();
// The orderly teardown before the process exits.
void shutdown_runtime();
void netplay_soft_exit(const char* reason);
void psx_netplay_finish_frame();

// ---- self-check, presentation settings of mods, load acceleration ----
void psx_selfcheck_flush_load();
int psx_selfcheck_replay_input();
int psx_selfcheck_input_locked();
// An override pad word for a headless run; false without one.
bool psx_selfcheck_mash_override(u16* buttons);
void psx_selfcheck_finish_frame(int unused);
void refresh_widescreen_projection();
extern i32 g_ws_projection_mode;
// Frame functions that mods register, called once per VBlank in registration order.
typedef void (*PsxModFrameHook)();
int mod_frame_hook_count();
PsxModFrameHook mod_frame_hook_at(int index);
// Present skipping of accelerated loads and skipped movies: true when this frame is not presented;
// `paced` is set when the frame was paced at the accelerated period.
bool load_accel_present_skip(int turbo, bool* paced);
