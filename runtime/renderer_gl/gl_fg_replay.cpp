// Drawing a generated frame by replaying a captured frame's commands, every captured triangle at the
// position the camera placement gives it at the frame's phase (or, after reprojection drew the frame,
// only the elements it cannot move), the renderer's drawing state put back from a captured snapshot, and
// the composition of the generated frame into the window.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/service_framegen.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_postfx.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_wide.h"

namespace {

// Words a command's payload must hold before its arguments are read.
int enough(u32 bytes, int words) { return bytes >= 4u * static_cast<u32>(words); }

// The placed positions for `frame` at phase t, or false when none are available. In full mode the
// triangles are then drawn where the real frame had them; in objects-only mode the positions are the
// overlay elements' and exist only with the other frame and reprojection's moved-element flags.
bool place(const FgFrame* other, const FgFrame* frame, double t, bool objects_only)
{
    GlFgFitScratch& f = g_gl.fg.fg_fit;
    std::memset(f.margin, 0, sizeof f.margin);
    const u32 count = frame->prims.count;
    const u32 n = 3 * count;
    if (n == 0)
        return false;
    if (objects_only) {
        if (!other || !g_gl.fg.fg_moved || g_gl.fg.fg_moved_n != count)
            return false;
    } else if (!f.classes || f.classes_n < n) {
        return false;
    }
    if (!gl_fg_grow(reinterpret_cast<void**>(&f.px), &f.px_cap, n, sizeof(float)) ||
        !gl_fg_grow(reinterpret_cast<void**>(&f.py), &f.py_cap, n, sizeof(float)))
        return false;
    if (objects_only) {
        for (u32 i = 0; i < count; ++i)
            for (int k = 0; k < 3; ++k) {
                f.px[3 * i + k] = frame->prims.items[i].sx[k];
                f.py[3 * i + k] = frame->prims.items[i].sy[k];
            }
    } else {
        core_service_fg_cam_place(&frame->prims, &f.fit, f.classes, t, f.px, f.py, f.margin);
    }
    if (other)
        core_service_fg_hud_lerp(&frame->prims, &other->prims, 1.0 - t, f.px, f.py, 24.0f);
    return true;
}

// The vertex classes of the frame's triangles from the last fit, or null when they do not cover it.
const FgVertexClass* classes_for(const FgFrame* frame)
{
    const GlFgFitScratch& f = g_gl.fg.fg_fit;
    return f.classes && f.classes_n >= 3 * frame->prims.count ? f.classes : nullptr;
}

// Objects-only mode: where a triangle that moves on its own would be at phase t, moved from its matched
// point in the other frame; false when a depth is too near to project.
bool interpolate_object(const FgPrim& p, const FgVertexClass* vc, double t, float* ox, float* oy)
{
    for (int k = 0; k < 3; ++k) {
        const double X = p.view[3 * k], Y = p.view[3 * k + 1], Z = p.view[3 * k + 2];
        const double zt = vc[k].mz + (Z - vc[k].mz) * t;
        if (Z < 1.0 || zt < 1.0)
            return false;
        const double px = vc[k].mx + (X - vc[k].mx) * t, py = vc[k].my + (Y - vc[k].my) * t;
        ox[k] = static_cast<float>(p.sx[k] + p.h[k] * (px / zt - X / Z));
        oy[k] = static_cast<float>(p.sy[k] + p.h[k] * (py / zt - Y / Z));
    }
    return true;
}

void drop_triangle_settings()
{
    GlDrawState& d = g_gl.draw;
    d.precise_xy_valid = d.persp_valid = d.projected_uv_valid = d.precise_z_valid = 0;
}

// One captured triangle at its positions (relative to the display origin; `at_x`, `at_y` when given,
// else the placed ones when `placed`, else its own): 0 when it is skipped.
int replay_triangle(u16 op, const u32* w, u32 bytes, const FgFrame* frame, int prim, bool placed,
                    const float* at_x = nullptr, const float* at_y = nullptr)
{
    const GrBackend& b = *g_gl.fg.fg_draw;
    const FgPrim& p = frame->prims.items[prim];
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const float px = at_x ? at_x[k] : placed ? g_gl.fg.fg_fit.px[3 * prim + k] : p.sx[k];
        const float py = at_y ? at_y[k] : placed ? g_gl.fg.fg_fit.py[3 * prim + k] : p.sy[k];
        if (std::isnan(px))
            return 0;  // the placement could not place it
        x[k] = static_cast<double>(px) + frame->disp_x;
        y[k] = static_cast<double>(py) + frame->disp_y;
    }
    int ix[3], iy[3];
    bool exact = true;
    for (int k = 0; k < 3; ++k) {
        ix[k] = static_cast<int>(std::floor(x[k] + 0.5));
        iy[k] = static_cast<int>(std::floor(y[k] + 0.5));
        exact = exact && ix[k] == x[k] && iy[k] == y[k];
    }
    if (op == RT_PROJECTED_TRIANGLE) {
        if (!enough(bytes, 54))
            return 0;
        u8 block[192];
        std::memcpy(block, w, sizeof block);
        for (int k = 0; k < 3; ++k) {
            std::memcpy(block + 64 * k, &x[k], 8);
            std::memcpy(block + 64 * k + 8, &y[k], 8);
        }
        GlProjectedVertex triangle[3];
        std::memcpy(triangle, block, sizeof triangle);
        gl_renderer_draw_projected_triangle(triangle, rt_word_c(w, 48), rt_word_c(w, 49), rt_word_c(w, 50),
                                            rt_word_i(w, 51), rt_word_i(w, 52), rt_word_i(w, 53));
        return 1;
    }
    // A position between pixels, or a depth that goes with it, is handed over exactly as well.
    if (!exact || g_gl.draw.precise_z_valid) {
        i32 fx[6];
        for (int k = 0; k < 3; ++k) {
            fx[2 * k] = static_cast<i32>(std::lround(x[k] * 65536.0));
            fx[2 * k + 1] = static_cast<i32>(std::lround(y[k] * 65536.0));
        }
        b.set_precise_triangle(1, fx[0], fx[1], fx[2], fx[3], fx[4], fx[5]);
    }
    switch (op) {
    case RT_FLAT_TRIANGLE:
        if (!enough(bytes, 7))
            return 0;
        b.draw_flat_triangle(ix[0], iy[0], ix[1], iy[1], ix[2], iy[2], rt_word_c(w, 6));
        break;
    case RT_GOURAUD_TRIANGLE:
        if (!enough(bytes, 9))
            return 0;
        b.draw_gouraud_triangle(ix[0], iy[0], rt_word_c(w, 2), ix[1], iy[1], rt_word_c(w, 5), ix[2], iy[2],
                                rt_word_c(w, 8));
        break;
    case RT_TEXTURED_TRIANGLE:
        if (!enough(bytes, 15))
            return 0;
        b.draw_textured_triangle(ix[0], iy[0], rt_word_i(w, 2), rt_word_i(w, 3), ix[1], iy[1], rt_word_i(w, 6),
                                 rt_word_i(w, 7), ix[2], iy[2], rt_word_i(w, 10), rt_word_i(w, 11), rt_word_c(w, 12),
                                 rt_word_c(w, 13), rt_word_c(w, 14));
        break;
    default:  // RT_SHADED_TEXTURED_TRIANGLE
        if (!enough(bytes, 19))
            return 0;
        b.draw_shaded_textured_triangle(ix[0], iy[0], rt_word_i(w, 2), rt_word_i(w, 3), w[4], ix[1], iy[1],
                                        rt_word_i(w, 7), rt_word_i(w, 8), w[9], ix[2], iy[2], rt_word_i(w, 12),
                                        rt_word_i(w, 13), w[14], rt_word_c(w, 15), rt_word_c(w, 16), rt_word_c(w, 17),
                                        rt_word_i(w, 18));
        break;
    }
    return 1;
}

