/*
 * Keeps the shading settings in g_gl.shading and passes them to the compiled programs as uniforms.
 * Each setter first calls gl_rth_acquire and brings its argument into range. Without a context it
 * only stores the value; with one it draws the pending batches, then stores the value and sets the
 * uniforms. The getters return the stored values.
 */
#include "renderer_gl/gl_shading.h"

#include <algorithm>

#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"

namespace {

// Draws what was batched under the old value; the site names the setter in the batch statistics.
void finish_pending(int site)
{
    batch_site_note(1, site);
    flush_flat_batch_impl();
    batch_site_note(0, site);
    flush_tex_batch_impl();
}

// Sets an int uniform of the geometry program, keeping the program that was current.
void geo_set(GLint location, int value)
{
    // A location of -1 means the uniform has no place in the program, so there is nothing to set.
    if (!g_gl.programs.geo || location < 0)
        return;
    // glUniform writes to the program in use, so the geometry program is bound for the call and
    // the previous one put back.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    p_glUseProgram(g_gl.programs.geo);
    p_glUniform1i(location, value);
    p_glUseProgram(static_cast<GLuint>(current));
}

}  // namespace

void gl_renderer_set_texture_lod(int mode, int aniso)
{
    gl_rth_acquire("texture_lod");
    const int lod = mode != 0 ? 1 : 0;
    // An aniso of 0 becomes 1 and one of 40 becomes 16.
    const int taps = std::clamp(aniso, 1, 16);
    if (!g_gl.ctx.gl_context) {
        g_gl.shading.tex_lod = lod;
        g_gl.shading.tex_aniso = taps;
        return;
    }
    // A draw uses the uniform values current when it is issued, so the pending batches must go out
    // before u_aniso changes.
    finish_pending(5293);
    g_gl.shading.tex_lod = lod;
    g_gl.shading.tex_aniso = taps;
    if (g_gl.programs.tex)
        gl_tex_programs_set_int("u_aniso", g_gl.shading.tex_aniso);
}

int gl_renderer_texture_lod() { return g_gl.shading.tex_lod; }
int gl_renderer_anisotropy() { return g_gl.shading.tex_aniso; }

void gl_renderer_set_accurate_blending(int on)
{
    gl_rth_acquire("accurate_blending");
    const int v = on != 0 ? 1 : 0;
    if (!g_gl.ctx.gl_context) {
        g_gl.shading.accurate_blend = v;
        return;
    }
    finish_pending(5313);
    g_gl.shading.accurate_blend = v;
    if (!g_gl.programs.tex)
        return;
    gl_tex_programs_set_int("u_accurate", g_gl.shading.accurate_blend);
    geo_set(g_gl.uniforms.geo.accurate, g_gl.shading.accurate_blend);
}

int gl_renderer_accurate_blending() { return g_gl.shading.accurate_blend; }

void gl_renderer_set_dithering(int mode)
{
    gl_rth_acquire("dithering");
    const int v = mode == 1 || mode == 2 ? mode : 0;
    // The comparison uses the normalised mode, so mode 7 while dithering is off counts as no
    // change and costs no flush.
    if (v == g_gl.shading.dither_mode)
        return;
    if (!g_gl.ctx.gl_context) {
        g_gl.shading.dither_mode = v;
        return;
    }
    finish_pending(5336);
    g_gl.shading.dither_mode = v;
    if (!g_gl.programs.geo || !g_gl.programs.tex)
        return;
    geo_set(g_gl.uniforms.geo.dither, g_gl.shading.dither_mode);
    gl_tex_programs_set_int("u_dither", g_gl.shading.dither_mode);
}

int gl_renderer_dithering() { return g_gl.shading.dither_mode; }
