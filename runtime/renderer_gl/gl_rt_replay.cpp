// The render thread's replay: every recorded command through the direct operation it stands for, the
// presents with their overlay snapshot (a stale one dropped when two or more frames wait behind it), and
// the measurement of what each emulated frame cost the render thread, on the CPU and with timer queries
// on the GPU.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/env.h"
#include "core/service_framegen.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_thread.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_wide.h"

namespace {

// Read by other threads without a lock: advanced with atomic adds.
std::atomic<u64> s_rthf_frames{0}, s_rthf_cost_ns{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0}, s_rthf_gpu_frames{0},
    s_rthf_dropped{0};

constexpr int kQuerySlots = 8;
// A generated frame drawn inside a real frame splits the real frame's GPU timing into segments around
// it (time-elapsed queries do not nest); past the last one the frame is no measure.
constexpr int kSegments = 4;

// The measured frame (render thread only).
i32 s_rthf_qok = -1;  // -1 not probed, 0 CPU only, 1 GPU timer queries too
i32 s_rthf_open = 0, s_rthf_taint = 0, s_rthf_has_q = 0;
u64 s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0;
u64 s_rthf_head = 0, s_rthf_tail = 0;
GLuint s_rthf_q[kQuerySlots * kSegments] = {};
i32 s_rthf_nseg[kQuerySlots] = {};
u64 s_rthf_slot_cpu[kQuerySlots] = {};
i32 s_skipped_last = 0;
// A generated frame drawn inside the measured frame: its time is left out of the real frame's.
i32 s_rthf_paused = 0;
u64 s_rthf_pause_t0 = 0, s_rthf_pause_swap = 0, s_rthf_excluded_ns = 0;

constexpr auto as_i = rt_word_i;
constexpr auto as_c = rt_word_c;
constexpr auto as_f = rt_word_f;

u64 now_ns() { return rt_now_ns(); }

bool gpu_timer_on()
{
    if (s_rthf_qok >= 0)
        return s_rthf_qok == 1;
    s_rthf_qok = 0;
    if (!gl_timer_queries_exist())
        return false;
    const char* v = psx_env_value("PSX_DYNRES_GPU_TIMER");
    if (v && v[0] == '0')
        return false;
    p_glGenQueries(kQuerySlots * kSegments, s_rthf_q);
    s_rthf_qok = 1;
    return true;
}

GLuint segment_query(u64 slot, int segment) { return s_rthf_q[(slot % kQuerySlots) * kSegments + segment]; }

void frame_open()
{
    const bool gpu = gpu_timer_on();
    s_rthf_open = 1;
    s_rthf_taint = 0;
    s_rthf_t0 = now_ns();
    s_rthf_idle0 = rt_render_idle_ns();
    s_rthf_swap0 = g_gl.rt.rthf_swap_ns;
    s_rthf_excluded_ns = 0;
    s_rthf_paused = 0;
    s_rthf_has_q = gpu && s_rthf_head - s_rthf_tail < kQuerySlots;
    if (s_rthf_has_q) {
        s_rthf_nseg[s_rthf_head % kQuerySlots] = 1;
        p_glBeginQuery(GL_TIME_ELAPSED, segment_query(s_rthf_head, 0));
    }
}

void harvest()
{
    while (s_rthf_tail < s_rthf_head) {
        const int segments = s_rthf_nseg[s_rthf_tail % kQuerySlots];
        GLint ready = 0;
        p_glGetQueryObjectiv(segment_query(s_rthf_tail, segments - 1), GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready)
            return;
        u64 gpu = 0;
        for (int k = 0; k < segments; ++k) {
            GLuint64 part = 0;
            p_glGetQueryObjectui64v(segment_query(s_rthf_tail, k), GL_QUERY_RESULT, &part);
            gpu += part;
        }
        const u64 cpu = s_rthf_slot_cpu[s_rthf_tail % kQuerySlots];
        s_rthf_cpu_ns.fetch_add(cpu);
        s_rthf_gpu_ns.fetch_add(gpu);
        s_rthf_gpu_frames.fetch_add(1);
        s_rthf_cost_ns.fetch_add(std::max<u64>(cpu, gpu));
        s_rthf_frames.fetch_add(1);
        core_service_fg_note_real_frame(cpu * 1e-9, gpu * 1e-9);
        ++s_rthf_tail;
    }
}

void frame_close()
{
    if (!s_rthf_open)
        return;
    gl_rth_timing_resume();
    s_rthf_open = 0;
    if (s_rthf_taint) {
        // The thread gave the context up in the middle of the frame, or generated frames cut it into
        // more segments than it has queries: its time is no measure.
        if (s_rthf_has_q) {
            p_glEndQuery(GL_TIME_ELAPSED);
            ++s_rthf_head;
            s_rthf_tail = s_rthf_head;
        }
        s_rthf_dropped.fetch_add(1);
        return;
    }
    const u64 now = now_ns();
    const s64 away = static_cast<s64>((rt_render_idle_ns() + g_gl.rt.rthf_swap_ns) - (s_rthf_idle0 + s_rthf_swap0)) +
                     static_cast<s64>(s_rthf_excluded_ns);
    const s64 cpu_signed = static_cast<s64>(now - s_rthf_t0) - away;
    const u64 cpu = cpu_signed > 0 ? static_cast<u64>(cpu_signed) : 0;
    if (s_rthf_has_q) {
        p_glEndQuery(GL_TIME_ELAPSED);
        s_rthf_slot_cpu[s_rthf_head % kQuerySlots] = cpu;
        ++s_rthf_head;
    } else {
        s_rthf_cpu_ns.fetch_add(cpu);
        s_rthf_cost_ns.fetch_add(cpu);
        s_rthf_frames.fetch_add(1);
        core_service_fg_note_real_frame(cpu * 1e-9, -1.0);  // no timer query: the GPU average stays
    }
    if (s_rthf_qok == 1)
        harvest();
}

void rth_replay_present(u16 op, const RtCommandHeader* header, const RtPresentPayload* payload)
{
    // Two or more complete frames queued behind this one make it stale; two in a row are never dropped.
    const bool drop = rt_frames_ahead() >= 2 && !s_skipped_last;
    if (gl_renderer_frame_generation() && fg_on_present(op, header, payload, drop) != FG_PRESENT_HANDED_BACK) {
        s_skipped_last = 0;
        return;
    }
    if (drop) {
        ++g_gl.rt.rth_presents_stale;
        s_skipped_last = 1;
        return;
    }
    s_skipped_last = 0;
    rth_present_payload(op, payload);
}

}  // namespace

