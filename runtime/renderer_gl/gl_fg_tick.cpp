// Generated frames on screen: the tick that shows each planned in-between frame at its due time and then
// the real frame held back behind them, the held frame's surface that the swap fills, the surfaces the
// generated frames are drawn into, and the ring of timer queries that measures them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/service_framegen.h"
#include "core/service_hd_textures.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_rt_ring.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_swap.h"
#include "renderer_gl/gl_wide.h"
#include "renderer_sw/sw_renderer.h"

namespace {

constexpr u64 kRecentGeneratedNs = 500000000;  // a behind trip needs a generated frame this recent

// The renderer's side of the pending sequence; its count, shown index, step and due time are the
// planner's.
struct Sequence {
    // Borrowed pointers: nothing here copies or frees the frames, so their storage must stay
    // untouched while gl_fg_sequence_uses answers 1 for them. A null newer means that there is no
    // sequence; a null older lets the sequence run, but draw_generated then skips each in-between
    // frame.
    const FgFrame* older;
    const FgFrame* newer;
    i32 from_older;  // the fit replays the older frame's commands
    u64 t0_ns;       // the real present's time
    // fg_tick compares this with the current count. A difference means back-pressure occurred
    // since planning and ends the sequence early, unless generation is forced.
    u64 bp_seen;     // the ring's back-pressure events at planning
};
Sequence s_seq{};

// The timer queries of generated frames: four in flight at most.
constexpr int kFgQueries = 4;
i32 s_q_ok = -1;  // -1 not probed, 0 none, 1 available
GLuint s_q[kFgQueries] = {};
// CPU nanoseconds of the frame timed by the query in the same slot, kept until the GPU result can
// be read beside it.
u64 s_q_cpu[kFgQueries] = {};
// Both counters only grow while the ring is in use, and the slot is the counter modulo kFgQueries.
// With head 6 and tail 3, three queries are in flight (slots 3, 0 and 1) and the next one starts
// in slot 2.
u64 s_q_head = 0, s_q_tail = 0;

// Probes on the first call and remembers the answer. gl_fg_surfaces_forget sets s_q_ok back to -1,
// which makes the next call probe again and generate new query names.
bool queries_available()
{
    if (s_q_ok >= 0)
        return s_q_ok == 1;
    s_q_ok = 0;
    if (!gl_timer_queries_exist())
        return false;
    p_glGenQueries(kFgQueries, s_q);
    s_q_ok = 1;
    return true;
}

// The frame's rows that the display shows: max(y, 0) to min(y + height, 512).
void displayed_rows(const FgFrame& f, int* top, int* rows)
{
    *top = std::max(f.disp_y, 0);
    *rows = std::max(std::min(f.disp_y + f.disp_h, 512) - *top, 0);
}

// The renderer's wide surface slot of a display buffer, or -1.
int wide_slot_of_base(int base)
{
    // A slot without a framebuffer is passed over even when its base matches, since there would be
    // nothing to draw into or copy from.
    for (int i = 0; i < kWideSlots; ++i)
        if (g_gl.wide.wide_fbo[i] && g_gl.wide.wide_base[i] == base)
            return i;
    return -1;
}

// What drawing a generated frame changes and puts back.
struct SavedRenderer {
    FgDrawState draw;
    i32 pc_valid, persp_valid, uv_valid, pz_valid;
    float precise_x[3], precise_y[3], persp_w[3];
    i32 depth_need_clear, depth_need_reason;
    GlRect pack_dirty, cpu_dirty, stencil_stale;
    i32 gpu_dirty, stencil_valid;
    u64 present_dirty[32];
    GLuint hr_tex, hr_rb, hr_fbo;
    // The four wide surface fields are filled by draw_generated once it knows the slot it borrows.
    // With wide_slot at -1, restore_renderer leaves the wide slots alone.
    int wide_slot;
    GLuint wide_fbo, wide_tex, wide_rb;
    GLuint wide_cur;
};

// Takes a snapshot by value and changes nothing. It has to run after flush_renderer and before the
// surface names are swapped, or it would record the generated frame's surfaces as the renderer's
// own.
SavedRenderer save_renderer()
{
    SavedRenderer s{};
    s.draw = gl_fg_draw_state();
    const GlDrawState& d = g_gl.draw;
    s.pc_valid = d.precise_xy_valid, s.persp_valid = d.persp_valid;
    s.uv_valid = d.projected_uv_valid, s.pz_valid = d.precise_z_valid;
    std::memcpy(s.precise_x, d.precise_x, sizeof s.precise_x);
    std::memcpy(s.precise_y, d.precise_y, sizeof s.precise_y);
    std::memcpy(s.persp_w, d.persp_w, sizeof s.persp_w);
    s.depth_need_clear = g_gl.depth.depth_need_clear, s.depth_need_reason = g_gl.depth.depth_need_reason;
    s.pack_dirty = g_gl.coh.pack_dirty, s.cpu_dirty = g_gl.coh.cpu_dirty, s.stencil_stale = g_gl.stencil.stencil_stale;
    s.gpu_dirty = g_gl.coh.gpu_dirty, s.stencil_valid = g_gl.coh.stencil_valid;
    std::memcpy(s.present_dirty, g_gl.coh.present_dirty, sizeof s.present_dirty);
    s.hr_tex = g_gl.surfaces.hr_tex, s.hr_rb = g_gl.surfaces.hr_rb, s.hr_fbo = g_gl.surfaces.hr_fbo;
    s.wide_slot = -1;
    s.wide_cur = g_gl.wide.wide_cur;
    return s;
}

// Undoes a generated frame in an order that matters: the surface names come back first, so
// fg_state_apply runs with the renderer's own surfaces in place, and the validity and dirty marks
// are written after it, so whatever that call changes in them is overwritten by the saved values.
void restore_renderer(const SavedRenderer& s)
{
    g_gl.surfaces.hr_tex = s.hr_tex, g_gl.surfaces.hr_rb = s.hr_rb, g_gl.surfaces.hr_fbo = s.hr_fbo;
    if (s.wide_slot >= 0) {
        g_gl.wide.wide_fbo[s.wide_slot] = s.wide_fbo;
        g_gl.wide.wide_tex[s.wide_slot] = s.wide_tex;
        g_gl.wide.wide_rb[s.wide_slot] = s.wide_rb;
    }
    fg_state_apply(s.draw, s.wide_cur);
    GlDrawState& d = g_gl.draw;
    d.precise_xy_valid = s.pc_valid, d.persp_valid = s.persp_valid;
    d.projected_uv_valid = s.uv_valid, d.precise_z_valid = s.pz_valid;
    std::memcpy(d.precise_x, s.precise_x, sizeof s.precise_x);
    std::memcpy(d.precise_y, s.precise_y, sizeof s.precise_y);
    std::memcpy(d.persp_w, s.persp_w, sizeof s.persp_w);
    g_gl.depth.depth_need_clear = s.depth_need_clear, g_gl.depth.depth_need_reason = s.depth_need_reason;
    // The replay drew into borrowed surfaces, so the marks it left say nothing about the
    // renderer's own. Keeping them would make later synchronisation copy, or skip, the wrong
    // areas.
    g_gl.coh.pack_dirty = s.pack_dirty, g_gl.coh.cpu_dirty = s.cpu_dirty, g_gl.stencil.stencil_stale = s.stencil_stale;
    g_gl.coh.gpu_dirty = s.gpu_dirty, g_gl.coh.stencil_valid = s.stencil_valid;
    std::memcpy(g_gl.coh.present_dirty, s.present_dirty, sizeof s.present_dirty);
    g_gl.mode.framegen_drawing = 0;
    // The software renderer's setters keep a copy of the drawing state of their own, which the replay's
    // state commands changed.
    const FgDrawState& f = s.draw;
    sw_set_semi_transparency(f.semi_en, f.semi_mode);
    sw_set_mask_bits(f.mask_set, f.mask_check);
    // The four window values are packed five bits apart: mask x from bit 0, mask y from bit 5,
    // offset x from bit 10 and offset y from bit 15. Mask x 3 and mask y 1 with zero offsets give
    // 3 | 32 = 35.
    sw_set_texture_window(static_cast<u32>(f.tw_mask_x) | static_cast<u32>(f.tw_mask_y) << 5 |
                          static_cast<u32>(f.tw_off_x) << 10 | static_cast<u32>(f.tw_off_y) << 15);
    sw_set_color_modulation(f.mod_r, f.mod_g, f.mod_b, f.mod_raw);
    sw_set_draw_area(f.area_x1, f.area_y1, f.area_x2, f.area_y2);
    // The saved positions are floats, while this setter takes 16.16 fixed point: 1.5 becomes
    // 98304. Rounding to the nearest step, rather than truncating, keeps negative positions from
    // drifting towards zero.
    sw_set_precise_triangle(s.pc_valid, static_cast<i32>(std::lround(s.precise_x[0] * 65536.0)),
                            static_cast<i32>(std::lround(s.precise_y[0] * 65536.0)),
                            static_cast<i32>(std::lround(s.precise_x[1] * 65536.0)),
                            static_cast<i32>(std::lround(s.precise_y[1] * 65536.0)),
                            static_cast<i32>(std::lround(s.precise_x[2] * 65536.0)),
                            static_cast<i32>(std::lround(s.precise_y[2] * 65536.0)));
    sw_set_perspective_triangle(s.persp_valid, s.persp_w[0], s.persp_w[1], s.persp_w[2]);
}

// Draws everything still queued for the game while its own surfaces are bound by name. Left in the
// queues, that work would be drawn after the swap of names and land in the generated frame instead
// of the real one.
void flush_renderer()
{
    batch_site_note(1, 27104);
    batch_site_note(0, 27104);
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    flush_cpu_upload();
    hiw_flush_queue();
}

// The smaller flush for use while the generated frame's surfaces are in place: it empties the two
// triangle batches and leaves the upload and the high-resolution window's queue alone.
void flush_batches()
{
    flush_flat_batch_impl();
    flush_tex_batch_impl();
}

// Strips of the real frame (shown at `real_top`) at each fitted view's edges of the replayed frame `f`,
// where the placement left the border short.
void fill_edges(const FgFrame& f, int real_top, u32 real_fbo, u32 target_fbo, int wide, int scale)
{
    const FgFit& fit = g_gl.fg.fg_fit.fit;
    // Four floats for each view, in the same view order as the fit. A positive value is how many
    // pixels the border falls short on that side.
    const float* gap = g_gl.fg.fg_fit.margin;
    const int ox = wide ? f.wide_margin : f.disp_x;  // the display origin's column in the surfaces
    int top = 0, rows = 0;
    displayed_rows(f, &top, &rows);
    for (u32 v = 0; v < fit.views && v < kFgMaxViews; ++v) {
        // The box is widened to whole pixels and clamped to the display, with x2 and y2 exclusive.
        // A box from 10.2 to 100.5 gives x1 = 10 and x2 = 102. A box wholly off the display ends
        // up empty and is skipped.
        const float* box = fit.view[v].box;
        const int x1 = std::max(0, static_cast<int>(std::floor(box[0])));
        const int y1 = std::max(0, static_cast<int>(std::floor(box[1])));
        const int x2 = std::min(wide ? f.wide_w : f.disp_w, static_cast<int>(std::ceil(box[2])) + 1);
        const int y2 = std::min(rows, static_cast<int>(std::ceil(box[3])) + 1);
        if (x2 <= x1 || y2 <= y1)
            continue;
        const float* g = gap + 4 * v;  // left, top, right, bottom
        // Takes display pixels and scales them to surface pixels. Source and target share the
        // column but not the row, because the replayed frame may sit in other rows than the real
        // one.
        const auto strip = [&](int x, int y, int w, int h) {
            if (w <= 0 || h <= 0)
                return;
            const int sx = (ox + x) * scale;
            fg_blit2(real_fbo, target_fbo, sx, (real_top + y) * scale, sx, (top + y) * scale, w * scale, h * scale);
        };
        // One pixel is added to cover the partly filled edge: a shortfall of 0.3 gives a strip 2
        // wide, one of 3.0 gives 4, and zero or less gives none. The results are then limited to
        // the box, so a strip cannot spill into a neighbouring view.
        const auto width = [](float m) { return m > 0.0f ? static_cast<int>(std::ceil(m)) + 1 : 0; };
        const int l = std::min(width(g[0]), x2 - x1), t = std::min(width(g[1]), y2 - y1);
        const int r = std::min(width(g[2]), x2 - x1), b = std::min(width(g[3]), y2 - y1);
        // The strips overlap in the corners. Each takes the same source pixel for the same target
        // pixel, so their order does not matter.
        strip(x1, y1, l, y2 - y1);
        strip(x2 - r, y1, r, y2 - y1);
        strip(x1, y1, x2 - x1, t);
        strip(x1, y2 - b, x2 - x1, b);
    }
}

// One generated frame at `phase` between the sequence's frames; 1 when it was drawn and shown.
int draw_generated(double phase, u64 now)
{
    FgPlanState* st = core_service_fg_plan_state();
    const bool reproject_method = gl_renderer_frame_generation_method() != 0;
    const FgFrame* older = s_seq.older;
    const FgFrame* newer = s_seq.newer;
    // These exits come before the timer query begins, so they leave nothing open.
    if (!newer || !fg_surfaces_ensure(newer->wide_present))
        return 0;

    // When four results are still unread the frame is drawn untimed, since reusing a slot would
    // lose a result that gl_fg_cost_samples has yet to collect.
    const bool timed = queries_available() && s_q_head - s_q_tail < kFgQueries;
    if (timed)
        p_glBeginQuery(GL_TIME_ELAPSED, s_q[s_q_head % kFgQueries]);
    const u64 cpu0 = rt_now_ns();
    // The swap time counter at the start; its growth while drawing is taken off the CPU cost
    // below.
    const u64 swap0 = g_gl.rt.rthf_swap_ns;
    // The held real frame's payload supplies the overlay for this frame too. The size check keeps
    // a shorter payload from being read as a full structure, and the overlay is switched off again
    // after drawing, whether or not anything was drawn.
    if (g_gl.fg.fg_held.payload_bytes >= sizeof(RtPresentPayload))
        gl_rth_overlay_take(reinterpret_cast<const RtPresentPayload*>(g_gl.fg.fg_held.payload));

    int drawn = 0;
    const bool wide = newer->wide_present != 0;
    // From here on a refusal clears this flag instead of returning, because the query begun above
    // must be ended and the overlay switched off on every path.
    bool usable = older && older->valid && newer->valid &&
                  (!wide || (g_gl.wide.wide_w >= 1 && g_gl.wide.wide_w == newer->wide_w));
    // With the reprojection method, a frame with too much flat drawing over the 3D scene is not
    // generated, as those parts have no placement of their own. At the default limit of 0.02, a
    // share of 0.03 skips the frame.
    if (usable && reproject_method && g_gl.fg.fg_fit.fit.valid &&
        gl_fg_unplaced_share(*newer, g_gl.fg.fg_fit.fit) > gl_fg_unplaced_limit()) {
        g_gl.fg.shared.skip_unplaced.fetch_add(1, std::memory_order_relaxed);
        usable = false;
    }
    const int real_slot = wide ? wide_slot_of_base(newer->disp_x) : -1;
    if (usable && wide && real_slot < 0)
        usable = false;
    // The high-resolution window draws the displayed columns into tiles of its own; generated frames
    // are drawn over the full surface only.
    if (usable && g_gl.hiwin.hiw)
        usable = false;
    if (usable) {
        flush_renderer();
        // Asked again after the flush, so the surfaces match the scale and wide width in force
        // when drawing starts.
        usable = fg_surfaces_ensure(newer->wide_present) != 0;
    }
    // The replay runs the source frame's commands, and t is the position on the way from the other
    // frame to the source. At phase 0.25 the newer frame is replayed at t = 0.25; if the older one
    // is the source, t is 0.75, which is the same moment seen from the other end.
    const FgFrame* source = s_seq.from_older ? older : newer;
    const FgFrame* other = s_seq.from_older ? newer : older;
    const double t = s_seq.from_older ? 1.0 - phase : phase;
    int top = 0, rows = 0, src_top = 0, src_rows = 0;
    if (usable) {
        displayed_rows(*newer, &top, &rows);
        displayed_rows(*source, &src_top, &src_rows);
        // One block of the newer frame's size is copied to the source's place, so column, width
        // and row count must agree. The top row may differ, as it does with double buffering.
        usable = source->disp_x == newer->disp_x && src_rows == rows && source->disp_w == newer->disp_w;
    }
    if (usable) {
        SavedRenderer saved = save_renderer();
        const int S = g_gl.scale.hr > 0 ? g_gl.scale.hr : 1;
        u32 wide_fbo = 0, wide_tex = 0, real_wide_fbo = 0;
        if (wide) {
            real_wide_fbo = g_gl.wide.wide_fbo[real_slot];
            saved.wide_slot = real_slot;
            saved.wide_fbo = g_gl.wide.wide_fbo[real_slot];
            saved.wide_tex = g_gl.wide.wide_tex[real_slot];
            saved.wide_rb = g_gl.wide.wide_rb[real_slot];
        }
        // The real frame under the replay when reprojection does not draw it. The copy goes where the
        // replayed frame draws: the older frame of a double-buffered game draws into the other buffer's rows.
        const auto copy_real = [&] {
            // Reads from the saved name, because g_gl.surfaces.hr_fbo already names the generated
            // surface by the time this runs.
            fg_blit2(saved.hr_fbo, g_gl.fg.fg_surf.hr_fbo, newer->disp_x * S, top * S, source->disp_x * S, src_top * S,
                     newer->disp_w * S, rows * S);
            if (wide) {
                const int ws = g_gl.fg.fg_surf.w_scale;
                fg_blit2(real_wide_fbo, g_gl.fg.fg_surf.w_fbo, 0, top * ws, 0, src_top * ws, newer->wide_w * ws,
                         rows * ws);
            }
        };
        // Swapping the names in g_gl redirects the ordinary drawing code without it having to know
        // about generated frames. From here to restore_renderer there must be no early return, or
        // the game would go on drawing into the borrowed surfaces.
        if (wide) {
            g_gl.wide.wide_fbo[real_slot] = wide_fbo = g_gl.fg.fg_surf.w_fbo;
            g_gl.wide.wide_tex[real_slot] = wide_tex = g_gl.fg.fg_surf.w_tex;
            g_gl.wide.wide_rb[real_slot] = g_gl.fg.fg_surf.w_rb;
        }
        g_gl.surfaces.hr_tex = g_gl.fg.fg_surf.hr_tex;
        g_gl.surfaces.hr_rb = g_gl.fg.fg_surf.hr_rb;
        g_gl.surfaces.hr_fbo = g_gl.fg.fg_surf.hr_fbo;
        // The stencil marks describe the renderer's surface and not the borrowed one, so they are
        // declared invalid for the whole displayed area. The rectangle's corners are inclusive:
        // column 0 with width 320 ends at 319.
        g_gl.coh.stencil_valid = 0;
        g_gl.stencil.stencil_stale = GlRect{newer->disp_x, top, newer->disp_x + newer->disp_w - 1, top + rows - 1, 1};
        g_gl.mode.framegen_drawing = 1;
        // A generated frame is not the game's drawing: its draws offer no textures to a pack's dumps.
        core_service_hd_textures_suppress_dumps(1);

        // Reprojection warps the newer frame's copy; the replay then draws only what it cannot move.
        bool reprojected = false;
        // Reprojection moves the newer frame's pixels, so it is used only when the newer frame is
        // also the one replayed. If it declines, the plain copy below takes its place and the
        // replay draws everything.
        if (reproject_method && !s_seq.from_older && g_gl.fg.fg_fit.fit.valid) {
            flush_batches();
            // A wide surface holds one display buffer from column 0, with the display origin
            // shifted by the margin; the normal surface holds it at disp_x with no shift.
            reprojected = fg_reproject(newer, older, phase, wide ? wide_fbo : g_gl.fg.fg_surf.hr_fbo,
                                       wide ? 0 : newer->disp_x, top, wide ? newer->wide_w : newer->disp_w, rows,
                                       static_cast<float>(wide ? newer->wide_margin : 0),
                                       wide ? g_gl.fg.fg_surf.w_scale : S) != 0;
        }
        if (!reprojected)
            copy_real();
        // Set from the result of the reprojection and cleared after composing, as it is shared
        // state that a later replay would otherwise inherit.
        g_gl.fg.fg_replay_objects_only = reprojected ? 1 : 0;
        fg_replay(other, source, t, wide_fbo);
        // The replay's last triangles may still be queued. They have to be drawn before the edge
        // strips are copied, or they would cover the strips afterwards, and before the compose
        // step, or they would be absent from the shown frame.
        flush_batches();
        fill_edges(*source, top, wide ? real_wide_fbo : saved.hr_fbo, wide ? wide_fbo : g_gl.fg.fg_surf.hr_fbo,
                   wide ? 1 : 0, wide ? g_gl.fg.fg_surf.w_scale : S);
        // Composing comes before the restore, while the generated frame's surfaces are still the
        // current ones.
        fg_compose(source, wide_fbo, wide_tex, newer->linear, newer->four_three);
        g_gl.fg.fg_replay_objects_only = 0;
        restore_renderer(saved);
        core_service_hd_textures_suppress_dumps(0);
        drawn = 1;
    }
    g_gl.rt.rth_ov.active = 0;

    // The cost leaves out time spent in swaps: 3 ms in total with 1 ms of swapping counts as 2 ms.
    // The values are unsigned, so the comparison below keeps a larger swap time from wrapping
    // round to a huge cost.
    const u64 swap_spent = g_gl.rt.rthf_swap_ns - swap0;
    const u64 spent = rt_now_ns() - cpu0;
    if (timed) {
        p_glEndQuery(GL_TIME_ELAPSED);
        s_q_cpu[s_q_head % kFgQueries] = spent > swap_spent ? spent - swap_spent : 0;
        ++s_q_head;
    }
    if (drawn) {
        // The flag is up for this one swap, which marks it as showing a generated frame and not a
        // real one.
        g_gl.fg.fg_presenting_generated = 1;
        gl_swap_with_osd();
        g_gl.fg.fg_presenting_generated = 0;
        g_gl.fg.shared.generated.fetch_add(1, std::memory_order_relaxed);
        // fg_tick reads this time to decide whether falling behind can be blamed on a recent
        // generated frame.
        if (st)
            st->last_generated_ns = now;
    }
    return drawn;
}

// Unset or empty text gives the default, and so do infinity and NaN. Only the leading number
// counts, so "0.05x" is read as 0.05.
double read_unplaced_limit()
{
    const char* v = psx_env_value("PSX_FG_MAX_UNPLACED");
    if (!v || !v[0])
        return 0.02;
    char* end = nullptr;
    const double x = std::strtod(v, &end);
    // A text that is no number keeps the default rather than switching the check off.
    return end != v && std::isfinite(x) ? x : 0.02;
}

}  // namespace

