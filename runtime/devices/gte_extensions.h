// GTE projection extensions: the field of view, the widescreen squeeze with its far threshold and dome
// expansion, the render pose, the published projection, the precise vertex handed to PGXP and the
// geometry-correction table. With every setting at its default RTPS and RTPT compute as the console.
#pragma once

#include "devices/gte_commands.h"
#include "psx_types.h"

// ---- settings ----
int gte_set_display_aspect(int w, int h);
// The squeeze of projected X the display aspect set (1/1 at 4:3).
void gte_ws_squeeze(u32* num, u32* den);
int gte_set_fov_scale(int num, int den);
// H as the field of view scales it.
u32 gte_scaled_h(u32 h);
int gte_ws_set_suppress(int flag);
void gte_ws_set_far_threshold(int threshold);
int gte_ws_get_far_threshold();
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far);
int gte_ws_set_dome_expand(int on, int a, int b);
// The dome expansion's switch and stored ratio.
int gte_ws_dome_expand(u32* num, u32* den);
void gte_ws_configure_dome_sites(const u32* sites, int count);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(u32* sites, u32* counts, u32* max_depths, int capacity);

// The camera transform that frame generation and mods pass in (176 bytes, little-endian).
struct GteRenderPose {
    u32 size;         // non-zero marks the pose as set
    i32 rotation[9];  // 4096 = 1.0
    i32 view[3];
    i32 projective;
    u32 reference_h;  // 0 = none
    i32 proj_scale_x, proj_scale_y, proj_offset_x, proj_offset_y;
    i32 transform_on;
    double transform[9];
    double translation[3];  // GTE translation units
};
static_assert(sizeof(GteRenderPose) == 176);
void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* out);
void gte_render_view_set(i32 x, i32 y, i32 z);
void gte_render_view_get(i32 out[3]);
int gte_render_pose_projective();

// The projection parameters published for post-processing, read from another thread.
struct GtePostfxProjection {
    i32 h, ofx, ofy;
};
u32 gte_postfx_projection_enable(int on);
int gte_postfx_projection_read(GtePostfxProjection* out);

// ---- geometry correction: native screen positions to their precise 16.16 positions ----
void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled();
u32 gte_geometry_correction_hits();
void gte_geometry_correction_stats(u32* lookups, u32* hits, u32* unrecorded, u32* ambiguous);
int gte_geometry_correction_lookup(u32 sxy, i32* x16, i32* y16);
int gte_geometry_correction_lookup_probe(u32 sxy, i32* x16, i32* y16);
// What the precision checkpoint needs of the table.
struct GeometryCorrectionCell {
    i32 x, y;
    u32 generation;
    u32 ambiguous;
};
GeometryCorrectionCell* gte_geometry_correction_table();
u32 gte_geometry_generation();
void gte_geometry_set_generation(u32 generation);
void gte_geometry_advance_generation();
// Test hook: the next table allocation fails as under a memory limit.
extern int g_gte_geometry_test_fail_allocation;

// ---- the projection steps RTPS and RTPT take (devices/gte_commands.cpp) ----
struct GteProjectionInput {
    s64 sums[3];  // the 44-bit sums before the shift
    int shift;
    bool lm;
};
// The pose's view offset, added to TR before the sums are built; false when the pose rotates or
// transforms the sums instead.
bool gte_projection_view_offset(i32 view[3]);
// Replaces the three sums by the pose's rotated or transformed ones; false when it leaves them.
bool gte_projection_pose(s64 sums[3]);
// Screen X and Y before the offsets, from the quotient n; fills the ratio applied to X.
struct GteProjectionState {
    s64 x, y;      // including OFX, OFY
    u32 hs;        // the scaled H
    s64 num, den;  // the horizontal ratio applied
    bool projective;
};
void gte_projection_screen(const Kivrel::GTE::GTEState& g, const GteProjectionInput& in, u32 n, GteProjectionState* st);
// After the screen FIFO advanced: the PGXP push, the projection records and the correction table.
void gte_projection_after(const Kivrel::GTE::GTEState& g, const GteProjectionInput& in, const GteProjectionState& st);