// What one replay of a frame works from and what it has done so far.
struct FrameReplay {
    const FgFrame* frame;
    double t;
    u32 wide_fbo;
    bool objects_only;
    bool placed;                   // the placement gave every triangle a position
    const FgVertexClass* classes;  // objects-only: the vertex classes of the last fit, or null
    bool seen[5];                  // objects-only: views whose camera-class triangles came already
    bool drawn;                    // a drawing command drew: a later fill clears what it drew over
};

// A command that sets the drawing state, replayed as it came: false when `op` is none of them.
bool replay_setting(const GrBackend& b, u16 op, const u32* w, u32 bytes)
{
    switch (op) {
    case RT_SET_SEMI:
        if (enough(bytes, 2))
            b.set_semi_transparency(rt_word_i(w, 0), rt_word_i(w, 1) & 3);
        return true;
    case RT_SET_MASK_BITS:
        if (enough(bytes, 2))
            b.set_mask_bits(rt_word_i(w, 0), rt_word_i(w, 1));
        return true;
    case RT_SET_TEXTURE_WINDOW:
        if (enough(bytes, 1))
            b.set_texture_window(w[0]);
        return true;
    case RT_SET_COLOR_MODULATION:
        if (enough(bytes, 4))
            b.set_color_modulation(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_i(w, 3));
        return true;
    case RT_SET_PERSPECTIVE_TRIANGLE:
        if (enough(bytes, 4))
            b.set_perspective_triangle(rt_word_i(w, 0), rt_word_f(w, 1), rt_word_f(w, 2), rt_word_f(w, 3));
        return true;
    case RT_SET_DRAW_AREA:
        if (enough(bytes, 4))
            b.set_draw_area(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_i(w, 3));
        return true;
    case RT_SET_DRAW_OFFSET:
        if (enough(bytes, 2))
            b.set_draw_offset(rt_word_i(w, 0), rt_word_i(w, 1));
        return true;
    case RT_WIDE_SET_VIEW:
        if (enough(bytes, 4))
            b.wide_set_view(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_i(w, 3));
        return true;
    case RT_WS_MODE:
        if (enough(bytes, 3))
            g_gl.rt.rths_flat_bd = rt_word_i(w, 0), g_gl.rt.rths_vp_w = rt_word_i(w, 1),
            g_gl.rt.rths_bg_full = rt_word_i(w, 2);
        return true;
    case RT_SET_DEPTH_TRIANGLE:
        if (enough(bytes, 4) && b.set_depth_triangle)
            b.set_depth_triangle(rt_word_i(w, 0), rt_word_f(w, 1), rt_word_f(w, 2), rt_word_f(w, 3));
        return true;
    case RT_SET_DITHER:
        if (enough(bytes, 1) && b.set_dither)
            b.set_dither(w[0] != 0 ? 1 : 0);
        return true;
    default:
        return false;
    }
}

