#include "frontend/rewind.h"

// Stand-in until rewind lands: no snapshot is taken or loaded.
void psx_rewind_poll(CPUState*, u32) {}
int psx_rewind_needs_present() { return 0; }
void psx_rewind_nav_held(int, int, int, int, u32) {}
float psx_rewind_slide() { return 0.0f; }
int psx_rewind_overlay_image(const u32** pixels, int* width, int* height)
{
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
}
