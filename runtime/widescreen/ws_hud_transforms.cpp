/*
 * Rewrites the coordinates of the drawing command being executed. The squash transforms try an
 * explicit HUD anchor first, then the exclusions and size tests, and last the item that the
 * linked-list prepass found for the command; the first rule that applies decides, and a return of
 * 0 leaves the arguments as they were. The native-wide functions move or widen shapes by the
 * configured offset instead of scaling them. The last function draws a textured polygon itself
 * from tracked projections. They read the state of the current command, so they must run while it
 * is executing.
 */
#include "widescreen/ws_hud_transforms.h"

#include <algorithm>
#include <cmath>

#include "core/service_mods.h"
#include "devices/pgxp.h"
#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_screen_masks.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_view.h"

u64 ws_auto_ui_transform_count = 0;

namespace {

constexpr u32 kUnknown = 0xFFFFFFFF;

inline bool squash_ratio() { return ws_xnum != ws_xden; }
inline bool native_wide() { return ws_mode == 2 && !gpu_ws_present_native_43(); }
inline int sign_of(int v) { return (v > 0) - (v < 0); }

i32 view_x()
{
    i32 vx = 0;
    ws_local_viewport_layout(&vx, nullptr, nullptr, nullptr);
    return vx;
}

i32 display_h()
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.height ? d.height : 240;
}

// One x of an item's transform, about the item's anchor, with the shared-copy offset.
i32 item_x(i32 x, const WsUiItem& item, double s)
{
    const i32 d = x - item.anchor;
    // Below full size both factors go into one lround, so the offset is rounded once: with 9/16, s
    // = 0.866 and d = 100, 56.25 * 0.866 gives 49.
    const i32 moved =
        s >= 1.0 ? ws_squash_round(d) : static_cast<i32>(std::lround(static_cast<double>(ws_xnum) * d / ws_xden * s));
    return item.anchor + moved + ws_shared_ui_delta();
}

i32 item_y(i32 y, const WsUiItem& item, double s)
{
    // Height takes the size factor alone, since the ratio narrows only x; a point at the vertical
    // anchor stays put.
    return item.vertical_anchor + static_cast<i32>(std::lround((y - item.vertical_anchor) * s));
}

// The transform tried before every other: an explicit HUD anchor moves every x; true when it applied.
bool explicit_anchor_xs(i32* xs, int n)
{
    i32 a = 0, projected = 0;
    if (!ws_projection_hud_anchor_ex(&a, &projected))
        return false;
    const i32 shift = projected ? ws_projected_hud_shift(a) : 0;
    for (int i = 0; i < n; ++i)
        xs[i] = projected ? xs[i] + shift : a + ws_squash_round(xs[i] - a);
    return true;
}

// The exclusions before an item is looked up: a native-wide explicit anchor, or a sprite or screen tag.
bool excluded()
{
    i32 side = 0, projected = 0;
    if (native_wide() && ws_explicit_hud_anchor_ex(&side, &projected))
        return true;
    return psx_ws_prim_is_tagged() != 0;
}

// The box covers the screen, or is too big to be HUD.
bool screen_sized(i32 x0, i32 x1, i32 y0, i32 y1)
{
    const i32 vx = view_x(), w = gpu_ws_display_width(), h = display_h();
    // On a 320x240 picture a 200x80 box is refused, while a 200x60 one passes because 60 does not
    // exceed 240 / 4.
    return (x0 <= vx && x1 >= vx + w && y0 <= 0 && y1 >= h) || (x1 - x0 > w / 2 && y1 - y0 > h / 4);
}

void transform_vertices(i32* xs, i32* ys, int n, const WsUiItem& item)
{
    const double s = ws_auto_ui_size();
    for (int i = 0; i < n; ++i) {
        xs[i] = item_x(xs[i], item, s);
        if (s < 1.0)
            ys[i] = item_y(ys[i], item, s);
    }
    ws_auto_ui_transform_count++;
}

i32 squash_width(i32 w) { return std::max(1, (ws_xnum * w + ws_xden / 2) / ws_xden); }

}  // namespace

