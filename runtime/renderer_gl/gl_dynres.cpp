/*
 * Changes the internal scale of the VRAM surface while the program runs, without losing the
 * picture. dyn_apply does the work: it drains queued drawing, takes a native copy, saves the
 * display and the drawing area at full detail, and rebuilds both at the new scale. The request
 * functions either record a step, leave it in dyn_pending for gl_dyn_apply_pending, or apply it
 * directly. The field alloc_scale is the ceiling and also the enabling state: while it is zero no
 * step is taken, and dyn_resources must have succeeded before it is set.
 */
#include "renderer_gl/gl_dynres.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/env.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer_dynres.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_shaders.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"

namespace {

// Separate atomic counters, so adding to one does not need the statistics lock.
std::atomic<u64> s_dyn_ledger[6];

constexpr u64 kMiB = 1024 * 1024;

GlDynresStats s_dyn_stats{};
std::atomic<u8> s_dyn_stats_lock{0};
// -1 until PSX_DYNRES_TIMING has been read.
int s_dyn_timing = -1;

GLuint s_dyn_tl_tex = 0, s_dyn_tl_fbo = 0;
GLuint s_dyn_tl_prog = 0, s_dyn_seed_prog = 0, s_dyn_rs_prog = 0;
GLint s_tl_uHr = -1, s_tl_uS = -1, s_seed_uSrc = -1, s_seed_uS = -1;
GLint s_rs_uSrc = -1, s_rs_uOld = -1, s_rs_uNew = -1, s_rs_uOff = -1, s_rs_uSrcOff = -1;

// The top-left sample of each u_s x u_s block: the native copy of the surface.
const char* const k_step_down_fs = "#version 330 core\n"
                                   "uniform sampler2D u_hr;\n"
                                   "uniform int u_s;\n"
                                   "out vec4 frag;\n"
                                   "void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }\n";

// The nearest enlargement of the native copy.
const char* const k_seed_fs = "#version 330 core\n"
                              "uniform sampler2D u_src;\n"
                              "uniform int u_s;\n"
                              "out vec4 frag;\n"
                              "void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }\n";

// Each new-scale pixel takes the old-scale sample at the same place inside the same native pixel.
const char* const k_rescale_fs = "#version 330 core\n"
                                 "uniform sampler2D u_src;\n"
                                 "uniform int u_old;\n"
                                 "uniform int u_new;\n"
                                 "uniform ivec2 u_off;\n"
                                 "uniform ivec2 u_src_off;\n"
                                 "out vec4 frag;\n"
                                 "void main() {\n"
                                 "    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;\n"
                                 "    ivec2 b = d / u_new;\n"
                                 "    ivec2 r = d - b * u_new;\n"
                                 "    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);\n"
                                 "}\n";

// Runs `f` on the statistics under a spin lock, since they can be read and written from different
// threads. Keep `f` short, and do not call with_stats inside it: the lock is not recursive and
// would spin forever.
template <typename F>
void with_stats(F f)
{
    while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire) != 0) {
    }
    f(s_dyn_stats);
    s_dyn_stats_lock.store(0, std::memory_order_release);
}

// `b` must be the later stamp; the subtraction is unsigned and would wrap.
double ms_between(u64 a, u64 b) { return static_cast<double>(b - a) * 1000.0 / SDL_GetPerformanceFrequency(); }