// Objects-only mode: a triangle is drawn at its overlay position when it is a moved element, at its
// interpolated position when it is a small textured one moving on its own in a view already seen, and
// not at all otherwise.
int replay_object_triangle(FrameReplay& r, u16 op, const u32* w, u32 bytes, int prim)
{
    const FgFrame* frame = r.frame;
    if (r.placed && g_gl.fg.fg_moved[prim])
        return replay_triangle(op, w, bytes, frame, prim, true);
    if (!r.classes)
        return 0;
    const FgVertexClass* vc = r.classes + 3 * prim;
    int view = 4;
    for (int k = 0; k < 3 && view == 4; ++k)
        if (vc[k].view >= 0)
            view = vc[k].view > 3 ? 4 : vc[k].view;
    if (!r.seen[view]) {
        if (vc[0].cls == FG_CLASS_CAMERA || vc[1].cls == FG_CLASS_CAMERA || vc[2].cls == FG_CLASS_CAMERA)
            r.seen[view] = true;
        return 0;
    }
    if (op != RT_TEXTURED_TRIANGLE && op != RT_SHADED_TEXTURED_TRIANGLE && op != RT_PROJECTED_TRIANGLE)
        return 0;
    const FgPrim& p = frame->prims.items[prim];
    const float bw = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    const float bh = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
    if (bw > 96.0f || bh > 64.0f || !rp_is_car(&frame->prims, prim))
        return 0;
    float x[3], y[3];
    if (!interpolate_object(p, vc, r.t, x, y))
        return 0;
    return replay_triangle(op, w, bytes, frame, prim, false, x, y);
}

