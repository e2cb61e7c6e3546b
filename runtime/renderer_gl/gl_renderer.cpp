/*
 * Brings up and tears down the OpenGL side of the renderer and holds the builders for textures,
 * framebuffers and shader programs. Set-up runs in a fixed order: context, entry points, scale
 * decision, programs, surfaces, uniforms, vertex arrays, and last the cleared start state that
 * marks the renderer usable. Results go into the shared g_gl state, while two static tables cache
 * program variants that are compiled on first use. A failure once the context is stored goes
 * through one exit that deletes the context and zeroes the recorded object names. Shutdown stops
 * the threads first, brings VRAM back to the CPU while the context still exists, and then resets
 * the state for a later session.
 */
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_surfaces.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/host_services.h"
#include "core/service_framegen.h"
#include "core/service_hd_textures.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_geometry.h"
#include "renderer_gl/gl_hd_cache.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_postfx.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_present_thread.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_shaders.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_textured.h"
#include "renderer_gl/gl_wide.h"

namespace {

// Budgets are kept in bytes and configured and printed in MiB; this constant converts both ways.
constexpr u64 kMiB = 1024 * 1024;

// The variants of the textured program by their sampling paths; the full one is g_gl.programs.tex.
GlTexProgram s_tex_variants[GL_TEX_PATHS_ALL + 1];

// Declared ahead because look_up_uniforms fills the full program's table entry with it before its
// definition appears.
GlTexProgram tex_first_values(GLuint prog);

// The present program's variants by their steps (index sharp * 8 + chroma * 4 + scanline * 2 + gamma).
constexpr int kPresentVariants = 32;
// A slot whose prog is 0 has not been built in this context. The largest index is 3 * 8 + 4 + 2 +
// 1 = 31, so the 32 slots cover each combination once sharp is clamped to 0..3.
GlPresentProgram s_present_variants[kPresentVariants];
GlPresentProgram present_locations(GLuint prog);
// Room for the whole 1024 x 512 VRAM at four bytes a pixel, 2 MiB.
constexpr size_t kConvBytes = 1024 * 512 * 4;

void* proc_lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

// glGetString returns null on an error or without a current context. The "?" keeps the result
// usable for printf's %s and for strstr.
const char* gl_text(GLenum name)
{
    const char* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "?";
}

// Mesa's llvmpipe fills a texture rectangle row by row on the CPU, where a scissored clear is drawn as a
// quad through its rasteriser; on a hardware driver the scissored clear is the fast one and stays.
bool cpu_texture_clears()
{
    // The zeros matter: a context older than 3.0 rejects these two queries and leaves the
    // variables untouched, so the version test then fails instead of reading garbage.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // The entry point is tested as well as the version, so this has to run after gl_api_load has
    // filled the pointers. glClearTexSubImage became core in 4.4.
    return p_glClearTexSubImage && (major > 4 || (major == 4 && minor >= 4)) &&
           std::strstr(gl_text(GL_RENDERER), "llvmpipe");
}

// Empties the error queue so that a later glGetError speaks only of the calls made after this one.
// The count is bounded because a context in a bad state could go on returning errors and hang an
// open loop.
void drain_gl_errors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// The GL size limit of surfaces: the smallest positive of the texture, renderbuffer and viewport limits.
int read_gl_limit()
{
    // The variables start at 0 so that a query that fails drops out of the minimum below. With
    // 16384 for textures and renderbuffers and 32768 x 32768 for the viewport, the result is
    // 16384.
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    drain_gl_errors();
    int limit = 0;
    for (GLint v : {tex, rb, vp[0], vp[1]})
        if (v > 0)
            limit = limit ? std::min(limit, static_cast<int>(v)) : static_cast<int>(v);
    // Stays 0 when no query gave a positive value; the scale functions take 0 as "no limit known"
    // and skip their size test.
    return limit;
}

// Settles g_gl.scale.hr and g_gl.scale.out from the request, the GL limit and the budget, with its line.
void settle_scale()
{
    g_gl.scale.max_dim = gl_settle_max_dim(read_gl_limit(), psx_env_value("PSX_GL_MAX_DIM"));
    g_gl.scale.vram_budget = gl_vram_budget_mb(psx_env_value("PSX_GL_VRAM_BUDGET_MB")) * kMiB;
    // The largest scale at which the whole VRAM surface fits. It stands unless the window mode
    // below takes over.
    const GlScaleDecision d =
        gl_decide_internal_scale(g_gl.scale.requested, g_gl.scale.max_dim, g_gl.scale.vram_budget);
    g_gl.scale.hr = g_gl.scale.out = d.scale;
    g_gl.scale.clamp_reason = d.reason;
    const int w = gl_window_scale_for(g_gl.scale.requested, g_gl.scale.max_dim, g_gl.scale.vram_budget);
    const char* mode = psx_env_value("PSX_GL_HIRES_WINDOW");
    // Only the first character counts: 1 forces the window mode, 0 forbids it, and anything else,
    // or no variable, leaves the choice to the comparison of the two scales.
    const bool forced = mode && mode[0] == '1', forbidden = mode && mode[0] == '0';
    // Example: a request of 32 with a limit of 16384 and a budget of 2048 MiB gives a full surface
    // of 16x (1024 * 16 = 16384) but a window of 32x (512 * 32 = 16384, 1280 MiB), so the window
    // mode is chosen. A window scale of 1 brings nothing and is refused even when forced.
    if (w >= 2 && !forbidden && (forced || w > d.scale)) {
        std::printf(
            "kivrel: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, budget "
            "%llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
            g_gl.scale.requested, d.scale, g_gl.scale.max_dim,
            static_cast<unsigned long long>(g_gl.scale.vram_budget / kMiB), w);
        g_gl.hiwin.hiw = 1;
        // From here the two scales differ: out is the scale of the displayed area, hr that of the
        // full VRAM surface. Outside the window mode they are kept equal.
        g_gl.scale.out = w;
        g_gl.scale.hr = 1;
        g_gl.scale.clamp_reason = w < g_gl.scale.requested ? 1 : 0;
        return;
    }
    if (d.scale != g_gl.scale.requested)
        std::printf("kivrel: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
                    g_gl.scale.requested, d.scale, (d.reason & 1) ? "texture limit " : "",
                    (d.reason & 2) ? "memory budget " : "", (d.reason & 4) ? "ceiling " : "", g_gl.scale.max_dim,
                    static_cast<unsigned long long>(g_gl.scale.vram_budget / kMiB));
}

// Allocates the surface at g_gl.scale.hr, one scale lower after each failure; 0 when even 1x fails.
int allocate_surfaces()
{
    // The loop has no end condition of its own; it leaves through success or through the failure
    // at 1x. It calls through the g_gl.surface_alloc table, and that allocator must release what
    // it made when it fails, or each retry would start with less memory.
    for (int c = g_gl.scale.hr;; --c) {
        if (g_gl.surface_alloc.hr_alloc_surface(c)) {
            g_gl.scale.allocated = c;
            return 1;
        }
        g_gl.scale.allocated = 0;
        // In window mode hr is already 1, so one failure ends the attempt here and the window
        // scale in out is not touched.
        if (c <= 1)
            return 0;
        std::printf("kivrel: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * c, 512 * c, c,
                    c - 1);
        // Both scales step down together, so the shifts and the texture coordinate bias derived
        // later match the surface that was really made.
        g_gl.scale.hr = g_gl.scale.out = c - 1;
        ++g_gl.scale.alloc_retries;
    }
}

// Builds the whole set before testing any of it, so one run logs each program that fails. Those
// that did build are released with the context by fail_setup.
bool build_programs()
{
    g_gl.programs.geo = build_program_ex(k_gl_geo_vs, k_gl_geo_fs, 0);
    // The only program of this set linked with two fragment outputs, which dual-source blending
    // needs. It handles all sampling paths and is the fallback for variants that fail to build.
    g_gl.programs.tex = build_program_ex(k_gl_tex_vs, gl_tex_fs_source(GL_TEX_PATHS_ALL).c_str(), 1);
    g_gl.programs.blit = build_program_ex(k_gl_blit_vs, k_gl_blit_fs, 0);
    g_gl.programs.blit_hi = build_program_ex(k_gl_blit_hi_vs, k_gl_blit_fs, 0);
    g_gl.programs.pack = build_program_ex(k_gl_fullscreen_vs, k_gl_pack_fs, 0);
    g_gl.programs.stencil = build_program_ex(k_gl_fullscreen_vs, k_gl_stencil_fs, 0);
    // The -1 selects the full present program, which takes sharp and chroma as uniforms;
    // gl_present_use_program passes 0..3 there for a specialised variant.
    g_gl.programs.present = build_program_ex(k_gl_present_vs, gl_present_fs_source(-1, 0, 0, 0).c_str(), 0);
    const GlPrograms& p = g_gl.programs;
    return p.geo && p.tex && p.blit && p.blit_hi && p.pack && p.stencil && p.present;
}

// Needs linked programs and a settled g_gl.scale.shift_hr, because the first values are written
// here too. A uniform the linker dropped gives location -1, which glUniform calls ignore, so the
// locations are not checked.
void look_up_uniforms()
{
    auto at = [](GLuint prog, const char* name) { return p_glGetUniformLocation(prog, name); };
    // The full textured program's mapping, mask and blend locations are its GlTexProgram's (tex_first_values).
    g_gl.uniforms.tex.zbias = at(g_gl.programs.tex, "u_zbias");
    g_gl.uniforms.tex.vram = at(g_gl.programs.tex, "u_vram");
    g_gl.uniforms.tex.palette = at(g_gl.programs.tex, "u_palette");
    g_gl.uniforms.tex.aniso = at(g_gl.programs.tex, "u_aniso");
    g_gl.uniforms.tex.accurate = at(g_gl.programs.tex, "u_accurate");
    g_gl.uniforms.tex.dither = at(g_gl.programs.tex, "u_dither");
    g_gl.uniforms.tex.hd_texture = at(g_gl.programs.tex, "u_hd_texture");
    g_gl.uniforms.tex.uv_bias = at(g_gl.programs.tex, "u_uv_bias");
    g_gl.uniforms.geo.bcls = at(g_gl.programs.geo, "u_bcls");
    g_gl.uniforms.geo.badd = at(g_gl.programs.geo, "u_badd");
    g_gl.uniforms.geo.accurate = at(g_gl.programs.geo, "u_accurate");
    g_gl.uniforms.geo.dither = at(g_gl.programs.geo, "u_dither");
    g_gl.uniforms.blit.src = at(g_gl.programs.blit, "u_src");
    g_gl.uniforms.blit.stp_pass = at(g_gl.programs.blit, "u_stp_pass");
    g_gl.uniforms.blit.maskset = at(g_gl.programs.blit, "u_maskset");
    g_gl.uniforms.blit.src_div = at(g_gl.programs.blit, "u_src_div");
    g_gl.uniforms.blit.src_off = at(g_gl.programs.blit, "u_src_off");
    g_gl.uniforms.blit.shift = at(g_gl.programs.blit, "u_shift");
    g_gl.uniforms.pack.hr = at(g_gl.programs.pack, "u_hr");
    g_gl.uniforms.pack.scale = at(g_gl.programs.pack, "u_scale");
    g_gl.uniforms.stencil.src = at(g_gl.programs.stencil, "u_src");
    g_gl.uniforms.stencil.off = at(g_gl.programs.stencil, "u_off");
    g_gl.uniforms.blit_hi.src = at(g_gl.programs.blit_hi, "u_src");
    g_gl.uniforms.blit_hi.stp_pass = at(g_gl.programs.blit_hi, "u_stp_pass");
    g_gl.uniforms.blit_hi.maskset = at(g_gl.programs.blit_hi, "u_maskset");
    g_gl.uniforms.blit_hi.src_div = at(g_gl.programs.blit_hi, "u_src_div");
    g_gl.uniforms.blit_hi.src_off = at(g_gl.programs.blit_hi, "u_src_off");
    g_gl.uniforms.blit_hi.shift = at(g_gl.programs.blit_hi, "u_shift");
    g_gl.uniforms.blit_hi.xoff = at(g_gl.programs.blit_hi, "u_xoff");
    g_gl.uniforms.blit_hi.xhalf = at(g_gl.programs.blit_hi, "u_xhalf");
    GlUniforms& u = g_gl.uniforms;
    // The two tables are read in parallel, so the order of the pointers must match the order of
    // the names.
    GLint* geo[6] = {&u.geo.xoff, &u.geo.xhalf, &u.geo.xscale, &u.geo.xcenter, &u.geo.shift, &u.geo.zbias};
    const char* names[6] = {"u_xoff", "u_xhalf", "u_xscale", "u_xcenter", "u_shift", "u_zbias"};
    for (int i = 0; i < 6; ++i)
        *geo[i] = at(g_gl.programs.geo, names[i]);

    // First values; the shading settings go in as they stand.
    p_glUseProgram(g_gl.programs.geo);
    p_glUniform1f(g_gl.uniforms.geo.xscale, 1.0f);
    p_glUniform1f(g_gl.uniforms.geo.xcenter, 0.0f);
    p_glUniform1f(g_gl.uniforms.geo.shift, g_gl.scale.shift_hr);
    p_glUniform1f(g_gl.uniforms.geo.xoff, 0.0f);
    // 512 is half of the 1024-pixel width of VRAM; together with an offset of 0 it makes the
    // horizontal mapping cover the full surface.
    p_glUniform1f(g_gl.uniforms.geo.xhalf, 512.0f);
    p_glUniform1f(g_gl.uniforms.geo.zbias, 0.0f);
    p_glUniform1i(g_gl.uniforms.geo.accurate, g_gl.shading.accurate_blend);
    p_glUniform1i(g_gl.uniforms.geo.dither, g_gl.shading.dither_mode);
    p_glUniform1i(g_gl.uniforms.geo.bcls, 0);
    p_glUniform1i(g_gl.uniforms.geo.badd, 0);
    // This entry has to be filled before gl_tex_program_for is first called, since that function
    // copies it when a variant fails to build. The call leaves no program bound, so the next one
    // is bound afresh below.
    s_tex_variants[GL_TEX_PATHS_ALL] = tex_first_values(g_gl.programs.tex);
    p_glUseProgram(g_gl.programs.blit);
    p_glUniform1f(g_gl.uniforms.blit.shift, g_gl.scale.shift_hr);
    p_glUniform1i(g_gl.uniforms.blit.src, 0);
    p_glUseProgram(g_gl.programs.pack);
    p_glUniform1i(g_gl.uniforms.pack.hr, 0);
    p_glUseProgram(g_gl.programs.stencil);
    p_glUniform1i(g_gl.uniforms.stencil.src, 0);
    p_glUseProgram(0);
}

// The textured program's first values, the same for every variant; the locations its passes set.
GlTexProgram tex_first_values(GLuint prog)
{
    // Locations belong to one linked program, so each variant looks up its own. The values come
    // from g_gl as it stands, which is how a variant compiled late picks up shading settings
    // changed since set-up.
    auto at = [prog](const char* name) { return p_glGetUniformLocation(prog, name); };
    p_glUseProgram(prog);
    p_glUniform1f(at("u_xscale"), 1.0f);
    p_glUniform1f(at("u_xcenter"), 0.0f);
    p_glUniform1f(at("u_shift"), g_gl.scale.shift_hr);
    p_glUniform1f(at("u_xoff"), 0.0f);
    p_glUniform1f(at("u_xhalf"), 512.0f);
    p_glUniform1f(at("u_zbias"), 0.0f);
    // One 64th of a native pixel expressed in surface pixels: at 4x this is 4 / 64 = 0.0625.
    p_glUniform1f(at("u_uv_bias"), static_cast<float>(g_gl.scale.hr) / 64.0f);
    p_glUniform1i(at("u_accurate"), g_gl.shading.accurate_blend);
    p_glUniform1i(at("u_dither"), g_gl.shading.dither_mode);
    p_glUniform1i(at("u_aniso"), g_gl.shading.tex_aniso);
    // Sampler uniforms hold texture unit numbers: VRAM on unit 0, the palette on 1 and the HD
    // texture on 2. Code that binds textures for these programs must use the same units.
    p_glUniform1i(at("u_vram"), 0);
    p_glUniform1i(at("u_palette"), 1);
    p_glUniform1i(at("u_hd_texture"), 2);
    // The initialiser is positional, so its order must follow the fields of GlTexProgram; a swap
    // of two locations would still compile.
    const GlTexProgram out = {prog,          at("u_semipass"), at("u_semimode"), at("u_maskset"), at("u_bcls"),
                              at("u_shift"), at("u_xoff"),     at("u_xhalf"),    at("u_xscale"),  at("u_xcenter")};
    p_glUniform1i(out.bcls, 0);
    p_glUseProgram(0);
    return out;
}

// The initialiser is positional and must follow the field order of GlPresentProgram. Steps a
// variant was built without give -1, and gl_present_use_program tests for that.
GlPresentProgram present_locations(GLuint prog)
{
    auto at = [prog](const char* name) { return p_glGetUniformLocation(prog, name); };
    return {prog,
            at("u_tex"),
            at("u_uv_rect"),
            at("u_tex_size"),
            at("u_sharp_scale"),
            at("u_sharp"),
            at("u_gamma"),
            at("u_chroma"),
            at("u_scanline"),
            at("u_scanline_strength"),
            at("u_scanline_lines"),
            at("u_scanline_scale")};
}

// One float attribute of a vertex array.
void attribute(GLuint index, int components, int stride, int offset)
{
    // The caller must have bound both the vertex array and the buffer: glVertexAttribPointer
    // records the buffer bound to GL_ARRAY_BUFFER at the time of the call. Stride and offset are
    // in bytes.
    p_glEnableVertexAttribArray(index);
    p_glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
}

void create_vertex_arrays()
{
    p_glGenVertexArrays(1, &g_gl.arrays.geo_vao);
    p_glGenBuffers(1, &g_gl.arrays.geo_vbo);
    p_glBindVertexArray(g_gl.arrays.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.geo_vbo);
    // A vertex is 24 bytes: two floats at offset 0 and four at offset 8.
    attribute(0, 2, 24, 0);
    attribute(1, 4, 24, 8);

    p_glGenVertexArrays(1, &g_gl.arrays.tex_vao);
    p_glGenBuffers(1, &g_gl.arrays.tex_vbo);
    p_glBindVertexArray(g_gl.arrays.tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.tex_vbo);
    // Pairs of float count and byte offset, one for each attribute. The counts add up to 27
    // floats, which is the stride of 108 bytes; a change to the vertex must change this table, the
    // stride and the shader inputs together.
    const int layout[14][2] = {{2, 0},  {2, 8},  {4, 16}, {2, 32}, {2, 40}, {1, 48},  {1, 52},
                               {4, 56}, {1, 72}, {1, 76}, {1, 80}, {4, 84}, {1, 100}, {1, 104}};
    for (int i = 0; i < 14; ++i)
        attribute(static_cast<GLuint>(i), layout[i][0], 108, layout[i][1]);

    p_glGenVertexArrays(1, &g_gl.arrays.blit_vao);
    p_glGenBuffers(1, &g_gl.arrays.blit_vbo);
    p_glBindVertexArray(g_gl.arrays.blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.blit_vbo);
    attribute(0, 2, 8, 0);

    // These two arrays get no attributes or buffers, so a draw with them has no vertex data to
    // read.
    p_glGenVertexArrays(1, &g_gl.arrays.empty_vao);
    p_glGenVertexArrays(1, &g_gl.arrays.present_vao);
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A clear surface, and the whole CPU mirror queued for upload: the first flush loads it into both
// card copies.
void initial_state()
{
    // glClear obeys the scissor test and the stencil and depth write masks, so these are opened
    // first; otherwise parts of the new surface would keep undefined contents.
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    glStencilMask(0xFF);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.coh.pack_dirty.valid = 0;
    g_gl.coh.up_nrects = 0;
    g_gl.coh.gpu_dirty = 0;
    g_gl.coh.cpu_dirty.valid = 0;
    // The stencil has just been cleared along with the colour, so the two agree and no rebuild is
    // pending.
    g_gl.coh.stencil_valid = 1;
    g_gl.stencil.stencil_stale.valid = 0;
    gl_wide_forget_objects();
    // All bits set marks every row as changed, so the first present cannot skip an area as already
    // shown.
    for (u64& row : g_gl.coh.present_dirty)
        row = ~u64{0};
    // Set as the last step of a successful set-up; both fail_setup and shutdown put it back to 0.
    g_gl.mode.raster_ok = 1;
    // The corners are inclusive, so this covers the 1024 x 512 words. It must follow the reset of
    // up_nrects above, which would otherwise drop the queued rectangle.
    up_add(0, 0, 1023, 511);
}

// Zeroes names without deleting anything, so it belongs after the context has been destroyed. A
// name left over would pass the "already built" tests in the next context and refer to an object
// that is not there.
void forget_objects()
{
    g_gl.surfaces.hr_tex = g_gl.surfaces.hr_rb = g_gl.surfaces.hr_fbo = 0;
    g_gl.surfaces.raw_tex = g_gl.surfaces.raw_fbo = g_gl.surfaces.upload_tex = 0;
    g_gl.surfaces.scratch_tex = g_gl.surfaces.scratch_fbo = 0;
    g_gl.surfaces.scratch_w = g_gl.surfaces.scratch_h = 0;
    g_gl.programs.geo = g_gl.programs.tex = g_gl.programs.blit = g_gl.programs.blit_hi = 0;
    g_gl.programs.pack = g_gl.programs.stencil = g_gl.programs.present = 0;
    g_gl.arrays.present_vao = 0;
    gl_present_forget_objects();
    gl_postfx_forget_objects();
    gl_dyn_forget_objects();
    gl_wide_forget_objects();
    gl_hiw_forget_objects();
    gl_fg_surfaces_forget();
    gl_rth_timing_forget();
    // A zero prog is what makes gl_tex_program_for and gl_present_use_program compile again in the
    // next context.
    for (GlTexProgram& v : s_tex_variants)
        v = {};
    for (GlPresentProgram& v : s_present_variants)
        v = {};
    g_gl.programs.tex_cur = nullptr;
    g_gl.arrays.geo_vao = g_gl.arrays.geo_vbo = g_gl.arrays.tex_vao = g_gl.arrays.tex_vbo = 0;
    g_gl.arrays.blit_vao = g_gl.arrays.blit_vbo = g_gl.arrays.empty_vao = 0;
    g_gl.coh.raw_pbo = 0;
    g_gl.scale.allocated = 0;
}

// Destroying the context releases every object made so far; the conversion buffer is ours to free.
int fail_setup()
{
    // Callable from any point after gl_context has been stored, however far set-up got: free
    // accepts null, and names still at 0 are just zeroed again. The returned 0 lets the caller
    // write "return fail_setup()".
    std::printf("kivrel: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
    g_gl.ctx.gl_context = nullptr;
    g_gl.mode.raster_ok = 0;
    std::free(g_gl.surfaces.upload_conv);
    g_gl.surfaces.upload_conv = nullptr;
    forget_objects();
    return 0;
}

void apply_swap_interval()
{
    // A negative interval asks SDL for adaptive vsync, which some drivers refuse. In that case
    // plain vsync is set and stored as 1, so g_gl reports what was asked for last; a refusal of 0
    // or a positive value is left as it is.
    if (SDL_GL_SetSwapInterval(g_gl.ctx.swap_interval) != 0 && g_gl.ctx.swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        g_gl.ctx.swap_interval = 1;
    }
}

}  // namespace

const GlTexProgram* gl_tex_program_for(int paths)
{
    // The mask keeps the index inside the table whatever extra bits the caller passes.
    paths &= GL_TEX_PATHS_ALL;
    GlTexProgram& v = s_tex_variants[paths];
    if (!v.prog) {
        // Compiled once per context; a variant that does not build leaves its batches to the full program.
        const GLuint prog = build_program_ex(k_gl_tex_vs, gl_tex_fs_source(paths).c_str(), 1);
        // A failed build stores a copy of the full program's entry, so prog is no longer 0 and the
        // failing compile is not repeated for each batch. Several slots can therefore share one
        // program. Building leaves program 0 current, so the caller has to bind the result itself.
        v = prog ? tex_first_values(prog) : s_tex_variants[GL_TEX_PATHS_ALL];
    }
    return &v;
}

void gl_present_use_program(PresentSteps steps)
{
    const int sharp = std::clamp(steps.sharp, 0, 3), chroma = steps.chroma ? 1 : 0;
    const int scanline = steps.scanline ? 1 : 0, gamma = steps.gamma ? 1 : 0;
    // Example: sharp 2 with chroma and gamma but no scanline gives 16 + 4 + 0 + 1 = 21. The clamp
    // and the reduction to 0 or 1 above keep the index below 32.
    GlPresentProgram& v = s_present_variants[sharp * 8 + chroma * 4 + scanline * 2 + gamma];
    if (!v.prog && g_gl.programs.present) {
        // Compiled once per context; a variant that does not build leaves its presents to the full program.
        const GLuint prog =
            build_program_ex(k_gl_present_vs, gl_present_fs_source(sharp, chroma, scanline, gamma).c_str(), 0);
        // On failure the slot takes the full program with its own locations, so sharp and chroma
        // are then set as uniforms below.
        v = present_locations(prog ? prog : g_gl.programs.present);
    }
    // The pointer refers into the static table, so the caller can set the other uniforms through
    // its locations. The program is left bound for the draw that follows.
    g_gl.programs.present_cur = &v;
    p_glUseProgram(v.prog);
    // Only the full program reads these two.
    if (v.sharp >= 0)
        p_glUniform1i(v.sharp, sharp);
    if (v.chroma >= 0)
        p_glUniform1i(v.chroma, chroma);
}

namespace {

// Applies a setter to one uniform in each textured program built so far, then restores the program
// that was current. Variants compiled later take their value from g_gl in tex_first_values, so a
// changed setting must be stored there as well.
template <typename Set>
void tex_programs_set(const char* name, Set set)
{
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    GLuint done[GL_TEX_PATHS_ALL + 1] = {};
    int n = 0;
    for (const GlTexProgram& v : s_tex_variants) {
        // Slots that fell back to the full program repeat its name; the list of names already done
        // keeps the uniform from being written several times.
        if (!v.prog || std::find(done, done + n, v.prog) != done + n)
            continue;
        done[n++] = v.prog;
        const GLint at = p_glGetUniformLocation(v.prog, name);
        // A variant whose shader does not use the uniform has no location for it and is skipped
        // without being bound.
        if (at < 0)
            continue;
        p_glUseProgram(v.prog);
        set(at);
    }
    p_glUseProgram(static_cast<GLuint>(current));
}

}  // namespace

void gl_tex_programs_set_int(const char* name, int value)
{
    tex_programs_set(name, [value](GLint at) { p_glUniform1i(at, value); });
}

void gl_tex_programs_set_float(const char* name, float value)
{
    tex_programs_set(name, [value](GLint at) { p_glUniform1f(at, value); });
}

// ---- the internal scale ----

GlScaleDecision gl_decide_internal_scale(int requested, int max_dim, u64 budget_bytes)
{
    // The reason is a set of bits: 1 for the size limit, 2 for the budget, 4 for a request above
    // the ceiling of 32. The scale starts at 1, the answer when no larger candidate passes; 1x
    // itself is not tested against the limits.
    GlScaleDecision d = {1, requested > 32 ? 4 : 0};
    if (requested < 2)
        return d;
    // A candidate the size limit rejects is not weighed against the budget: the reason names the test
    // that stopped the scale first.
    for (int s = std::clamp(requested, 1, 32); s >= 2; --s) {
        // The surface is 1024 * s wide and half as high, so the width alone decides. With a limit
        // of 4096 a request of 8 is rejected down to 5 and settles at 4, with reason 1.
        if (max_dim > 0 && 1024 * s > max_dim) {
            d.reason |= 1;
            continue;
        }
        // At 1x colour and depth-stencil take 2 MiB each, 4 MiB in all, growing with the square of
        // the scale. With 2048 MiB, 23x needs 2116 and is rejected, while 22x needs 1936 and
        // passes. A budget of 0 switches the test off.
        if (budget_bytes > 0 && 4 * kMiB * static_cast<u64>(s * s) > budget_bytes) {
            d.reason |= 2;
            continue;
        }
        d.scale = s;
        return d;
    }
    return d;
}

int gl_window_scale_for(int requested, int max_dim, u64 budget_bytes)
{
    // A window tile of 640 x 512 RGBA8 pixels per scale step squared is what the budget must hold.
    const int q = std::clamp(requested, 1, 32);
    // Searches from the request downwards, so the first scale that passes is the largest. 1310720
    // is 640 * 512 * 4 bytes; the width of VRAM does not enter the size test, which is why this
    // can allow more than the full surface.
    for (int s = q; s >= 2; --s) {
        if (max_dim > 0 && 512 * s > max_dim)
            continue;
        if (budget_bytes > 0 && 1310720ull * static_cast<u64>(s * s) > budget_bytes)
            continue;
        return s;
    }
    return 1;
}

// Reads a plain decimal number of MiB. Missing or empty text gives 2048, and so does text with a
// trailing non-digit such as "512MB"; "0" gives 0, which the scale functions treat as no budget.
u64 gl_vram_budget_mb(const char* text)
{
    constexpr u64 kDefault = 2048;
    if (!text || !text[0])
        return kDefault;
    u64 value = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<u64>(*p++ - '0');
        // Stopping here keeps the accumulation far from overflowing on a long run of digits; if
        // digits remain, the default is returned below.
        if (value > 16777216)
            break;
    }
    return *p ? kDefault : value;
}

// The text can lower the driver's limit but not raise it: with 16384 from the driver, "8192" gives
// 8192 and "32768" gives 16384. Text that is not a number reads as 0 and is ignored. When the
// driver's limit is unknown, the text's value is taken.
int gl_settle_max_dim(int gl_limit, const char* text)
{
    const int env = text ? std::atoi(text) : 0;
    if (env > 0 && (gl_limit <= 0 || env < gl_limit))
        return env;
    return std::max(gl_limit, 0);
}

// ---- builders ----

static u64 s_textures_made;  // render passes tell a pass that paid for new textures from one that only drew

u64 gl_textures_made() { return s_textures_made; }

// Storage is made without data, so the contents are undefined until something is written. The
// texture stays bound to the active unit, which callers use to upload straight away.
GLuint make_tex(GLenum internal_format, int width, int height, GLenum format, GLenum type)
{
    ++s_textures_made;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // With a single mip level the default minification filter would leave the texture incomplete;
    // integer formats such as GL_R16UI need nearest filtering in any case.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, format, type, nullptr);
    return tex;
}

GLuint make_colour_tex(int width, int height) { return make_tex(GL_RGBA, width, height, GL_BGRA, GL_UNSIGNED_BYTE); }

// Gives the currently bound texture new storage in the same format as make_colour_tex; what it
// held is lost.
void colour_tex_image(int width, int height)
{
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
}

// A renderbuffer of 0 makes a colour-only framebuffer. The name is written to *fbo even when the
// result is incomplete, so on failure the caller still has to delete it. Framebuffer 0 is bound on
// return.
int make_fbo(GLuint* fbo, GLuint colour, GLuint renderbuffer)
{
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (renderbuffer)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    g_gl.surfaces.last_fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (g_gl.surfaces.last_fbo_status == GL_FRAMEBUFFER_COMPLETE)
        return 1;
    std::printf("kivrel: GL FBO incomplete (0x%X)\n", g_gl.surfaces.last_fbo_status);
    return 0;
}

namespace {

// Returns 0 on failure after deleting the shader, so the caller has nothing to release for that
// stage. The log is cut to the buffer size.
GLuint compile_shader(GLenum kind, const char* source)
{
    GLuint shader = p_glCreateShader(kind);
    p_glShaderSource(shader, 1, &source, nullptr);
    p_glCompileShader(shader);
    GLint ok = 0;
    p_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    char log[1024] = "";
    p_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::printf("kivrel: GL shader compile failed: %s\n", log);
    p_glDeleteShader(shader);
    return 0;
}

}  // namespace

GLuint build_program_ex(const char* vertex, const char* fragment, int dual_source)
{
    // Both stages are compiled before either is tested, so errors in both reach the log in one
    // run.
    const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex);
    const GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fragment);
    if (!vs || !fs) {
        if (vs)
            p_glDeleteShader(vs);
        if (fs)
            p_glDeleteShader(fs);
        return 0;
    }
    const GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, vs);
    p_glAttachShader(prog, fs);
    if (dual_source) {
        // Both outputs go to colour attachment 0, with index 0 as the colour and index 1 as the
        // blend factor. The bindings take effect at link time and so must come before
        // glLinkProgram.
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    // A shader that is still attached is only marked for deletion, so the program keeps working
    // and the shaders go away with it.
    p_glDeleteShader(vs);
    p_glDeleteShader(fs);
    GLint ok = 0;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok)
        return prog;
    char log[1024] = "";
    p_glGetProgramInfoLog(prog, sizeof log, nullptr, log);
    std::printf("kivrel: GL program link failed: %s\n", log);
    return 0;
}

