/*
 * Draws fixed pictures through the gr_ calls, and one through the GPU's command port, from
 * constant tables and small pixel formulas. The formulas serve twice: uploads pack them into VRAM
 * words, and a test can call the same functions to work out the expected colour. Scenes change the
 * drawing area, blending, mask and texture settings and leave them changed, so the drawing state
 * needs a reset before the next scene. Within a scene, backgrounds and textures go in before the
 * shapes that read or blend with them.
 */
#include "support/gpu_golden_scenes.h"

#include <vector>

#include "gpu/gr_backend.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

// The callback receives absolute VRAM coordinates, not offsets into the rectangle: an upload at
// (512, 256) begins with pixel(512, 256). Callbacks for textures and CLUTs therefore subtract
// their origin.
void scene_upload(int x, int y, int w, int h, const std::function<u16(int, int)>& pixel)
{
    std::vector<u16> words(static_cast<size_t>(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            words[static_cast<size_t>(j) * w + i] = pixel(x + i, y + j);
    gr_vram_transfer_in(x, y, w, h, words.data());
}

// ---- triangles ----

const SceneTri kSceneFlatTris[8] = {
    {{4, 28, 4}, {4, 4, 28}, rgb555(20, 0, 0)},        // a quad split on its diagonal...
    {{28, 28, 4}, {4, 28, 28}, rgb555(0, 20, 0)},      // ...drawn in the other winding
    {{40, 41, 39}, {2, 30, 60}, rgb555(0, 0, 31)},     // a sliver
    {{34, 60, 47}, {34, 34, 60}, rgb555(31, 31, 0)},   // horizontal top edge
    {{50, 36, 62}, {2, 20, 20}, rgb555(0, 31, 31)},    // horizontal bottom edge
    {{2, 30, 10}, {40, 45, 62}, rgb555(31, 0, 31)},    // fractional slopes
    {{30, 45, 10}, {45, 58, 62}, rgb555(10, 10, 10)},  // shares an edge with the previous one
    {{45, 70, 50}, {40, 50, 70}, rgb555(12, 24, 6)},   // crosses the drawing area's edges
};

void scene_tri_flat()
{
    gr_set_draw_area(0, 0, kSceneFlatAreaX2, kSceneFlatAreaY2);
    gr_set_semi_transparency(1, 1);
    for (const SceneTri& t : kSceneFlatTris)
        gr_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.colour);
}

// The second triangle has a vertex at (63, 63), the last pixel of the region, so the edge rule
// there shows in the picture.
const SceneGouraudTri kSceneGouraud[3] = {
    {{2, 60, 10}, {3, 12, 58}, {rgb555(31, 0, 0), rgb555(0, 31, 0), rgb555(0, 0, 31)}},
    {{62, 40, 63}, {30, 63, 63}, {rgb555(31, 31, 31), rgb555(0, 0, 0), rgb555(5, 20, 31)}},
    {{20, 50, 35}, {40, 40, 20}, {rgb555(3, 30, 9), rgb555(30, 3, 18), rgb555(16, 16, 0)}},
};

void scene_tri_gouraud()
{
    for (const SceneGouraudTri& t : kSceneGouraud)
        gr_draw_gouraud_triangle(t.x[0], t.y[0], t.c[0], t.x[1], t.y[1], t.c[1], t.x[2], t.y[2], t.c[2]);
}

// Word 0 is the transparent texel, and entry 15 is the one entry with bit 15, so it alone blends
// in a textured scene. The formula stays within five bits for the rest: entry 14 gives (28, 3,
// 14).
u16 scene_clut16_entry(int i)
{
    return i == 0 ? 0 : i == 15 ? with_mask(rgb555(31, 31, 0)) : rgb555(2 * i, 31 - 2 * i, i);
}
// Gives 4 x 4 blocks of one index along diagonals: (9, 6) gives 2 + 1 = 3, and the pattern repeats
// after 64 texels.
int scene_tex4_index(int u, int v) { return ((u >> 2) + (v >> 2)) & 15; }
// Red and blue add up to 31 in entries 1 to 255, so entry 0 is the only transparent one. Entry 40
// gives (8, 5, 23).
u16 scene_clut256_entry(int i) { return i == 0 ? 0 : rgb555(i & 31, (i >> 3) & 31, 31 - (i & 31)); }
int scene_tex8_index(int u, int v) { return (u + 3 * v) & 255; }
// Columns 20 to 23 are transparent. The 8 x 8 corner at (0, 0) also comes out as word 0, since
// each component shifts down to nothing there.
u16 scene_tex15(int u, int v) { return (u >> 2) == 5 ? 0 : rgb555(u >> 3, v >> 3, (u + v) >> 4); }

void scene_upload_texture(int depth)
{
    // A word holds 4, 2 or 1 texels, so each width spans the same 256 texels.
    const int words = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    scene_upload(kScenePageX, kScenePageY, words, 256, [depth](int x, int y) {
        const int v = y - kScenePageY, col = x - kScenePageX;
        if (depth == 2)
            return scene_tex15(col, v);
        u16 word = 0;
        // The leftmost texel takes the lowest bits. In row 0, word 3 at 4 bits holds u = 12 to 15,
        // all index 3, giving 0x3333; word 1 at 8 bits holds u = 2 and 3, giving 0x0302.
        if (depth == 0)
            for (int k = 0; k < 4; ++k)
                word = static_cast<u16>(word | scene_tex4_index(col * 4 + k, v) << (4 * k));
        else
            for (int k = 0; k < 2; ++k)
                word = static_cast<u16>(word | scene_tex8_index(col * 2 + k, v) << (8 * k));
        return word;
    });
    scene_upload(kSceneClutX, kSceneClutY, 16, 1, [](int x, int) { return scene_clut16_entry(x - kSceneClutX); });
    scene_upload(kSceneClutX, kSceneClutY + 1, 256, 1, [](int x, int) { return scene_clut256_entry(x - kSceneClutX); });
}

const SceneTexTri kSceneTexTris[4] = {
    {{{4, 4, 0, 0, 0}, {44, 4, 40, 0, 0}, {4, 44, 0, 40, 0}}, false},                             // a textured quad...
    {{{44, 4, 40, 0, 0}, {44, 44, 40, 40, 0}, {4, 44, 0, 40, 0}}, false},                         // ...in two halves
    {{{50, 2, 200, 10, 0}, {62, 30, 250, 60, 0}, {46, 60, 180, 90, 0}}, false},                   // rotated mapping
    {{{2, 48, 10, 10, 0x0000FF}, {40, 50, 70, 20, 0x00FF00}, {20, 63, 30, 60, 0xFF8040}}, true},  // shaded
};

// Window values count in steps of 8 texels. In the second scene, mask y 3 and offset y 2 replace
// bits 3 and 4 of v, so v = 40 reads row 48. Modulation 128 leaves a texel unchanged, and the raw
// scene ignores its zero modulation instead of turning black.
const SceneTextured kSceneTextured[3] = {
    {"gpu/tri_tex4", 0, {0, 0, 0, 0}, {128, 128, 128}, 0},
    {"gpu/tri_tex8_window", 1, {2, 3, 1, 2}, {255, 128, 64}, 0},
    {"gpu/tri_tex15_raw", 2, {0, 0, 0, 0}, {0, 0, 0}, 1},
};

u16 scene_textured_background(int x, int y) { return rgb555(x / 4, y / 4, 8); }

// Bits 0 to 3 hold x / 64, bit 4 selects y = 256, and the depth starts at bit 7: depth 1 gives 8 |
// 16 | 128 = 0x98.
int scene_texture_page(int depth) { return (kScenePageX / 64) | 1 << 4 | depth << 7; }

void scene_textured(const SceneTextured& s)
{
    const int page = scene_texture_page(s.depth);
    // The 256-entry CLUT lies one row below the 16-entry one. A 15-bit texture uses no CLUT, so
    // the row passed for it has no effect.
    const u16 clut_y = static_cast<u16>(kSceneClutY + (s.depth == 1 ? 1 : 0));
    scene_upload_texture(s.depth);
    // Five bits for each field: {2, 3, 1, 2} packs to 0x10462.
    gr_set_texture_window(static_cast<u32>(s.window[0] | s.window[1] << 5 | s.window[2] << 10 | s.window[3] << 15));
    gr_set_color_modulation(s.mod[0], s.mod[1], s.mod[2], s.raw);
    gr_set_semi_transparency(1, 0);  // only texels with bit 15 blend
    scene_upload(0, 0, 64, 64, scene_textured_background);
    for (const SceneTexTri& t : kSceneTexTris) {
        const SceneTexVertex* p = t.p;
        if (t.shaded)
            gr_draw_shaded_textured_triangle(p[0].x, p[0].y, p[0].u, p[0].v, p[0].colour, p[1].x, p[1].y, p[1].u,
                                             p[1].v, p[1].colour, p[2].x, p[2].y, p[2].u, p[2].v, p[2].colour,
                                             kSceneClutX, clut_y, static_cast<u16>(page), s.raw);
        else
            gr_draw_textured_triangle(p[0].x, p[0].y, p[0].u, p[0].v, p[1].x, p[1].y, p[1].u, p[1].v, p[2].x, p[2].y,
                                      p[2].u, p[2].v, kSceneClutX, clut_y, static_cast<u16>(page));
    }
}

u16 scene_semi_background(int x, int y) { return rgb555(x / 2, 31 - x / 2, y / 2); }

void scene_tri_semi_modes()
{
    scene_upload(0, 0, 64, 64, scene_semi_background);
    for (int mode = 0; mode < 4; ++mode) {
        const int y0 = mode * 16, y1 = y0 + 14;
        gr_set_semi_transparency(1, mode);
        gr_draw_flat_triangle(0, y0, 63, y0, 0, y1, kSceneSemiFront);
        gr_draw_flat_triangle(63, y0, 63, y1, 0, y1, kSceneSemiFront);
    }
}

// The order matters: the second step sets bit 15 on what it draws, and the third must then leave
// those pixels alone.
const SceneMaskStep kSceneMaskSteps[3] = {
    {0, 1, {2, 60, 2}, {2, 2, 40}, rgb555(31, 0, 0)},      // check only: masked blocks survive
    {1, 0, {62, 62, 20}, {10, 60, 60}, rgb555(0, 31, 0)},  // set only: everything drawn gains bit 15
    {1, 1, {0, 63, 30}, {30, 30, 63}, rgb555(0, 0, 31)},   // both: only unmasked pixels, then masked
};

u16 scene_mask_background(int x, int y)
{
    const u16 c = rgb555(8, 8, 8);
    // Block (4, 0) is masked and block (4, 4) is not, since the block numbers add up to 1 and 2.
    return ((x / 4 + y / 4) & 1) ? with_mask(c) : c;
}

void scene_tri_mask()
{
    scene_upload(0, 0, 64, 64, scene_mask_background);
    for (const SceneMaskStep& s : kSceneMaskSteps) {
        gr_set_mask_bits(s.set_bit, s.check_bit);
        gr_draw_flat_triangle(s.xs[0], s.ys[0], s.xs[1], s.ys[1], s.xs[2], s.ys[2], s.colour);
    }
}

void scene_tri_scale2()
{
    // Coordinates stay native and the scale is the caller's to set. The vertex at (50, 20) lies
    // beyond the area, so the right corner is cut off.
    gr_set_draw_area(0, 0, 40, 40);
    gr_draw_flat_triangle(kSceneScaleTri[0][0], kSceneScaleTri[1][0], kSceneScaleTri[0][1], kSceneScaleTri[1][1],
                          kSceneScaleTri[0][2], kSceneScaleTri[1][2], rgb555(31, 16, 0));
}

// ---- rectangles, lines and copies ----

u16 scene_rect_clut_entry(int i)
{
    return i == 0 ? 0 : i == 9 ? with_mask(rgb555(31, 0, 31)) : rgb555(3 * i, 31 - 2 * i, i + 8);
}
u16 scene_rect_texel(int u, int v) { return scene_rect_clut_entry((u + 2 * v) & 15); }

void scene_upload_rect_texture()
{
    scene_upload(kScenePageX, kScenePageY, 64, 256, [](int x, int y) {
        u16 word = 0;
        const int v = y - kScenePageY, col = x - kScenePageX;
        // This index formula must match scene_rect_texel, which gives the expected colour. Word 2
        // of row 3 holds indices 14, 15, 0 and 1, packed as 0x10FE.
        for (int k = 0; k < 4; ++k)
            word = static_cast<u16>(word | ((col * 4 + k + 2 * v) & 15) << (4 * k));
        return word;
    });
    scene_upload(kSceneClutX, kSceneClutY, 16, 1, [](int x, int) { return scene_rect_clut_entry(x - kSceneClutX); });
}

const SceneRect kSceneFlatRects[5] = {
    {2, 2, 1, 1, 0, 0}, {5, 2, 8, 8, 0, 0}, {15, 2, 16, 16, 0, 0}, {33, 2, 13, 7, 0, 0}, {48, 2, 40, 3, 0, 0}};
const SceneRect kSceneTexturedRects[5] = {{2, 30, 1, 1, 7, 3},
                                          {5, 30, 8, 8, 0, 0},
                                          {15, 30, 16, 16, 250, 120},
                                          {33, 30, 20, 12, 40, 9},
                                          {55, 44, 30, 30, 3, 3}};

u16 scene_rect_background(int x, int y) { return rgb555(x / 2, y / 2, 12); }

void scene_rect_sizes()
{
    scene_upload_rect_texture();
    scene_upload(0, 0, 64, 64, scene_rect_background);
    gr_set_draw_area(0, 0, 59, 59);
    gr_set_semi_transparency(1, 0);
    for (const SceneRect& r : kSceneFlatRects)
        gr_draw_flat_rect(r.x, r.y, r.w, r.h, kSceneRectFlatColour);
    for (const SceneRect& r : kSceneTexturedRects)
        gr_draw_textured_rect(r.x, r.y, r.w, r.h, r.u, r.v, kSceneClutX, kSceneClutY, kSceneRectPage);
}

// The end coordinate is one past the last texel in the direction of travel: u runs from 35 down to
// 20 with u1 = 19, and v from 40 down to 31 with v1 = 30.
const SceneScaledRect kSceneScaledRects[4] = {
    {0, 0, 16, 4, 20 + 15, 0, 20 - 1, 4},  // mirrored on u: texels u + 15 down to u
    {0, 8, 32, 16, 0, 0, 8, 4},            // enlarged 4 x on both axes
    {34, 8, 8, 8, 0, 0, 32, 16},           // shrunk
    {0, 30, 20, 10, 5, 40, 25, 30},        // mirrored on v
};

void scene_rect_scaled()
{
    scene_upload_rect_texture();
    for (const SceneScaledRect& c : kSceneScaledRects)
        gr_draw_textured_rect_scaled(c.x, c.y, c.w, c.h, c.u0, c.v0, c.u1, c.v1, kSceneClutX, kSceneClutY,
                                     kSceneRectPage);
}

// Eight sloped lines, then four along the axes, then four exact diagonals. No end exceeds 62, so
// half of it fits a five-bit colour.
const int kSceneLineEnds[16][2] = {{62, 40}, {62, 24}, {40, 2}, {24, 2},  {2, 24},  {2, 40}, {24, 62}, {40, 62},
                                   {62, 32}, {32, 2},  {2, 32}, {32, 62}, {55, 55}, {9, 9},  {55, 9},  {9, 55}};
const int kSceneLinePoly[5][2] = {{3, 60}, {20, 50}, {25, 58}, {45, 45}, {60, 61}};

void scene_lines()
{
    for (const auto& e : kSceneLineEnds)
        gr_draw_line(kSceneLineCx, kSceneLineCy, e[0], e[1], rgb555(e[0] / 2, e[1] / 2, 31));
    for (int i = 0; i + 1 < 5; ++i)
        gr_draw_line(kSceneLinePoly[i][0], kSceneLinePoly[i][1], kSceneLinePoly[i + 1][0], kSceneLinePoly[i + 1][1],
                     rgb555(31, 31, 0));
}

u16 scene_copy_pattern(int x, int y) { return ((x / 4 + y / 4) & 1) ? rgb555(x / 2, 31 - y / 2, 16) : rgb555(0, 0, 0); }

// The first copy reads columns 2 to 31 and writes 7 to 36, so 7 to 31 are both source and target.
// No copy touches pixels another one reads or writes, so each result can be judged alone.
const SceneCopy kSceneCopies[3] = {
    {2, 2, 7, 2, 30, 10},      // to the right, overlapping within each row
    {34, 20, 36, 23, 20, 30},  // down and right: rows already written are read again
    {10, 40, 4, 36, 24, 20},   // up and left
};

void scene_copy_overlap()
{
    scene_upload(0, 0, 64, 64, scene_copy_pattern);
    for (const SceneCopy& c : kSceneCopies)
        gr_copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
}

namespace {

u32 area_tl(int x, int y) { return 0xE3000000 | static_cast<u32>(y) << 10 | static_cast<u32>(x); }
u32 area_br(int x, int y) { return 0xE4000000 | static_cast<u32>(y) << 10 | static_cast<u32>(x); }
// Each offset is an 11-bit two's complement field, hence the masks for negative values. (2, 3)
// gives 0xE5001802.
u32 offset(int x, int y) { return 0xE5000000 | (static_cast<u32>(y) & 0x7FF) << 11 | (static_cast<u32>(x) & 0x7FF); }
u32 uv(int u, int v, u32 high = 0) { return high << 16 | static_cast<u32>(v) << 8 | static_cast<u32>(u); }
// x counts in steps of 16 and must be a multiple of 16: (0, 500) gives 0x7D00.
u32 clut(int x, int y) { return static_cast<u32>(y) << 6 | static_cast<u32>(x / 16); }

}  // namespace

void scene_gp0(const GpuPorts& gpu)
{
    // A 4-bit texture at page (512, 256): index (u + v) & 15; its CLUT at (0, 500), entry 0 transparent.
    gpu.gp0({0xA0000000, gp0_xy(512, 256), gp0_xy(4, 16)});
    // The transfer header announced 4 x 16 halfwords, so exactly 32 words must follow, or later
    // commands would be taken as pixels. Row 1 begins with 0x87654321, leftmost texel lowest.
    for (int v = 0; v < 16; ++v)
        for (int half = 0; half < 2; ++half) {
            u32 word = 0;
            for (int n = 0; n < 8; ++n)
                word |= static_cast<u32>((half * 8 + n + v) & 15) << (4 * n);
            gpu.gp0(word);
        }
    gpu.gp0({0xA0000000, gp0_xy(0, 500), gp0_xy(16, 1)});
    for (int i = 0; i < 16; i += 2) {
        auto entry = [](int k) { return k == 0 ? 0u : static_cast<u32>(rgb555(2 * k, 31 - 2 * k, 10)); };
        gpu.gp0(entry(i) | entry(i + 1) << 16);
    }
    // The fill ignores the drawing area and offset, so it covers all 64 x 64 pixels. Everything
    // after it moves by (2, 3) and is clipped at 59.
    gpu.gp0({0x02404040, gp0_xy(0, 0), gp0_xy(64, 64), area_tl(0, 0), area_br(59, 59), offset(2, 3)});
    gpu.gp0({0x200000F8, gp0_xy(0, 0), gp0_xy(20, 2), gp0_xy(4, 18)});
    gpu.gp0({0x300000F8, gp0_xy(30, 0), 0x0000F800, gp0_xy(50, 0), 0x00F80000, gp0_xy(40, 20)});
    gpu.gp0({0xE1000018, 0x7C808080, gp0_xy(4, 30), uv(0, 0, clut(0, 500))});  // page (512, 256)
    gpu.gp0({0xE1000028, 0x6200F800, gp0_xy(14, 26), gp0_xy(20, 8)});          // blend 1 over the sprite
    gpu.gp0({0x40F8F8F8, gp0_xy(30, 40), gp0_xy(55, 58)});
    // The 16 x 16 rectangle lands at x = 52 and is cut at 59. The 8 x 8 one lands at x = 60,
    // wholly outside the area, and must leave no pixel.
    gpu.gp0({0x780000F8, gp0_xy(50, 24), 0x7000F8F8, gp0_xy(58, 50)});
}
