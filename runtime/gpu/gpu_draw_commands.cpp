/*
 * Turns one complete GP0 drawing command, held in gp0_cmd_buf, into calls on the gr_* renderer.
 * gp0_draw_command picks a handler from the opcode, and the handler decodes the words into
 * display-relative coordinates. Oversize tests and widescreen transforms work on those; then the
 * draw offset is added, which makes them VRAM coordinates, and most handlers drop what lies
 * outside the drawing area. Blending or modulation is set just before the draw call. The texture
 * page and blend mode are shared state: textured polygons write them, and everything drawn later
 * reads them.
 */
#include "gpu/gpu_draw_commands.h"

#include <algorithm>
#include <cstdlib>

#include "core/memory.h"
#include "core/service_mods.h"
#include "devices/gte_extensions.h"
#include "devices/pgxp.h"
#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_hud_transforms.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_screen_masks.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_view.h"

namespace {

// The value of gp0_cmd_source_addr when the command has no known address in memory; source_known()
// guards the work that depends on that address.
constexpr u32 kUnknown = 0xFFFFFFFF;
// Compared with the top bit of the packet's marker word masked off, because that bit is a separate
// flag that asks for a mirrored tile (see textured_rect16).
constexpr u32 kHostPacketMarker = 0x4A344247, kHostPacketMarkerBanked = 0x4A344248;

inline u32 w(int i) { return gp0_cmd_buf[i]; }
inline u16 colour555(int i) { return gp0_bgr555(w(i)); }
// The opcode is the top byte of word 0 and its two lowest bits are flags: opcode 0x2E gives
// semi_bit 1 and raw_bit 0.
inline int semi_bit() { return (w(0) >> 25) & 1; }
inline int raw_bit() { return (w(0) >> 24) & 1; }
// Blackness is judged on the 15-bit colour, the form in which it would be drawn.
inline bool is_black_opaque() { return gp0_bgr555(w(0)) == 0 && !semi_bit(); }

// A texture word: u, v; the CLUT of uv0 and the page of uv1 from its high half.
inline int tex_u(u32 word) { return word & 0xFF; }
inline int tex_v(u32 word) { return (word >> 8) & 0xFF; }
// The palette position sits in the high half of the word: six bits of x in steps of 16, then nine
// bits of y. A high half of 0x7FC5 gives x = 5 * 16 = 80 and y = 511.
inline u16 clut_x(u32 uv0) { return static_cast<u16>((uv0 >> 12) & 0x3F0); }
inline u16 clut_y(u32 uv0) { return static_cast<u16>((uv0 >> 22) & 0x1FF); }
inline u16 polygon_page(u32 uv1) { return static_cast<u16>((uv1 >> 16) & 0x1FF); }

// The page argument of rectangles, built from the current state.
inline int rect_page() { return texpage_x | texpage_y << 4 | semi_transparency << 5 | texpage_colors << 7; }

// Rectangles carry no page of their own, so the page written here also applies to the rectangles
// that follow the polygon. A high half of 0x00A5 sets texpage_x 5, texpage_y 0, semi_transparency
// 1 and texpage_colors 1.
void texture_page_from(u32 uv1)
{
    texpage_x = (uv1 >> 16) & 15;
    texpage_y = (uv1 >> 20) & 1;
    semi_transparency = (uv1 >> 21) & 3;
    texpage_colors = (uv1 >> 23) & 3;
    gpu_status_changed();
}

// Reads the shared semi_transparency, so for a textured polygon it has to run after
// texture_page_from; otherwise the polygon would blend with the mode of an earlier command.
void semi() { gr_set_semi_transparency(semi_bit(), semi_transparency); }

// For textured primitives with a single colour: red is the lowest byte of word 0, and the full
// eight bits of each channel are passed on, not the 15-bit form.
void modulate()
{
    gr_set_color_modulation(w(0) & 0xFF, (w(0) >> 8) & 0xFF, (w(0) >> 16) & 0xFF, raw_bit());
    semi();
}

// The vertices of a primitive, decoded from the words at first, first + stride, ...
struct Verts {
    // Display-relative until offset() has run, VRAM coordinates afterwards. In a quad 0 and 1
    // share one horizontal side and 2 and 3 the opposite one, so the diagonal between the halves
    // runs from 1 to 2.
    i32 x[4], y[4];
    // Word 0 holds the opcode and first colour, so vertices start at word 1. The stride is 1 for
    // flat primitives, 2 when each vertex has a texture or a colour word, and 3 when it has both.
    void decode(int n, int first, int stride)
    {
        for (int k = 0; k < n; ++k)
            parse_vertex(w(first + k * stride), &x[k], &y[k]);
    }
    void offset(int n)
    {
        for (int k = 0; k < n; ++k) {
            x[k] += draw_offset_x;
            y[k] += draw_offset_y;
        }
    }
    bool outside(int n) const { return draw_area_out_bbox(x, y, n) != 0; }
    // Tests only that the sides are horizontal and vertical, not which one is left or top, so
    // mirrored rectangles pass and callers must order the coordinates themselves.
    bool axis_aligned() const { return x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3]; }
};