i32 ws_squash_round(i32 v)
{
    // Integer division truncates toward zero, so the half must carry the sign of v. With 3/4, 10
    // gives (30 + 2) / 4 = 8 and -10 gives (-30 - 2) / 4 = -8, which keeps a shape symmetrical
    // about its anchor.
    const i32 half = v >= 0 ? ws_xden / 2 : -(ws_xden / 2);
    return (v * ws_xnum + half) / ws_xden;
}

double ws_auto_ui_size()
{
    if (!ws_auto_ui_proportional || ws_mode == 2 || ws_xden <= 0)
        return 1.0;
    // t compares the ratio with 3/4. For 9/16 it is 0.75, so the factor is about 0.866, applied to
    // x on top of the ratio and to y alone.
    const double t = ws_xnum * (4.0 / 3.0) / ws_xden;
    return t < 1.0 ? std::sqrt(t) : 1.0;
}

i32 ws_ui_x(i32 x, i32 anchor, double s)
{
    if (s >= 1.0)
        return anchor + ws_squash_round(x - anchor);
    return anchor + static_cast<i32>(std::lround(s * (static_cast<double>(ws_xnum) * (x - anchor) / ws_xden)));
}

int ws_projection_hud_anchor_ex(i32* anchor, i32* projected)
{
    if (!squash_ratio() || gpu_ws_present_native_43())
        return 0;
    i32 side = 0, p = 0;
    if (!ws_explicit_hud_anchor_ex(&side, &p))
        return 0;
    // Side -1, 0 and 1 give the left edge, centre and right edge of the view. The outputs are
    // written only on this path, so a caller must test the result before using them.
    const i32 vx = view_x(), w = gpu_ws_display_width();
    *anchor = side < 0 ? vx : side == 0 ? vx + w / 2 : vx + w;
    *projected = p;
    return 1;
}

// Turns a squash about the view's centre c into one about a: c + squash(x - c) plus this shift
// equals a + squash(x - a), up to rounding. With 3/4 and a view of 0 to 320, the right edge gives
// 80 - 40 = 40, the left edge -40 and the centre 0.
i32 ws_projected_hud_shift(i32 a)
{
    const i32 c = view_x() + gpu_ws_display_width() / 2;
    return (a - ws_squash_round(a)) - (c - ws_squash_round(c));
}

int ws_auto_ui_transform_part(i32* xs, i32* ys, int vertices)
{
    if (!squash_ratio())
        return 0;
    if (explicit_anchor_xs(xs, vertices))
        return 1;
    if (excluded())
        return 0;
    const WsUiItem* item = ws_auto_ui_item();
    if (!item)
        return 0;
    transform_vertices(xs, ys, vertices, *item);
    return 1;
}

int ws_auto_ui_transform_quad(i32 xs[4], i32 ys[4])
{
    if (!squash_ratio())
        return 0;
    if (explicit_anchor_xs(xs, 4))
        return 1;
    if (excluded())
        return 0;
    // A tilted quad skips the size test and goes by its item alone. The tests that the other
    // function repeats have already failed here without changing a coordinate.
    if (!ws_axis_aligned_quad(xs, ys))
        return ws_auto_ui_transform_part(xs, ys, 4);
    const i32 x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const i32 y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    if (screen_sized(x0, x1, y0, y1))
        return 0;
    // The lookup comes after the size test because it has side effects: it counts a candidate, and
    // a mismatch throws the whole prepass list away.
    const WsUiItem* item = ws_auto_ui_item();
    if (!item)
        return 0;
    transform_vertices(xs, ys, 4, *item);
    return 1;
}

