// What the renderer and the GP0 commands ask of the widescreen backdrop machinery: whether the primitive
// being drawn belongs to the widened backdrop, the backdrop-stretch switch and percentage, the backdrop
// tracker (how much of the 4:3 screen a backdrop of textured rectangles covers, and whether it reaches
// the widened margins; one that stops short on frames close together vetoes widescreen for a while), the
// backdrop phase of a frame and the stretch of a screen-covering backdrop quad. The background host ring
// and the streaming hooks are ws_bg2d.h.
#pragma once

#include "psx_types.h"
#include "widescreen/ws_bg2d.h"

extern i32 g_ws_bd_stretch_on;   // backdrop stretch on (initially 1)
extern i32 g_ws_bd_stretch_pct;  // stretch percentage; 0 stretches the 4:3 region to the full wide width
// The backdrop phase gate: its threshold in pixels around the wide region and its mode (0 off); both 0 at
// start, changed by the debug tooling.
extern i32 g_ws_bd_phase_thresh;
extern i32 g_ws_bd_phase_mode;

// 1 backdrop, 2 textured edge, 0 neither, for the command now being executed.
int psx_ws_prim_in_backdrop();

// The tracker's per-frame record.
struct WsBackdropTracker {
    u32 frame;
    i32 armed, pending;
    i32 w, h, o;
    i32 origin, columns;
    i32 band_height, bands;
    i32 rect_min_x, rect_max_x, rect_count;
    u32 cells[1024];  // bit b: band b covered in that column
    // results
    u32 eval_frame;
    i32 eval_rects, eval_min_x, eval_max_x, reveal, full, short_of_edges, cover_pct, left_pct, right_pct;
    i32 have_last_short, streak;
    u32 last_short_frame, streak_frame;
    u64 evaluations, short_frames;
};
extern WsBackdropTracker ws_bdx;

// The GP0 preamble's tracker step for a drawing command (native-wide mode with an offset).
void ws_bdx_track_command(u32 opcode);
void ws_bdx_rect(i32 x0, i32 y0, i32 x1, i32 y1);
void ws_bdx_evaluate();
// The backdrop veto: the backdrop stopped short of the wide edges on frames close together, lately.
int ws_bd_veto_active();

// Stretches a screen-covering backdrop quad.
void ws_nw_backdrop_stretch_quad(i32 xs[4], i32 ys[4]);

// The backdrop phase: a new frame starts it, a shaded polygon (0x30-0x3F) ends it and stamps
// ws_last_3d_stamp with the frame.
void ws_bg_phase_note(u32 opcode);
extern u32 s_bg_phase_frame;
extern i32 s_bg_phase_over;

// The debug tooling's gate: mode 0 off, 1..8; its range and CLUT; latched counters.
extern i32 g_dbg_mode;
extern u32 g_dbg_lo, g_dbg_hi, g_dbg_clut;
// The primitives the gate matched in the last frame, and how many of them were tagged (0 at start), as
// the frame's snapshot below latches them.
extern i32 g_dbg_match_n, g_dbg_match_tagged;
// The lowest and highest guest source address of backdrop primitives in the current frame.
extern u32 g_bdg_src_lo, g_bdg_src_hi;
int psx_ws_dbg_gate_frame_snapshot();

// Tracker, phase and gate back to their start (the GPU reset).
void ws_backdrop_reset();

// A render-pass checkpoint of the tracker and the backdrop phase: the bytes they take, and their copy
// out and back. A pass re-runs guest drawing, so what it tracks must not leak into the real frame.
u32 ws_backdrop_checkpoint_bytes();
void ws_backdrop_checkpoint_save(u8* out);
void ws_backdrop_checkpoint_restore(const u8* in);