int stage_tex_grow(GLuint texture, i32* width, i32* height, int need_w, int need_h, const char* name,
                   int* refused_logged)
{
    if (*width >= need_w && *height >= need_h)
        return 1;
    // Each side grows on its own and does not shrink: a 1024 x 512 texture asked for 600 x 800
    // becomes 1024 x 800. Growing discards the contents, so the caller must fill the texture
    // again.
    const int new_w = std::max(*width, need_w), new_h = std::max(*height, need_h);
    const int max_dim = g_gl.scale.max_dim;
    const bool allowed = new_w > 0 && new_h > 0 && (max_dim <= 0 || (new_w <= max_dim && new_h <= max_dim));
    if (allowed) {
        // Errors left by earlier calls would otherwise be read below as a failed allocation.
        drain_gl_errors();
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        colour_tex_image(new_w, new_h);
        if (glGetError() == GL_NO_ERROR) {
            *width = new_w, *height = new_h;
            return 1;
        }
        // A failed allocation can leave the texture without usable storage, so the old size is
        // allocated again. The contents are not restored, and *width and *height stay as they
        // were.
        if (*width > 0 && *height > 0)
            colour_tex_image(*width, *height);
        drain_gl_errors();
    }
    // The caller's flag limits the message to one for each texture, since a request that does not
    // fit may come back every frame.
    if (!*refused_logged) {
        std::printf("kivrel: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", name, new_w, new_h, max_dim, *width,
                    *height);
        *refused_logged = 1;
    }
    return 0;
}

