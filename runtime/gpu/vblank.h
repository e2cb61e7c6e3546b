// The GPU's end of frame: the VBlank tick with its interrupt, and the front end's per-frame callback,
// run at once or, under netplay, owed until the interrupt check's safe point.
#pragma once

#include "psx_types.h"

// One VBlank: the field flag, the 24-bit present hold, the split-screen ages, the VBlank interrupt and
// the front end's per-frame work. The interrupt controller calls it once per frame.
void gpu_vblank_tick();
// The front end's per-frame function (null: none).
void gpu_set_vblank_callback(void (*callback)());

// Runs an owed callback when it is safe; the interrupt check calls it at its safe point.
void gpu_vblank_flush_present();
// Drops an owed callback and the flushing flag (state loads, session changes).
void gpu_vblank_clear_deferred_present();
void gpu_vblank_release_present_flush_guard();
void gpu_vblank_arm_deferred_present();
int gpu_vblank_present_pending();
