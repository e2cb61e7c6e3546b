// Stand-in until the front-end services the pump calls land (see pump_standins.h): nothing drawn over
// the picture, closed menus, no disc
// tray, and the audio step pumps every frame as it is.
#include "frontend/pump_standins.h"

#include "frontend/audio_output.h"

// On-screen display: nothing is drawn; the volume is kept by the host volume.
void host_osd_push(const char*, int) {}
void host_osd_draw_sdl(SDL_Renderer*) {}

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
