// The present paths: the display area of VRAM, a CPU-built image, a black frame and the held picture
// reach the window each VBlank, fitted at the display aspect. A VRAM present is skipped when nothing
// shown changed since the last one (the present-dirty map). Every drawn present ends in the present ring
// and the swap stage (gl_swap.cpp).
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_present.h"
#include "renderer_gl/gl_present.h"

#include <SDL.h>

#include <algorithm>

#include "core/service_framegen.h"
#include "gpu/gpu_display.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_openxr_eye.h"
#include "renderer_gl/gl_postfx.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_present_helpers.h"
#include "renderer_gl/gl_render_pass.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_shaders.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stereo.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_swap.h"
#include "renderer_gl/gl_wide.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_tags.h"

namespace {

constexpr u8 kTimelinePresent = 6, kTimelineSkip = 7;

i32 s_present_crop_dx = 0, s_present_crop_dy = 0, s_present_crop_w = 0, s_present_crop_h = 0;
GLuint s_present_tex = 0;
i32 s_present_w = 0, s_present_h = 0;
GLuint s_hold_tex = 0, s_hold_fbo = 0;
i32 s_hold_tw = 0, s_hold_th = 0;

// The source rectangle the last VRAM present drew, as it drew it: while nothing has been drawn into it
// since, a hold draws it again from the surface itself, exactly; the copy in the hold texture serves once
// the guest has drawn there.
struct VramShown {
    int x, y, w, h, smooth, four_three, scale, hr, allocated;
    float src_x, extent_w, extent_h;
};
VramShown s_vram_shown = {};

int context_ready() { return g_gl.ctx.gl_context != nullptr; }
int raster_ready() { return g_gl.ctx.gl_context != nullptr && (g_gl.mode.raster_ok & 1) && g_gl.programs.present; }

void count_down_forced()
{
    if (g_gl.coh.force_present_remaining > 0)
        --g_gl.coh.force_present_remaining;
}

void set_last(int path, int x, int y, int w, int h)
{
    g_gl.present.last_present_path = path;
    g_gl.present.last_dx = x, g_gl.present.last_dy = y, g_gl.present.last_dw = w, g_gl.present.last_dh = h;
}

}  // namespace

void gl_present_begin_window(int W, int H, int clear)
{
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, W, H);
    if (clear) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ++g_gl.present.present_window_clears;
    }
}