void gl_rth_timing_pause()
{
    if (!s_rthf_open || s_rthf_paused)
        return;
    s_rthf_paused = 1;
    s_rthf_pause_t0 = now_ns();
    s_rthf_pause_swap = g_gl.rt.rthf_swap_ns;
    // The generated frame's own query runs meanwhile; the real frame's segment ends here.
    if (s_rthf_has_q)
        p_glEndQuery(GL_TIME_ELAPSED);
}

void gl_rth_timing_resume()
{
    if (!s_rthf_paused)
        return;
    s_rthf_paused = 0;
    s_rthf_excluded_ns += now_ns() - s_rthf_pause_t0;
    // The generated frame's swap is inside the excluded time already.
    g_gl.rt.rthf_swap_ns = s_rthf_pause_swap;
    if (!s_rthf_has_q)
        return;
    i32& segments = s_rthf_nseg[s_rthf_head % kQuerySlots];
    if (segments >= kSegments) {
        // No query left for another segment: the last one runs again so that the close can end it.
        s_rthf_taint = 1;
        p_glBeginQuery(GL_TIME_ELAPSED, segment_query(s_rthf_head, kSegments - 1));
        return;
    }
    p_glBeginQuery(GL_TIME_ELAPSED, segment_query(s_rthf_head, segments++));
}

void gl_rth_timing_forget()
{
    // Slots still waiting for results that the old context will never give would hold the ring full.
    s_rthf_qok = -1;
    s_rthf_head = s_rthf_tail = 0;
    s_rthf_open = s_rthf_paused = s_rthf_taint = s_rthf_has_q = 0;
}

void gl_rth_overlay_take(const RtPresentPayload* payload)
{
    g_gl.rt.rth_ov = RthOverlay{};
    g_gl.rt.rth_ov.active = 1;
    g_gl.rt.rth_ov.osd_needs_present = payload->osd_needs_present;
    g_gl.rt.rth_ov.rewind_slide = payload->rewind_slide;
    const u8* at = reinterpret_cast<const u8*>(payload) + sizeof *payload;
    for (int i = 0; i < 4; ++i) {
        if (!(payload->image_flags & (1 << i)))
            continue;
        g_gl.rt.rth_ov.px[i] = reinterpret_cast<const u32*>(at);
        g_gl.rt.rth_ov.w[i] = payload->w[i], g_gl.rt.rth_ov.h[i] = payload->h[i];
        at += 4 * static_cast<size_t>(payload->w[i]) * static_cast<size_t>(payload->h[i]);
    }
}