// A captured triangle, drawn as the mode says; the triangle's settings do not outlive it.
void replay_captured_triangle(FrameReplay& r, u16 op, const u32* w, u32 bytes, int i)
{
    const FgFrame* frame = r.frame;
    const int prim = frame->prim_map && i < frame->prim_map_capacity ? frame->prim_map[i] : -1;
    if (prim >= 0 && static_cast<u32>(prim) < frame->prims.count &&
        (r.objects_only ? replay_object_triangle(r, op, w, bytes, prim)
                        : replay_triangle(op, w, bytes, frame, prim, r.placed)))
        r.drawn = true;
    drop_triangle_settings();
}

// A rectangle, line or fill, drawn only in full mode (reprojection drew them already otherwise), and a
// rectangle or line only when the drawing area overlaps the display; false when `op` is none of them.
bool replay_shape(FrameReplay& r, const GrBackend& b, u16 op, const u32* w, u32 bytes)
{
    const int ox = r.frame->disp_x, oy = r.frame->disp_y, ow = r.frame->disp_w, oh = r.frame->disp_h;
    const auto area_in_view = [&] {
        const GlDrawState& d = g_gl.draw;
        return !r.objects_only && d.area_x2 >= ox && d.area_x1 < ox + ow && d.area_y2 >= oy && d.area_y1 < oy + oh;
    };
    switch (op) {
    case RT_FILL_RECT:
        // Fills before the first drawing command clear what the copy of the real frame already shows.
        if (!r.objects_only && r.drawn && enough(bytes, 5)) {
            const int x = rt_word_i(w, 0), y = rt_word_i(w, 1), fw = rt_word_i(w, 2), fh = rt_word_i(w, 3);
            if (x < ox + ow && x + fw > ox && y < oy + oh && y + fh > oy)
                b.fill_rect(x, y, fw, fh, rt_word_c(w, 4));
        }
        return true;
    case RT_FLAT_RECT:
        if (area_in_view() && enough(bytes, 5)) {
            b.draw_flat_rect(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_i(w, 3), rt_word_c(w, 4));
            r.drawn = true;
        }
        return true;
    case RT_TEXTURED_RECT:
        if (area_in_view() && enough(bytes, 9)) {
            b.draw_textured_rect(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_i(w, 3), rt_word_i(w, 4),
                                 rt_word_i(w, 5), rt_word_i(w, 6), rt_word_i(w, 7), rt_word_i(w, 8));
            r.drawn = true;
        }
        return true;
    case RT_TEXTURED_RECT_SCALED:
        if (area_in_view() && enough(bytes, 11)) {
            b.draw_textured_rect_scaled(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_i(w, 3),
                                        rt_word_i(w, 4), rt_word_i(w, 5), rt_word_i(w, 6), rt_word_i(w, 7),
                                        rt_word_i(w, 8), rt_word_i(w, 9), rt_word_i(w, 10));
            r.drawn = true;
        }
        return true;
    case RT_LINE:
        if (area_in_view() && enough(bytes, 5)) {
            b.draw_line(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_i(w, 3), rt_word_c(w, 4));
            r.drawn = true;
        }
        return true;
    case RT_SHADED_LINE:
        if (area_in_view() && enough(bytes, 6)) {
            b.draw_shaded_line(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_c(w, 2), rt_word_i(w, 3), rt_word_i(w, 4),
                               rt_word_c(w, 5));
            r.drawn = true;
        }
        return true;
    default:
        return false;
    }
}