GLuint hold_ensure_tex(int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    const bool fresh = s_hold_tex == 0;
    if (fresh)
        glGenTextures(1, &s_hold_tex);
    if (fresh || !s_hold_fbo)
        p_glGenFramebuffers(1, &s_hold_fbo);
    if (!fresh && w == s_hold_tw && h == s_hold_th)
        return s_hold_fbo;
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    colour_tex_image(w, h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_tw = w;
    s_hold_th = h;
    return s_hold_fbo;
}

namespace {

// The window's picture (before the overlays) becomes the held image.
void hold_capture_drawable()
{
    int W = 0, H = 0;
    if (!context_ready() || !gl_present_window_size(&W, &H))
        return;
    hold_ensure_tex(W, H);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    p_glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.present.hold_kind = 1;
    g_gl.present.hold_force_4_3 = g_gl.present.hold_linear = 0;
}

// The overlays and the swap that end every drawn present.
void swap_present()
{
    gl_swap_with_osd();
    ++g_gl.coh.probe_swap;
}

// The end of a drawn present whose picture can only be held as the window shows it: a copy of the window
// (before the overlays), then the swap.
void finish_present()
{
    hold_capture_drawable();
    swap_present();
}

// Whether the front end's on-screen display wants a frame even though the picture did not change.
int osd_needs_present()
{
    // A replayed present carries the answer the emulation thread got when it recorded it.
    if (g_gl.rt.rth_ov.active && rt_on_render_thread())
        return g_gl.rt.rth_ov.osd_needs_present;
    const GlPresentHost& host = gl_present_host();
    return host.osd_needs_present ? host.osd_needs_present() : 0;
}

}  // namespace

namespace {

// Interpolation takes the picture over: captured (or counted as a repeat), held as the native source
// and presented blended at the display's rate. 0 when the present path must show it itself.
int interpolate(GLuint framebuffer, int x, int y, int w, int h, int smooth, int four_three, int source_path,
                int display_x, int display_y, int dirty)
{
    if (!interp_capture(framebuffer, x, y, w, h, smooth, four_three, source_path, display_x, display_y, dirty))
        return 0;
    hold_capture_native_fbo(framebuffer, x, y, w, h, four_three, smooth);
    return interp_present_source_interval();
}

}  // namespace

void gl_perf_present_enter()
{
    g_gl.wide.bdg = {static_cast<i32>(g_gl.wide.bdg_applied),
                     static_cast<i32>(g_gl.wide.bdg_prims),
                     -999999,
                     g_gl.wide.wide_cur != 0,
                     g_gl.wide.wide_cur_base,
                     g_gl.wide.wide_w,
                     g_gl.wide.wide_off};
    g_gl.wide.bdg_applied = g_gl.wide.bdg_prims = 0;
    if (g_gl.depth.depth_used)
        gl_depth_request_clear(GL_DEPTH_PRESENT);
    if (!rt_on_render_thread())
        psx_ws_dbg_gate_frame_snapshot();
}

// ---- the hold image and invalidation ----

int gl_present_crop(int* dx, int* dy, int* w, int* h)
{
    *dx = s_present_crop_dx;
    *dy = s_present_crop_dy;
    *w = s_present_crop_w;
    *h = s_present_crop_h;
    return s_present_crop_w > 0 && s_present_crop_h > 0;
}

void gl_present_drop_hold() { g_gl.present.hold_kind = 0; }

void gl_present_forget_objects()
{
    s_present_tex = 0;
    s_present_w = s_present_h = 0;
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = 0;
    s_vram_shown = {};
    g_gl.present.hold_kind = 0;
    g_gl.present.bezel_tex = 0;
    g_gl.present.last_present_path = -1;
    interp_forget_objects();
    present_helpers_forget_objects();
    gl_render_pass_forget_objects();
    gl_stereo_forget_objects();
    gl_openxr_eye_forget_objects();
    gl_swap_forget_objects();
}

void gl_renderer_invalidate_present()
{
    gl_rth_acquire("invalidate_present");
    for (u64& row : g_gl.coh.present_dirty)
        row = ~u64{0};
    g_gl.present.last_present_path = -1;
    g_gl.coh.force_present_remaining = 8;
    g_gl.present.hold_kind = 0;
    interp_invalidate();
}

// ---- the VRAM path ----

int gl_present_vram_skippable(int x, int y, int w, int h)
{
    if (g_gl.coh.force_present_remaining > 0 || g_gl.present.last_present_path != 0)
        return 0;
    if (g_gl.present.last_dx != x || g_gl.present.last_dy != y || g_gl.present.last_dw != w ||
        g_gl.present.last_dh != h)
        return 0;
    if (gl_renderer_present_rect_dirty(x, y, w, h))
        return 0;
    return osd_needs_present() ? 0 : 1;
}

void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int four_three)
{
    const bool on_rt = rt_on_render_thread();
    if (!on_rt) {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        s_present_crop_dx = x - info.x;
        s_present_crop_dy = y - info.y;
        s_present_crop_w = w;
        s_present_crop_h = h;
    }
    if (rth_record_mode()) {
        const u32 args[6] = {static_cast<u32>(x), static_cast<u32>(y),      static_cast<u32>(w),
                             static_cast<u32>(h), static_cast<u32>(smooth), static_cast<u32>(four_three)};
        if (rth_record_present(RT_PRESENT_VRAM, 6, args))
            return;
        // Too large for the ring: shown directly rather than lost.
        gl_rth_acquire("present_oversize");
    }
    if (!raster_ready())
        return;
    batch_site_note(1, 10424);
    batch_site_note(0, 10425);
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    flush_cpu_upload();
    hiw_flush_queue();

    // Interpolation presents at the display's rate even when the picture did not change.
    const int interpolating = gl_renderer_interpolation_owns_cadence();
    if (!interpolating && gl_present_vram_skippable(x, y, w, h)) {
        ++g_gl.coh.probe_skip;
        core_service_gpu_timeline_note(kTimelineSkip, 2, static_cast<u32>(x) | static_cast<u32>(y) << 16);
        gl_perf_present_enter();
        gl_dyn_apply_pending();
        return;
    }
    gl_perf_present_enter();
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    const PresentFit fit = four_three ? gl_present_fit_window(W, H, 4, 3)
                                      : gl_present_fit_window(W, H, g_gl.present.aspect_num, g_gl.present.aspect_den);

    GLuint texture = g_gl.surfaces.hr_tex, framebuffer = g_gl.surfaces.hr_fbo;
    int src_x = x, tex_w = 1024, scale = g_gl.scale.out;
    if (g_gl.hiwin.hiw) {
        // The displayed columns come from the window tile that covers them, else at 1x.
        const HiwTile* tile = hiw_ensure(x, x + w);
        g_gl.hiwin.hiw_last_x0 = x, g_gl.hiwin.hiw_last_x1 = x + w;
        if (tile) {
            texture = tile->tex;
            framebuffer = tile->fbo;
            src_x = x - tile->x0;
            tex_w = tile->x1 - tile->x0;
        } else {
            scale = g_gl.scale.hr;
            framebuffer = 0;
        }
    }
    if (interpolating && framebuffer &&
        interpolate(framebuffer, src_x, y, w, h, smooth, four_three, 0, x, y,
                    gl_renderer_present_rect_dirty(x, y, w, h))) {
        present_dirty_rect(x, y, x + w - 1, y + h - 1, 0);
        count_down_forced();
        set_last(4, x, y, w, h);
        gl_dyn_apply_pending();
        return;
    }
    gl_present_begin_window(W, H, !(fit.vw == W && fit.vh == H));
    const int bezel = present_bezel(W, H, fit.dx, fit.dy, fit.vw, fit.vh);
    float extent_w = static_cast<float>(tex_w), extent_h = 512.0f;
    if (texture == g_gl.surfaces.hr_tex && g_gl.scale.allocated > g_gl.scale.hr && g_gl.scale.hr > 0) {
        extent_w = extent_w * g_gl.scale.allocated / g_gl.scale.hr;
        extent_h = extent_h * g_gl.scale.allocated / g_gl.scale.hr;
    }
    present_target_quad(texture, extent_w, extent_h, static_cast<float>(src_x), static_cast<float>(y),
                        static_cast<float>(w), static_cast<float>(h), smooth, fit.dx, fit.dy, fit.vw, fit.vh, 1, 1,
                        scale);
    postfx_note_source(framebuffer, texture, extent_w, extent_h, src_x, y, w, h);
    pres_record(0, x, y, w, h, fit.dx, fit.dy, fit.vw, fit.vh);
    core_service_gpu_timeline_note(kTimelinePresent, 2, static_cast<u32>(x) | static_cast<u32>(y) << 16);
    // The picture is the source rectangle drawn once. Without a bezel or post effects around it, the held
    // picture is a copy of that rectangle, a copy between surfaces of one format, where a copy of the
    // whole window would be a second full-window pass every frame (on a software rasteriser as costly as
    // the present itself); a hold draws it again the same way.
    if (!bezel && !gl_postfx_active() && !g_gl.hiwin.hiw && texture == g_gl.surfaces.hr_tex &&
        g_gl.scale.hr == g_gl.scale.out && framebuffer) {
        hold_capture_native_fbo(framebuffer, src_x, y, w, h, four_three, smooth);
        g_gl.present.hold_kind = 3;
        g_gl.present.hold_scale = std::max(g_gl.scale.out, 1);
        s_vram_shown = {x,
                        y,
                        w,
                        h,
                        smooth,
                        four_three,
                        scale,
                        g_gl.scale.hr,
                        g_gl.scale.allocated,
                        static_cast<float>(src_x),
                        extent_w,
                        extent_h};
        swap_present();
    } else {
        finish_present();
    }
    present_dirty_rect(x, y, x + w - 1, y + h - 1, 0);
    count_down_forced();
    set_last(0, x, y, w, h);
    gl_coh_push(GL_COH_PRESENT, x, y, x + w - 1, y + h - 1);
    gl_dyn_apply_pending();
}