// ---- the surfaces ----

void fg_blit2(u32 read_fbo, u32 draw_fbo, int sx, int sy, int dx, int dy, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
    // The scissor test also clips blits, so a rectangle left over from drawing would cut the copy.
    // It stays disabled on return and both framebuffer bindings end at 0, so callers must set
    // again what they rely on.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Clears a new surface once and submits the work straight away, so that its first use is not
// charged to a generated frame, then tells the planner that its cost figures start cold.
void fg_surface_warm(u32 fbo)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    // Clearing the stencil obeys the write mask, so all eight bits are opened first.
    glStencilMask(0xFF);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
    core_service_fg_set_method(gl_renderer_frame_generation_method());
    core_service_fg_cost_cold(2);
}

// Cheap to call before each generated frame: it rebuilds a surface only when the scale or wide
// width differs from the one it was made for, and returns 0 if a needed surface cannot be had.
// Scales below 1 count as 1.
int fg_surfaces_ensure(int wide)
{
    GlFgSurfaces& s = g_gl.fg.fg_surf;
    if (g_gl.mode.raster_ok != 1)
        return 0;  // the card does not draw: nothing to generate with
    const int S = g_gl.scale.hr > 0 ? g_gl.scale.hr : 1;
    if (s.hr_scale != S) {
        gl_delete_fbo(&s.hr_fbo);
        gl_delete_rb(&s.hr_rb);
        gl_delete_tex(&s.hr_tex);
        // Zeroed before allocating, so a failed attempt does not look like a finished surface and
        // the next call tries again.
        s.hr_scale = 0;
        // The renderer's own allocation makes the surface: it fills the renderer's names, which are
        // kept aside meanwhile; the copy scratch it makes too is not needed.
        GlSurfaces keep = g_gl.surfaces;
        g_gl.surfaces.hr_tex = g_gl.surfaces.hr_rb = g_gl.surfaces.hr_fbo = 0;
        g_gl.surfaces.scratch_tex = g_gl.surfaces.scratch_fbo = 0;
        const int ok = g_gl.surface_alloc.hr_alloc_surface(S);
        const GlSurfaces made = g_gl.surfaces;
        // The renderer's names go back before the result is checked, so a failed allocation does
        // not leave it with zeroed names.
        g_gl.surfaces = keep;
        if (!ok)
            return 0;
        if (made.scratch_fbo)
            p_glDeleteFramebuffers(1, &made.scratch_fbo);
        if (made.scratch_tex)
            glDeleteTextures(1, &made.scratch_tex);
        s.hr_tex = made.hr_tex, s.hr_rb = made.hr_rb, s.hr_fbo = made.hr_fbo;
        s.hr_scale = S;
        fg_surface_warm(s.hr_fbo);
    }
    if (wide) {
        const int ws = g_gl.scale.out > 0 ? g_gl.scale.out : 1;
        // Either a new output scale or a new width makes the old wide surface unfit. It is freed
        // first, so with no wide picture in use the function fails with no stale surface left
        // behind.
        if (s.w_scale != ws || s.w_width != g_gl.wide.wide_w) {
            gl_delete_fbo(&s.w_fbo);
            gl_delete_rb(&s.w_rb);
            gl_delete_tex(&s.w_tex);
            s.w_scale = s.w_width = 0;
            if (g_gl.wide.wide_w < 1)
                return 0;
            GLuint tex = 0, rb = 0, fbo = 0;
            if (!wide_alloc_surface(ws, &tex, &rb, &fbo))
                return 0;
            s.w_tex = tex, s.w_rb = rb, s.w_fbo = fbo;
            s.w_scale = ws, s.w_width = g_gl.wide.wide_w;
            fg_surface_warm(s.w_fbo);
        }
    }
    return 1;
}

