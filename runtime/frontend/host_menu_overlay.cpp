#include "frontend/host_menu_overlay.h"

#include "frontend/savestate_menu.h"

// Stand-in until the game menu lands: only the save-state menu draws over the game.
int psx_host_menu_overlay_image(const u32** pixels, int* width, int* height)
{
    return psx_savestate_menu_overlay_image(pixels, width, height);
}
