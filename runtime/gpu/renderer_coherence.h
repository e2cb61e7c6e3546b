// The renderer's VRAM coherence controls: the CPU mirror against the card (uploads, sync, the dual raster,
// the hand-back after a state load), the peeks at the card's VRAM and the coherence ring.
//
// Every slot is the OpenGL renderer's function of the same name (`set_scanlines` is
// `gl_renderer_set_scanlines`), documented where the renderer declares it; the renderer fills the table when
// start-up registers it (gl_backend_register), before anything reaches it, and it stays filled. Without a
// context the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

// One event of the coherence ring.
struct GlCohEntry {
    u32 frame;  // low 32 bits of the frame counter
    u8 kind;    // GL_COH_* below
    s16 x0, y0, x1, y1;
};

enum : u8 {
    GL_COH_FLUSH = 1,  // upload flush, one per queued rectangle
    GL_COH_FILL = 2,
    GL_COH_COPY_SRC = 3,
    GL_COH_COPY = 4,  // the destination, right after its source
    GL_COH_DRAW = 5,  // a drawn primitive's clipped box
    GL_COH_PACK = 6,
    GL_COH_ENSURE = 7,  // readback into the CPU mirror
    GL_COH_PRESENT = 8,
    GL_COH_UPLOAD = 9,  // a CPU-to-VRAM transfer
    GL_COH_PEEK = 10,
    GL_COH_DIFF = 11,
};

struct RendererCoherence {
    int (*read_display_hires)(int x, int y, int w, int h, u32* out, int capacity, int* out_w, int* out_h);
    void (*flush_cpu_uploads)();
    void (*sync_cpu)();
    void (*restage_vram_after_savestate)();
    int (*set_cpu_auth_dual)(int on);
    int (*present_rect_dirty)(int x, int y, int w, int h);
    void (*coh_push)(u8 kind, int x0, int y0, int x1, int y1);
    int (*fbo_peek)(int x, int y, int w, int h, u16* dst);
    u64 (*fbo_peek_deferred)(int x, int y, int w, int h);
    int (*fbo_peek_collect)(u64 ticket, u16* dst);
    int (*vram_diff)(u32* count, i32 bbox[4], i32 sample_xy[16], u16 sample_words[16]);
    u64 (*coh_total)();
    int (*coh_get)(u64 n, GlCohEntry* out);
    void (*present_probe_reset)();
    void (*present_probe_take)(u64* skipped, u64* swaps, u64* dirty_marks, i32* forced_remaining);
    void (*render_thread_sync)(const char* name);
};

extern const RendererCoherence* g_renderer_coherence;
