// Primitive preparation: the steps that the GP0 drawing commands share before a primitive reaches the
// renderer: vertex decoding, the oversize and drawing-area tests, the sub-pixel ("precise") vertices
// and perspective weights, the switches that govern them, the gouraud-quad capture, and the detector
// that watches the drawing area for a split screen. All of it works on the executing command in
// gp0_cmd_buf and runs on the emulation thread.
#pragma once

#include "psx_types.h"

// ---- vertices and tests ----

// A vertex word: y is bits 16-26 as a signed 11-bit number; x bits 0-10 as a signed 11-bit number,
// or bits 0-15 as a signed 16-bit number for the wide packets of the background host ring. No draw
// offset is applied.
void parse_vertex(u32 word, i32* x, i32* y);
// 1 when the triangle of vertices i, 1 and j spans 1024 or more columns or 512 or more rows (and
// native-wide recovery does not vouch for it).
int gpu_triangle_rejected(const i32* xs, const i32* ys, int i, int j);
// 1 when the bounding box of the first n vertices lies wholly outside the (possibly widened) drawing area.
int draw_area_out_bbox(const i32* xs, const i32* ys, int n);
// The drawing area widened by the widescreen margin: left and right edges.
void draw_area_widened(i32* left, i32* right);
// The x extent of the executing command's vertices.
void prim_sx_extent(u32 opcode, i32* min_x, i32* max_x);

// ---- precise vertices and perspective weights ----

// Tells the renderer the precise vertices of the triangle made of command words i, j and k; xs and ys
// are the three vertices' final integer positions.
void prepare_precise_triangle(int i, int j, int k, const i32* xs, const i32* ys);
// Tells the renderer the perspective weights of that triangle.
void prepare_texture_triangle(int i, int j, int k);

void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled();
u64 gpu_texture_correction_hits();  // perspective-correct triangles the software rasteriser drew
// Triangles prepared, corrections applied, skipped (correction off / source unknown / a depth missing).
void gpu_texture_correction_stats(u64* attempts, u64* armed, u64* no_correction, u64* no_source, u64* no_depth);

// Native-wide projection correction: clamped x of precise vertices replaced by the precise x.
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(u64* corrected_vertices);
// PGXP follows the precision switches: on when any of them needs it.
void gpu_pgxp_rederive_enable();

// Projective rendering (mods): inside a render pass, polygons may be drawn from projected vertices.
void psx_mod_set_render_projective(int on);
int gpu_render_projective_begin();  // 1 when a scope is open or not needed, 0 when it cannot be opened
void gpu_render_projective_end();
int gpu_render_projective_enabled();

// 1 when the OpenGL renderer is active and can use texture banks.
int psx_mod_texture_banks_supported();

// ---- gouraud-quad capture ----

struct ShadedQuadCapture {
    i32 x[4], y[4];  // draw offset applied
    u32 color[4];    // 24-bit, bits 24-31 zero
};
enum : int { SHADED_QUAD_CAPTURE_MAX = 32 };

void gpu_arm_shaded_quad_capture();
// Disarms and returns the count; *out points at the captured quads.
int gpu_get_shaded_quad_capture(const ShadedQuadCapture** out);
// The gouraud-quad command records its quad while armed (up to 32).
void shaded_quad_capture_note(const i32 xs[4], const i32 ys[4], const u32 colors[4]);

// ---- split-screen detector ----

// The current frame's split-screen record: which halves of a split drawing area were drawn, and the
// display size they were drawn against.
struct SplitTraceRecord {
    u8 left_seen, right_seen;
    s16 display_w, display_h;
};

extern u8 split_recent_left_age, split_recent_right_age;  // frames since each half was seen, up to 255
extern s16 split_recent_display_w, split_recent_display_h;

// After every GP0 E3 and E4.
void split_trace_note_draw_area();
// At every VBlank: the ages follow what this frame drew.
void split_trace_vblank();
void split_trace_reset();
// The current frame's record, read and put back by the render-pass checkpoints.
SplitTraceRecord split_trace_current();
void split_trace_set_current(const SplitTraceRecord& record);
// Both halves were seen within the last 8 frames.
int split_screen_recent();