// ---- the wide path ----

namespace {

// Any tile of the whole rows y / 16 .. (min(y + h, 512) - 1) / 16 drawn since the last present.
int wide_rows_dirty(int y, int h)
{
    const int r0 = std::max(y, 0) / 16, r1 = (std::min(y + h, 512) - 1) / 16;
    for (int r = r0; r <= r1 && r < 32; ++r)
        if (g_gl.coh.present_dirty[r])
            return 1;
    return 0;
}

void wide_rows_clean(int y, int h)
{
    const int r0 = std::max(y, 0) / 16, r1 = std::min(y + h - 1, 511) / 16;
    for (int r = r0; r <= r1 && r < 32; ++r)
        g_gl.coh.present_dirty[r] = 0;
}

}  // namespace

int gl_renderer_present_wide_fbo(int base_x, int y, int h, int smooth)
{
    const bool on_rt = rt_on_render_thread();
    if (rth_record_mode()) {
        // The live wide-surface state belongs to the render thread: the mirror answers here.
        bool known = false;
        for (int i = 0; i < 4 && !known; ++i)
            known = g_gl.rt.rthm_base[i] == base_x;
        if (!raster_ready() || g_gl.rt.rthm_wide_w <= 0 || !known)
            return 0;
        const u32 args[4] = {static_cast<u32>(base_x), static_cast<u32>(y), static_cast<u32>(h),
                             static_cast<u32>(smooth)};
        if (rth_record_present(RT_PRESENT_WIDE, 4, args))
            return 1;
        gl_rth_acquire("present_oversize");
    }
    if (!raster_ready() || g_gl.wide.wide_w <= 0)
        return 0;
    int slot = -1;
    for (int i = 0; i < kWideSlots && slot < 0; ++i)
        if (g_gl.wide.wide_fbo[i] && g_gl.wide.wide_base[i] == base_x)
            slot = i;
    if (slot < 0)
        return 0;
    batch_site_note(1, 10628);
    batch_site_note(0, 10629);
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    flush_cpu_upload();
    hiw_flush_queue();
    const int ww = g_gl.wide.wide_w;
    const int interpolating = gl_renderer_interpolation_owns_cadence();
    if (!interpolating && g_gl.coh.force_present_remaining <= 0 && g_gl.present.last_present_path == 1 &&
        g_gl.present.last_dx == base_x && g_gl.present.last_dy == y && g_gl.present.last_dw == ww &&
        g_gl.present.last_dh == h && !wide_rows_dirty(y, h) && !osd_needs_present()) {
        ++g_gl.coh.probe_skip;
        core_service_gpu_timeline_note(kTimelineSkip, 1, static_cast<u32>(base_x) | static_cast<u32>(y) << 16);
        gl_perf_present_enter();
        return 1;
    }
    gl_perf_present_enter();
    wide_blit_center(g_gl.wide.wide_fbo[slot], base_x);
    if (interpolating &&
        interpolate(g_gl.wide.wide_fbo[slot], 0, y, ww, h, smooth, 0, 1, base_x, y, wide_rows_dirty(y, h))) {
        wide_rows_clean(y, h);
        count_down_forced();
        set_last(1, base_x, y, ww, h);
        gl_dyn_apply_pending();
        return 1;
    }
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    const PresentFit fit = gl_present_fit_window(W, H, g_gl.present.aspect_num, g_gl.present.aspect_den);
    gl_present_begin_window(W, H, !(fit.vw == W && fit.vh == H));
    present_bezel(W, H, fit.dx, fit.dy, fit.vw, fit.vh);
    const float k = (g_gl.scale.out > 0 && g_gl.wide.wide_as[slot] > g_gl.scale.out)
                        ? static_cast<float>(g_gl.wide.wide_as[slot]) / static_cast<float>(g_gl.scale.out)
                        : 1.0f;
    present_target_quad(g_gl.wide.wide_tex[slot], static_cast<float>(ww) * k, 512.0f * k, 0.0f, static_cast<float>(y),
                        static_cast<float>(ww), static_cast<float>(h), smooth, fit.dx, fit.dy, fit.vw, fit.vh, 1, 1,
                        g_gl.scale.out);
    postfx_note_source(g_gl.wide.wide_fbo[slot], g_gl.wide.wide_tex[slot], static_cast<float>(ww) * k, 512.0f * k, 0, y,
                       ww, h);
    // The centre of the wide picture is the high-resolution surface's own picture when nothing else was
    // composed over it. On the render thread the widescreen state is the one the recorder sent with the
    // frame, not the emulation thread's live one.
    const int centre_w = g_gl.wide.wide_w - 2 * g_gl.wide.wide_off;
    const int viewport_w = on_rt ? g_gl.rt.rths_vp_w : gpu_ws_netplay_local_viewport_width();
    const int full_composite = on_rt ? g_gl.rt.rths_bg_full : gpu_ws_background_requires_full_composite();
    if (!g_gl.hiwin.hiw && g_gl.wide.wide_fast && viewport_w <= 0 && !full_composite && !g_gl.wide.view_enabled &&
        centre_w > 0) {
        const float k2 = g_gl.scale.allocated > g_gl.scale.hr && g_gl.scale.hr > 0
                             ? static_cast<float>(g_gl.scale.allocated) / static_cast<float>(g_gl.scale.hr)
                             : 1.0f;
        postfx_note_center(g_gl.surfaces.hr_fbo, g_gl.surfaces.hr_tex, 1024.0f * k2, 512.0f * k2, base_x, y, centre_w,
                           h, g_gl.wide.wide_off, g_gl.wide.wide_w);
    }
    pres_record(1, base_x, y, ww, h, fit.dx, fit.dy, fit.vw, fit.vh);
    core_service_gpu_timeline_note(kTimelinePresent, 1, static_cast<u32>(base_x) | static_cast<u32>(y) << 16);
    finish_present();
    wide_rows_clean(y, h);
    count_down_forced();
    set_last(1, base_x, y, ww, h);
    gl_coh_push(GL_COH_PRESENT, 0, y, ww - 1, y + h - 1);
    gl_dyn_apply_pending();
    return 1;
}