// Takes the name by pointer and sets it to 0 after deleting, so a repeated call does nothing. The
// two functions below follow the same rule.
void gl_delete_fbo(GLuint* fbo)
{
    if (*fbo)
        p_glDeleteFramebuffers(1, fbo);
    *fbo = 0;
}

void gl_delete_tex(GLuint* tex)
{
    if (*tex)
        glDeleteTextures(1, tex);
    *tex = 0;
}

void gl_delete_rb(GLuint* rb)
{
    if (*rb)
        p_glDeleteRenderbuffers(1, rb);
    *rb = 0;
}

// Makes the VRAM surface at scale c, its depth-stencil buffer and the copy scratch, all or
// nothing: 1 means that everything is complete, 0 that all of it has been released, as
// allocate_surfaces needs for its retry.
int hr_alloc_surface(int c)
{
    drain_gl_errors();
    g_gl.surfaces.hr_tex = make_colour_tex(1024 * c, 512 * c);
    // The copy scratch holds a whole copy up to 2x and is capped at 2048 x 2048 beyond; it grows when a
    // copy needs more.
    g_gl.surfaces.scratch_w = c < 3 ? 1024 * c : 2048;
    g_gl.surfaces.scratch_h = (c < 3 || 512 * c <= 1536) ? 512 * c : 2048;
    g_gl.surfaces.scratch_tex = make_colour_tex(g_gl.surfaces.scratch_w, g_gl.surfaces.scratch_h);
    p_glGenRenderbuffers(1, &g_gl.surfaces.hr_rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, g_gl.surfaces.hr_rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * c, 512 * c);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The allocation errors are read before the framebuffers are built, and again afterwards for
    // errors raised by the attachments. The tests stop at the first failure, so the clean-up has
    // to cope with names that were not made.
    if (glGetError() == GL_NO_ERROR && make_fbo(&g_gl.surfaces.hr_fbo, g_gl.surfaces.hr_tex, g_gl.surfaces.hr_rb) &&
        make_fbo(&g_gl.surfaces.scratch_fbo, g_gl.surfaces.scratch_tex, 0) && glGetError() == GL_NO_ERROR)
        return 1;
    gl_delete_fbo(&g_gl.surfaces.hr_fbo);
    gl_delete_fbo(&g_gl.surfaces.scratch_fbo);
    if (g_gl.surfaces.hr_rb)
        p_glDeleteRenderbuffers(1, &g_gl.surfaces.hr_rb);
    g_gl.surfaces.hr_rb = 0;
    gl_delete_tex(&g_gl.surfaces.hr_tex);
    gl_delete_tex(&g_gl.surfaces.scratch_tex);
    g_gl.surfaces.scratch_w = g_gl.surfaces.scratch_h = 0;
    return 0;
}