// Builds the three programs and the 1024 x 512 native target. It can be called repeatedly: what
// already exists is kept, and after a failure the next call tries the missing parts again.
int dyn_resources()
{
    auto build = [](GLuint* prog, const char* fs) {
        if (!*prog)
            *prog = build_program_ex(k_gl_fullscreen_vs, fs, 0);
        return *prog != 0;
    };
    if (!build(&s_dyn_tl_prog, k_step_down_fs) || !build(&s_dyn_seed_prog, k_seed_fs) ||
        !build(&s_dyn_rs_prog, k_rescale_fs))
        return 0;
    s_tl_uHr = p_glGetUniformLocation(s_dyn_tl_prog, "u_hr");
    s_tl_uS = p_glGetUniformLocation(s_dyn_tl_prog, "u_s");
    s_seed_uSrc = p_glGetUniformLocation(s_dyn_seed_prog, "u_src");
    s_seed_uS = p_glGetUniformLocation(s_dyn_seed_prog, "u_s");
    s_rs_uSrc = p_glGetUniformLocation(s_dyn_rs_prog, "u_src");
    s_rs_uOld = p_glGetUniformLocation(s_dyn_rs_prog, "u_old");
    s_rs_uNew = p_glGetUniformLocation(s_dyn_rs_prog, "u_new");
    s_rs_uOff = p_glGetUniformLocation(s_dyn_rs_prog, "u_off");
    s_rs_uSrcOff = p_glGetUniformLocation(s_dyn_rs_prog, "u_src_off");
    if (s_dyn_tl_fbo)
        return 1;
    s_dyn_tl_tex = make_colour_tex(1024, 512);
    if (!make_fbo(&s_dyn_tl_fbo, s_dyn_tl_tex, 0)) {
        // Both names go back to zero, since a leftover framebuffer name would make the next call
        // report success.
        p_glDeleteFramebuffers(1, &s_dyn_tl_fbo);
        glDeleteTextures(1, &s_dyn_tl_tex);
        s_dyn_tl_fbo = s_dyn_tl_tex = 0;
        return 0;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
    // glClear obeys the scissor, which would leave part of the target undefined.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

// The state of a full-viewport pass into a framebuffer.
void pass_begin(GLuint fbo, int x, int y, int w, int h)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(x, y, w, h);
    // Each of these tests could reject pixels of the copy, and blending would alter them, so the
    // pass does not rely on the state that the batches left.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glActiveTexture(GL_TEXTURE0);
}

void pass_draw()
{
    // The three vertices come from the vertex shader alone, but a vertex array object must still
    // be bound to draw. Afterwards no program and no framebuffer is bound, so each pass has to
    // start with pass_begin.
    p_glBindVertexArray(g_gl.arrays.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Copies one rectangle from the old scale to the new. x, y, w and h are native pixels, while sx
// and sy are texels in `src`. From 4x to 2x, the pixel 5 to the right of the edge lies in native
// pixel 2 with remainder 1, and reads old sample 2 * 4 + 1 * 4 / 2 = 10.
void dyn_rescale_rect(GLuint src, int sx, int sy, int old_s, GLuint fbo, int x, int y, int w, int h, int new_s)
{
    pass_begin(fbo, x * new_s, y * new_s, w * new_s, h * new_s);
    glBindTexture(GL_TEXTURE_2D, src);
    p_glUseProgram(s_dyn_rs_prog);
    p_glUniform1i(s_rs_uSrc, 0);
    p_glUniform1i(s_rs_uOld, old_s);
    p_glUniform1i(s_rs_uNew, new_s);
    // gl_FragCoord counts from the framebuffer's corner and not the viewport's, so the shader has
    // to subtract the rectangle's origin.
    p_glUniform2i(s_rs_uOff, x * new_s, y * new_s);
    p_glUniform2i(s_rs_uSrcOff, sx, sy);
    pass_draw();
}

// A rectangle in native VRAM pixels; the right and bottom edges, x + w and y + h, are exclusive.
struct KeptRect {
    int x, y, w, h;
};

bool clip_rect(KeptRect* r)
{
    // Moving the left edge to 0 takes the same amount off the width: x -16 and width 320 become 0
    // and 304. The rectangle is changed even when the result is false.
    if (r->x < 0)
        r->w += r->x, r->x = 0;
    if (r->y < 0)
        r->h += r->y, r->y = 0;
    r->w = std::min(r->w, 1024 - r->x);
    r->h = std::min(r->h, 512 - r->y);
    return r->w > 0 && r->h > 0;
}

// The scale's shift and texture bias in every program that draws into the surface.
void install_scale(int n)
{
    g_gl.scale.out = g_gl.scale.hr = n;
    // Half a surface pixel measured in native pixels, 0.125 at 4x.
    g_gl.scale.shift_hr = 0.5f / static_cast<float>(n);
    g_gl.hiwin.shift_hi = g_gl.scale.shift_hr;
    // The caller's program is put back after the two uniforms are set, as setting them requires
    // binding their programs.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    p_glUseProgram(g_gl.programs.geo);
    p_glUniform1f(g_gl.uniforms.geo.shift, g_gl.scale.shift_hr);
    p_glUseProgram(g_gl.programs.blit);
    p_glUniform1f(g_gl.uniforms.blit.shift, g_gl.scale.shift_hr);
    p_glUseProgram(static_cast<GLuint>(current));
    gl_tex_programs_set_float("u_shift", g_gl.scale.shift_hr);
    gl_tex_programs_set_float("u_uv_bias", static_cast<float>(n) / 64.0f);
}

bool timing_on()
{
    if (s_dyn_timing < 0)
        s_dyn_timing = psx_env_on("PSX_DYNRES_TIMING") ? 1 : 0;
    return s_dyn_timing == 1;
}

u64 stamp()
{
    // Waiting for the GPU makes the measured times include its work, at the cost of a stall, so it
    // happens only when timing is on. Otherwise the stamps show just the time spent issuing
    // commands.
    if (timing_on())
        glFinish();
    return SDL_GetPerformanceCounter();
}

}  // namespace

// Returns 1 when the surface has the clamped scale, also if it had it already, and 0 when the step
// was refused or deferred. It issues GL calls directly, so it has to run on the thread that holds
// the context.
int dyn_apply(int scale)
{
    if (!g_gl.dynres.alloc_scale || !g_gl.mode.raster_ok || !g_gl.ctx.gl_context) {
        with_stats([](GlDynresStats& st) { ++st.refused; });
        return 0;
    }
    const int n = std::clamp(scale, 1, g_gl.dynres.alloc_scale), old = g_gl.scale.hr;
    if (n == old)
        return 1;
    // The surface cannot be exchanged in the middle of a render pass. The step is kept in
    // dyn_pending, and gl_dyn_apply_pending takes it up later.
    if (g_gl.mode.render_pass_active & 1) {
        g_gl.dynres.dyn_pending = n;
        with_stats([](GlDynresStats& st) { ++st.deferred; });
        return 0;
    }
    const u64 t0 = stamp();
    // Queued drawing, uploads and packing still refer to the old surface. They must finish before
    // the copies are made, or their pixels would be missing from the new surface.
    gl_flush_batches_at(9101, 9102);
    flush_cpu_upload();
    pack_flush();
    const u64 t1 = stamp();

    // The native copy: the top-left sample of every old x old block.
    pass_begin(s_dyn_tl_fbo, 0, 0, 1024, 512);
    glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.hr_tex);
    p_glUseProgram(s_dyn_tl_prog);
    p_glUniform1i(s_tl_uHr, 0);
    p_glUniform1i(s_tl_uS, old);
    pass_draw();

    // The display and the drawing area keep their pixels at full resolution, side by side in the scratch.
    KeptRect kept[2];
    int nkept = 0;
    // A replayed step carries the display as it was when the step was recorded.
    int blanked = 1, dx = 0, dy = 0, dw = 0, dh = 0;
    if (rt_on_render_thread()) {
        // Without a recorded display `blanked` stays 1, and only the drawing area is considered
        // for keeping.
        if (g_gl.rt.dyn_rth_disp_valid)
            blanked = g_gl.rt.dyn_rth_disp[0], dx = g_gl.rt.dyn_rth_disp[1], dy = g_gl.rt.dyn_rth_disp[2],
            dw = g_gl.rt.dyn_rth_disp[3], dh = g_gl.rt.dyn_rth_disp[4];
    } else {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        blanked = info.blanked ? 1 : 0, dx = info.x, dy = info.y, dw = info.width, dh = info.height;
    }
    bool display = false;
    if (!blanked && dw > 0 && dh > 0) {
        kept[nkept] = {dx, dy, dw, dh};
        display = clip_rect(&kept[nkept]);
        // A display that lies entirely outside VRAM is not counted, and its slot is used for the
        // drawing area instead.
        nkept += display ? 1 : 0;
    }
    const GlDrawState& d = g_gl.draw;
    if (d.area_x2 >= d.area_x1 && d.area_y2 >= d.area_y1) {
        // The area's corners are inclusive, hence the + 1: columns 0 to 319 are 320 wide. An area
        // inside the display is already saved with it and needs no second copy.
        KeptRect area = {d.area_x1, d.area_y1, d.area_x2 - d.area_x1 + 1, d.area_y2 - d.area_y1 + 1};
        const bool inside = display && area.x >= kept[0].x && area.y >= kept[0].y &&
                            area.x + area.w <= kept[0].x + kept[0].w && area.y + area.h <= kept[0].y + kept[0].h;
        if (!inside && clip_rect(&area))
            kept[nkept++] = area;
    }
    int need_w = 0, need_h = 0, taken = 0;
    KeptRect fit[2];
    for (int i = 0; i < nkept; ++i) {
        const int w = kept[i].w * old, h = kept[i].h * old;
        // The rectangles lie next to each other, so widths add up and the height is the larger
        // one: two of 320 x 240 at 4x need 2560 x 960. One that would exceed the texture limit is
        // left out, and its place gets only the enlarged native copy.
        if (g_gl.scale.max_dim > 0 && (need_w + w > g_gl.scale.max_dim || std::max(need_h, h) > g_gl.scale.max_dim))
            continue;
        fit[taken++] = kept[i];
        need_w += w;
        need_h = std::max(need_h, h);
    }
    // If the scratch cannot grow, the step goes on without the kept rectangles: detail is lost,
    // but not the picture.
    if (taken && !stage_tex_grow(g_gl.surfaces.scratch_tex, &g_gl.surfaces.scratch_w, &g_gl.surfaces.scratch_h, need_w,
                                 need_h, "copy/stencil scratch", &g_gl.surfaces.scratch_refused_logged))
        taken = 0;
    int offsets[2] = {0, 0};
    for (int i = 0, off = 0; i < taken; ++i) {
        const KeptRect& r = fit[i];
        offsets[i] = off;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.surfaces.scratch_fbo);
        glDisable(GL_SCISSOR_TEST);
        // Source and destination have the same size, so the samples are copied exactly.
        p_glBlitFramebuffer(r.x * old, r.y * old, (r.x + r.w) * old, (r.y + r.h) * old, off, 0, off + r.w * old,
                            r.h * old, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        off += r.w * old;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // A surface at the new scale; the old one is read until the kept rectangles are back.
    const GLuint old_tex = g_gl.surfaces.hr_tex, old_rb = g_gl.surfaces.hr_rb, old_fbo = g_gl.surfaces.hr_fbo;
    // The allocation can replace the scratch together with the surface, while the saved rectangles
    // remain in the old one. The old names are needed for reading it, for deletion and for going
    // back on failure.
    const GLuint old_scratch = g_gl.surfaces.scratch_tex, old_scratch_fbo = g_gl.surfaces.scratch_fbo;
    const i32 old_sw = g_gl.surfaces.scratch_w, old_sh = g_gl.surfaces.scratch_h;
    bool fresh = false;
    // When the allocated size already fits, the surface is reused and overwritten in place, which
    // is why the rectangles had to be saved elsewhere.
    if (n != g_gl.scale.allocated) {
        fresh = g_gl.surface_alloc.hr_alloc_surface(n) != 0;
        if (!fresh) {
            g_gl.surfaces.hr_tex = old_tex, g_gl.surfaces.hr_rb = old_rb, g_gl.surfaces.hr_fbo = old_fbo;
            g_gl.surfaces.scratch_tex = old_scratch, g_gl.surfaces.scratch_fbo = old_scratch_fbo;
            g_gl.surfaces.scratch_w = old_sw, g_gl.surfaces.scratch_h = old_sh;
            // A smaller scale fits into the larger surface that is still there, so the step
            // continues with it. A larger one cannot, and the old scale remains in force.
            if (n > g_gl.scale.allocated) {
                with_stats([](GlDynresStats& st) { ++st.refused; });
                std::printf("kivrel: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", old,
                            n);
                return 0;
            }
        }
    }
    if (fresh) {
        // A new depth buffer starts at the far plane.
        p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        // glClear obeys the stencil and depth masks, so both must allow writing for the new
        // buffers to be fully set.
        glStencilMask(0xFF);
        glClearStencil(0);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // The enlarged native copy covers the whole surface, so it must come before the detailed
    // rectangles, which it would otherwise overwrite.
    pass_begin(g_gl.surfaces.hr_fbo, 0, 0, 1024 * n, 512 * n);
    glBindTexture(GL_TEXTURE_2D, s_dyn_tl_tex);
    p_glUseProgram(s_dyn_seed_prog);
    p_glUniform1i(s_seed_uSrc, 0);
    p_glUniform1i(s_seed_uS, n);
    pass_draw();
    const u64 t3 = stamp();
    for (int i = 0; i < taken; ++i)
        dyn_rescale_rect(old_scratch, offsets[i], 0, old, g_gl.surfaces.hr_fbo, fit[i].x, fit[i].y, fit[i].w, fit[i].h,
                         n);
    const u64 t4 = stamp();
    // Only a replaced surface is deleted, and only now, because the pass above was the last to
    // read the old scratch.
    if (fresh) {
        p_glDeleteFramebuffers(1, &old_fbo);
        p_glDeleteRenderbuffers(1, &old_rb);
        glDeleteTextures(1, &old_tex);
        p_glDeleteFramebuffers(1, &old_scratch_fbo);
        glDeleteTextures(1, &old_scratch);
        g_gl.scale.allocated = n;
        with_stats([](GlDynresStats& st) { ++st.hr_reallocs; });
    }
    const int wide = gl_wide_rescale_all(n);
    if (wide)
        with_stats([wide](GlDynresStats& st) { st.wide_reallocs += static_cast<u64>(wide); });
    const u64 t5 = stamp();

    install_scale(n);
    // The stencil still describes the old scale, so the whole of VRAM is marked stale. It is
    // rebuilt at once only when mask checking is on and the next draw may depend on it.
    g_gl.coh.stencil_valid = 0;
    g_gl.stencil.stencil_stale = {0, 0, 1023, 511, 1};
    if (g_gl.draw.mask_check)
        rebuild_mask_stencils();
    // Every pixel may look different at the new scale, so each bit of the map is set.
    for (u64& row : g_gl.coh.present_dirty)
        row = ~u64{0};
    const u64 t6 = SDL_GetPerformanceCounter();
    with_stats([&](GlDynresStats& st) {
        ++st.steps;
        st.last_from = old;
        st.last_to = n;
        st.last_ms = ms_between(t0, t6);
        st.last_prep_ms = ms_between(t0, t1);
        st.last_seed_ms = ms_between(t1, t3);
        st.last_rects_ms = ms_between(t3, t4);
        st.last_wide_ms = ms_between(t4, t5);
        st.last_rects = taken;
    });
    if (timing_on())
        std::printf("kivrel: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects "
                    "back %.2f, wide %.2f)\n",
                    old, n, ms_between(t0, t6), ms_between(t0, t1), ms_between(t1, t3), 0.0, ms_between(t3, t4),
                    ms_between(t4, t5));
    return 1;
}

void gl_dyn_apply_pending()
{
    // While the render thread runs, only the thread that owns the context applies a step.
    if (!g_gl.dynres.dyn_pending || (g_gl.rt.rth_on && !rt_on_render_thread() && !rt_held()))
        return;
    const int level = g_gl.dynres.dyn_pending;
    // Cleared before the call, because dyn_apply sets it again when a render pass makes it defer
    // the step; clearing it afterwards would lose that request.
    g_gl.dynres.dyn_pending = 0;
    dyn_apply(level);
}

void gl_dyn_forget_objects()
{
    // Only forgets the names and makes no GL call, so it suits objects that vanish with their
    // context. With the ceiling at zero, steps are refused until it is set again, which rebuilds
    // the resources.
    s_dyn_tl_tex = s_dyn_tl_fbo = 0;
    s_dyn_tl_prog = s_dyn_seed_prog = s_dyn_rs_prog = 0;
    g_gl.dynres.alloc_scale = 0;
    g_gl.dynres.dyn_pending = 0;
}

int gl_renderer_set_dynamic_resolution(int on)
{
    gl_rth_acquire("set_dynamic_resolution");
    g_gl.dynres.dyn_on = on != 0;
    if (!g_gl.ctx.gl_context || !g_gl.mode.raster_ok)
        return g_gl.dynres.dyn_on;
    if (g_gl.dynres.dyn_on) {
        // The ceiling is kept if it is already set. With dual rasterising or a scale of 1 there is
        // nothing to step, and the result is the current ceiling, possibly 0.
        if (g_gl.dynres.alloc_scale || g_gl.mode.dual_raster || g_gl.scale.hr <= 1)
            return g_gl.dynres.alloc_scale;
        if (!dyn_resources())
            return 0;
        // The scale in use when the feature is switched on becomes the ceiling for later steps.
        g_gl.dynres.alloc_scale = g_gl.scale.hr;
        return g_gl.dynres.alloc_scale;
    }
    // Switching off does not change the surface here; it queues a return to the full scale. The
    // ceiling has to survive, since dyn_apply refuses to work without it.
    if (g_gl.dynres.alloc_scale)
        g_gl.dynres.dyn_pending = g_gl.dynres.alloc_scale;
    return g_gl.dynres.alloc_scale;
}

int gl_renderer_dynamic_resolution_ceiling()
{
    return g_gl.dynres.dyn_on && g_gl.mode.raster_ok ? g_gl.dynres.alloc_scale : 0;
}

int gl_renderer_request_internal_scale(int level)
{
    if (!g_gl.dynres.alloc_scale || !g_gl.mode.raster_ok)
        return 0;
    level = std::clamp(level, 1, g_gl.dynres.alloc_scale);
    // If the step is not recorded it waits in dyn_pending. Asking for the current scale cancels a
    // waiting step. The result 1 means accepted, not yet applied.
    if (!dyn_record_step(level))
        g_gl.dynres.dyn_pending = level == g_gl.scale.hr ? 0 : level;
    return 1;
}

int gl_renderer_step_internal_scale_now(int level)
{
    if (!g_gl.dynres.alloc_scale || !g_gl.mode.raster_ok)
        return 0;
    level = std::max(std::min(level, g_gl.dynres.alloc_scale), 1);
    if (dyn_record_step(level))
        return 1;
    // A direct step replaces a waiting one, which could otherwise undo it later. The result is 1
    // only if the requested scale was really reached.
    g_gl.dynres.dyn_pending = 0;
    return dyn_apply(level) && g_gl.scale.hr == level ? 1 : 0;
}

int gl_renderer_internal_scale_live_capable()
{
    return g_gl.ctx.gl_context && g_gl.mode.raster_ok && !g_gl.mode.dual_raster ? 1 : 0;
}

int gl_live_scale_for(int scale, int max_dim, u64 budget_bytes)
{
    // Zero and negative scales become 1, which is accepted without checking the limits.
    const int n = std::clamp(scale, 1, 32);
    if (scale < 2)
        return n;
    // Takes the largest scale that satisfies both limits: 8 with a texture limit of 16384 and a
    // budget of 100 MiB gives 5, as 5 * 5 * 4 MiB is exactly 100.
    for (int m = n; m >= 2; --m)
        if ((max_dim <= 0 || m * 1024 <= max_dim) &&
            (budget_bytes == 0 || static_cast<u64>(m) * m * 4 * kMiB <= budget_bytes))
            return m;
    return 1;
}

int gl_renderer_set_internal_scale_live(int scale)
{
    gl_rth_acquire("set_internal_scale_live");
    // A running render pass is refused here, because dyn_apply would only defer the step and this
    // function promises the new scale on return.
    if (!g_gl.ctx.gl_context || !g_gl.mode.raster_ok || g_gl.mode.dual_raster || (g_gl.mode.render_pass_active & 1))
        return 0;
    const int n = gl_live_scale_for(scale, g_gl.scale.max_dim, g_gl.scale.vram_budget);
    int previous = g_gl.dynres.alloc_scale;
    if (!previous) {
        if (!dyn_resources())
            return 0;
        previous = g_gl.scale.hr;
    }
    // The ceiling is moved first, since dyn_apply clamps to it and could not go above the old one.
    // If the step fails, the previous value returns.
    g_gl.dynres.alloc_scale = std::max(n, 1);
    if (!dyn_apply(n) || g_gl.scale.hr != n) {
        g_gl.dynres.alloc_scale = previous;
        return 0;
    }
    g_gl.dynres.dyn_pending = 0;
    // The recording side keeps its own idea of the scale, which has to follow the surface.
    g_gl.rt.rthm_scale = n;
    g_gl.scale.requested = n;
    return n;
}

void gl_renderer_dynres_stats(GlDynresStats* out)
{
    if (!out)
        return;
    // The counters are copied under the lock; level, ceiling and pending are then filled from the
    // renderer's present state.
    with_stats([out](GlDynresStats& st) { *out = st; });
    // While the render thread owns the surfaces the recording side's view of the scale answers.
    const bool recorder = g_gl.rt.rth_on && !rt_on_render_thread() && !rt_held();
    out->level = !g_gl.mode.raster_ok ? 0 : recorder ? g_gl.rt.rthm_scale : g_gl.scale.hr;
    out->ceiling = g_gl.mode.raster_ok && g_gl.dynres.dyn_on ? g_gl.dynres.alloc_scale : 0;
    out->pending = recorder ? 0 : g_gl.dynres.dyn_pending;
}

void gl_dyn_ledger_add(GlHostLedger total, u64 amount)
{
    // Amounts count only while dynamic resolution is on. `total` is used directly as an index and
    // must be below 6.
    if (g_gl.dynres.dyn_on)
        s_dyn_ledger[total].fetch_add(amount, std::memory_order_relaxed);
}

void gl_renderer_host_ledger(u64 out[6])
{
    if (!out)
        return;
    // Each counter is read atomically, but the six are not one snapshot: additions may arrive
    // between the reads.
    for (int i = 0; i < 6; ++i)
        out[i] = s_dyn_ledger[i].load(std::memory_order_relaxed);
}