bool native_wide() { return ws_mode == 2 && !gpu_ws_present_native_43(); }
bool source_known() { return gp0_cmd_source_addr != kUnknown; }

// The three vertices (a, b, c) of one triangle of a primitive.
void precise(int wa, int wb, int wc, const Verts& v, int a, int b, int c)
{
    // The coordinates handed over are those about to be drawn, with transforms and draw offset
    // applied, while the word indices lead back to the vertices as the command gave them.
    const i32 xs[3] = {v.x[a], v.x[b], v.x[c]}, ys[3] = {v.y[a], v.y[b], v.y[c]};
    prepare_precise_triangle(wa, wb, wc, xs, ys);
}

// Rectangles: drawn unless wholly outside the drawing area widened by the widescreen margin.
bool rect_clipped(i32 x, i32 y, i32 width, i32 height)
{
    i32 left, right;
    draw_area_widened(&left, &right);
    // Both limits are inclusive, so the last column is x + width - 1. With left = 0, a 16-pixel
    // rectangle at x = -16 ends at -1 and is dropped; at -15 it still shows one column.
    return x + width - 1 < left || x > right || y + height - 1 < draw_area_top || y > draw_area_bottom;
}

// x scaled about an anchor by the squash ratio, rounding half away from the anchor.
i32 squash_about(i32 x, i32 anchor)
{
    // The half is given the sign of d because C++ division truncates towards zero. With a ratio of
    // 3/4 and anchor 160, x = 10 gives d = -150, then (-450 - 2) / 4 = -113, so the result is 47.
    const i32 d = x - anchor, half = d < 0 ? -(ws_xden / 2) : ws_xden / 2;
    return anchor + (d * ws_xnum + half) / ws_xden;
}

// A width of 0 would come out as 1, so callers squash only widths above 0. At 3/4, 16 becomes (48
// + 2) / 4 = 12.
i32 squash_width(i32 width) { return std::max(1, (width * ws_xnum + ws_xden / 2) / ws_xden); }

// ---- the split-screen divider ----

// In native-wide split screen the black bar between the halves is drawn into VRAM, not the wide surface.
bool split_layout_active(GpuDisplayInfo* info)
{
    // `info` is filled only when the result is true, so callers must test the result before
    // reading it.
    if (!native_wide() || !ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr))
        return false;
    gpu_get_display_info(info);
    return true;
}

i32 display_centre(const GpuDisplayInfo& d) { return d.width / 2; }

void draw_divider_rect(i32 x, i32 y, i32 width, i32 height)
{
    // Takes VRAM coordinates, draw offset included. The wide target is off only for this one
    // rectangle; ws_nw_sync_target has to follow so that later primitives do not inherit that
    // state.
    gr_wide_disable_target();
    gr_set_semi_transparency(0, semi_transparency);
    gr_draw_flat_rect(x, y, width, height, 0);
    ws_nw_sync_target();
}

bool divider_quad(const Verts& v)
{
    GpuDisplayInfo d;
    if (!is_black_opaque() || !v.axis_aligned() || !split_layout_active(&d))
        return false;
    const i32 c = display_centre(d), left = v.x[0] + draw_offset_x, right = v.x[1] + draw_offset_x;
    // The bar must be one or two pixels wide, touch the centre and span the whole height. On a
    // 320-wide display the centre is 160, so left may be 159 or 160 and right 160 or 161. x is
    // compared with the draw offset added, y without it.
    if (left < c - 1 || left > c || right < c || right > c + 1 || v.y[0] > 0 || v.x[0] >= v.x[1] || v.y[2] < d.height)
        return false;
    draw_divider_rect(left, v.y[0] + draw_offset_y, v.x[1] - v.x[0], v.y[2] - v.y[0]);
    return true;
}

// A screen mask's bands and edges continued into the widened margins, in the quad's colour.
void screen_mask_margins(const Verts& v)
{
    // Draws only the added margin parts; the quad itself is still drawn by flat_quad. It expects
    // vertices that are not yet transformed and have no draw offset.
    const i32 m = psx_ws_x_margin(), width = gpu_ws_display_width();
    if (m <= 0 || width <= 0)
        return;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const i32 screen_h = d.height ? d.height : 240;
    const i32 x_lo = std::min({v.x[0], v.x[1], v.x[2], v.x[3]}), x_hi = std::max({v.x[0], v.x[1], v.x[2], v.x[3]});
    const i32 y_lo = std::min({v.y[0], v.y[1], v.y[2], v.y[3]}), y_hi = std::max({v.y[0], v.y[1], v.y[2], v.y[3]});
    const u16 c = colour555(0);
    // Fills columns from..to, end excluded, over the quad's whole vertical extent; an empty range
    // draws nothing.
    auto fill = [&](i32 from, i32 to) {
        if (to > from)
            gr_draw_flat_rect(from + draw_offset_x, y_lo + draw_offset_y, to - from, y_hi - y_lo, c);
    };
    semi();
    // A horizontal band: full width, touching the top or the bottom of the screen but not both.
    // With width 320 and a margin of 53, a band from 0 to 320 is continued over -53..0 and
    // 320..373.
    if (v.axis_aligned() && x_lo <= 0 && x_hi >= width &&
        ((y_lo <= 0 && y_hi < screen_h) || (y_lo > 0 && y_hi >= screen_h))) {
        if (x_lo > -m)
            fill(-m, x_lo);
        if (x_hi < width + m)
            fill(x_hi, width + m);
        return;
    }
    // What remains are side pieces, which must span the screen height exactly. The piece is
    // continued outwards from its vertical outer edge, so a slanted inner edge keeps its shape; at
    // most one side is filled.
    if (y_lo != 0 || y_hi != screen_h)
        return;
    const bool left_vertical = v.x[0] == v.x[2], right_vertical = v.x[1] == v.x[3];
    if (left_vertical && x_lo > -m && x_lo <= 0)
        fill(-m, x_lo);
    else if (right_vertical && x_hi >= width && x_hi < width + m)
        fill(x_hi, width + m);
}

