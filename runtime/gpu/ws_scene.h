// Widescreen scene classification: what each frame draws decides whether it is shown wide or native
// 4:3. Frame stamps are frame numbers (the low half of the presented-frame counter); -1000 means never.
#pragma once

#include "psx_types.h"

// The GTE projected `vertices` vertices (1 for RTPS, 3 for RTPT).
void psx_ws_note_gte_project(int vertices);
// 1 when this frame is presented native 4:3 (every widescreen adjustment off).
int gpu_ws_present_native_43();

// Stamps and counters the GP0 commands write.
extern i32 ws_last_3d_stamp;    // the backdrop phase ended (a shaded polygon)
extern i32 ws_last_ovh_stamp;   // a frame had four or more overhanging polygons
extern i32 ws_sust_ovh_stamp;   // ... and so had the frame before it
extern i32 ws_ovh_frame;        // the frame the overhang count belongs to, -1 none
extern i32 ws_ovh_count;        // overhanging polygons in that frame
extern i32 ws_ovh_prev;         // the count of the frame before it (0 when it was not the preceding one)

// The GPU reset: the per-frame state back to "nothing seen" relative to `frame`.
void ws_scene_reset_frame_state(u32 frame);
// The GPU reset: the full-motion-video cache invalidated and the scene hold back to its start.
void ws_scene_reset_hold();
