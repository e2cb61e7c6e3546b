// Stand-in until the front-end services the pump calls land (see pump_standins.h): nothing drawn over
// the picture, closed menus, no disc
// tray, and the audio step pumps every frame as it is.
#include "frontend/pump_standins.h"

#include "frontend/audio_output.h"

// Save-state menu and rewind: nothing to load, no history.
i32 g_rewind_enabled = 0;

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

// Self-check: never running.
void psx_selfcheck_flush_load() {}
int psx_selfcheck_replay_input() { return 0; }
int psx_selfcheck_input_locked() { return 0; }
bool psx_selfcheck_mash_override(u16*) { return false; }
void psx_selfcheck_finish_frame(int) {}


// Load acceleration and movie skip are never on, so no frame is skipped for them.
bool load_accel_present_skip(int, bool* paced)
{
    if (paced)
        *paced = false;
    return false;
}
