// Precise-geometry depth: opaque 3D triangles with precise vertices and depths are depth-tested against
// each other (which the console itself cannot do), their colours may interpolate with perspective, and
// at output scales of 2 and more their edges may be widened so that cracks between neighbours close.
// The depth buffer is cleared lazily, before the next depth-tested triangle, for one of five reasons.
#pragma once

#include <cstdio>

#include "psx_types.h"

enum : int { GL_DEPTH_CONFIG = 0, GL_DEPTH_AREA = 1, GL_DEPTH_FILL = 2, GL_DEPTH_THRESHOLD = 3, GL_DEPTH_PRESENT = 4 };

// The switches; each returns whether precise data is wanted for triangles afterwards.
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_set_pgxp_seam(int mode);  // 0 off, 1 fine, 2 wide
void gl_renderer_set_pgxp_depth_threshold(float threshold);
int gl_renderer_get_pgxp_depth();
int gl_renderer_get_pgxp_color_perspective();
int gl_renderer_get_pgxp_seam();
// Config, area, fill, threshold, present.
void gl_renderer_pgxp_depth_clear_reasons(u64 out[5]);
void gl_renderer_pgxp_render_stats(u64* depth_tris, u64* depth_clears, u64* seam_tris);

// ---- the renderer's own ----

// Whether the precise-depth path must draw: its own switches, or the post effects' primitive mask.
void gl_depth_recompute_wanted();

// Whether the triangle being batched takes the depth test (opaque, precise positions and depths, its
// nearest vertex at least the near threshold).
int gl_depth_tested(int semi);
// Before a depth-tested triangle is batched: clears the depth over the drawing area when requested.
void depth_before_tri();
// A clear before the next depth-tested triangle, for one of the reasons (area, fill and present only
// once depth has been used).
void gl_depth_request_clear(int reason);
// The depth state of a batch of depth mode 0, 1 or 2 before its draw, and after it (the depth-only pass
// of mode 1 redraws the `count` vertices).
void depth_apply_ex(int mode, int textured);
void depth_restore_ex(int mode, int textured, int count);
// The seam width in native pixels at the output scale (0 without seams or below 2x).
float pgxp_seam_width();
// Widens the triangle by `width`; 1 and the nine barycentric weights of the new vertices when it did.
int seam_expand(float xs[3], float ys[3], float width, float weights[9]);
// Re-interpolates `components` floats of an attribute that lies `stride` floats apart per vertex,
// optionally with perspective weights.
void seam_attr(const float weights[9], float* first, int stride, int components, const float* persp);
// The depths at the moved corners: perspective-correct, 1 / sum(weight / z) over the three old depths,
// or a corner's old depth when that sum vanishes; kept within 1..65535, or 1..2^31 when a depth already
// lay beyond 65535.
void gl_seam_depths(const float weights[9], const float z[3], float out[3]);
// The triangle log while its marker file exists (PSX_PGXP_TRI_LOG); null otherwise.
FILE* pgxp_tri_log();
void pgxp_tri_log_tri(char kind, int gl_depth_tested, int semi, const float* vertices, int floats_per_vertex);
// Tolerances as read from their variables' texts.
float gl_pgxp_depth_tol_from(const char* text);
float gl_pgxp_depth_near_from(const char* text);
