#include "core/code_tracking.h"

// Stand-in until the dirty-page, text-guard and overlay-watch bitmaps land: nothing is tracked yet, so
// the notes have nothing to record; the generation still moves so that readers see the reset.
u32 g_dirty_ram_code_gen = 0;

void dirty_ram_reset_for_boot() { g_dirty_ram_code_gen++; }
void psx_kernel_bless_reset_for_boot() {}
void dirty_ram_mark_kernel_write(u32) {}
void text_guard_note_write(u32, u32, u32) {}
void overlay_watch_note_write(u32, u32) {}