// ---- set-up and teardown ----

int gl_renderer_init_context(SDL_Window* window)
{
    g_gl.ctx.window = window;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Every draw with depth or stencil goes to a surface of the renderer's own; the window needs neither.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // Attributes have to be set before this call to have an effect on the new context.
    SDL_GLContext ctx = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!ctx) {
        std::printf("kivrel: GL context creation failed (%s)\n", window ? SDL_GetError() : "no window");
        return 0;
    }
    if (SDL_GL_MakeCurrent(window, ctx) != 0) {
        std::printf("kivrel: MakeCurrent failed (%s)\n", SDL_GetError());
        SDL_GL_DeleteContext(ctx);
        g_gl.ctx.gl_context = nullptr;
        return 0;
    }
    // Stored before the first fail_setup call, which deletes the context through this field. The
    // two failures above clean up on their own.
    g_gl.ctx.gl_context = ctx;
    apply_swap_interval();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    std::printf("kivrel: OpenGL context created (%s; %s)\n", gl_text(GL_VERSION), gl_text(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    g_gl.ctx.vendor_nvidia = vendor && std::strstr(vendor, "NVIDIA") ? 1 : 0;
    if (gl_api_load(proc_lookup) != 0)
        return fail_setup();
    g_gl.ctx.cpu_texture_clears = cpu_texture_clears() ? 1 : 0;
    pt_install_redirect();

    gl_hiw_forget_objects();
    settle_scale();
    g_gl.scale.alloc_retries = 0;
    // Programs come before the surfaces, so a driver that cannot build the shaders is given up
    // without allocating the large textures.
    if (!build_programs())
        return fail_setup();
    g_gl.surfaces.upload_conv = static_cast<u8*>(std::malloc(kConvBytes));
    if (!g_gl.surfaces.upload_conv)
        return fail_setup();

    const u8 zero_rgba[4] = {0, 0, 0, 0};
    const u16 zero_word = 0;
    g_gl.surfaces.upload_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero_rgba);
    g_gl.surfaces.raw_tex = make_tex(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    // Rows of 16-bit words are aligned to two bytes. The setting is context-wide, so it goes back
    // to 4, the GL default, right after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero_word);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glFinish();

    // This may lower hr and out, so everything derived from the scale, from the shifts below to
    // the uniform values, has to follow it.
    if (!allocate_surfaces())
        return fail_setup();
    // The console's sample points are the integer positions: the top-left sub-pixel of each native pixel
    // samples exactly there, with the driver's rule for samples on an edge (left and top edges in, right
    // and bottom out), which is the console's. Texture coordinates are read 1/64 of a pixel further on,
    // so that a coordinate that lands on a whole texel stays inside it.
    g_gl.scale.shift_hr = 0.5f / static_cast<float>(g_gl.scale.hr);
    g_gl.hiwin.shift_hi = 0.5f / static_cast<float>(g_gl.scale.out);
    if (!make_fbo(&g_gl.surfaces.raw_fbo, g_gl.surfaces.raw_tex, 0))
        return fail_setup();

    // The order counts: the uniforms read the shift just computed, and initial_state, which
    // declares the renderer usable, comes after everything that can still fail.
    look_up_uniforms();
    create_vertex_arrays();
    initial_state();
    if (g_gl.mode.dual_raster)
        std::printf("kivrel: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO "
                    "readback)\n",
                    g_gl.scale.out, g_gl.hiwin.hiw ? " windowed" : "");
    else
        std::printf("kivrel: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    g_gl.scale.out, g_gl.hiwin.hiw ? " windowed" : "");
    std::printf("kivrel: GL textured batching = %s\n", gl_batch_policy_name());
    // Dynamic resolution needs a full surface above 1x, so it is not tried in window mode or with
    // dual raster. A failure here is not fatal; rendering goes on at the fixed scale.
    if (g_gl.dynres.dyn_on && !g_gl.hiwin.hiw && g_gl.scale.hr > 1 && !g_gl.mode.dual_raster &&
        !gl_renderer_set_dynamic_resolution(1))
        std::printf("kivrel: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
                    g_gl.scale.hr);
    // The texture-pack session reaches this renderer through its table; a session opened before the
    // context existed gets its HD texture mode now.
    gl_hd_install_session_ops(1);
    gl_renderer_set_hd_texture_mode(core_service_hd_textures_active());
    // Frames captured before this context were drawn on another card copy of VRAM.
    gl_fg_history_break();
    return 1;
}

void gl_renderer_shutdown()
{
    // Both threads join first: what they had queued is drawn and shown, and the context comes back here.
    gl_renderer_render_thread_stop();
    // The headset's stored surfaces and records belong to this renderer's session.
    core_service_openxr_shutdown();
    // The overlay callback and the bezel image are detached before the context goes, so that
    // neither is drawn into a renderer that is shutting down.
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    gl_renderer_set_bezel(nullptr, 0, 0);
    gl_hd_install_session_ops(0);
    // GL calls need the context, so the texture clean-up and the VRAM read-back sit inside this
    // test and before the deletion. Without a context, as after a failed set-up, only the plain
    // state below is reset.
    if (g_gl.ctx.gl_context) {
        gl_renderer_clear_hd_texture_cache();
        gl_hd_banks_free();
        // The software renderer, or the next session, goes on from the card's VRAM.
        ensure_cpu();
        if (g_gl.coh.raw_pbo)
            p_glDeleteBuffers(1, &g_gl.coh.raw_pbo);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
        g_gl.ctx.gl_context = nullptr;
    }
    std::free(g_gl.surfaces.upload_conv);
    g_gl.surfaces.upload_conv = nullptr;
    forget_objects();
    g_gl.mode.raster_ok = 0;
    // These counts and marks describe work and differences relative to a card copy that no longer
    // exists. Left set, they would make the next session act on stale rectangles.
    g_gl.batch.fb_n = g_gl.batch.tb_n = 0;
    g_gl.batch.fbl_n = 0;
    g_gl.coh.up_nrects = 0;
    g_gl.mode.depth24_skip_uploads = 0;
    g_gl.mode.hd_native_authority = 0;
    g_gl.coh.d24_skip_fb.valid = 0;
    g_gl.coh.gpu_dirty = 0;
    g_gl.coh.cpu_dirty.valid = 0;
    g_gl.coh.pack_dirty.valid = 0;
    // The presents an invalidation forced were this session's; the next one starts with every row dirty.
    g_gl.coh.force_present_remaining = 0;
}

void gl_renderer_set_swap_interval(int interval)
{
    // The render thread may hold the context, so it is acquired before the shared interval is
    // changed and SDL is called.
    gl_rth_acquire("set_swap_interval");
    g_gl.ctx.swap_interval = interval;
    // Counts each request, even one that repeats the same interval, so code that compares the
    // counter can tell that a new one was made. Without a context the value is just stored, and
    // gl_renderer_init_context applies it.
    ++g_gl.ctx.swap_interval_gen;
    if (g_gl.ctx.gl_context)
        apply_swap_interval();
}

int gl_renderer_get_swap_interval()
{
    gl_rth_acquire("get_swap_interval");
    // -2 lies outside the values SDL uses for an interval (-1, 0 and 1), so a caller can tell "no
    // context" from adaptive vsync.
    if (!g_gl.ctx.gl_context)
        return -2;
    return SDL_GL_GetSwapInterval();
}

// Reports what the latest context creation found; shutdown does not reset it.
int gl_renderer_vendor_is_nvidia() { return g_gl.ctx.vendor_nvidia; }