int ws_auto_ui_transform_rect(i32* x, i32* y, i32* w, i32* h)
{
    if (!squash_ratio() || *w <= 0)
        return 0;
    i32 a = 0, projected = 0;
    if (ws_projection_hud_anchor_ex(&a, &projected)) {
        // A projected rectangle only moves; its width stays as given.
        if (projected) {
            *x += ws_projected_hud_shift(a);
        } else {
            *x = a + ws_squash_round(*x - a);
            *w = squash_width(*w);
        }
        return 1;
    }
    if (excluded() || screen_sized(*x, *x + *w, *y, *y + *h))
        return 0;
    const WsUiItem* item = ws_auto_ui_item();
    if (!item)
        return 0;
    const double s = ws_auto_ui_size();
    if (s >= 1.0) {
        *x = item->anchor + ws_shared_ui_delta() + ws_squash_round(*x - item->anchor);
        *w = squash_width(*w);
    } else {
        const i32 va = item->vertical_anchor;
        // Both edges are transformed and the size is their difference, so two rectangles that
        // share an edge still meet after rounding. The shared delta is added afterwards and cannot
        // alter the width.
        const i32 x0 = ws_ui_x(*x, item->anchor, s), x1 = ws_ui_x(*x + *w, item->anchor, s);
        const i32 y0 = static_cast<i32>(std::lround((*y - va) * s)),
                  y1 = static_cast<i32>(std::lround((*y + *h - va) * s));
        *x = x0 + ws_shared_ui_delta();
        *w = std::max(1, x1 - x0);
        *y = va + y0;
        *h = std::max(1, y1 - y0);
    }
    ws_auto_ui_transform_count++;
    return 1;
}

int ws_tagged_anchor(i32* anchor)
{
    if (!squash_ratio() || gpu_ws_present_native_43() || gp0_cmd_source_addr == kUnknown)
        return 0;
    i32 side = 0, projected = 0;
    // An explicit HUD anchor takes precedence over sprite and screen tags, so this reports none
    // when there is one.
    if (ws_explicit_hud_anchor_ex(&side, &projected))
        return 0;
    const WsTag* tag = ws_command_tag();
    if (!tag)
        return 0;
    *anchor = tag->anchor;
    return 1;
}

int ws_sprt_fixed_transform(i32* x, i32 y, i32 width, i32* height)
{
    if (!squash_ratio() || gpu_ws_present_native_43())
        return 0;
    i32 c = 0;
    if (!ws_tagged_anchor(&c)) {
        // Works on copies, so a rectangle that is refused leaves x and height untouched for the
        // fallback below.
        i32 rx = *x, ry = y, rw = width, rh = *height;
        if (ws_auto_ui_transform_rect(&rx, &ry, &rw, &rh)) {
            *x = rx;
            *height = rh;
            return rw;
        }
        if (!ws_hud_sprt)
            return 0;
        // f is six times the distance of the sprite's centre from the view's left edge, which
        // picks a third of the screen without fractions. At width 320, x = 10 and width 16 give
        // 108, below 640, so the left edge is the anchor; x = 150 gives 948, so the centre is.
        const i32 vx = view_x(), w = gpu_ws_display_width(), f = 6 * *x + 3 * width - 6 * vx;
        c = f < 2 * w ? vx : f > 4 * w ? vx + w : vx + w / 2;
    }
    *x = c + ws_squash_round(*x - c);
    // At least 1, because 0 tells the caller that the sprite was not changed.
    return std::max(1, (ws_xden / 2 + width * ws_xnum) / ws_xden);
}

void ws_screen_transform_quad(i32 xs[4])
{
    if (ws_mode != 1)
        return;
    const WsTag* tag = ws_screen_tag();
    if (!tag)
        return;
    const i32 l = tag->stretch_left, r = tag->stretch_right;
    if (l < r) {
        // The span l to r maps linearly onto its squashed edges c0 to c1. With 3/4, anchor 160 and
        // a span of 0 to 320, the edges become 40 and 280, and x = 100 lands on 40 + (24000 + 160)
        // / 320 = 115. The edges themselves land exactly on c0 and c1.
        const i32 c0 = tag->anchor + ws_squash_round(l - tag->anchor);
        const i32 c1 = tag->anchor + ws_squash_round(r - tag->anchor);
        const s64 m = c1 - c0, span = r - l;
        for (int i = 0; i < 4; ++i) {
            const s64 num = static_cast<s64>(xs[i] - l) * m;
            const s64 half = (num >= 0 ? span : -span) / 2;
            xs[i] = c0 + static_cast<i32>((num + half) / span);
        }
        return;
    }
    for (int i = 0; i < 4; ++i)
        xs[i] = tag->anchor + ws_squash_round(xs[i] - tag->anchor);
}

