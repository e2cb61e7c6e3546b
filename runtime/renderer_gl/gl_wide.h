// Wide surfaces: in native-wide widescreen the widescreen machinery shows a margin of extra columns on
// each side of the 4:3 display area. Each display buffer (keyed by its left VRAM column, the base) gets a
// surface of g_gl.wide.wide_w x 512 native pixels at the output scale, and every draw aimed at that buffer is
// drawn a second time into it, shifted by the margin, so that geometry outside the 4:3 area survives.
// Wide-local column = VRAM column + margin + view shift - base; line = VRAM line. Colour alpha carries
// the mask bit and stencil bit 0 mirrors it, as on every colour surface of the renderer.
//
// The software renderer keeps wide surfaces of its own (renderer_sw/sw_wide.h); these names are the card's.
#pragma once

#include "gpu/renderer_diag.h"
#include "psx_types.h"
#include "renderer_gl/gl_api.h"

constexpr int kWideSlots = 4;

// ---- geometry, view and target ----

// A copy of g_gl.wide.bdg for the debug reports.
void gl_renderer_backdrop_frame(GlBackdropFrame* out);

// ---- the back-end table's wide operations ----

void glb_wide_configure(int width, int margin);
void glb_wide_set_view(int enabled, int shift, int left_pad, int right_pad);
void glb_wide_set_target(int base);
void glb_wide_disable_target();
void glb_wide_clear(int base, int y, int h, u16 colour);
void glb_wide_clear_margins(int base, int y, int h, u16 colour, int sides);
int glb_render_wide_display(u32* out, int pitch, int base, int y, int h);
int glb_wide_dump_full(u32* out, int capacity, i32* width, i32* height, int base);
void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                            int raw, int semi);

// ---- switches and counters (front end, start-up, debug server) ----

int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast();
u64 gl_renderer_wide_triangle_recovery_count();

// ---- used by the renderer's other files ----

// The slot of a base, created on first use; 0 when off, refused by the GPU limit, or all slots in use.
GLuint wide_fbo_for(int base);
// The slot index of a framebuffer, -1 for none.
int gl_wide_slot_of(GLuint fbo);
// A colour texture and depth-stencil renderbuffer of g_gl.wide.wide_w x 512 at `scale`, cleared; 1 or 0.
int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo);
void wide_free_all();
// Re-creates every slot at a new output scale with its picture enlarged or reduced (dynamic resolution);
// the number re-created.
int gl_wide_rescale_all(int scale);
// The slots and the wide state of a context that is gone (its names died with it).
void gl_wide_forget_objects();
// The widescreen facts of the fast path: on, no netplay local viewport and no full background composite.
int gl_wide_fast_facts();
// The wide fast path leaves a primitive whose columns lie wholly inside the current target's centre out
// of the wide surface (the centre blit fills the centre), unless a stretch or the view applies.
int gl_wide_fast_skip(float min_x, float max_x, int stretch_gate);
// The backdrop gate of a primitive: 0 none, 1 stretched, 2 textured edge only.
int bd_prim_gate(int skip_flat);
// The horizontal stretch of a gate: the u_xscale and u_xcenter values (1 and 0 when none).
void gl_wide_stretch_of(int gate, float* xscale, float* xcenter);
// Binds g_gl.wide.wide_cur for a draw: viewport over the surface, the scissor of the view pads and the drawing
// area's lines. The translation for u_xoff is g_gl.wide.wide_off + g_gl.wide.view_shift - g_gl.wide.wide_cur_base.
void gl_wide_target_bind();
float gl_wide_translation();
// A flat rectangle spanning the whole 4:3 part of the current wide surface: 1 when it is one. The
// rectangle is then drawn into VRAM by the caller with the wide copy suppressed, and across the whole
// width of the wide surface here.
int gl_wide_rect_spans_centre(int x, int x1);
void gl_wide_full_width_rect(int y, int y1, u16 colour, int semi);
