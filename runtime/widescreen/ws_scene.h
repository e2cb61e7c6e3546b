// Widescreen scene classification: whether each frame is presented native 4:3 (menus, stills, movies)
// or widened (gameplay), from mods' scene predicates, the forcing environment switches, full-motion
// video, the game's gameplay-state word, the split screen, GTE activity, sprite tags and primitives that
// overhang the 4:3 edges. Frame stamps are frame numbers (the low half of the presented-frame counter);
// -1000 means never.
#pragma once

#include "psx_types.h"

// The presented-frame counter is the front end's; it points the widescreen machinery at it when the
// session starts (tests point it at one of their own). Until then every frame reads as 0.
void gpu_ws_set_frame_counter(const u64* counter);
u32 ws_frame();

// 1 when this frame is presented native 4:3 (every widescreen adjustment off).
int gpu_ws_present_native_43();
// Native-wide mode and not native 4:3.
int ws_native_wide_active();
// 1 while the game is in gameplay for widescreen purposes.
int ws_game_mode();
// The force-2D switch or the configured full-2D option.
int ws_full_2d_mode();

// The GTE projected `vertices` vertices (1 for RTPS, 3 for RTPT).
void psx_ws_note_gte_project(int vertices);

// Mods' scene predicates (null clears). The retained one answers 1 when a retained scene starts and 2
// while it goes on; registering it resets the hold.
typedef int (*WsScenePredicate)();
void psx_mod_set_world_scene_predicate(WsScenePredicate fn);
void psx_mod_set_retained_scene_predicate(WsScenePredicate fn);
void gpu_ws_set_native_scene_predicate(WsScenePredicate fn);

// Stamps and counters the GP0 commands and the GTE write.
extern i32 ws_last_3d_stamp;   // the backdrop phase ended (a shaded polygon)
extern i32 ws_last_ovh_stamp;  // a frame had four or more overhanging polygons
extern i32 ws_sust_ovh_stamp;  // ... and so had the frame before it
extern i32 ws_ovh_frame;       // the frame the overhang count belongs to, -1 none
extern i32 ws_ovh_count;       // overhanging polygons in that frame
extern i32 ws_ovh_prev;        // the count of the frame before it (0 when it was not the preceding one)
extern i32 ws_last_tag_stamp;  // a sprite was tagged
extern i32 ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
extern i32 ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp;

// The GPU reset: the per-frame state back to "nothing seen" relative to `frame`.
void ws_scene_reset_frame_state(u32 frame);
// The GPU reset: the full-motion-video cache invalidated and the scene hold back to its start.
void ws_scene_reset_hold();
// The environment switches are read again on their next use (tests change them).
void ws_scene_forget_environment();
