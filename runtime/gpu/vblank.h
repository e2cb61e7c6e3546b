// The GPU's end of frame: VBlank, display information and the front end's frame callback.
#pragma once

// Called when VBlank is raised: the display, the presentation and the front end's per-frame work.
void gpu_vblank_tick();
// Presents a frame whose presentation was deferred to the next interrupt check.
void gpu_vblank_flush_present();
void gpu_vblank_clear_deferred_present();
// The front end's per-frame function.
void gpu_set_vblank_callback(void (*callback)());
