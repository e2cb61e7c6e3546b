// The full-screen menu image the presenters stretch over the game: the game menu or the save-state menu.
#pragma once

#include "psx_types.h"

int psx_host_menu_overlay_image(const u32** pixels, int* width, int* height);
