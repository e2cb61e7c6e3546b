// The OpenGL renderer's side of the render thread, shared by its files: the command numbers, the
// recording decision and the mirror the recording side answers from, the replay's tag and widescreen
// state, the overlay snapshot of a replayed present, the two VRAM copies and the acquire guard. Only the
// renderer's files and their tests include this header; the front end uses gl_render_thread.h.
#pragma once

#include <atomic>
#include <cstring>

#include "gpu/gr_backend.h"
#include "psx_types.h"
#include "renderer_gl/gl_rt_ring.h"

// The command numbers. Payloads are the operation's arguments in call order, 4 bytes each (16-bit
// arguments zero-extended); 19 adds the pixels, 31 and 32 a present record with the overlay images.
enum RtOpcode : u16 {
    RT_SET_SEMI = 1,
    RT_SET_MASK_BITS,
    RT_SET_TEXTURE_WINDOW,
    RT_SET_COLOR_MODULATION,
    RT_SET_PRECISE_TRIANGLE,
    RT_SET_PERSPECTIVE_TRIANGLE,
    RT_FILL_RECT,
    RT_COPY_RECT,
    RT_FLAT_TRIANGLE,
    RT_GOURAUD_TRIANGLE,
    RT_TEXTURED_TRIANGLE,
    RT_SHADED_TEXTURED_TRIANGLE,
    RT_FLAT_RECT,
    RT_TEXTURED_RECT,
    RT_TEXTURED_RECT_SCALED,
    RT_LINE,
    RT_SHADED_LINE,
    RT_VRAM_WRITE,
    RT_VRAM_TRANSFER_IN,
    RT_SET_DRAW_AREA,
    RT_SET_DRAW_OFFSET,
    RT_WIDE_CONFIGURE,
    RT_WIDE_SET_VIEW,
    RT_WIDE_SET_TARGET,
    RT_WIDE_DISABLE_TARGET,
    RT_WIDE_CLEAR,
    RT_WIDE_CLEAR_MARGINS,
    RT_PROJECTED_TRIANGLE,
    RT_WIDE_RECOVERY_NOTE,
    RT_INTERPOLATION_SUSPENDED,
    RT_PRESENT_VRAM,
    RT_PRESENT_WIDE,
    RT_WS_MODE,
    RT_FBO_PEEK,
    RT_UNUSED_35,
    RT_DYN_STEP,
    RT_FRAME_BOUNDARY,
    RT_FG_SOURCE,
    RT_SET_DEPTH_TRIANGLE,
    RT_HD_TEXTURE_NOTE,
    RT_SET_DITHER,
    RT_WIDE_FEEDBACK_RECT,
};

// A command's argument k read from its payload words: signed, 16-bit, or the bits of a float.
inline i32 rt_word_i(const u32* w, int k) { return static_cast<i32>(w[k]); }
inline u16 rt_word_c(const u32* w, int k) { return static_cast<u16>(w[k]); }
inline float rt_word_f(const u32* w, int k)
{
    float f;
    std::memcpy(&f, &w[k], sizeof f);
    return f;
}

// The head of a recorded present; the images whose flag bit is set follow, OSD, volume, rewind, menu,
// each width x height 0xAARRGGBB pixels.
struct RtPresentPayload {
    i32 osd_needs_present;
    i32 image_flags;  // bit 0 OSD, 1 volume, 2 rewind, 3 menu
    i32 w[4], h[4];
    float rewind_slide;
    u32 args[8];  // the present's arguments; `count` of them are meaningful
    i32 count;    // 6 for the VRAM present, 4 for the wide one
};
static_assert(sizeof(RtPresentPayload) == 80, "the present head is 80 bytes");

// The overlay snapshot of the present being replayed: while active on the render thread the present and
// swap take the images from it instead of from the front end.
struct RthOverlay {
    i32 active;
    i32 osd_needs_present;
    const u32* px[4];
    i32 w[4], h[4];
    float rewind_slide;
};

// ---- lifecycle state ----

// ---- the recording side's mirror (emulation thread only) ----

// ---- the replay's state (render thread only) ----

extern const GrBackend GL_RT_BACKEND;

// 1 when the caller must record, 0 when it runs the direct operation (on the render thread, while held,
// with the thread off, and for a 24-bit display, which parks the thread under "depth24").
int rth_record_mode();
// Records a present with the overlay snapshot: 1 recorded, 0 refused (the caller presents directly).
int rth_record_present(u16 op, int count, const u32* args);
// Records a fixed-size command; on refusal the guard is taken ("refused_record") and 0 returned, so that
// the caller runs the operation directly.
int gl_rth_record_words(u16 op, u16 flags, const u32* words, int count);
// Records a projected triangle (command 28) with the draw's widescreen tag: 1 recorded, 0 refused.
int gl_rth_record_projected(const GrProjectedVertex triangle[3], u16 texpage, u16 clut_x, u16 clut_y, int raw, int semi,
                            int perspective);
// Presents a recorded present with its snapshot; the present's result.
int rth_present_payload(u16 op, const RtPresentPayload* payload);
// Points the present path's overlay images at a present's snapshot (the images follow its head).
void gl_rth_overlay_take(const RtPresentPayload* payload);
// Leaves the time between the two out of the measured real frame (a generated frame drawn inside it):
// its GPU timing ends a segment at the pause and starts the next at the resume; a frame cut into more
// than four segments is dropped rather than measured.
void gl_rth_timing_pause();
void gl_rth_timing_resume();
// The timer queries of a context that is gone: the next measured frame probes and makes them anew.
void gl_rth_timing_forget();
// Seeds the mirror from the live renderer (at start and at each hand-back).
void gl_rth_seed_mirror();

// The acquire guard: parks a running render thread, makes the context current on the caller and binds
// the emulation side to the public copy until the next frame boundary. One flag test while it is off.
void gl_rth_acquire(const char* name);
// Binds the renderer's CPU VRAM, the software renderer and the HD textures to one copy.
void gl_rth_bind_vram(u16* vram);

// The ring's callbacks.
void gl_rth_exec(void* user, const RtCommandHeader* header, const void* payload);
void gl_rth_ctx(void* user, int current);

// The display's 24-bit mode as the thread that draws sees it: the render thread replays only what was
// recorded while the display was not 24-bit (a 24-bit display parks it), so there it is always 0.
int gl_display_depth24();

// The deferred peek's buffers: one is filled when its command is replayed.
void gl_rth_peek_fill(u32 slot, int x, int y, int w, int h);

// Dynamic resolution through the render thread: records a step with the display as it is now (1), or 0
// when the caller must step directly. The replay's step reads the recorded display.
int dyn_record_step(int scale);