// ---- the CPU image ----

namespace {

// The CPU image the last present uploaded, as gl_renderer_present was asked to show it.
struct CpuImage {
    int w, h, smooth, four_three, crop_w;
};
CpuImage s_cpu_image = {};

// Draws the uploaded CPU image into the window, fitted at the display aspect (a short picture keeps the
// proportion of its lines, a crop shows its left columns alone); returns where it went.
PresentFit draw_cpu_image(const CpuImage& c)
{
    const int w = c.w, h = c.h;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    gl_present_begin_window(W, H, 1);
    PresentFit fit = c.four_three ? gl_present_fit_window(W, H, 4, 3)
                                  : gl_present_fit_window(W, H, g_gl.present.aspect_num, g_gl.present.aspect_den);
    if (h >= 1 && h <= 191) {
        // A short picture keeps the proportion of its lines in a 240-line frame.
        const int l = std::max(static_cast<int>(static_cast<s64>(h) * fit.vh / 240), 1);
        fit.dy += (fit.vh - l) / 2;
        fit.vh = l;
    }
    const bool crop = c.crop_w > 0 && c.crop_w < w;
    float u_max = 1.0f;
    if (crop) {
        u_max = static_cast<float>(c.crop_w) / w;
        fit.vw = std::max(static_cast<int>(static_cast<s64>(c.crop_w) * fit.vw / w), 1);
    }
    const int u = c.smooth ? g_gl.present.fmv_filter_cfg - 1 : -1;

    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    const GLint filter = u >= 0 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const bool sharpen = w > 0 && h > 0 && u > 0;
    const bool chroma = g_gl.present.fmv_chroma && g_gl.present.present_d24;
    const bool scanline = g_gl.present.scanline_on && h > 0 && fit.vh > 0;
    gl_present_use_program({sharpen ? u : 0, chroma, scanline, gl_present_gamma_drawn(g_gl.present.present_gamma)});
    auto set_i = [](GLint at, int v) {
        if (at >= 0)
            p_glUniform1i(at, v);
    };
    auto set_f = [](GLint at, float v) {
        if (at >= 0)
            p_glUniform1f(at, v);
    };
    auto set_2 = [](GLint at, float a, float b) {
        if (at >= 0)
            p_glUniform2f(at, a, b);
    };
    set_i(g_gl.programs.present_cur->tex, 0);
    set_f(g_gl.programs.present_cur->gamma, g_gl.present.present_gamma);
    if (sharpen) {
        set_2(g_gl.programs.present_cur->tex_size, static_cast<float>(w), static_cast<float>(h));
        set_2(g_gl.programs.present_cur->sharp_scale, static_cast<float>(fit.vw) / w, static_cast<float>(fit.vh) / h);
    }
    if (scanline) {
        set_i(g_gl.programs.present_cur->scanline, 1);
        set_f(g_gl.programs.present_cur->scanline_strength, g_gl.present.scanline_strength);
        set_f(g_gl.programs.present_cur->scanline_lines, static_cast<float>(h));
        set_f(g_gl.programs.present_cur->scanline_scale, static_cast<float>(fit.vh) / h);
    } else {
        set_i(g_gl.programs.present_cur->scanline, 0);
    }
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (crop) {
        const float v_in = h > 0 ? 0.5f / h : 0.0f;
        rect[0] = 0.5f / w, rect[1] = v_in, rect[2] = u_max - 0.5f / w, rect[3] = 1.0f - v_in;
    } else if (w > 0 && h > 0) {
        rect[0] = 0.5f / w, rect[1] = 0.5f / h, rect[2] = 1.0f - 0.5f / w, rect[3] = 1.0f - 0.5f / h;
    }
    if (g_gl.programs.present_cur->uv_rect >= 0)
        p_glUniform4f(g_gl.programs.present_cur->uv_rect, rect[0], rect[1], rect[2], rect[3]);
    glViewport(fit.dx, fit.dy, fit.vw, fit.vh);
    if (chroma) {
        set_2(g_gl.programs.present_cur->tex_size, static_cast<float>(w), static_cast<float>(h));
        ++g_gl.present.fmv_chroma_frames;
    }
    p_glBindVertexArray(g_gl.arrays.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, kGlPresentVertices);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    return fit;
}

}  // namespace

