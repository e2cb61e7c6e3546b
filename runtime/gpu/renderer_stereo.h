// The renderer's stereo controls: the eye pairs of a stereo pass, their publication and presentation, and
// the headset bridge's eye copies.
//
// Every slot is the OpenGL renderer's function of the same name (`set_scanlines` is
// `gl_renderer_set_scanlines`), documented where the renderer declares it; the renderer fills the table when
// start-up registers it (gl_backend_register), before anything reaches it, and it stays filled. Without a
// context the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

// One surface as two triangles already in the eye's clip space: six vertices of x, y, z, w, u, v.
struct GlOpenxrQuad {
    float vertices[6][6];
    int width, height;  // of the RGBA pixels
    const u8* pixels;
};

struct GlStereoDiag {
    u64 pair_id, guest_cycle, presents;
    i32 valid, staged_mask, mode, width, height;
};

// The most pairs one dump writes, and the capture records kept of them.
constexpr int kGlStereoDumpMax = 100;

struct GlStereoCaptureRecord {
    u64 pair_id, guest_cycle;
    u32 width, height;
    i32 left_view[3], right_view[3];
};

struct RendererStereo {
    int (*stereo_unavailable)();
    int (*stereo_begin)(int x, int y, int w, int h, int reuse_hint);
    int (*stereo_end)(int eye, int commit);
    void (*stereo_stage_reset)();
    int (*stereo_stage_readback_pair)(int w, int h, u8* output);
    int (*stereo_publish)(u64 pair_id, u64 guest_cycle, const i32 left_view[3], const i32 right_view[3]);
    void (*stereo_reset)();
    int (*stereo_set_presentation)(int mode);
    void (*stereo_diag)(GlStereoDiag* out);
    int (*stereo_dump_arm)(const char* folder, int count);
    u32 (*stereo_capture_records)(GlStereoCaptureRecord* out, u32 max);
    int (*stereo_current)(unsigned* left, unsigned* right, int* w, int* h, u64* guest_cycle);
    int (*present_stereo_pair)();
    int (*openxr_copy_eye)(int eye, u32 target_texture, int width, int height, const GlOpenxrQuad* quads,
                           int quad_count, int srgb_swapchain);
    int (*openxr_copy_native)(void* user, unsigned target_tex, int w, int h);
};

extern const RendererStereo* g_renderer_stereo;