// ---- triangles ----

// Offset and drawing-area test: false when the primitive lies wholly outside.
bool place(Verts& v, int n)
{
    // The offset is added in place even when the result is false, so this may run only once per
    // primitive, and after the transforms that expect display-relative coordinates.
    v.offset(n);
    return !v.outside(n);
}

// What every triangle does before it is drawn: decode (with the texture page of textured ones), the
// oversize test, the HUD transforms, the offset and the drawing-area test. False: not drawn.
bool prepare_triangle(Verts& v, int stride, int page_word)
{
    v.decode(3, 1, stride);
    // 0 can stand for "no texture page" because word 0 is the opcode word. The page is stored
    // before the size test, so a rejected triangle still changes it for later commands.
    if (page_word)
        texture_page_from(w(page_word));
    // Tested on the coordinates of the command, so a widescreen transform cannot change which
    // triangles count as oversize.
    if (gpu_triangle_rejected(v.x, v.y, 0, 2))
        return false;
    ws_auto_ui_transform_part(v.x, v.y, 3);
    ws_nw_hud_shift_vertices(v.x, 3);
    return place(v, 3);
}

// Vertices a, b, c from command words wa, wb, wc; a textured vertex's texture word follows it, a
// shaded one's colour comes before it.
void draw_textured(const Verts& v, int a, int b, int c, int wa, int wb, int wc)
{
    precise(wa, wb, wc, v, a, b, c);
    prepare_texture_triangle(wa, wb, wc);
    // The CLUT comes from word 2 and the page from word 4 whichever vertices are drawn: only the
    // first two texture words carry them, and the second half of a quad shares them.
    gr_draw_textured_triangle(v.x[a], v.y[a], tex_u(w(wa + 1)), tex_v(w(wa + 1)), v.x[b], v.y[b], tex_u(w(wb + 1)),
                              tex_v(w(wb + 1)), v.x[c], v.y[c], tex_u(w(wc + 1)), tex_v(w(wc + 1)), clut_x(w(2)),
                              clut_y(w(2)), polygon_page(w(4)));
}

void draw_gouraud(const Verts& v, int a, int b, int c, int wa, int wb, int wc)
{
    precise(wa, wb, wc, v, a, b, c);
    // For the vertex at word 1 the colour word is word 0, the command word itself.
    gr_draw_gouraud_triangle(v.x[a], v.y[a], colour555(wa - 1), v.x[b], v.y[b], colour555(wb - 1), v.x[c], v.y[c],
                             colour555(wc - 1));
}

void draw_shaded_textured(const Verts& v, int a, int b, int c, int wa, int wb, int wc)
{
    // Unlike draw_textured and draw_gouraud, this does not prepare the triangle: callers run
    // precise() and prepare_texture_triangle() first, which lets a mod replace the precise values
    // in between. Colours stay 24-bit and the raw bit goes with the draw, so callers set semi()
    // rather than modulate().
    auto u = [](int word) { return tex_u(w(word + 1)); };
    auto t = [](int word) { return tex_v(w(word + 1)); };
    auto col = [](int word) { return w(word - 1) & 0xFFFFFF; };
    gr_draw_shaded_textured_triangle(v.x[a], v.y[a], u(wa), t(wa), col(wa), v.x[b], v.y[b], u(wb), t(wb), col(wb),
                                     v.x[c], v.y[c], u(wc), t(wc), col(wc), clut_x(w(2)), clut_y(w(2)),
                                     polygon_page(w(5)), raw_bit());
}

void flat_triangle()
{
    Verts v;
    if (!prepare_triangle(v, 1, 0))
        return;
    semi();
    precise(1, 2, 3, v, 0, 1, 2);
    gr_draw_flat_triangle(v.x[0], v.y[0], v.x[1], v.y[1], v.x[2], v.y[2], colour555(0));
}

void textured_triangle()
{
    if (native_wide_projective_draw())
        return;
    Verts v;
    if (!prepare_triangle(v, 2, 4))
        return;
    modulate();
    draw_textured(v, 0, 1, 2, 1, 3, 5);
}

void gouraud_triangle()
{
    Verts v;
    if (!prepare_triangle(v, 2, 0))
        return;
    semi();
    draw_gouraud(v, 0, 1, 2, 1, 3, 5);
}

