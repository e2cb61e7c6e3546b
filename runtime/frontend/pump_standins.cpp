// Stand-in until the front-end services the pump calls land (see pump_standins.h): no devices, no key
// bindings and no shortcuts, no mouse policy, nothing drawn over the picture, closed menus, no disc
// tray, and the audio step pumps every frame as it is.
#include "frontend/pump_standins.h"

#include "frontend/audio_output.h"
#include "frontend/host_osd.h"

// Player devices: no player has a device; the pad slots are released.
PlayerInput g_players[1];
void refresh_player_devices() {}
void close_player(PlayerInput& player)
{
    player.gamepad = nullptr;
    player.instance = -1;
}
bool player_devices_handle_event(const SDL_Event&, bool) { return false; }
u32 psx_gamepad_buttons_mask(SDL_GameController*) { return 0; }
s16 psx_gamepad_axis(SDL_GameController*, u32) { return 0; }
void sample_pad_into_sio(int) {}
void env_pad_hold_apply() {}
void apply_input_override_to_sio(int) {}
const u8* psx_input_keyboard_state()
{
    static const u8 none[512] = {};
    return none;
}

// Key map and shortcuts: nothing is bound.
bool host_keymap_match_event(u32, i32, i32, u32) { return false; }
bool host_keymap_down(u32, const u8*, u32) { return false; }
void psx_keybinds_host_keys(const u8* keys, u8 out[512])
{
    for (int i = 0; i < 512; ++i)
        out[i] = keys ? keys[i] : 0;
}
bool hotkey_shortcut_down(int, int) { return false; }
void psx_keybinds_init(const char*) {}
void load_input_config(const char*) {}

// Local mouse: no policy is installed.
bool psx_local_mouse_installed() { return false; }
void psx_local_mouse_reset() {}
void psx_local_mouse_begin(SDL_Window*, bool) {}
bool psx_local_mouse_event(const SDL_Event&) { return false; }

// On-screen display: nothing is drawn; the volume is kept by the host volume.
void host_osd_push(const char*, int) {}
void host_osd_draw_sdl(SDL_Renderer*) {}
int host_volume_adjust(int delta)
{
    host_volume_set(host_volume_get() + delta);
    return host_volume_get();
}

// Save-state menu and rewind: nothing to load, no history.
u32 g_savestate_input_guard_min_until = 0, g_savestate_input_guard_max_until = 0;
bool savestate_input_guard_active() { return false; }
void psx_savestate_menu_set_state(int, int) {}
void savestate_menu_submit(int) {}
void rewind_poll_nav(u32) {}
i32 g_rewind_enabled = 0;
int psx_rewind_is_open() { return 0; }
int psx_rewind_toggle() { return 0; }
int psx_rewind_title_blocked() { return 0; }
void psx_rewind_note_frame() {}
void psx_rewind_present_tick(u32) {}

// Game menu and disc tray: a single-disc game without a menu.
int psx_runtime_menu_is_open() { return 0; }
int psx_runtime_menu_open() { return 0; }
void psx_runtime_menu_close() {}
void psx_runtime_menu_input(int, int) {}
int psx_disc_tray_auto_poll(int, int) { return -1; }
int psx_disc_tray_cycle(int, int) { return 1; }

i32 g_ovl_on = 0;

// The audio step: no acceleration and no movie skip, so every frame pumps as it is.
int sdl_audio_update()
{
    sdl_audio_pump(audio_output_gate() == AUDIO_GATE_SINK);
    return 0;
}
void fps_telemetry_toggle() {}
static int s_scanlines = 0;
static float s_scanline_strength = 0.5f;
void psx_video_set_scanlines(int on, float strength)
{
    s_scanlines = on;
    s_scanline_strength = strength;
}
int psx_video_scanlines() { return s_scanlines; }
float psx_video_scanline_strength() { return s_scanline_strength; }
int psx_window_fullscreen_set(SDL_Window*, int) { return 0; }
i32 g_fullscreen = 0;
i32 g_ws_engaged = 0;

// Self-check: never running.
void psx_selfcheck_flush_load() {}
int psx_selfcheck_replay_input() { return 0; }
int psx_selfcheck_input_locked() { return 0; }
bool psx_selfcheck_mash_override(u16*) { return false; }
void psx_selfcheck_finish_frame(int) {}

// Mod presentation: no projection to refresh, no frame hooks.
void refresh_widescreen_projection() {}
i32 g_ws_projection_mode = 0;
int mod_frame_hook_count() { return 0; }
PsxModFrameHook mod_frame_hook_at(int) { return nullptr; }

// Load acceleration and movie skip are never on, so no frame is skipped for them.
bool load_accel_present_skip(int, bool* paced)
{
    if (paced)
        *paced = false;
    return false;
}
