// Game-text translation: translated glyphs patched into VRAM as the game uploads its font, and translated
// strings handed to the game's print routines.
#pragma once

#include "psx_types.h"

struct CPUState;

// A CPU-to-VRAM upload of the rectangle finished; glyph patches inside it are applied.
void text_xlate_vram_upload(int x, int y, int w, int h);
// The dispatcher runs `target`: string arguments in a0-a3 with a translation are pointed at the copy.
void text_xlate_on_dispatch(CPUState* cpu, u32 target);