// The widescreen surface's commands: its target follows the display's, and its clears are full mode's.
void replay_wide(const FrameReplay& r, const GrBackend& b, u16 op, const u32* w, u32 bytes)
{
    const int ox = r.frame->disp_x;
    switch (op) {
    case RT_WIDE_SET_TARGET:
        if (enough(bytes, 1)) {
            flush_flat_batch_impl();
            flush_tex_batch_impl();
            g_gl.wide.wide_cur = rt_word_i(w, 0) == ox ? r.wide_fbo : 0;
            g_gl.wide.wide_cur_base = rt_word_i(w, 0);
        }
        break;
    case RT_WIDE_DISABLE_TARGET:
        flush_flat_batch_impl();
        flush_tex_batch_impl();
        g_gl.wide.wide_cur = 0;
        break;
    case RT_WIDE_CLEAR:
        if (!r.objects_only && r.wide_fbo && enough(bytes, 4) && rt_word_i(w, 0) == ox)
            b.wide_clear(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_c(w, 3));
        break;
    case RT_WIDE_CLEAR_MARGINS:
        if (!r.objects_only && r.wide_fbo && enough(bytes, 5) && rt_word_i(w, 0) == ox)
            b.wide_clear_margins(rt_word_i(w, 0), rt_word_i(w, 1), rt_word_i(w, 2), rt_word_c(w, 3), rt_word_i(w, 4));
        break;
    default:
        break;  // copies, uploads, presents and notes belong to the real frame only
    }
}

}  // namespace

void fg_replay(const FgFrame* other, const FgFrame* frame, double t, u32 wide_fbo)
{
    if (!frame)
        return;
    const GrBackend& b = *g_gl.fg.fg_draw;
    FrameReplay r{frame, t, wide_fbo, g_gl.fg.fg_replay_objects_only != 0, false, nullptr, {}, false};
    r.placed = place(other, frame, t, r.objects_only);
    r.classes = r.objects_only ? classes_for(frame) : nullptr;
    const FgDrawState& start = frame->state;
    fg_state_apply(start, start.wide_cur && start.wide_cur_base == frame->disp_x ? wide_fbo : 0);
    for (int i = 0; i < frame->count; ++i) {
        u16 op = 0, flags = 0;
        u32 bytes = 0;
        const u32* w = reinterpret_cast<const u32*>(fg_frame_command(frame, i, &op, &flags, &bytes));
        if (!w)
            break;
        g_gl.rt.rthx_prim = flags & 1;
        g_gl.rt.rthx_tagged = (flags >> 1) & 1;
        g_gl.rt.rthx_backdrop = (flags >> 2) & 3;
        if (op == RT_FLAT_TRIANGLE || op == RT_GOURAUD_TRIANGLE || op == RT_TEXTURED_TRIANGLE ||
            op == RT_SHADED_TEXTURED_TRIANGLE || op == RT_PROJECTED_TRIANGLE)
            replay_captured_triangle(r, op, w, bytes, i);
        else if (!replay_setting(b, op, w, bytes) && !replay_shape(r, b, op, w, bytes))
            replay_wide(r, b, op, w, bytes);
    }
    g_gl.rt.rthx_prim = 0;
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    hiw_flush_queue();
}

void fg_state_apply(const FgDrawState& s, u32 wide_cur)
{
    GlDrawState& d = g_gl.draw;
    d.semi_on = s.semi_en;
    d.semi_mode = s.semi_mode;
    d.mask_set = s.mask_set;
    d.mask_check = s.mask_check;
    d.texwin_mask_x = s.tw_mask_x;
    d.texwin_mask_y = s.tw_mask_y;
    d.texwin_off_x = s.tw_off_x;
    d.texwin_off_y = s.tw_off_y;
    d.modulation_r = s.mod_r;
    d.modulation_g = s.mod_g;
    d.modulation_b = s.mod_b;
    d.modulation_raw = s.mod_raw;
    d.area_x1 = s.area_x1;
    d.area_y1 = s.area_y1;
    d.area_x2 = s.area_x2;
    d.area_y2 = s.area_y2;
    d.offset_x = s.off_x;
    d.offset_y = s.off_y;
    // The snapshot only says whether a wide surface was the target; the caller names the one to use.
    g_gl.wide.wide_cur = wide_cur;
    g_gl.wide.wide_cur_base = s.wide_cur_base;
    g_gl.wide.view_enabled = s.view_enabled;
    g_gl.wide.view_shift = s.view_shift;
    g_gl.wide.view_pad_left = s.view_pad_left;
    g_gl.wide.view_pad_right = s.view_pad_right;
    g_gl.rt.rths_flat_bd = s.flat_bd;
    g_gl.rt.rths_vp_w = s.vp_w;
    g_gl.rt.rths_bg_full = s.bg_full;
    // The per-triangle settings belong to the triangle that followed them in the real frame.
    d.precise_xy_valid = 0;
    d.persp_valid = 0;
    d.projected_uv_valid = 0;
    d.precise_z_valid = 0;
}

