// The save-state menu: its visible state and panel image, the confirm action, the input guard after a
// load started from it, and the rewind browser's controls.
#pragma once

#include "psx_types.h"

enum : int { SAVESTATE_MENU_W = 640, SAVESTATE_MENU_H = 480 };

// The panel (savestate_menu_image.cpp).
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed();
int psx_savestate_menu_needs_present();
int psx_savestate_menu_overlay_image(const u32** pixels, int* width, int* height);