void gl_renderer_present(const u32* pixels, int w, int h, int smooth, int four_three, int crop_w)
{
    gl_rth_acquire("present");
    if (!context_ready() || !g_gl.programs.present)
        return;
    interp_invalidate();

    p_glActiveTexture(GL_TEXTURE0);
    if (!s_present_tex)
        glGenTextures(1, &s_present_tex);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    if (pixels && w > 0 && h > 0) {
        // The texture keeps the image's own byte order (an unsized format lets the driver store it as it
        // comes), so an upload is a copy, not a conversion of every pixel; it is made again only when
        // the image's size changes.
        if (w == s_present_w && h == s_present_h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            s_present_w = w;
            s_present_h = h;
        }
    }
    s_cpu_image = {w, h, smooth, four_three, crop_w};
    const PresentFit fit = draw_cpu_image(s_cpu_image);

    pres_record(2, 0, 0, w, h, fit.dx, fit.dy, fit.vw, fit.vh);
    // The texture holds the picture until the next CPU image: a hold draws it again from there.
    g_gl.present.hold_kind = 4;
    swap_present();
    count_down_forced();
    g_gl.present.last_present_path = 2;
}

// ---- black and the held picture ----

void gl_renderer_present_blank()
{
    gl_rth_acquire("present_blank");
    if (!context_ready())
        return;
    interp_invalidate();
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    gl_present_begin_window(W, H, 1);
    pres_record(3, 0, 0, 0, 0, 0, 0, W, H);
    finish_present();
    count_down_forced();
    g_gl.present.last_present_path = 3;
}