int ws_nw_hud_shift(i32 x, i32 width)
{
    if (ws_mode != 2 || gpu_ws_present_native_43())
        return 0;
    const i32 o = ws_nw_configured_offset();
    if (o <= 0 || (g_bg2d_host_size != 0 && ws_tagged_world_primitive()))
        return 0;
    // The tests run from the most specific to the most general: a role, an explicit anchor, then
    // the position of the box.
    if (const int r = ws_role_hud_side())
        return r * o - (ws_view_fresh() ? ws_view.shift : 0);
    i32 side = 0, projected = 0;
    if (ws_explicit_hud_anchor_ex(&side, &projected))
        return sign_of(side) * o;
    const u32 source = gp0_cmd_source_addr & 0x1FFFFFFF;
    // The range is half open and compared with the 29-bit address, so its bounds must be in that
    // form; lo equal to hi lists nothing.
    const bool listed = gp0_cmd_source_addr != kUnknown && ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi &&
                        source >= ws_nw_left_hud_packet_lo && source < ws_nw_left_hud_packet_hi;
    if (!listed && !ws_nw_hud_corners)
        return 0;
    if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged())
        return 0;
    // Boxes centred in the middle third stay where they are. At width 320, x = 280 and width 16
    // give 1728, above 1280, so the box moves right by the offset.
    const i32 e = 6 * x + 3 * width - 6 * ws_disp_x(), wd = ws_disp_w();
    return e < 2 * wd ? -o : e > 4 * wd ? o : 0;
}

void ws_nw_hud_shift_vertices(i32* xs, int vertices)
{
    // The vertex count must be positive here, since the bounds below dereference the smallest and
    // largest x.
    if (ws_mode != 2 || gpu_ws_present_native_43() || vertices <= 0)
        return;
    i32 shift = 0, side = 0, projected = 0;
    if (ws_explicit_hud_anchor_ex(&side, &projected)) {
        const i32 o = ws_nw_configured_offset();
        if (o <= 0 || side == 0)
            return;
        shift = sign_of(side) * o;
    } else {
        if (ws_anchor_addr != 0)
            return;
        const i32 lo = *std::min_element(xs, xs + vertices), hi = *std::max_element(xs, xs + vertices);
        // One shift, taken from the bounding box, serves all vertices, so the primitive moves
        // without changing shape.
        shift = ws_nw_hud_shift(lo, hi - lo);
    }
    for (int i = 0; i < vertices; ++i)
        xs[i] += shift;
}

void ws_expand_fullscreen_rect(i32* x, i32 y, i32* w, i32 h)
{
    if (ws_mode != 2 || gpu_ws_present_native_43())
        return;
    const i32 vx = view_x();
    // With a view of 0 to 320 and an offset of 53, a covering rectangle becomes x = -53, width
    // 426.
    if (*x <= vx && y <= 0 && *x + *w >= vx + gpu_ws_display_width() && y + h >= display_h()) {
        const i32 o = ws_nw_configured_offset();
        *x -= o;
        *w += 2 * o;
    }
}

int draw_area_wide_x_margin()
{
    if (!native_wide())
        return 0;
    const int offset = ws_nw_configured_offset();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    i32 lx = 0, lw = 0;
    // The drawing area's right and bottom edges are inclusive, hence >= against a start and <
    // against an end.
    if (ws_local_viewport_layout(&lx, &lw, nullptr, nullptr) && info.height > 0 && draw_area_right >= lx &&
        draw_area_left < lx + lw && draw_area_bottom >= draw_area_top)
        return offset;
    if (!info.depth24 && !info.blanked && info.width > 0 && info.height > 0 && draw_area_right >= info.x &&
        draw_area_left < info.x + info.width && draw_area_bottom >= info.y && draw_area_top < info.y + info.height)
        return offset;
    // An area that does not overlap the displayed picture still qualifies when its left edge
    // equals a listed base.
    if (std::find(ws_fb_base, ws_fb_base + ws_fb_n, draw_area_left) != ws_fb_base + ws_fb_n)
        return offset;
    return 0;
}

