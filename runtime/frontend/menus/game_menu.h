// The game menu of a multi-disc game: pick a disc and insert it, or resume. It is drawn into a 640 x 480
// image that the presenters show over the game. It serves as the in-game menu unless a provided one
// attaches.
#pragma once

#include "psx_types.h"

struct TrenloRuntimeUi;

// Builds the menu for the tray's discs (nothing for a single-disc game).
void psx_runtime_menu_init();
int psx_runtime_menu_open();  // 1 when it opened
void psx_runtime_menu_close();
int psx_runtime_menu_is_open();
// Events 0..6: toggle, back, up, down, left, right, confirm; others are ignored.
void psx_runtime_menu_input(int event, int argument);
int psx_runtime_menu_select_disc(int disc);  // 1 when accepted
int psx_runtime_menu_selected_disc();
int psx_runtime_menu_insert();  // 1 when the disc changed and the menu closed
TrenloRuntimeUi* psx_runtime_menu_model();
void psx_runtime_menu_set_fallback_enabled(int on);
const char* psx_runtime_menu_subtitle();
const char* psx_runtime_menu_status();
int psx_runtime_menu_overlay_image(const u32** pixels, int* width, int* height);
// The game menu's image when it is open, else the save-state menu's.
int psx_host_menu_overlay_image(const u32** pixels, int* width, int* height);
// Puts the hotkey's opening of the menu into the host-actions table.
void game_menu_register_host_actions();
