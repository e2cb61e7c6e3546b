// The pair present of frame interpolation: the two newest captured pictures blended per pixel at one
// weight into the blend texture, which then reaches the window through the present program (so the
// display's gamma and scanlines apply as for any picture) and is swapped.
#include "renderer_gl/gl_interp_present.h"
#include "renderer_gl/gl_state.h"

#include "framegen/render_pass_cost.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_shaders.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_swap.h"

namespace {

// Linear: prev + (cur - prev) * a. Change-adaptive: a pixel whose colour changes strongly switches at
// the midpoint instead of blending, so a moving edge never shows as two half-bright copies.
const char* const kBlendFs = "#version 330 core\n"
                             "uniform sampler2D u_prev;\n"
                             "uniform sampler2D u_cur;\n"
                             "uniform float u_alpha;\n"
                             "uniform int u_adaptive;\n"
                             "out vec4 o_col;\n"
                             "void main() {\n"
                             "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
                             "    vec4 a = texelFetch(u_prev, p, 0);\n"
                             "    vec4 b = texelFetch(u_cur, p, 0);\n"
                             "    float w = u_alpha;\n"
                             "    if (u_adaptive != 0) {\n"
                             "        vec3 d = abs(b.rgb - a.rgb);\n"
                             "        float change = max(d.r, max(d.g, d.b));\n"
                             "        float safe = 1.0 - smoothstep(0.08, 0.20, change);\n"
                             "        float s = step(0.5, u_alpha);\n"
                             "        w = s + (u_alpha - s) * safe;\n"
                             "    }\n"
                             "    o_col = vec4(mix(a.rgb, b.rgb, w), 1.0);\n"
                             "}\n";

struct BlendTarget {
    GLuint program = 0;
    GLint prev = -1, cur = -1, alpha = -1, adaptive = -1;
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
};

BlendTarget s_blend;
u64 s_present_ticks_accum = 0;  // counter ticks of every pair present, its swap included
double s_present_cost_ema = 0;  // their smoothed cost in ticks

bool ensure_target(int w, int h)
{
    if (!s_blend.program) {
        s_blend.program = build_program_ex(k_gl_fullscreen_vs, kBlendFs, 0);
        if (!s_blend.program)
            return false;
        s_blend.prev = p_glGetUniformLocation(s_blend.program, "u_prev");
        s_blend.cur = p_glGetUniformLocation(s_blend.program, "u_cur");
        s_blend.alpha = p_glGetUniformLocation(s_blend.program, "u_alpha");
        s_blend.adaptive = p_glGetUniformLocation(s_blend.program, "u_adaptive");
    }
    if (s_blend.tex && s_blend.w == w && s_blend.h == h)
        return true;
    if (s_blend.tex)
        glDeleteTextures(1, &s_blend.tex);
    if (s_blend.fbo)
        p_glDeleteFramebuffers(1, &s_blend.fbo);
    s_blend.tex = make_colour_tex(w, h);
    s_blend.fbo = 0;
    s_blend.w = w;
    s_blend.h = h;
    return make_fbo(&s_blend.fbo, s_blend.tex, 0) != 0;
}

}  // namespace

int interp_present_pair(GLuint prev_tex, GLuint curr_tex, float alpha, int blend_mode)
{
    InterpPairShape shape;
    if (!interp_pair_shape(&shape) || !prev_tex || !curr_tex || !ensure_target(shape.w, shape.h))
        return 0;
    const InterpPairShape* pair = &shape;
    const u64 t0 = gl_renderer_perf_ticks();
    // The blend, texel for texel, into the blend texture (row 0 at the top, as the captures hold it).
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_blend.fbo);
    glViewport(0, 0, pair->w, pair->h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_blend.program);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, curr_tex);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, prev_tex);
    p_glUniform1i(s_blend.prev, 0);
    p_glUniform1i(s_blend.cur, 1);
    p_glUniform1f(s_blend.alpha, alpha);
    p_glUniform1i(s_blend.adaptive, blend_mode == 1 ? 1 : 0);
    p_glBindVertexArray(g_gl.arrays.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Then into the window, fitted as the VRAM present fits its picture.
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    const PresentFit fit = pair->four_three
                               ? gl_present_fit_window(W, H, 4, 3)
                               : gl_present_fit_window(W, H, g_gl.present.aspect_num, g_gl.present.aspect_den);
    gl_present_begin_window(W, H, !(fit.vw == W && fit.vh == H));
    present_bezel(W, H, fit.dx, fit.dy, fit.vw, fit.vh);
    const int scale = pair->scale > 0 ? pair->scale : 1;
    const float src_w = static_cast<float>(pair->w) / scale, src_h = static_cast<float>(pair->h) / scale;
    present_target_quad(s_blend.tex, src_w, src_h, 0, 0, src_w, src_h, pair->linear, fit.dx, fit.dy, fit.vw, fit.vh, 1,
                        1, scale);
    pres_record(4, 0, 0, pair->native_w, pair->native_h, fit.dx, fit.dy, fit.vw, fit.vh);
    g_gl.dynres.dyn_last_swap_ticks = 0;
    gl_swap_with_osd();
    interp_note_swap();
    const u64 t1 = gl_renderer_perf_ticks();
    const u64 elapsed = t1 > t0 ? t1 - t0 : 0;
    s_present_ticks_accum += elapsed;
    s_present_cost_ema = render_pass_ema(s_present_cost_ema, static_cast<double>(elapsed));
    // The ledger keeps swaps apart: the present's own cost is what it took beyond its swap.
    gl_dyn_ledger_add(GL_LEDGER_PRESENT,
                      elapsed > g_gl.dynres.dyn_last_swap_ticks ? elapsed - g_gl.dynres.dyn_last_swap_ticks : 0);
    gl_dyn_ledger_add(GL_LEDGER_PRESENTS, 1);
    return 1;
}

void interp_present_costs(u64* ticks, double* ema)
{
    if (ticks)
        *ticks = s_present_ticks_accum;
    if (ema)
        *ema = s_present_cost_ema;
}

void interp_present_forget_objects()
{
    s_blend = BlendTarget{};
    s_present_cost_ema = 0;  // a new context's presents cost what they cost there: measured afresh
}
