/*
 * Copies and reads back GL pixels, and draws a picture into a texture the caller supplies.
 * pass_set_rect leaves a rectangle in s_pass, which pass_verify_read later reads from two
 * surfaces, one scaled and one at native size. openxr_copy_native takes the last recorded present
 * out of the window into a private texture, then has openxr_color_draw fill the target through a
 * small shader. That program and texture are made on first use and kept until
 * present_helpers_forget_objects. pass_blit and pass_verify_read end with framebuffer 0 bound,
 * while the openxr functions save and restore GL state around their work.
 */
#include "renderer_gl/gl_present_helpers.h"

#include <cstdlib>

#include "gpu/renderer_diag.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_thread.h"
#include "renderer_gl/gl_shaders.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"

namespace {

struct PassRect {
    int x = 0, y = 0, w = 0, h = 0;
};
// Starts with zero size, which makes pass_verify_read return without reading until pass_set_rect
// has run.
PassRect s_pass;

const char* const kXrColorFs = "#version 330 core\n"
                               "uniform sampler2D u_tex;\n"
                               "uniform int u_linear;\n"
                               "uniform float u_gamma;\n"
                               "in vec2 v_uv;\n"
                               "out vec4 o_col;\n"
                               "void main() {\n"
                               "    vec4 c = texture(u_tex, v_uv);\n"
                               "    vec3 rgb = c.rgb;\n"
                               "    if (u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"
                               "    if (u_linear != 0) {\n"
                               "        vec3 lo = rgb / 12.92;\n"
                               "        vec3 hi = pow((rgb + 0.055) / 1.055, vec3(2.4));\n"
                               "        rgb = mix(hi, lo, vec3(lessThanEqual(rgb, vec3(0.04045))));\n"
                               "    }\n"
                               "    o_col = vec4(rgb, c.a);\n"
                               "}\n";
// Built by the first openxr_color_draw. It stays 0 after a failed build, so the next draw tries
// again.
GLuint s_xr_color_prog = 0;
GLuint s_xr_native_tex = 0;

// Frees and allocates again when the capacity is short; false when there is no buffer afterwards.
bool ensure_buffer(void** buffer, size_t* cap, size_t need)
{
    if (*buffer && *cap >= need)
        return true;
    // The old contents are dropped, not copied, because the callers overwrite the whole buffer.
    // Asking malloc for at least 1 byte keeps a null result meaning failure even when need is 0.
    std::free(*buffer);
    *buffer = std::malloc(need ? need : 1);
    *cap = *buffer ? need : 0;
    return *buffer != nullptr;
}

}  // namespace

void pass_set_rect(int x, int y, int w, int h) { s_pass = {x, y, w, h}; }

// Slots without a framebuffer are skipped, so a base left in an empty slot cannot match.
GLuint pass_wide_fbo_for(int base_x)
{
    if (g_gl.wide.wide_w <= 0)
        return 0;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_gl.wide.wide_fbo[i] && g_gl.wide.wide_base[i] == base_x)
            return g_gl.wide.wide_fbo[i];
    return 0;
}