// Deletes the objects, so it needs the context that made them to be current. A real frame still
// held is dropped without being shown; call gl_fg_sequence_flush first if it must appear.
void gl_fg_surfaces_free()
{
    GlFgSurfaces& s = g_gl.fg.fg_surf;
    gl_delete_fbo(&s.hr_fbo);
    gl_delete_rb(&s.hr_rb);
    gl_delete_tex(&s.hr_tex);
    gl_delete_fbo(&s.w_fbo);
    gl_delete_rb(&s.w_rb);
    gl_delete_tex(&s.w_tex);
    s = GlFgSurfaces{};
    GlFgHeld& h = g_gl.fg.fg_held;
    gl_delete_fbo(&h.fbo);
    gl_delete_tex(&h.tex);
    h.w = h.h = 0;
    h.held = 0;
    h.capture = 0;
}

// Unlike gl_fg_surfaces_free, this drops the names without asking GL to delete them, for when they
// no longer belong to the current context. The query ring is emptied as well, so no old result is
// read through a dead name.
void gl_fg_surfaces_forget()
{
    gl_rp_forget();
    g_gl.fg.fg_surf = GlFgSurfaces{};
    g_gl.fg.fg_held.fbo = g_gl.fg.fg_held.tex = 0;
    g_gl.fg.fg_held.w = g_gl.fg.fg_held.h = 0;
    g_gl.fg.fg_held.held = g_gl.fg.fg_held.capture = 0;
    s_q_ok = -1;
    s_q_head = s_q_tail = 0;
}

