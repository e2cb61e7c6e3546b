// The save-state menu: its visible state and panel image, the confirm action, the input guard after a
// load started from it, and the rewind browser's controls. The menu's open flag and selected slot are the
// pause loops' (`savestate_menu_open`, `savestate_menu_slot`, pause_loops.h).
#pragma once

#include <cstddef>

#include "psx_types.h"

enum : int { SAVESTATE_MENU_W = 640, SAVESTATE_MENU_H = 480 };

// The panel (savestate_menu_image.cpp). The slot is clamped to 0..11.
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed();
int psx_savestate_menu_needs_present();
// Open: the 640 x 480 ARGB panel, composed when stale, and 1; closed: 0, null, 0, 0.
int psx_savestate_menu_overlay_image(const u32** pixels, int* width, int* height);

// Text as the menu and the rewind strip draw it: folded to the on-screen font (host_osd_fold_text), then
// lowercase as capitals and anything outside ' '..'Z' as '?'.
void menu_text_caps(const char* in, char* out, size_t size);

// The menu's confirm action on the selected slot: non-zero saves, 0 loads.
void savestate_menu_submit(int save);
// True while player input must not reach the game after a load: always for 90 ms, then while the
// confirming key or any gamepad button is still held, 700 ms at most.
bool savestate_input_guard_active();
// Keyboard, player 1's pad and gamepad as the rewind browser's left, right, confirm and cancel.
void rewind_poll_nav(u32 now_ms);

// Puts rewind, the save-state menu and its input guard into the hotkeys' host table.
void savestate_register_host_actions();