int gl_renderer_present_hold_last()
{
    gl_rth_acquire("present_hold_last");
    int W = 0, H = 0;
    const int kind = g_gl.present.hold_kind;
    if (!context_ready() || !g_gl.ctx.window || !kind || !gl_present_window_size(&W, &H))
        return 0;
    if (kind == 4) {
        if (!s_present_tex || !g_gl.programs.present)
            return 0;
        draw_cpu_image(s_cpu_image);
        core_service_gpu_timeline_note(kTimelinePresent, 4, 0);
        swap_present();
        return 1;
    }
    if (!s_hold_tex)
        return 0;
    gl_present_begin_window(W, H, 1);
    const int tw = s_hold_tw, th = s_hold_th;
    if (kind == 2 || kind == 3) {
        // A native source, rows top-down as VRAM holds them, fitted as the present that captured it was.
        // Kind 3 is drawn at the scale it was captured at, as its present drew it, and serves every hold;
        // after a kind 2 the window copy made afterwards is what later holds show.
        const PresentFit native = g_gl.present.hold_force_4_3
                                      ? gl_present_fit_window(W, H, 4, 3)
                                      : gl_present_fit_window(W, H, g_gl.present.aspect_num, g_gl.present.aspect_den);
        const VramShown& v = s_vram_shown;
        if (kind == 3 && v.w > 0 && v.hr == g_gl.scale.hr && v.allocated == g_gl.scale.allocated &&
            g_gl.surfaces.hr_tex && !gl_renderer_present_rect_dirty(v.x, v.y, v.w, v.h)) {
            present_target_quad(g_gl.surfaces.hr_tex, v.extent_w, v.extent_h, v.src_x, static_cast<float>(v.y),
                                static_cast<float>(v.w), static_cast<float>(v.h), v.smooth, native.dx, native.dy,
                                native.vw, native.vh, 1, 1, v.scale);
            core_service_gpu_timeline_note(kTimelinePresent, 4, 0);
            swap_present();
            return 1;
        }
        const int g = kind == 3 ? std::max(g_gl.present.hold_scale, 1) : 1;
        const float sw = static_cast<float>(tw) / static_cast<float>(g),
                    sh = static_cast<float>(th) / static_cast<float>(g);
        present_target_quad(s_hold_tex, sw, sh, 0.0f, 0.0f, sw, sh, g_gl.present.hold_linear, native.dx, native.dy,
                            native.vw, native.vh, 1, 1, g);
        if (kind == 2)
            hold_capture_drawable();
        core_service_gpu_timeline_note(kTimelinePresent, 4, 0);
        swap_present();
        return 1;
    }
    PresentFit fit = {0, 0, W, H};
    if (static_cast<s64>(W) * th != static_cast<s64>(H) * tw) {
        if (static_cast<s64>(W) * th < static_cast<s64>(H) * tw) {
            // The window is relatively taller than the image: full width, centred vertically.
            fit.vh = std::max(static_cast<int>(static_cast<s64>(W) * th / tw), 1);
            fit.dy = (H - fit.vh) / 2;
        } else {
            fit.vw = std::max(static_cast<int>(static_cast<s64>(H) * tw / th), 1);
            fit.dx = (W - fit.vw) / 2;
        }
    }
    // The window copy is bottom-up, as GL reads the window.
    present_target_quad(s_hold_tex, static_cast<float>(tw), static_cast<float>(th), 0.0f, 0.0f, static_cast<float>(tw),
                        static_cast<float>(th), 0, fit.dx, fit.dy, fit.vw, fit.vh, 0, 0, 1);
    core_service_gpu_timeline_note(kTimelinePresent, 4, 0);
    gl_swap_with_osd();
    ++g_gl.coh.probe_swap;
    return 1;
}