void shaded_textured_triangle()
{
    if (native_wide_projective_draw())
        return;
    Verts v;
    if (!prepare_triangle(v, 3, 5))
        return;
    // Offers the whole nine-word packet to the service mods; bank 0 means the texture comes from
    // VRAM as usual.
    const u32 bank = core_service_mod_texture_packet_bank(gp0_cmd_source_addr, gp0_cmd_buf, 9);
    if (bank == 0) {
        semi();
        precise(1, 4, 7, v, 0, 1, 2);
        prepare_texture_triangle(1, 4, 7);
        draw_shaded_textured(v, 0, 1, 2, 1, 4, 7);
        return;
    }
    // A mod's texture bank: only the OpenGL renderer can draw from one.
    if (gr_backend() != GR_OPENGL || !gr_select_texture_bank(bank))
        return;
    semi();
    precise(1, 4, 7, v, 0, 1, 2);
    prepare_texture_triangle(1, 4, 7);
    ModTexturePrecision p;
    u32 scratch[32];
    if (core_service_mod_texture_packet_precision(gp0_cmd_source_addr, &p, scratch)) {
        // Converts to 16.16 fixed point with the draw offset included: 12.5 with an offset of 100
        // becomes 112.5 * 65536 = 7372800.
        auto fx = [](float c, i32 off) { return static_cast<i32>((c + static_cast<float>(off)) * 65536.0f); };
        // Has to come after precise(), so that the mod's positions are the ones in force when the
        // triangle is drawn.
        gr_set_precise_triangle(1, fx(p.x[0], draw_offset_x), fx(p.y[0], draw_offset_y), fx(p.x[1], draw_offset_x),
                                fx(p.y[1], draw_offset_y), fx(p.x[2], draw_offset_x), fx(p.y[2], draw_offset_y));
        gr_set_perspective_triangle(1, p.w[0], p.w[1], p.w[2]);
    }
    draw_shaded_textured(v, 0, 1, 2, 1, 4, 7);
    // The selected bank outlasts the draw, so it is put back to 0; otherwise the next textured
    // primitive would sample the mod's texture.
    gr_select_texture_bank(0);
}

// ---- quads: halves (0, 1, 2) and (2, 1, 3) ----

struct Halves {
    bool first, second;
    bool none() const { return !first && !second; }
};

// Decodes a quad (with the texture page of textured ones) and tests each half for its size.
Halves decode_quad(Verts& v, int stride, int page_word)
{
    v.decode(4, 1, stride);
    if (page_word)
        texture_page_from(w(page_word));
    // Each half is judged alone, so a quad with one oversize half still draws the other.
    return {!gpu_triangle_rejected(v.x, v.y, 0, 2), !gpu_triangle_rejected(v.x, v.y, 2, 3)};
}

void flat_quad()
{
    Verts v;
    const Halves h = decode_quad(v, 1, 0);
    // The divider is recognised on the untouched vertices, before any transform can move it off
    // the centre.
    if (divider_quad(v) || h.none())
        return;
    // A nonzero result means the vertices have been transformed already; the automatic UI,
    // backdrop and HUD steps below are then skipped so that they do not move them a second time.
    // Screen masks skip the same steps.
    const bool radial = ws_nw_radial_mask_transform(v.x, v.y) != 0;
    const bool mask = native_wide() && source_known() && ws_screen_mask_tagged();
    if (!mask && !radial)
        ws_auto_ui_transform_quad(v.x, v.y);
    // Needs the quad as the command gave it, so it comes before ws_screen_transform_quad.
    if (mask)
        screen_mask_margins(v);
    ws_screen_transform_quad(v.x);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // Falls back to 240 lines when the display reports a height of 0.
    const i32 screen_h = d.height ? d.height : 240;
    if (v.axis_aligned() && v.x[0] <= 0 && v.y[0] <= 0 && v.x[1] >= gpu_ws_display_width() && v.y[2] >= screen_h) {
        // A full-screen rectangle: widened in native-wide mode, and drawn as one rectangle.
        i32 x = v.x[0], width = v.x[1] - v.x[0];
        ws_expand_fullscreen_rect(&x, v.y[0], &width, v.y[2] - v.y[0]);
        semi();
        gr_draw_flat_rect(x + draw_offset_x, v.y[0] + draw_offset_y, width, v.y[2] - v.y[0], colour555(0));
        return;
    }
    if (!mask && !radial) {
        ws_nw_backdrop_stretch_quad(v.x, v.y);
        ws_nw_hud_shift_vertices(v.x, 4);
    }
    if (!place(v, 4))
        return;
    semi();
    if (semi_bit() && ws_axis_aligned_quad(v.x, v.y)) {
        // One rectangle, so that the shared diagonal is not blended twice.
        const i32 x0 = std::min({v.x[0], v.x[1], v.x[2], v.x[3]}), x1 = std::max({v.x[0], v.x[1], v.x[2], v.x[3]});
        const i32 y0 = std::min({v.y[0], v.y[1], v.y[2], v.y[3]}), y1 = std::max({v.y[0], v.y[1], v.y[2], v.y[3]});
        if (x1 > x0 && y1 > y0)
            gr_draw_flat_rect(x0, y0, x1 - x0, y1 - y0, colour555(0));
        return;
    }
    if (h.first) {
        precise(1, 2, 3, v, 0, 1, 2);
        gr_draw_flat_triangle(v.x[0], v.y[0], v.x[1], v.y[1], v.x[2], v.y[2], colour555(0));
    }
    if (h.second) {
        // The second half starts at vertex 2 and shares vertices 2 and 1 with the first. Vertex k
        // lies at word k + 1, hence words 3, 2, 4.
        precise(3, 2, 4, v, 2, 1, 3);
        gr_draw_flat_triangle(v.x[2], v.y[2], v.x[1], v.y[1], v.x[3], v.y[3], colour555(0));
    }
}

