// The present at the end of every VBlank: what is shown (nothing for a held frame, black for a disabled
// display, the picture) and by which path (the OpenGL back end from VRAM or its wide surface, the Vulkan
// back end, or the CPU image of the software path). Every decision is recorded in the present ring.
#pragma once

#include "gpu/gpu_display.h"
#include "psx_types.h"

extern i32 s_disabled_frame_presented;  // a black frame was shown for the current disabled stretch
extern i32 s_force_present_after_load;  // the next present happens even when it would be skipped

// Presents this frame; false when nothing was presented (a held 24-bit frame, a netplay hold, or an
// abandoned present).
bool present_route_frame();
// 1 when a present must draw even a picture that did not change: the on-screen display has something to
// show or to erase, or a screenshot waits for the next present.
int present_needs_drawing();

// The 24-bit cut-over: a movie whose MDEC output starts after a pause (30 frames without) begins with two
// black frames instead of stale VRAM. Called once per routed frame with the display's 24-bit flag.
void depth24_cutover_tick(int is_24bit);
// After the self-check loads a window image: no cut-over is running; while a movie plays (`movie`) the
// cut-over starts from what the loaded moment shows, and the next frame is presented even if it would
// be skipped.
void present_route_reset_after_window_load(int movie, int depth24_or_mdec);
// Stages the 24-bit scan-out into `pixels` (rows of `width`), blacked out while the cut-over lasts.
void depth24_stage_scanout(const GpuDisplayInfo* info, u32* pixels, int width);
