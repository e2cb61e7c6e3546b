// The renderer's look controls: texture LOD and anisotropy, accurate blending, dithering, the PGXP depth
// buffer and colour perspective, the post effects (anti-aliasing, bloom, the post shader chain), FMV chroma
// smoothing and texture-window batching, each with the getter of its value.
//
// Every slot is the OpenGL renderer's function of the same name (`set_scanlines` is
// `gl_renderer_set_scanlines`), documented where the renderer declares it; the renderer fills the table when
// start-up registers it (gl_backend_register), before anything reaches it, and it stays filled. Without a
// context the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

struct RendererLook {
    void (*set_texture_window_batching)(int on);
    int (*get_texture_window_batching)();
    int (*set_fmv_chroma_smoothing)(int on);
    int (*fmv_chroma_smoothing)();
    void (*set_texture_lod)(int mode, int aniso);
    int (*texture_lod)();
    int (*anisotropy)();
    void (*set_accurate_blending)(int on);
    int (*accurate_blending)();
    void (*set_dithering)(int mode);
    int (*dithering)();
    int (*set_pgxp_depth)(int on);
    int (*set_pgxp_color_perspective)(int on);
    int (*set_pgxp_seam)(int mode);
    void (*set_pgxp_depth_threshold)(float threshold);
    int (*get_pgxp_depth)();
    int (*set_post_aa)(int mode);
    int (*post_aa)();
    int (*set_bloom)(float strength);
    float (*get_bloom)();
    int (*set_post_shader)(const char* path);
    int (*post_shader_loaded)();
    const char* (*postfx_builtin_preset)(const char* preset);
};

extern const RendererLook* g_renderer_look;