int rp_is_car(const FgPrimList* prims, int index)
{
    const GlFgFitScratch& f = g_gl.fg.fg_fit;
    if (!prims || index < 0 || static_cast<u32>(index) >= prims->count || !f.classes ||
        f.classes_n < 3 * static_cast<u32>(index) + 3)
        return 0;
    const FgPrim& p = prims->items[index];
    const FgVertexClass* vc = f.classes + 3 * index;
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
        if (vc[k].cls != FG_CLASS_OBJECT || vc[k].view < 0)
            return 0;
        float m[9], tr[3];
        if (!core_service_fg_view_affine(&f.fit, vc[k].view, 0.0, m, tr))
            return 0;
        const float X = p.view[3 * k], Y = p.view[3 * k + 1], Z = p.view[3 * k + 2];
        const double ax = m[0] * X + m[1] * Y + m[2] * Z + tr[0];
        const double ay = m[3] * X + m[4] * Y + m[5] * Z + tr[1];
        const double az = m[6] * X + m[7] * Y + m[8] * Z + tr[2];
        const double dx = ax - vc[k].mx, dy = ay - vc[k].my, dz = az - vc[k].mz;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > (std::fabs(Z) + 1.0) * 0.04)
            moved = true;
    }
    return moved ? 1 : 0;
}

void fg_compose(const FgFrame* frame, u32 wide_fbo, u32 wide_tex, int linear, int four_three)
{
    if (!frame)
        return;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    const bool wide = frame->wide_present != 0;
    int num = g_gl.present.aspect_num, den = g_gl.present.aspect_den;
    if (!wide && four_three)
        num = 4, den = 3;
    int vw = W, vh = den > 0 && num > 0 ? W * den / num : H;
    if (vh > H) {
        vh = H;
        vw = den > 0 ? H * num / den : W;
    }
    const int dx = (W - vw) / 2, dy = (H - vh) / 2;
    if (wide && !g_gl.fg.fg_replay_objects_only)
        wide_blit_center(wide_fbo, frame->disp_x);
    gl_present_begin_window(W, H, !(vw == W && vh == H));
    const int S = g_gl.scale.out > 0 ? g_gl.scale.out : 1;
    if (wide) {
        present_target_quad(wide_tex, static_cast<float>(g_gl.wide.wide_w), 512.0f, 0.0f,
                            static_cast<float>(frame->disp_y), static_cast<float>(g_gl.wide.wide_w),
                            static_cast<float>(frame->disp_h), linear, dx, dy, vw, vh, 1, 1, S);
        postfx_note_source(wide_fbo, wide_tex, static_cast<float>(g_gl.wide.wide_w), 512.0f, 0, frame->disp_y,
                           g_gl.wide.wide_w, frame->disp_h);
    } else {
        present_bezel(W, H, dx, dy, vw, vh);
        present_target_quad(g_gl.surfaces.hr_tex, 1024.0f, 512.0f, static_cast<float>(frame->disp_x),
                            static_cast<float>(frame->disp_y), static_cast<float>(frame->disp_w),
                            static_cast<float>(frame->disp_h), linear, dx, dy, vw, vh, 1, 1, S);
        postfx_note_source(g_gl.surfaces.hr_fbo, g_gl.surfaces.hr_tex, 1024.0f, 512.0f, frame->disp_x, frame->disp_y,
                           frame->disp_w, frame->disp_h);
    }
    if (gl_postfx_active())
        postfx_present(1, 0, dx, dy, vw, vh);
}
