/*
 * Turns a batch's semi-transparency code and mask flags into GL blend and stencil state, and
 * issues the draws that the code needs. tex_draw_passes_ex takes one of three paths (opaque, mixed
 * through the second output, or an unblended pass followed by a blended one) and sets the
 * program's semipass uniform before each colour draw. When bloom sources are wanted, it then draws
 * the same vertices again into stencil bit 1 and puts back the state of the last colour pass;
 * bcls_end_geo does that restoring for untextured batches. coh.stencil_valid is cleared where a
 * draw may leave stencil bit 0 out of step with the mask bit.
 */
#include "renderer_gl/gl_passes.h"

#include <algorithm>

#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"

void gl_blend_mode(int mode)
{
    // The low two bits decide, so 6 gives the same state as mode 2.
    mode &= 3;
    glEnable(GL_BLEND);
    // Reverse subtract computes destination minus source, which is B-F. Alpha keeps the add
    // equation with factors one and zero, so the source alpha replaces the stored one in every
    // mode.
    p_glBlendEquationSeparate(mode == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    // Surfaces hold 5-bit channels as k * 8 / 255 with accurate blending: the halves and quarters are
    // then 128/255 and 64/255, which round back onto the console's truncated results.
    if (mode == 0) {
        const float c = g_gl.shading.accurate_blend ? 128.0f / 255.0f : 0.5f;
        p_glBlendColor(c, c, c, c);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
    } else if (mode == 3) {
        const float c = g_gl.shading.accurate_blend ? 64.0f / 255.0f : 0.25f;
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
    // The result is source + destination * second alpha: 0 leaves the source alone, 0.5 adds half
    // the background and 1 adds all of it.
    p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
}

void gl_mask_stencil(int mask_set, int mask_check)
{
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        // A pixel that passes has bit 0 clear, so inverting sets it. GL_REPLACE would not do: it
        // writes the reference, which is 0 here because the test compares against it.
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
    const GlTexProgram& prog = *g_gl.programs.tex_cur;
    p_glUniform1i(prog.semimode, code < 0 ? 0 : code);
    if (code < 0) {
        glDisable(GL_BLEND);
        gl_mask_stencil(mask_set, mask_check);
        p_glUniform1i(prog.semipass, 0);
        glDrawArrays(GL_TRIANGLES, 0, count);
        if (mask_check) {
            // Pixels whose texel had STP set wrote mask bit 1: set their stencil bit too.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            // With mask_set the first pass already turned the bit to 1, so the equal-to-0 test
            // rejects this draw there. Without it the bits are still 0 and this pass can set them.
            gl_stp_stencil(1);
            p_glUniform1i(prog.semipass, 2);
            glDrawArrays(GL_TRIANGLES, 0, count);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!mask_set && into_hr) {
            g_gl.coh.stencil_valid = 0;  // stencil 0 was written where texels may have written mask bit 1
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
            g_gl.coh.stencil_valid = 0;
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

    if (!g_gl.mode.bloom_sources || (g_gl.mode.framegen_drawing & 1))
        return;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    // Write mask 2 confines these draws to stencil bit 1, so the mirror of the mask bit in bit 0
    // survives them.
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // An opaque batch of unknown class (-1) runs both draws. The one that clears the bit comes
    // first, so where both cover a pixel the one that sets it wins.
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
    p_glUniform1i(g_gl.uniforms.geo.bcls, 0);
    p_glUniform1i(g_gl.uniforms.geo.badd, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (code < 0)
        glDisable(GL_BLEND);
    else
        gl_blend_mode(code);
    gl_mask_stencil(mask_set, mask_check);
}
