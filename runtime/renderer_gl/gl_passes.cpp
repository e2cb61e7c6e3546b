#include "renderer_gl/gl_passes.h"

#include <algorithm>

#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_state.h"

void gl_blend_mode(int mode)
{
    mode &= 3;
    glEnable(GL_BLEND);
    p_glBlendEquationSeparate(mode == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    // Surfaces hold 5-bit channels as k * 8 / 255 with accurate blending: the halves and quarters are
    // then 128/255 and 64/255, which round back onto the console's truncated results.
    if (mode == 0) {
        const float c = s_accurate_blend ? 128.0f / 255.0f : 0.5f;
        p_glBlendColor(c, c, c, c);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
    } else if (mode == 3) {
        const float c = s_accurate_blend ? 64.0f / 255.0f : 0.25f;
        p_glBlendColor(c, c, c, c);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO);
    } else {
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    }
}

void gl_blend_mixed()
{
    glEnable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
}

void gl_mask_stencil(int mask_set, int mask_check)
{
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, mask_set ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void gl_stp_stencil(int mask_check)
{
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        glStencilFunc(GL_ALWAYS, 1, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void tex_draw_passes_ex(int count, int code, int mask_set, int mask_check, int into_hr, int class_3d)
{
    const GlTexProgram& prog = *s_tex_cur;
    p_glUniform1i(prog.semimode, code < 0 ? 0 : code);
    if (code < 0) {
        glDisable(GL_BLEND);
        gl_mask_stencil(mask_set, mask_check);
        p_glUniform1i(prog.semipass, 0);
        glDrawArrays(GL_TRIANGLES, 0, count);
        if (mask_check) {
            // Pixels whose texel had STP set wrote mask bit 1: set their stencil bit too.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            gl_stp_stencil(1);
            p_glUniform1i(prog.semipass, 2);
            glDrawArrays(GL_TRIANGLES, 0, count);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!mask_set && into_hr) {
            s_stencil_valid = 0;  // stencil 0 was written where texels may have written mask bit 1
        }
    } else if (code == 4 && !mask_check) {
        gl_blend_mixed();
        if (mask_set) {
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        p_glUniform1i(prog.semipass, 0);
        glDrawArrays(GL_TRIANGLES, 0, count);
        if (!mask_set && into_hr)
            s_stencil_valid = 0;
    } else {
        glDisable(GL_BLEND);
        gl_mask_stencil(mask_set, mask_check);
        p_glUniform1i(prog.semipass, 1);
        glDrawArrays(GL_TRIANGLES, 0, count);
        gl_blend_mode(code & 3);
        gl_stp_stencil(mask_check);
        p_glUniform1i(prog.semipass, 2);
        glDrawArrays(GL_TRIANGLES, 0, count);
    }

    if (!s_bcls_on || (s_fg_drawing & 1))
        return;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (code < 0 && class_3d != 1) {
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        p_glUniform1i(prog.bcls, 2);
        glDrawArrays(GL_TRIANGLES, 0, count);
    }
    if (code >= 0 || class_3d != 0) {
        glStencilFunc(GL_ALWAYS, 2, 0xFF);
        p_glUniform1i(prog.bcls, 1);
        glDrawArrays(GL_TRIANGLES, 0, count);
    }
    p_glUniform1i(prog.bcls, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The state of the last colour pass again.
    if (code < 0) {
        glDisable(GL_BLEND);
        if (mask_check) {
            gl_stp_stencil(1);
            p_glUniform1i(prog.semipass, 2);
        } else {
            gl_mask_stencil(mask_set, 0);
            p_glUniform1i(prog.semipass, 0);
        }
    } else if (code == 4 && !mask_check) {
        gl_blend_mixed();
        if (mask_set)
            gl_mask_stencil(1, 0);
        else
            glDisable(GL_STENCIL_TEST);
        p_glUniform1i(prog.semipass, 0);
    } else {
        gl_blend_mode(code & 3);
        gl_stp_stencil(mask_check);
        p_glUniform1i(prog.semipass, 2);
    }
}

void bcls_end_geo(int code, int mask_set, int mask_check)
{
    p_glUniform1i(s_geo_uBcls, 0);
    p_glUniform1i(s_geo_uBadd, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (code < 0)
        glDisable(GL_BLEND);
    else
        gl_blend_mode(code);
    gl_mask_stencil(mask_set, mask_check);
}

// ---- the mask-bit stencil refresh ----

// The whole surface in tiles of at most 2048 x 2048 through the copy scratch: each tile's colour is
// copied to the scratch, stencil bit 0 cleared, and set again wherever the copied alpha is at least 0.5.
void rebuild_mask_stencils()
{
    if (s_stencil_valid || !s_raster_ok)
        return;
    const int s = s_hr_scale, tw = 1024 * s, th = 512 * s;
    const int step_w = std::min(tw, 2048), step_h = std::min(th, 2048);
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, step_w, step_h, "copy/stencil scratch",
                        &s_scratch_refused_logged))
        return;  // the stencil stays stale
    p_glUseProgram(s_stencil_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(s_stencil_uSrc, 0);
    p_glBindVertexArray(s_empty_vao);
    for (int y = 0; y < th; y += step_h) {
        for (int x = 0; x < tw; x += step_w) {
            const int w = std::min(step_w, tw - x), h = std::min(step_h, th - y);
            glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
            glViewport(0, 0, tw, th);
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, y, w, h);
            glDisable(GL_BLEND);
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glClearStencil(0);
            glClear(GL_STENCIL_BUFFER_BIT);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            p_glUniform2i(s_stencil_uOff, x, y);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
    p_glUniform2i(s_stencil_uOff, 0, 0);
    gl_state_reset();
    s_stencil_valid = 1;
}
