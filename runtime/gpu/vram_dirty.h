// Which VRAM rows were written since the bitmap was last cleared: 512 bits, one per row, so that a
// consumer (the save-state writer) copies only changed rows into its mirror. Row numbers are taken
// AND 511, so marks wrap. While tracking is off every query answers "everything changed".
#pragma once

#include "psx_types.h"

extern i32 g_psx_vram_dirty_tracking;  // off at start; only gpu_vram_dirty_set_tracking changes it

// Tracking on or off; on makes every row dirty, off clears the bitmap. Returns on != 0.
int gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking();

// Sets the row's bit whatever the tracking flag says; callers test the flag (or use the inline below).
void gpu_vram_dirty_mark_row_impl(int row);
inline void gpu_vram_dirty_mark_row(int row)
{
    if (g_psx_vram_dirty_tracking)
        gpu_vram_dirty_mark_row_impl(row);
}

// Rows first .. first + count - 1; 512 or more rows mark all. Nothing while tracking is off.
void gpu_vram_dirty_mark_rows(int first, int count);
// Rows y .. y + h - 1 (x and w only gate an empty rectangle). Nothing while tracking is off.
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all();  // when tracking
void gpu_vram_dirty_clear();     // when tracking

int gpu_vram_dirty_any();          // 1 while tracking is off
int gpu_vram_dirty_row_count();    // 512 while tracking is off
const u64* gpu_vram_dirty_mask();  // eight words; row r is bit (r & 63) of word (r >> 6) & 7

// Whether the consumer should check its mirror against VRAM: PSX_NET_VRAM_DIRTY_VERIFY, read once.
int gpu_vram_dirty_verify_enabled();