// The four vertices of a sprite-form quad that have precise positions.
int precise_vertex_count(const Verts& raw)
{
    // Vertices lie at words 1, 3, 5 and 7, and each is looked up by its address in memory. The
    // source address must therefore be known, and `raw` must hold the coordinates as decoded from
    // those words.
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        const int word = 1 + 2 * k;
        n += pgxp_probe_precise_vertex(gp0_cmd_source_addr + 4u * word, w(word), raw.x[k], raw.y[k]) != 0;
    }
    return n;
}

// A textured quad that is an axis-aligned rectangle with an aligned texture is drawn as a sprite;
// returns false when it is to be drawn as triangles.
bool textured_quad_sprite(const Verts& v, const Verts& raw)
{
    const int u[4] = {tex_u(w(2)), tex_u(w(4)), tex_u(w(6)), tex_u(w(8))};
    const int t[4] = {tex_v(w(2)), tex_v(w(4)), tex_v(w(6)), tex_v(w(8))};
    // u must stay the same down each vertical side and v along each horizontal one; a rotated or
    // sheared texture cannot be drawn as a rectangle.
    if (!v.axis_aligned() || u[0] != u[2] || u[1] != u[3] || t[0] != t[1] || t[2] != t[3])
        return false;
    if ((gte_geometry_correction_enabled() || gpu_texture_correction_enabled()) && source_known()) {
        const int n = precise_vertex_count(raw);
        // With a correction enabled and all four vertices precise, the quad goes to the triangle
        // path, which can use those positions. With one to three precise vertices it stays a
        // sprite, so the halves do not mix precise and whole-pixel corners.
        if (n == 4) {
            pgxp_note_rect_bypass(1);
            return false;
        }
        if (n > 0)
            pgxp_note_rect_bypass(0);
    }
    // No area: true tells the caller the quad is finished, though nothing was drawn.
    if (v.x[0] == v.x[1] || v.y[0] == v.y[2])
        return true;
    const bool lr = v.x[0] < v.x[1], tb = v.y[0] < v.y[2];
    const i32 left = std::min(v.x[0], v.x[1]), top = std::min(v.y[0], v.y[2]);
    const i32 width = std::abs(v.x[1] - v.x[0]), height = std::abs(v.y[2] - v.y[0]);
    // Pairs the texture edges with the sorted screen edges. If x runs from 100 to 84 while u runs
    // from 0 to 16, then left = 84, u0 = 16 and u1 = 0; u1 - u0 is -16, not 16, so the scaled call
    // draws it mirrored.
    const int u0 = lr ? u[0] : u[1], u1 = lr ? u[1] : u[0];
    const int v0 = tb ? t[0] : t[2], v1 = tb ? t[2] : t[0];
    if (u1 - u0 == width && v1 - v0 == height)
        gr_draw_textured_rect(left, top, width, height, u0, v0, clut_x(w(2)), clut_y(w(2)), polygon_page(w(4)));
    else
        gr_draw_textured_rect_scaled(left, top, width, height, u0, v0, u1, v1, clut_x(w(2)), clut_y(w(2)),
                                     polygon_page(w(4)));
    return true;
}

void textured_quad()
{
    if (native_wide_projective_draw())
        return;
    Verts v;
    const Halves h = decode_quad(v, 2, 4);
    if (h.none())
        return;
    // The precise-vertex lookup compares against the command's own coordinates, so they are kept
    // before the transforms below change them.
    const Verts raw = v;
    i32 anchor;
    if (ws_tagged_anchor(&anchor))
        for (i32& x : v.x)
            x = squash_about(x, anchor);
    ws_auto_ui_transform_quad(v.x, v.y);
    ws_nw_backdrop_stretch_quad(v.x, v.y);
    ws_nw_hud_shift_vertices(v.x, 4);
    if (!place(v, 4))
        return;
    modulate();
    // Handles the quad as a whole; the two halves are drawn only when it declines.
    if (textured_quad_sprite(v, raw))
        return;
    if (h.first)
        draw_textured(v, 0, 1, 2, 1, 3, 5);
    if (h.second)
        draw_textured(v, 2, 1, 3, 5, 3, 7);
}

