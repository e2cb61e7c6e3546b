// Code-coherence tracking: which RAM pages hold code that changed since it was compiled or blessed.
// The bus reports every RAM store here.
#pragma once

#include "psx_types.h"

extern u32 g_dirty_ram_code_gen;  // bumped whenever dirty state changes

// Clears the dirty, text and overlay-watch state and the interpreter's maps; bumps the generation.
void dirty_ram_reset_for_boot();
// Back to "not configured": window, patch table and per-body verdicts cleared.
void psx_kernel_bless_reset_for_boot();

// Store hooks, called with the RAM offset of each store.
void dirty_ram_mark_kernel_write(u32 offset);
void text_guard_note_write(u32 offset, u32 value, u32 len);
void overlay_watch_note_write(u32 offset, u32 len);
