// The renderer scenes whose pictures are kept as goldens in tests/fixtures/gpu/. Each scene draws
// through the gr_ layer, and its textures and backgrounds go in as CPU-to-VRAM transfers, so every back
// end receives the same calls. A test reads the scene's region its back end's way and compares it with
// the golden; the software renderer's tests also compare it with what the rules give, from the data
// below. Every scene expects VRAM cleared to 0 and the drawing state of a reset.
#pragma once

#include <functional>

#include "psx_types.h"

struct GpuPorts;

// Uploads a w x h rectangle of VRAM whose pixels `pixel(x, y)` gives.
void scene_upload(int x, int y, int w, int h, const std::function<u16(int, int)>& pixel);

// ---- triangles: region (0, 0) 64 x 64 ----

struct SceneTri {
    int x[3], y[3];
    u16 colour;
};
// Additive flat triangles under the drawing area (0, 0)-(55, 58): shared edges, slivers, both windings.
extern const SceneTri kSceneFlatTris[8];
constexpr int kSceneFlatAreaX2 = 55, kSceneFlatAreaY2 = 58;
void scene_tri_flat();

struct SceneGouraudTri {
    int x[3], y[3];
    u16 c[3];
};
extern const SceneGouraudTri kSceneGouraud[3];
void scene_tri_gouraud();

// Textured triangles from a 256 x 256-texel page at VRAM (512, 256) in the scene's depth, with its CLUTs
// at (0, 500) (16 entries) and (0, 501) (256 entries), over a background, blending only bit-15 texels.
constexpr int kScenePageX = 512, kScenePageY = 256;
constexpr int kSceneClutX = 0, kSceneClutY = 500;
u16 scene_clut16_entry(int i);
int scene_tex4_index(int u, int v);
u16 scene_clut256_entry(int i);
int scene_tex8_index(int u, int v);
u16 scene_tex15(int u, int v);
void scene_upload_texture(int depth);

struct SceneTexVertex {
    int x, y, u, v;
    u32 colour;  // 24-bit, shaded triangles only
};
struct SceneTexTri {
    SceneTexVertex p[3];
    bool shaded;
};
extern const SceneTexTri kSceneTexTris[4];

struct SceneTextured {
    const char* golden;
    int depth;
    int window[4];  // mask x, mask y, offset x, offset y
    int mod[3];     // 8-bit modulation as the command gives it
    int raw;
};
extern const SceneTextured kSceneTextured[3];
u16 scene_textured_background(int x, int y);
int scene_texture_page(int depth);  // the texture-page attribute of the scene's page
void scene_textured(const SceneTextured& s);

// Each blend mode over a background in its own band of 16 lines, two triangles each.
u16 scene_semi_background(int x, int y);
constexpr u16 kSceneSemiFront = 0x8000 | 20 | 8 << 5 | 31 << 10;
void scene_tri_semi_modes();

// Flat triangles under the mask settings over a checkerboard whose 4 x 4 blocks alternate the mask bit.
struct SceneMaskStep {
    int set_bit, check_bit;
    int xs[3], ys[3];
    u16 colour;
};
extern const SceneMaskStep kSceneMaskSteps[3];
u16 scene_mask_background(int x, int y);
void scene_tri_mask();

// A triangle under the drawing area (0, 0)-(40, 40), drawn at internal scale 2: region 128 x 128 of the
// scaled surface.
constexpr int kSceneScaleTri[2][3] = {{3, 50, 10}, {2, 20, 37}};
void scene_tri_scale2();

// ---- rectangles, lines and copies ----

// A 4-bit page at (512, 256): index (u + 2v) & 15 into the CLUT at (0, 500); entry 0 is transparent and
// entry 9 carries bit 15.
constexpr int kSceneRectPage = 8 | 1 << 4;
u16 scene_rect_clut_entry(int i);
u16 scene_rect_texel(int u, int v);
void scene_upload_rect_texture();

struct SceneRect {
    int x, y, w, h;
    int u, v;  // textured ones only
};
// Each size class (1 x 1, 8 x 8, 16 x 16, free) flat and textured, the last ones crossing the drawing
// area (0, 0)-(59, 59); flat ones blend everywhere, textured ones on bit-15 texels only. 64 x 64.
extern const SceneRect kSceneFlatRects[5];
extern const SceneRect kSceneTexturedRects[5];
constexpr u16 kSceneRectFlatColour = 31 | 20 << 5;
u16 scene_rect_background(int x, int y);
void scene_rect_sizes();

struct SceneScaledRect {
    int x, y, w, h, u0, v0, u1, v1;
};
// Stretched, shrunk and mirrored sprites: 64 x 48.
extern const SceneScaledRect kSceneScaledRects[4];
void scene_rect_scaled();

// Sixteen lines from the centre into every octant, then a polyline as its segments: 64 x 64.
extern const int kSceneLineEnds[16][2];
extern const int kSceneLinePoly[5][2];
constexpr int kSceneLineCx = 32, kSceneLineCy = 32;
void scene_lines();

// Three overlapping copies over a checkerboard (right within rows, down-right, up-left): 64 x 64.
u16 scene_copy_pattern(int x, int y);
struct SceneCopy {
    int sx, sy, dx, dy, w, h;
};
extern const SceneCopy kSceneCopies[3];
void scene_copy_overlap();

// Through the command port of a GPU reset with VRAM cleared: a background, flat and Gouraud triangles, a
// 4-bit sprite, a semi-transparent rectangle, a line and fixed-size rectangles, under a drawing offset
// and an area smaller than the scene. 64 x 64.
void scene_gp0(const GpuPorts& gpu);