void gouraud_quad()
{
    Verts v;
    const Halves h = decode_quad(v, 2, 0);
    if (h.none())
        return;
    // As in flat_quad, a quad taken by the radial mask transform skips the other transforms.
    if (!ws_nw_radial_mask_transform(v.x, v.y)) {
        ws_screen_transform_quad(v.x);
        ws_auto_ui_transform_quad(v.x, v.y);
        ws_nw_backdrop_stretch_quad(v.x, v.y);
        ws_nw_hud_shift_vertices(v.x, 4);
    }
    if (!place(v, 4))
        return;
    const u32 colours[4] = {w(0), w(2), w(4), w(6)};
    shaded_quad_capture_note(v.x, v.y, colours);
    semi();
    if (h.first)
        draw_gouraud(v, 0, 1, 2, 1, 3, 5);
    if (h.second)
        draw_gouraud(v, 2, 1, 3, 5, 3, 7);
}

void shaded_textured_quad()
{
    if (native_wide_projective_draw())
        return;
    Verts v;
    const Halves h = decode_quad(v, 3, 5);
    if (h.none())
        return;
    ws_screen_transform_quad(v.x);
    ws_auto_ui_transform_quad(v.x, v.y);
    ws_nw_hud_shift_vertices(v.x, 4);
    if (!place(v, 4))
        return;
    // Blending only, since each vertex brings its own colour and the raw bit is passed in the draw
    // call.
    semi();
    if (h.first) {
        precise(1, 4, 7, v, 0, 1, 2);
        prepare_texture_triangle(1, 4, 7);
        draw_shaded_textured(v, 0, 1, 2, 1, 4, 7);
    }
    if (h.second) {
        precise(7, 4, 10, v, 2, 1, 3);
        prepare_texture_triangle(7, 4, 10);
        draw_shaded_textured(v, 2, 1, 3, 7, 4, 10);
    }
}

// ---- lines ----

bool line_too_long(const Verts& v) { return std::abs(v.x[1] - v.x[0]) > 1023 || std::abs(v.y[1] - v.y[0]) > 511; }

bool divider_line(const Verts& v)
{
    GpuDisplayInfo d;
    if (v.x[0] != v.x[1] || !is_black_opaque() || !split_layout_active(&d))
        return false;
    const i32 c = display_centre(d), x = v.x[0] + draw_offset_x;
    const i32 top = std::min(v.y[0], v.y[1]), bottom = std::max(v.y[0], v.y[1]);
    // A line includes its end point, so on a 240-line display reaching y = 239 is enough, where a
    // divider quad has to reach 240.
    if (x < c - 1 || x > c + 1 || top > 0 || bottom < d.height - 1)
        return false;
    gr_wide_disable_target();
    gr_set_semi_transparency(0, semi_transparency);
    gr_draw_line(x, v.y[0] + draw_offset_y, x, v.y[1] + draw_offset_y, 0);
    ws_nw_sync_target();
    return true;
}

void line()
{
    Verts v;
    v.decode(2, 1, 1);
    if (line_too_long(v) || divider_line(v))
        return;
    ws_nw_hud_shift_vertices(v.x, 2);
    if (!place(v, 2))
        return;
    semi();
    gr_draw_line(v.x[0], v.y[0], v.x[1], v.y[1], colour555(0));
}

void shaded_line()
{
    Verts v;
    // The colours are words 0 and 2 and the vertices words 1 and 3.
    v.decode(2, 1, 2);
    if (line_too_long(v))
        return;
    ws_nw_hud_shift_vertices(v.x, 2);
    if (!place(v, 2))
        return;
    semi();
    gr_draw_shaded_line(v.x[0], v.y[0], colour555(0), v.x[1], v.y[1], colour555(2));
}

// ---- rectangles ----

void flat_rect()
{
    i32 x, y;
    parse_vertex(w(1), &x, &y);
    // Sizes are capped here, not masked as in textured_rect: a width of 1024 becomes 1023 here and
    // 0 there.
    i32 width = std::min<i32>(w(2) & 0xFFFF, 1023), height = std::min<i32>(w(2) >> 16, 511);
    GpuDisplayInfo d;
    if (is_black_opaque() && (w(2) & 0xFFFF) != 0 && split_layout_active(&d)) {
        const i32 c = display_centre(d), left = x + draw_offset_x, right = left + width;
        if (left >= c - 1 && left <= c && right >= c && right <= c + 1 && y <= 0 && y + height >= d.height) {
            draw_divider_rect(left, y + draw_offset_y, width, height);
            return;
        }
    }
    // Runs before the squash, on display-relative coordinates, and may change both x and width.
    ws_expand_fullscreen_rect(&x, y, &width, height);
    // The squash applies only when the ratio is not 1 and the picture is not presented as 4:3. The
    // width test keeps squash_width from turning an empty rectangle into a one-pixel one.
    if (ws_xnum != ws_xden && !gpu_ws_present_native_43() && width > 0) {
        if (const WsTag* tag = ws_screen_tag()) {
            x = squash_about(x, tag->anchor);
            width = squash_width(width);
        } else {
            ws_auto_ui_transform_rect(&x, &y, &width, &height);
        }
    }
    // Taken from the squashed position and width, before the draw offset is added.
    const i32 shift = ws_nw_hud_shift(x, width);
    if (width < 1 || height < 1)
        return;
    x += shift + draw_offset_x;
    y += draw_offset_y;
    if (rect_clipped(x, y, width, height))
        return;
    semi();
    gr_draw_flat_rect(x, y, width, height, colour555(0));
}