int rth_present_payload(u16 op, const RtPresentPayload* payload)
{
    gl_rth_overlay_take(payload);
    const u32* a = payload->args;
    int result = 1;
    if (op == RT_PRESENT_VRAM)
        gl_renderer_present_vram(as_i(a, 0), as_i(a, 1), as_i(a, 2), as_i(a, 3), as_i(a, 4), as_i(a, 5));
    else
        result = gl_renderer_present_wide_fbo(as_i(a, 0), as_i(a, 1), as_i(a, 2), as_i(a, 3));
    g_gl.rt.rth_ov.active = 0;
    return result;
}

void gl_rth_exec(void*, const RtCommandHeader* header, const void* payload)
{
    const u16 flags = header->flags;
    g_gl.rt.rthx_prim = flags & 1;
    g_gl.rt.rthx_tagged = (flags >> 1) & 1;
    g_gl.rt.rthx_backdrop = (flags >> 2) & 3;
    if (header->op == RT_FRAME_BOUNDARY) {
        frame_close();
        g_gl.rt.rthx_prim = 0;
        return;
    }
    if (!s_rthf_open && g_gl.rt.rthf_want.load())
        frame_open();
    if (gl_renderer_frame_generation())
        fg_capture(header, payload);
    const u32* w = static_cast<const u32*>(payload);
    const GrBackend& b = GL_BACKEND;
    switch (header->op) {
    case RT_SET_SEMI:
        b.set_semi_transparency(as_i(w, 0), as_i(w, 1));
        break;
    case RT_SET_MASK_BITS:
        b.set_mask_bits(as_i(w, 0), as_i(w, 1));
        break;
    case RT_SET_TEXTURE_WINDOW:
        b.set_texture_window(w[0]);
        break;
    case RT_SET_COLOR_MODULATION:
        b.set_color_modulation(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3));
        break;
    case RT_SET_PRECISE_TRIANGLE:
        b.set_precise_triangle(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_i(w, 4), as_i(w, 5), as_i(w, 6));
        break;
    case RT_SET_PERSPECTIVE_TRIANGLE:
        b.set_perspective_triangle(as_i(w, 0), as_f(w, 1), as_f(w, 2), as_f(w, 3));
        break;
    case RT_FILL_RECT:
        b.fill_rect(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_c(w, 4));
        break;
    case RT_COPY_RECT:
        b.copy_rect(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_i(w, 4), as_i(w, 5));
        break;
    case RT_FLAT_TRIANGLE:
        b.draw_flat_triangle(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_i(w, 4), as_i(w, 5), as_c(w, 6));
        break;
    case RT_GOURAUD_TRIANGLE:
        b.draw_gouraud_triangle(as_i(w, 0), as_i(w, 1), as_c(w, 2), as_i(w, 3), as_i(w, 4), as_c(w, 5), as_i(w, 6),
                                as_i(w, 7), as_c(w, 8));
        break;
    case RT_TEXTURED_TRIANGLE:
        b.draw_textured_triangle(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_i(w, 4), as_i(w, 5), as_i(w, 6),
                                 as_i(w, 7), as_i(w, 8), as_i(w, 9), as_i(w, 10), as_i(w, 11), as_c(w, 12), as_c(w, 13),
                                 as_c(w, 14));
        break;
    case RT_SHADED_TEXTURED_TRIANGLE:
        b.draw_shaded_textured_triangle(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), w[4], as_i(w, 5), as_i(w, 6),
                                        as_i(w, 7), as_i(w, 8), w[9], as_i(w, 10), as_i(w, 11), as_i(w, 12),
                                        as_i(w, 13), w[14], as_c(w, 15), as_c(w, 16), as_c(w, 17), as_i(w, 18));
        break;
    case RT_FLAT_RECT:
        b.draw_flat_rect(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_c(w, 4));
        break;
    case RT_TEXTURED_RECT:
        b.draw_textured_rect(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_i(w, 4), as_i(w, 5), as_i(w, 6),
                             as_i(w, 7), as_i(w, 8));
        break;
    case RT_TEXTURED_RECT_SCALED:
        b.draw_textured_rect_scaled(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_i(w, 4), as_i(w, 5), as_i(w, 6),
                                    as_i(w, 7), as_i(w, 8), as_i(w, 9), as_i(w, 10));
        break;
    case RT_LINE:
        b.draw_line(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_c(w, 4));
        break;
    case RT_SHADED_LINE:
        b.draw_shaded_line(as_i(w, 0), as_i(w, 1), as_c(w, 2), as_i(w, 3), as_i(w, 4), as_c(w, 5));
        break;
    case RT_VRAM_WRITE:
        b.vram_write(as_i(w, 0), as_i(w, 1), as_c(w, 2));
        break;
    case RT_VRAM_TRANSFER_IN: {
        const int tw = as_i(w, 2), th = as_i(w, 3);
        const u16* pixels = tw > 0 && th > 0 ? reinterpret_cast<const u16*>(w + 4) : nullptr;
        b.vram_transfer_in(as_i(w, 0), as_i(w, 1), tw, th, pixels);
        break;
    }
    case RT_SET_DRAW_AREA:
        b.set_draw_area(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3));
        break;
    case RT_SET_DRAW_OFFSET:
        b.set_draw_offset(as_i(w, 0), as_i(w, 1));
        break;
    case RT_WIDE_CONFIGURE:
        b.wide_configure(as_i(w, 0), as_i(w, 1));
        break;
    case RT_WIDE_SET_VIEW:
        b.wide_set_view(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3));
        break;
    case RT_WIDE_SET_TARGET:
        b.wide_set_target(as_i(w, 0));
        break;
    case RT_WIDE_DISABLE_TARGET:
        b.wide_disable_target();
        break;
    case RT_WIDE_CLEAR:
        b.wide_clear(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_c(w, 3));
        break;
    case RT_WIDE_CLEAR_MARGINS:
        b.wide_clear_margins(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_c(w, 3), as_i(w, 4));
        break;
    case RT_PROJECTED_TRIANGLE: {
        // The ring's bytes are only 16-byte aligned: the doubles are read from a copy.
        GlProjectedVertex triangle[3];
        std::memcpy(triangle, w, sizeof triangle);
        gl_renderer_draw_projected_triangle(triangle, as_c(w, 48), as_c(w, 49), as_c(w, 50), as_i(w, 51), as_i(w, 52),
                                            as_i(w, 53));
        break;
    }
    case RT_WIDE_RECOVERY_NOTE:
        gl_renderer_note_wide_triangle_recovery(as_i(w, 0));
        break;
    case RT_INTERPOLATION_SUSPENDED:
        gl_renderer_set_interpolation_suspended(as_i(w, 0));
        break;
    case RT_PRESENT_VRAM:
    case RT_PRESENT_WIDE:
        rth_replay_present(header->op, header, static_cast<const RtPresentPayload*>(payload));
        break;
    case RT_WS_MODE:
        g_gl.rt.rths_flat_bd = as_i(w, 0), g_gl.rt.rths_vp_w = as_i(w, 1), g_gl.rt.rths_bg_full = as_i(w, 2);
        break;
    case RT_FBO_PEEK: {
        u64 slot = 0;
        std::memcpy(&slot, w + 4, sizeof slot);
        gl_rth_peek_fill(static_cast<u32>(slot), as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3));
        break;
    }
    case RT_DYN_STEP:
        for (int i = 0; i < 5; ++i)
            g_gl.rt.dyn_rth_disp[i] = as_i(w, 1 + i);
        g_gl.rt.dyn_rth_disp_valid = 1;
        dyn_apply(as_i(w, 0));
        g_gl.rt.dyn_rth_disp_valid = 0;
        break;
    case RT_SET_DEPTH_TRIANGLE:
        b.set_depth_triangle(as_i(w, 0), as_f(w, 1), as_f(w, 2), as_f(w, 3));
        break;
    case RT_HD_TEXTURE_NOTE:
        GL_RT_BACKEND.hd_texture_note(w[0], w[1], w[2], as_i(w, 3), w[4], w[5], w[6]);
        break;
    case RT_SET_DITHER:
        b.set_dither(as_i(w, 0));
        break;
    case RT_WIDE_FEEDBACK_RECT:
        b.wide_feedback_rect(as_i(w, 0), as_i(w, 1), as_i(w, 2), as_i(w, 3), as_i(w, 4), as_i(w, 5), as_i(w, 6),
                             as_i(w, 7), as_i(w, 8), as_i(w, 9), as_i(w, 10), as_i(w, 11));
        break;
    default:
        break;  // 38 is frame generation's alone (taken by the capture); 35 has no command
    }
    g_gl.rt.rthx_prim = 0;
}

void gl_rth_ctx(void*, int current)
{
    if (current) {
        SDL_GL_MakeCurrent(pt_render_surface(), static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
        return;
    }
    glFlush();
    SDL_GL_MakeCurrent(pt_render_surface(), nullptr);
    if (rt_on_render_thread() && s_rthf_open)
        s_rthf_taint = 1;
}

int gl_renderer_render_thread_measure(int on) { return g_gl.rt.rthf_want.exchange(on != 0 ? 1 : 0); }

void gl_renderer_render_thread_costs(u64 out[6])
{
    if (!out)
        return;
    out[0] = s_rthf_frames.load(), out[1] = s_rthf_cost_ns.load(), out[2] = s_rthf_cpu_ns.load();
    out[3] = s_rthf_gpu_ns.load(), out[4] = s_rthf_gpu_frames.load(), out[5] = s_rthf_dropped.load();
}
