// Post effects: four stages of "pfx 1" chains that run over the presented picture before the overlays
// and the swap (built-in bloom, the user's preset, built-in FXAA and its high-quality form), their
// settings and reports, the live uniform table, and the execution on the GPU with the picture copy, the
// primitive mask and the depth map that feed the passes.
#pragma once

#include "gpu/renderer_diag.h"
#include "psx_types.h"
#include "renderer_gl/gl_api.h"

// 0, 1 FXAA, 2 high-quality FXAA; anything else is 0. Returns 1.
int gl_renderer_set_post_aa(int mode);
int gl_renderer_post_aa();
u64 gl_renderer_post_aa_passes();
double gl_renderer_post_aa_gpu_us();
// Strength 0..2 (PSX_BLOOM, when set, replaces it); returns whether the primitive mask is wanted.
int gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom();
// Strength when within 0..2, threshold when above 0; fills out when given.
void gl_renderer_bloom_debug(float strength, float threshold, float time, BloomDebugInfo* out);
// The user's preset file (null or empty: none); parsed at once. PSX_POST_SHADER, when set, wins for
// good. Returns whether the primitive mask is wanted.
int gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded();
// "path", "status" and "uniforms" as JSON members without braces; 0 and an empty text when it does not fit.
int gl_renderer_post_shader_debug(char* buf, int size);
// A value that replaces the uniform of that name in every pass (up to 16 names, any thread).
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w);

// ---- the renderer's own ----

// Loads stage 0..3 once: 1 loaded, 0 failed (now or before).
int pfx_stage_load(int stage);
// Recomputes whether the mask and the depth map are wanted; returns the mask's.
int pfx_mask_wanted_update();
// Any stage is on: bloom above 0, a user preset path, or post anti-aliasing.
int gl_postfx_active();
// Runs the active stages over the window rectangle (x, y, w, h), y from the bottom.
void postfx_present(int mask_sources_ok, int real_frame, int x, int y, int w, int h);
// Before a present: the renderer's framebuffer that holds the scene, its colour texture and the native
// size that texture spans, and the presented part in native units.
void postfx_note_source(GLuint fbo, GLuint tex, float native_w, float native_h, int x, int y, int w, int h);
// After the note of a wide picture: where its native centre lies on the high-resolution surface (`fbo`,
// `tex` spanning the extent), x..x + w of y..y + h, and that it fills columns wide_off..wide_off + w of the
// wide_w the picture shows, so the mask and depth of the centre come from there. Both notes are cleared
// after the stages.
void postfx_note_center(GLuint fbo, GLuint tex, float extent_w, float extent_h, int x, int y, int w, int h,
                        int wide_off, int wide_w);
// The context is gone: every GL name of the post effects is forgotten (the parsed chains stay).
void gl_postfx_forget_objects();