// Where a HUD sprite is anchored when squashed: the display edge or centre nearest its centre.
i32 hud_sprite_anchor(i32 x, i32 width)
{
    // Splits the display into thirds by the sprite's centre. On a 320-wide display the limits are
    // 106 and 213: a centre of 50 anchors at 0, 160 at 160 and 250 at 320.
    const i32 screen = gpu_ws_display_width(), centre = x + width / 2;
    if (centre < screen / 3)
        return 0;
    if (centre < 2 * screen / 3)
        return screen / 2;
    return screen;
}

void textured_rect()
{
    i32 x, y;
    parse_vertex(w(1), &x, &y);
    const int u = tex_u(w(2)), t = tex_v(w(2));
    const u16 cx = clut_x(w(2)), cy = clut_y(w(2));
    // The size fields wrap: 10 bits of width and 9 of height, so a width of 1024 reads as 0.
    i32 width = w(3) & 0x3FF, height = (w(3) >> 16) & 0x1FF;
    if (native_wide() && source_known() && height != 0)
        ws_reveal_clear_rect(y + draw_offset_y, height);
    // A true result means the tagged screen's tiles have dealt with the sprite, so it must not be
    // drawn again.
    if (width != 0 && height != 0 && ws_screen_tag() &&
        ws_screen_tag_tiles(x, y, width, height, u, t, cx, cy, rect_page()))
        return;
    // `drawn` is the width on the screen and `width` stays the width in the texture; when they
    // differ, the sprite is drawn scaled from the same texels.
    i32 drawn = width;
    // The tag's anchor comes first, then the automatic UI transform, then the HUD squash. The
    // automatic transform is called before ws_hud_sprt is looked at, because it moves the
    // rectangle itself and has to run even with the HUD squash off.
    if (ws_xnum != ws_xden && !gpu_ws_present_native_43() && width > 0) {
        i32 anchor;
        if (ws_tagged_anchor(&anchor)) {
            x = squash_about(x, anchor);
            drawn = squash_width(width);
        } else if (!ws_auto_ui_transform_rect(&x, &y, &drawn, &height) && ws_hud_sprt) {
            x = squash_about(x, hud_sprite_anchor(x, width));
            drawn = squash_width(width);
        }
    }
    const i32 shift = ws_nw_hud_shift(x, drawn);
    if (height < 1 || drawn < 1)
        return;
    x += shift + draw_offset_x;
    y += draw_offset_y;
    if (rect_clipped(x, y, drawn, height))
        return;
    modulate();
    if (drawn == width)
        gr_draw_textured_rect(x, y, width, height, u, t, cx, cy, rect_page());
    else
        gr_draw_textured_rect_scaled(x, y, drawn, height, u, t, u + width, t + height, cx, cy, rect_page());
    if (psx_ws_x_margin() > 0 && source_known()) {
        ws_repeat_rect_margins(x, y, width, height, u, t, cx, cy, rect_page());
        ws_feedback_rect(x, y, width, height, u, t, rect_page());
    }
}

// The position of a fixed-size rectangle after the sprite transform and the HUD shift.
struct Sprite {
    // Set by fixed_sprite: x and y include the draw offset, and w and h are the size on the
    // screen, which may differ from the command's nominal size.
    i32 x, y, w, h;
};

// Returns false when the transform ends the command.
bool fixed_sprite(int size, Sprite* s)
{
    parse_vertex(w(1), &s->x, &s->y);
    s->h = size;
    // A negative result ends the command, 0 keeps the nominal width and a positive one is the new
    // width. The height may change through s->h, while y is passed by value and stays as decoded.
    const int r = ws_sprt_fixed_transform(&s->x, s->y, size, &s->h);
    if (r < 0)
        return false;
    s->w = r == 0 ? size : r;
    s->x += ws_nw_hud_shift(s->x, s->w) + draw_offset_x;
    s->y += draw_offset_y;
    return true;
}

void dot()
{
    Sprite s;
    if (!fixed_sprite(1, &s) || rect_clipped(s.x, s.y, 1, 1))
        return;
    semi();
    gr_draw_flat_rect(s.x, s.y, 1, 1, colour555(0));
}

void textured_dot()
{
    Sprite s;
    if (!fixed_sprite(1, &s))
        return;
    modulate();
    gr_draw_textured_rect(s.x, s.y, 1, 1, tex_u(w(2)), tex_v(w(2)), clut_x(w(2)), clut_y(w(2)), rect_page());
}