// ---- the held real frame ----

int gl_fg_held_capture()
{
    GlFgHeld& h = g_gl.fg.fg_held;
    // A copy is made only when capture was requested. On 0 nothing new is held, and the caller
    // still has the frame in the back buffer.
    if (!h.capture)
        return 0;
    int W = 0, H = 0;
    if (!gl_present_window_size(&W, &H))
        return 0;
    if (!h.fbo || h.w != W || h.h != H) {
        gl_delete_fbo(&h.fbo);
        gl_delete_tex(&h.tex);
        h.w = h.h = 0;
        h.tex = make_colour_tex(W, H);
        p_glGenFramebuffers(1, &h.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, h.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, h.tex, 0);
        const GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Both objects are deleted and the stored size stays 0, so the next capture builds them
        // again.
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            std::printf("kivrel: GL FBO incomplete (0x%X)\n", static_cast<unsigned>(status));
            gl_delete_fbo(&h.fbo);
            gl_delete_tex(&h.tex);
            return 0;
        }
        h.w = W, h.h = H;
    }
    // Framebuffer 0 is the window's back buffer. Generated frames will overwrite it, so the
    // finished real frame is copied aside here and fg_present_real brings it back.
    fg_blit2(0, h.fbo, 0, 0, 0, 0, W, H);
    h.held = 1;
    return 1;
}