void pass_blit(GLuint src_fbo, GLuint dst_fbo, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask)
{
    // Runs before the bindings below, so nothing it binds can replace them.
    hiw_flush_queue();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
    // An enabled scissor would clip the blit. It stays off afterwards, so a caller that relies on
    // it must enable it again.
    glDisable(GL_SCISSOR_TEST);
    // Both rectangles have the same size, so nothing is scaled. GL_NEAREST is also the one filter
    // GL accepts when the mask includes depth or stencil.
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void pass_verify_read(void** color, size_t* color_cap, void** raw, size_t* raw_cap)
{
    if (!color || !color_cap || !raw || !raw_cap || s_pass.w <= 0 || s_pass.h <= 0)
        return;
    hiw_flush_queue();
    const int s = g_gl.scale.hr > 0 ? g_gl.scale.hr : 1;
    const size_t pixels = static_cast<size_t>(s_pass.w) * static_cast<size_t>(s_pass.h);
    // The colour surface holds s x s pixels of 4 bytes for each native pixel. A 320 x 240
    // rectangle at s = 2 needs 76800 * 2 * 2 * 4 = 1228800 bytes here and 153600 for the raw
    // words.
    const bool have_color = ensure_buffer(color, color_cap, pixels * static_cast<size_t>(s) * s * 4);
    const bool have_raw = ensure_buffer(raw, raw_cap, pixels * 2);
    if (!have_color || !have_raw)
        return;
    GLint pack = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(s_pass.x * s, s_pass.y * s, s_pass.w * s, s_pass.h * s, GL_RGBA, GL_UNSIGNED_BYTE, *color);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.raw_fbo);
    // Rows of 2 * w bytes, tightly packed.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    // The raw surface is at native size, so the rectangle is not multiplied by s. Under an
    // alignment of 4 a row 3 pixels wide would take 8 bytes instead of 6, and several rows would
    // overrun the buffer.
    glReadPixels(s_pass.x, s_pass.y, s_pass.w, s_pass.h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, *raw);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Scissor and GL_FRAMEBUFFER_SRGB are not touched here, so the caller sets them;
// openxr_copy_native turns both off first. A return of 0 comes before any GL state is changed.
int openxr_color_draw(GLuint tex, int w, int h, int flip, float gamma, int linear)
{
    if (!s_xr_color_prog)
        s_xr_color_prog = build_program_ex(k_gl_present_vs, kXrColorFs, 0);
    if (!s_xr_color_prog || !g_gl.arrays.present_vao)
        return 0;
    GLint program = 0, vao = 0, viewport[4] = {}, unit = 0, bound = 0, min_filter = 0, mag_filter = 0;
    GLboolean mask[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // GL_TEXTURE_BINDING_2D answers for the active unit, so unit 0 must be selected before its
    // binding is saved.
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    // The filters belong to the texture object, so they are saved and put back on `tex` itself. A
    // filter without mipmaps is needed for s_xr_native_tex, which has level 0 alone and would be
    // incomplete under GL's default.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLenum caps[4] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
    GLboolean was_on[4];
    for (int i = 0; i < 4; ++i) {
        was_on[i] = glIsEnabled(caps[i]);
        glDisable(caps[i]);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, w, h);

    p_glUseProgram(s_xr_color_prog);
    p_glUniform1i(p_glGetUniformLocation(s_xr_color_prog, "u_tex"), 0);
    p_glUniform1i(p_glGetUniformLocation(s_xr_color_prog, "u_linear"), linear);
    p_glUniform1f(p_glGetUniformLocation(s_xr_color_prog, "u_gamma"), gamma);
    // The rectangle is (u0, v0, u1, v1): flip 0 gives (0, 1, 1, 0), and flip 1 gives (0, 0, 1, 1).
    p_glUniform4f(p_glGetUniformLocation(s_xr_color_prog, "u_uv_rect"), 0.0f, 1.0f - static_cast<float>(flip), 1.0f,
                  static_cast<float>(flip));
    p_glBindVertexArray(g_gl.arrays.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, kGlPresentVertices);

    p_glBindVertexArray(static_cast<GLuint>(vao));
    p_glUseProgram(static_cast<GLuint>(program));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    for (int i = 3; i >= 0; --i)
        if (was_on[i])
            glEnable(caps[i]);
    // Must come before the old texture is bound again, or the filters would be written to that
    // one.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    p_glActiveTexture(static_cast<GLenum>(unit));
    return 1;
}

int openxr_copy_native(void*, GLuint target_tex, int w, int h)
{
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    GLint read_fb = 0, draw_fb = 0, read_buffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    GLuint fbo = 0;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_tex, 0);
    int result = 0;
    PresentRecord last{};
    // Presents are numbered from 0, so the newest is total - 1. The test for a zero total below
    // keeps that unsigned subtraction from wrapping.
    const u64 total = gl_renderer_pres_total();
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && total &&
        gl_renderer_pres_get(total - 1, &last) && w > 0 && h > 0) {
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(g_gl.present_thread.pt_on ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        // The shader already writes linear values; left on, this would make GL encode them again
        // for an sRGB target.
        glDisable(GL_FRAMEBUFFER_SRGB);
        // Drops errors raised earlier, so the check after the draw judges this copy alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        // No headset back end gives an sRGB swapchain here: the picture goes through a linear texture
        // and the colour draw's sRGB-to-linear step.
        GLint unit = 0, bound = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        p_glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (!s_xr_native_tex)
            glGenTextures(1, &s_xr_native_tex);
        glBindTexture(GL_TEXTURE_2D, s_xr_native_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Allocates the texture again on each call, so its size follows the last present's window
        // rectangle; the draw then stretches it to w x h.
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, last.dx, last.dy, last.dw, last.dh, 0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        p_glActiveTexture(static_cast<GLenum>(unit));
        result = openxr_color_draw(s_xr_native_tex, w, h, 0, 1.0f, 1);
        glFlush();
        bool clean = true;
        while (glGetError() != GL_NO_ERROR)
            clean = false;
        result = result && clean ? 1 : 0;
    }
    // The read buffer is state of the bound read framebuffer, so that framebuffer has to come back
    // before glReadBuffer.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    glReadBuffer(static_cast<GLenum>(read_buffer));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    if (srgb)
        glEnable(GL_FRAMEBUFFER_SRGB);
    // Deleted after the old framebuffer is bound again; the target texture remains the caller's.
    p_glDeleteFramebuffers(1, &fbo);
    return result;
}

// Clears the names without deleting them, as they died with the context. Zero makes the next use
// create both again.
void present_helpers_forget_objects()
{
    s_xr_color_prog = 0;
    s_xr_native_tex = 0;
}