void rect8(bool textured)
{
    Sprite s;
    // The transform can leave a height below 1, which has nothing to draw.
    if (!fixed_sprite(8, &s) || s.h < 1 || rect_clipped(s.x, s.y, s.w, s.h))
        return;
    if (!textured) {
        semi();
        gr_draw_flat_rect(s.x, s.y, s.w, s.h, colour555(0));
        return;
    }
    modulate();
    const int u = tex_u(w(2)), t = tex_v(w(2));
    // The plain call serves only the unchanged 8 x 8 size; otherwise the same 8 x 8 texels are
    // stretched or squeezed to the new size.
    if (s.w == 8 && s.h == 8)
        gr_draw_textured_rect(s.x, s.y, 8, 8, u, t, clut_x(w(2)), clut_y(w(2)), rect_page());
    else
        gr_draw_textured_rect_scaled(s.x, s.y, s.w, s.h, u, t, u + 8, t + 8, clut_x(w(2)), clut_y(w(2)), rect_page());
}

void rect16()
{
    Sprite s;
    if (!fixed_sprite(16, &s))
        return;
    semi();
    gr_draw_flat_rect(s.x, s.y, s.w, s.h, colour555(0));
}

void textured_rect16()
{
    // Nonzero is the address of the packet's slot in the background ring. Such a tile skips
    // fixed_sprite, which would otherwise transform and shift it again.
    const u32 slot = ws_bg2d_host_packet();
    Sprite s;
    if (slot) {
        // A packet of the background host ring is already in wide coordinates.
        parse_vertex(w(1), &s.x, &s.y);
        s.w = s.h = 16;
        s.x += draw_offset_x;
        s.y += draw_offset_y;
    } else if (!fixed_sprite(16, &s)) {
        return;
    }
    if (rect_clipped(s.x, s.y, s.w, s.h))
        return;
    // Stay 0 for ordinary packets, so neither marker matches them.
    u32 marker = 0, bank_word = 0;
    if (slot) {
        psx_peek_word(slot + 24, &marker);
        psx_peek_word(slot + 16, &bank_word);
    }
    bool bank_selected = false;
    // The bank number is the high half of the word at slot + 16, and 0 there means no bank. A
    // banked tile is dropped when the renderer is not OpenGL or the bank cannot be selected.
    if (slot && (marker & 0x7FFFFFFF) == kHostPacketMarkerBanked && (bank_word >> 16) != 0) {
        if (gr_backend() != GR_OPENGL || !gr_select_texture_bank_live_clut(bank_word >> 16))
            return;
        bank_selected = true;
    }
    modulate();
    const int u = tex_u(w(2)), t = tex_v(w(2));
    const bool host = (marker & 0x7FFFFFFF) == kHostPacketMarker || (marker & 0x7FFFFFFF) == kHostPacketMarkerBanked;
    // The marker's top bit asks for a horizontal mirror. The end coordinate is excluded, so with u
    // = 32 the range 47 to 31 samples texels 47 down to 32, the same sixteen in reverse.
    if (slot && host && (marker & 0x80000000u))
        gr_draw_textured_rect_scaled(s.x, s.y, 16, 16, u + 15, t, u - 1, t + 16, clut_x(w(2)), clut_y(w(2)),
                                     rect_page());
    else if (s.w == 16 && s.h == 16)
        gr_draw_textured_rect(s.x, s.y, 16, 16, u, t, clut_x(w(2)), clut_y(w(2)), rect_page());
    else
        gr_draw_textured_rect_scaled(s.x, s.y, s.w, s.h, u, t, u + 16, t + 16, clut_x(w(2)), clut_y(w(2)), rect_page());
    // Undone only if this tile selected a bank, so that the next primitive samples VRAM again.
    if (bank_selected)
        gr_select_texture_bank(0);
}

}  // namespace

// Expects the whole command in gp0_cmd_buf; the longest, a shaded textured quad, is read up to
// word 11.
void gp0_draw_command(u32 opcode)
{
    const u32 op = opcode & 0xFF;
    // The two lowest opcode bits are the semi-transparency and raw flags, which handlers read from
    // word 0, so 0x2C to 0x2F all reach textured_quad. Lines take two groups each: 0x40 to 0x47
    // and 0x50 to 0x57.
    switch (op >> 2) {
    case 0x20 >> 2:
        flat_triangle();
        break;
    case 0x24 >> 2:
        textured_triangle();
        break;
    case 0x28 >> 2:
        flat_quad();
        break;
    case 0x2C >> 2:
        textured_quad();
        break;
    case 0x30 >> 2:
        gouraud_triangle();
        break;
    case 0x34 >> 2:
        shaded_textured_triangle();
        break;
    case 0x38 >> 2:
        gouraud_quad();
        break;
    case 0x3C >> 2:
        shaded_textured_quad();
        break;
    case 0x40 >> 2:
    case 0x44 >> 2:
        line();
        break;
    case 0x50 >> 2:
    case 0x54 >> 2:
        shaded_line();
        break;
    case 0x60 >> 2:
        flat_rect();
        break;
    case 0x64 >> 2:
        textured_rect();
        break;
    case 0x68 >> 2:
        dot();
        break;
    case 0x6C >> 2:
        textured_dot();
        break;
    case 0x70 >> 2:
        rect8(false);
        break;
    case 0x74 >> 2:
        rect8(true);
        break;
    case 0x78 >> 2:
        rect16();
        break;
    case 0x7C >> 2:
        textured_rect16();
        break;
    default:
        break;  // polylines never arrive here
    }
}