// Ends the sequence in every case, then shows the held frame if there is one. Each way out of a
// sequence in fg_tick and gl_fg_sequence_flush passes through here.
void fg_present_real()
{
    core_service_fg_sequence_end();
    // From now on gl_fg_sequence_uses answers 0, so the two frames may be reused.
    s_seq.older = s_seq.newer = nullptr;
    GlFgHeld& h = g_gl.fg.fg_held;
    if (!h.held)
        return;
    // Cleared before the swap, so a further call finds nothing and the same frame is not shown
    // twice.
    h.held = 0;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, h.fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    if (W != h.w || H != h.h) {
        // The window changed size meanwhile: the frame is shown as it was drawn, on black.
        glViewport(0, 0, W, H);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Copied without scaling from the GL origin, the lower left corner. In a larger window the
    // rest stays black; in a smaller one the excess is clipped.
    p_glBlitFramebuffer(0, 0, h.w, h.h, 0, 0, h.w, h.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl_swap_now();
    g_gl.fg.shared.real.fetch_add(1, std::memory_order_relaxed);
    if (FgPlanState* st = core_service_fg_plan_state())
        st->due_ns = core_service_fg_next_due(st->due_ns, rt_now_ns(), st->step_ns);
}

// ---- the sequence ----

int gl_fg_sequence_pending()
{
    // Both sides must agree: the planner's flag alone is not enough once the frame pointers have
    // been dropped.
    const FgPlanState* st = core_service_fg_plan_state();
    return st && st->seq_pending && s_seq.newer ? 1 : 0;
}

int gl_fg_sequence_uses(const FgFrame* frame)
{
    return gl_fg_sequence_pending() && frame && (frame == s_seq.older || frame == s_seq.newer) ? 1 : 0;
}

// Records the renderer's half of a sequence the planner has already set up. The time given here is
// the zero point from which fg_tick computes each phase.
void gl_fg_sequence_start(const FgFrame* older, const FgFrame* newer, int from_older, u64 now_ns)
{
    s_seq.older = older;
    s_seq.newer = newer;
    s_seq.from_older = from_older;
    s_seq.t0_ns = now_ns;
    s_seq.bp_seen = rt_backpressure_events();
}

void gl_fg_sequence_flush()
{
    const FgPlanState* st = core_service_fg_plan_state();
    if (!gl_fg_sequence_pending()) {
        // A held frame without its sequence is still shown, never lost.
        fg_present_real();
        return;
    }
    // An index up to the count means generated frames are still owed, and the sequence is counted
    // as cut short. With a count of 2, an index of 3 means that only the real frame is left.
    if (st->seq_shown <= st->seq_count)
        g_gl.fg.shared.flushed.fetch_add(1, std::memory_order_relaxed);
    fg_present_real();
}

// Returns the time in nanoseconds at which it wants to run again, or 0 when the sequence is over.
// Each call shows at most one frame.
u64 fg_tick(void*, u64 now)
{
    FgPlanState* st = core_service_fg_plan_state();
    if (!st || !st->seq_pending || !s_seq.newer)
        return 0;
    const u64 bp = rt_backpressure_events();
    const s64 waiting = g_gl.fg.fg_frames_waiting();
    // Generating goes on only while no newer frame is waiting and no back-pressure has occurred
    // since planning; forcing it skips both checks.
    const bool ready = gl_fg_forced() || (waiting < 1 && bp == s_seq.bp_seen);
    if (!ready) {
        // The order of the two times is checked first, as the unsigned difference would wrap if
        // the last generated frame lay after now.
        const bool recent = st->last_generated_ns != 0 && now >= st->last_generated_ns &&
                            now - st->last_generated_ns < kRecentGeneratedNs;
        // Two or more waiting frames without back-pressure, soon after a generated frame, are
        // reported to the planner as falling behind. A single waiting frame merely ends this
        // sequence.
        if (bp == s_seq.bp_seen && waiting >= 2 && recent)
            core_service_fg_trip_behind(static_cast<double>(now) * 1e-9);
        if (st->seq_shown <= st->seq_count) {
            (bp == s_seq.bp_seen ? g_gl.fg.shared.end_ahead : g_gl.fg.shared.end_bp)
                .fetch_add(1, std::memory_order_relaxed);
            g_gl.fg.shared.flushed.fetch_add(1, std::memory_order_relaxed);
        }
        s_seq.bp_seen = bp;
        fg_present_real();
        return 0;
    }
    if (now < st->due_ns)
        return st->due_ns;
    // All generated frames have had their turn, so the real frame is shown at its own due time.
    if (st->seq_shown > st->seq_count) {
        fg_present_real();
        return 0;
    }
    // The phase follows the time elapsed since the real present, not the frame's index, so a late
    // tick shows the motion where it should be by now.
    const double phase = core_service_fg_clock_phase(now - s_seq.t0_ns, st->step_ns, st->flip_period_ns);
    if (phase <= 0.0) {
        // No room before the real frame is due.
        g_gl.fg.shared.flushed.fetch_add(1, std::memory_order_relaxed);
        g_gl.fg.shared.end_phase.fetch_add(1, std::memory_order_relaxed);
        fg_present_real();
        return 0;
    }
    // Pausing keeps the generated frame's work out of the regular render timing. The resume below
    // runs whether or not the frame was drawn.
    gl_rth_timing_pause();
    if (!draw_generated(phase, now))
        g_gl.fg.shared.gen_skipped.fetch_add(1, std::memory_order_relaxed);
    gl_rth_timing_resume();
    // A skipped frame uses up its turn as well. Without this step, a frame that cannot be drawn
    // would be tried again forever and the real frame would stay held.
    ++st->seq_shown;
    st->due_ns = core_service_fg_next_due(st->due_ns, now, st->step_ns);
    return st->due_ns;
}

// Hands out finished measurements oldest first, up to max, and returns how many were written to
// out.
int gl_fg_cost_samples(FgCostSample* out, int max)
{
    int n = 0;
    while (s_q_ok == 1 && s_q_tail < s_q_head && n < max) {
        const GLuint q = s_q[s_q_tail % kFgQueries];
        GLint ready = 0;
        // Asking for the result itself would wait for the GPU, so availability is checked first.
        // The first unfinished query ends the loop, and it and the later ones stay for the next
        // call.
        p_glGetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready)
            break;
        GLuint64 gpu = 0;
        p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
        out[n++] = FgCostSample{s_q_cpu[s_q_tail % kFgQueries], static_cast<u64>(gpu)};
        g_gl.fg.shared.gen_cpu_ns.fetch_add(s_q_cpu[s_q_tail % kFgQueries], std::memory_order_relaxed);
        g_gl.fg.shared.gen_gpu_ns.fetch_add(gpu, std::memory_order_relaxed);
        g_gl.fg.shared.gen_timed.fetch_add(1, std::memory_order_relaxed);
        // Moving the tail frees the slot for draw_generated, so its CPU time must have been read
        // by now.
        ++s_q_tail;
    }
    return n;
}

// ---- the unplaced share ----

double gl_fg_unplaced_limit()
{
    // The environment is read on the first call and the value is kept, so later changes to the
    // variable have no effect.
    static const double limit = read_unplaced_limit();
    return limit;
}

// Adds up the flat triangles drawn over the 3D scene and divides by the largest view's area.
// Overlaps count repeatedly, so the share can exceed 1. In a 320 by 240 view (76800 pixels), a 64
// by 32 panel made of two triangles adds 2048, a share of about 0.027, which is above the default
// limit.
double gl_fg_unplaced_share(const FgFrame& frame, const FgFit& fit)
{
    double largest = 0.0;
    for (u32 v = 0; v < fit.views && v < kFgMaxViews; ++v) {
        const float* b = fit.view[v].box;
        largest = std::max(largest, static_cast<double>(b[2] - b[0]) * static_cast<double>(b[3] - b[1]));
    }
    // Written as a negation so that a NaN area is caught too. A share of 0 then stands for nothing
    // to object to.
    if (!(largest > 0.0) || !frame.prim_map)
        return 0.0;
    bool after_3d = false;
    double area = 0.0;
    for (int i = 0; i < frame.count && i < frame.prim_map_capacity; ++i) {
        const int k = frame.prim_map[i];
        // The map gives the primitive for each command in drawing order. A negative or
        // out-of-range entry has no primitive to measure.
        if (k < 0 || static_cast<u32>(k) >= frame.prims.count)
            continue;
        const FgPrim& p = frame.prims.items[k];
        // A nonzero id on any corner marks 3D geometry. Flat drawing before the first such
        // triangle lies behind the scene and is left out below.
        if (p.id[0] || p.id[1] || p.id[2]) {
            after_3d = true;
            continue;
        }
        if (p.depth[0] >= 1.0f && p.depth[1] >= 1.0f && p.depth[2] >= 1.0f)
            continue;  // flat but with a depth of its own: placed like 3D
        if (!after_3d)
            continue;
        // Sizes are judged by the triangle's bounding box. A 100 by 20 piece is exempt for being
        // thin, 100 by 30 counts, and 200 by 10 counts because it is wider than 160.
        const float x0 = std::min({p.sx[0], p.sx[1], p.sx[2]}), x1 = std::max({p.sx[0], p.sx[1], p.sx[2]});
        const float y0 = std::min({p.sy[0], p.sy[1], p.sy[2]}), y1 = std::max({p.sy[0], p.sy[1], p.sy[2]});
        const float bw = x1 - x0, bh = y1 - y0;
        // Small overlay pieces are interpolated on their own and do not count.
        if (bw <= 160.0f && bh <= 120.0f && (bw < 24.0f || bh < 24.0f))
            continue;
        // Half the cross product of two edges is the triangle's area; its sign depends only on the
        // winding, hence the absolute value.
        const double cross = static_cast<double>(p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) -
                             static_cast<double>(p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0]);
        area += 0.5 * std::fabs(cross);
    }
    return area / largest;
}
