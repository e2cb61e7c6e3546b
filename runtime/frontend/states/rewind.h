// Rewind: a rolling history of raw save-state images taken every few frames with a thumbnail each, an
// overlay strip to browse them, and loading one back. Taking and loading happen at the interrupt check's
// safe point (psx_rewind_poll, right after the save-state poll); a load resumes the scheduler at the
// loaded PC and does not return. Emulation thread only.
#pragma once

#include "psx_types.h"

struct CPUState;

enum : int {
    REWIND_PANEL_W = 640,
    REWIND_PANEL_H = 176,
};

// Start-up passes the user's settings; depth snaps to 50/100/150/200, interval to 1/4/8/12/15 frames.
void psx_rewind_set_enabled(int enabled);
void psx_rewind_set_depth(u32 depth);
void psx_rewind_set_interval(u32 frames);
// Allocates the ring and thumbnails when rewind is wanted; 0 when it is not (or cannot be allocated).
int psx_rewind_configure(u32 bios, u32 entry);
void psx_rewind_shutdown();
// Empties the history (a disc change); answers how many snapshots there were.
u32 psx_rewind_discard_history();

int psx_rewind_enabled();
int psx_rewind_is_open();
u32 psx_rewind_snap_count();
int psx_rewind_title_blocked();
void psx_rewind_set_title_blocked(int blocked);
// The active settings (after resolution): frames between snapshots, between snapshots in movies, depth.
u32 psx_rewind_interval();
u32 psx_rewind_fmv_interval();
u32 psx_rewind_depth();

void psx_rewind_note_frame();  // once per VBlank
void psx_rewind_poll(CPUState* cpu, u32 hint);

// The overlay.
int psx_rewind_toggle();
void psx_rewind_move(int delta);
int psx_rewind_accept();
int psx_rewind_cancel();
void psx_rewind_nav_held(int left, int right, int accept, int cancel, u32 now_ms);
void psx_rewind_present_tick(u32 now_ms);
float psx_rewind_slide();
int psx_rewind_needs_present();
// The 640 x 176 ARGB strip while it is at least partly shown; else 0, null, 0, 0.
int psx_rewind_overlay_image(const u32** pixels, int* width, int* height);
