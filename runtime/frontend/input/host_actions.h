// The host services that hotkeys and input policies call on, as one table that the session fills in:
// the on-screen display's toasts, rewind, the save-state menu and its input guard, video settings,
// the game menu and the disc tray register their entry points here as they come up. An empty slot does
// nothing and answers 0.
#pragma once

#include "psx_types.h"

struct PsxHostActions {
    void (*toast)(const char* text, int duration_ms);
    int (*rewind_toggle)();
    int (*rewind_is_open)();
    int (*rewind_direct_allowed)();  // rewind is enabled and the title does not block it
    int (*savestate_menu_is_open)();
    // Opens or closes the save-state menu; `open_key` is the key code that opened it (0 from the pad).
    void (*savestate_menu_set_open)(int open, i32 open_key);
    int (*savestate_input_guard_active)();  // input is held back after a pause or a state load
    int (*fullscreen_toggle)();             // 1 now full screen, 0 now windowed, -1 the change failed
    void (*fps_telemetry_toggle)();
    int (*scanlines_toggle)();            // the new state
    int (*open_game_menu)();              // non-zero when the game menu opened
    int (*disc_cycle)();                  // reinserts the disc: 0 done, anything else unavailable
    double (*fast_forward_multiplier)();  // below 0: as fast as possible
};

// Replaces the table (null empties it).
void psx_host_actions_set(const PsxHostActions* actions);
const PsxHostActions& psx_host_actions();

// Calls through the table.
void host_action_toast(const char* text, int duration_ms);
int host_action_rewind_is_open();
int host_action_savestate_menu_is_open();
bool host_action_input_guard_active();