int native_wide_projective_draw()
{
    // Two cases: a projective render pass draws every textured polygon from its projections; native-wide
    // correction draws only one whose GPU coordinates the 4:3 GTE clamped.
    if (gp0_cmd_source_addr == kUnknown || gr_backend() != GR_OPENGL)
        return 0;
    const bool pass = gpu_render_projective_enabled() && gr_projective_supported();
    if (pass) {
        core_service_counter_add("vr.projective.packet", 1);
    } else if (!pgxp_projection_tracking() || !gpu_ws_native_wide_projection_correction(nullptr) || !native_wide() ||
               ws_nw_configured_offset() <= 0 || !gr_projective_supported()) {
        return 0;
    }
    const u32 op = gp0_cmd_buf[0] >> 24;
    const int count = (op & 0x08) ? 4 : 3, stride = (op & 0x10) ? 3 : 2;
    GrProjectedVertex v[4];
    bool needed = pass;
    for (int k = 0; k < count; ++k) {
        const int at = 1 + k * stride;
        const u32 word = gp0_cmd_buf[at];
        PgxpProjection p;
        // One vertex without a projection gives up the whole polygon. No drawing state has changed
        // by then, so the caller can still draw it the ordinary way.
        if (!pgxp_load_projection(gp0_cmd_source_addr + 4u * static_cast<u32>(at), word, &p)) {
            static const char* const kMiss[3] = {"vr.projective.miss0", "vr.projective.miss1", "vr.projective.miss2"};
            if (pass)
                core_service_counter_add(kMiss[std::min(k, 2)], 1);
            return 0;
        }
        const u32 tex = gp0_cmd_buf[at + 1];
        const u32 colour = gp0_cmd_buf[(op & 0x10) ? at - 1 : 0];
        const double z = p.z;
        // x and y are not yet divided by z, so the drawing offset is multiplied by z to come out
        // as whole pixels after the division.
        v[k] = {p.x + z * draw_offset_x,
                p.y + z * draw_offset_y,
                z,
                static_cast<double>(tex & 0xFF),
                static_cast<double>((tex >> 8) & 0xFF),
                (colour & 0xFF) / 255.0,
                ((colour >> 8) & 0xFF) / 255.0,
                ((colour >> 16) & 0xFF) / 255.0};
        // The GPU's coordinate was clamped, or the vertex lies nearer than the projection plane allows.
        i32 x, y;
        parse_vertex(word, &x, &y);
        // A coordinate that truly lies on 1023 or -1024 counts as clamped too.
        if (p.z < p.w || y == 1023 || y == -1024 || x == 1023 || x == -1024)
            needed = true;
    }
    if (!needed)
        return 0;
    if (pass)
        core_service_counter_add("vr.projective.draw", 1);
    // The first vertex's texture word carries the CLUT and the second's the texture page. Drawing
    // the polygon here replaces the ordinary path, so the page must be stored in the GPU state for
    // later commands that rely on it.
    const u32 clut_word = gp0_cmd_buf[2], page_word = gp0_cmd_buf[1 + stride + 1];
    texpage_x = (page_word >> 16) & 15;
    texpage_y = (page_word >> 20) & 1;
    semi_transparency = (page_word >> 21) & 3;
    texpage_colors = (page_word >> 23) & 3;
    gpu_status_changed();
    const u16 page = static_cast<u16>((page_word >> 16) & 0x1FF);
    const u16 clut_x = static_cast<u16>((clut_word >> 12) & 0x3F0);
    const u16 clut_y = static_cast<u16>((clut_word >> 22) & 0x1FF);
    // Read after the page word has set semi_transparency, so the blend mode is the polygon's own;
    // -1 means opaque.
    const int semi = (op & 0x02) ? semi_transparency : -1, raw = op & 0x01;
    const int perspective = pass || gpu_texture_correction_enabled() ? 1 : 0;
    const GrProjectedVertex first[3] = {v[0], v[1], v[2]};
    gr_draw_projected_triangle(first, page, clut_x, clut_y, raw, semi, perspective);
    if (count == 4) {
        // The two triangles of a quad share the edge between vertices 1 and 2.
        const GrProjectedVertex second[3] = {v[1], v[2], v[3]};
        gr_draw_projected_triangle(second, page, clut_x, clut_y, raw, semi, perspective);
    }
    return 1;
}
