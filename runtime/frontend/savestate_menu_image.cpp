/*
 * Keeps no menu state: it never asks for a present and hands out a null, zero-sized panel image.
 */
#include "frontend/savestate_menu.h"

void psx_savestate_menu_set_state(int, int) {}
void psx_savestate_menu_note_slots_changed() {}
int psx_savestate_menu_needs_present() { return 0; }
int psx_savestate_menu_overlay_image(const u32** pixels, int* width, int* height)
{
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
}
