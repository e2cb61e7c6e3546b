/*
 * Copies one eye of the stereo pair into a swapchain texture, after blending up to two textured
 * quads over it. gl_openxr_copy_eye looks up the eye's texture and framebuffer, lets draw_quads
 * paint into that framebuffer, then blits or colour-draws the result through a temporary
 * framebuffer around the target. The quads' GL objects are made at first use and stay in s_xr_quad
 * until their names are forgotten. draw_quads works between save_state and restore_state, while
 * the copy saves and puts back a smaller set of its own.
 */
#include "renderer_gl/gl_openxr_eye.h"

#include "gpu/renderer_stereo.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_helpers.h"
#include "renderer_gl/gl_stereo.h"
#include "renderer_gl/gl_surfaces.h"

namespace {

// The eye images hold their top row first, so the quads' clip y is turned over.
const char* const kQuadVs = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(a_position.x, -a_position.y, a_position.z, a_position.w);
    v_uv = a_uv;
}
)";
const char* const kQuadFs = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
out vec4 frag;
void main() { frag = texture(u_tex, v_uv); }
)";

// A zero name means not made yet. The program is tested by itself; vao stands for the buffer and
// both textures too, so those four must be made and forgotten together.
struct XrQuadObjects {
    GLuint program, vao, vbo, tex[2];
};
XrQuadObjects s_xr_quad;

// Makes whatever is still missing and returns at once when all of it exists. On first use it
// leaves its own vertex array, buffer and texture bound, so it has to run after save_state. A
// failed build leaves program at 0, and the next call tries again.
bool make_quad_objects()
{
    if (!s_xr_quad.program)
        s_xr_quad.program = build_program_ex(kQuadVs, kQuadFs, 0);
    if (!s_xr_quad.program)
        return false;
    if (!s_xr_quad.vao) {
        p_glGenVertexArrays(1, &s_xr_quad.vao);
        p_glGenBuffers(1, &s_xr_quad.vbo);
        p_glBindVertexArray(s_xr_quad.vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_quad.vbo);
        // Only reserves the size of one quad; draw_quads fills the buffer anew before each draw.
        p_glBufferData(GL_ARRAY_BUFFER, sizeof(GlOpenxrQuad::vertices), nullptr, GL_STREAM_DRAW);
        p_glEnableVertexAttribArray(0);
        // A vertex is 6 floats, 24 bytes apart: x, y, z, w at byte 0 and u, v at byte 16. The
        // vertex array remembers the buffer bound at this moment, so s_xr_quad.vbo must be bound
        // first.
        p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        p_glEnableVertexAttribArray(1);
        p_glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                                reinterpret_cast<const void*>(4 * sizeof(float)));
        glGenTextures(2, s_xr_quad.tex);
        for (GLuint t : s_xr_quad.tex) {
            glBindTexture(GL_TEXTURE_2D, t);
            // Only level 0 is ever uploaded. The default minifying filter expects mipmaps and
            // would leave the texture incomplete, which samples as black.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    }
    return true;
}

// The state the quad draws touch, as it was.
struct SavedState {
    GLint program, vao, array_buffer, active_texture, texture, framebuffer, viewport[4];
    GLboolean colour_mask[4];
    GLint blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha, blend_eq_rgb, blend_eq_alpha;
    GLint unpack_alignment, unpack_row_length, unpack_skip_rows, unpack_skip_pixels, unpack_buffer;
    GLboolean blend, depth, stencil, cull, scissor, srgb;
};

// The active unit is read before switching to unit 0, because the texture binding is kept per unit
// and the quads use unit 0. On return unit 0 is still active, which draw_quads relies on when it
// binds its textures.
SavedState save_state()
{
    SavedState s{};
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_texture);
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.framebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colour_mask);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blend_src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blend_dst_alpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blend_eq_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blend_eq_alpha);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack_alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpack_row_length);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &s.unpack_skip_rows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &s.unpack_skip_pixels);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpack_buffer);
    s.blend = glIsEnabled(GL_BLEND);
    s.depth = glIsEnabled(GL_DEPTH_TEST);
    s.stencil = glIsEnabled(GL_STENCIL_TEST);
    s.cull = glIsEnabled(GL_CULL_FACE);
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    return s;
}

void set_enabled(GLenum cap, GLboolean on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

void restore_state(const SavedState& s)
{
    p_glUseProgram(static_cast<GLuint>(s.program));
    p_glBindVertexArray(static_cast<GLuint>(s.vao));
    p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.array_buffer));
    // Goes back to unit 0, where it was read, so it must come before the active unit is restored;
    // the other way round it would land on the caller's unit.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
    p_glActiveTexture(static_cast<GLenum>(s.active_texture));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.framebuffer));
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    glColorMask(s.colour_mask[0], s.colour_mask[1], s.colour_mask[2], s.colour_mask[3]);
    p_glBlendFuncSeparate(static_cast<GLenum>(s.blend_src_rgb), static_cast<GLenum>(s.blend_dst_rgb),
                          static_cast<GLenum>(s.blend_src_alpha), static_cast<GLenum>(s.blend_dst_alpha));
    p_glBlendEquationSeparate(static_cast<GLenum>(s.blend_eq_rgb), static_cast<GLenum>(s.blend_eq_alpha));
    glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpack_alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, s.unpack_row_length);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, s.unpack_skip_rows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, s.unpack_skip_pixels);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s.unpack_buffer));
    set_enabled(GL_BLEND, s.blend);
    set_enabled(GL_DEPTH_TEST, s.depth);
    set_enabled(GL_STENCIL_TEST, s.stencil);
    set_enabled(GL_CULL_FACE, s.cull);
    set_enabled(GL_SCISSOR_TEST, s.scissor);
    set_enabled(GL_FRAMEBUFFER_SRGB, s.srgb);
}

// The quads over the eye's framebuffer; false when the program cannot be built.
bool draw_quads(GLuint eye_fbo, int eye_w, int eye_h, const GlOpenxrQuad* quads, int quad_count)
{
    // Taken before anything else changes, including the bindings make_quad_objects makes, so that
    // both ways out can restore it.
    const SavedState saved = save_state();
    // Depth, stencil, culling or a leftover scissor could drop parts of a quad. With sRGB writes
    // off, the sampled colours are blended and stored without conversion.
    for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB})
        glDisable(cap);
    if (!make_quad_objects()) {
        restore_state(saved);
        return false;
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, eye_fbo);
    glViewport(0, 0, eye_w, eye_h);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // Colour is weighted by the quad's alpha, but alpha itself adds up as coverage: a quad of
    // alpha 0.5 over an opaque eye gives 0.5 + 1 * 0.5 = 1. Weighting alpha by itself as well
    // would give 0.25 + 0.5 = 0.75 and leave the eye partly transparent.
    p_glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glUseProgram(s_xr_quad.program);
    p_glUniform1i(p_glGetUniformLocation(s_xr_quad.program, "u_tex"), 0);
    p_glBindVertexArray(s_xr_quad.vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_quad.vbo);
    // With an unpack buffer bound, glTexImage2D would take q.pixels as an offset into that buffer.
    // The unpack values below describe tightly packed RGBA rows, whatever the caller had set.
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // The second bound matches the two textures in s_xr_quad; further quads are ignored. Later
    // quads are blended over earlier ones.
    for (int i = 0; i < quad_count && i < 2; i++) {
        const GlOpenxrQuad& q = quads[i];
        glBindTexture(GL_TEXTURE_2D, s_xr_quad.tex[i]);
        // Storage is specified anew each time, so a quad may change its size from one call to the
        // next.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, q.width, q.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, q.pixels);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof q.vertices, q.vertices, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    restore_state(saved);
    return true;
}

}  // namespace

// Clears the names without deleting them, as the context that owned them is gone. The zeros make
// the next draw_quads build everything again in the new context.
void gl_openxr_eye_forget_objects() { s_xr_quad = {}; }

int gl_openxr_copy_eye(int eye, u32 target_texture, int width, int height, const GlOpenxrQuad* quads, int quad_count,
                       int srgb_swapchain)
{
    unsigned eye_tex = 0, eye_fbo = 0;
    int eye_w = 0, eye_h = 0;
    // Nothing has been bound or created yet, so this return has nothing to put back.
    if (width <= 0 || height <= 0 || !gl_stereo_eye(eye, &eye_tex, &eye_fbo, &eye_w, &eye_h))
        return 0;
    // The quads go into the eye's own image and stay there: a second call with the same quads on
    // the same picture blends them twice, and alpha 0.5 then covers 0.75. Without quads this step
    // is skipped and the eye is copied as it is.
    if (quads && quad_count > 0 && !draw_quads(eye_fbo, eye_w, eye_h, quads, quad_count))
        return 0;
    const float gamma = gl_renderer_get_post_gamma();

    // draw_quads has already restored its own changes, so these are the caller's values. The read
    // framebuffer is saved here because only the copy binds it.
    GLint read_fb = 0, draw_fb = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    const GLboolean srgb_writes = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    // A framebuffer for this call alone, as the target texture may differ at each call. Deleting
    // it at the end leaves the texture alone.
    GLuint target_fbo = 0;
    p_glGenFramebuffers(1, &target_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture, 0);
    int copied = 0;
    // An incomplete target skips the copy but still runs the restoring below, and copied stays 0.
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, eye_fbo);
        // A blit cannot apply a gamma, so it serves only when there is none to apply; every other
        // case goes through the colour draw, whose result is returned.
        if (srgb_swapchain && gamma == 1.0f) {
            // The scissor test also clips blits, so a leftover rectangle would leave part of the
            // target unwritten. The linear filter covers an eye and a target of different sizes.
            glDisable(GL_SCISSOR_TEST);
            // The eye image holds its top row first; the swapchain wants it last.
            p_glBlitFramebuffer(0, eye_h, eye_w, 0, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            copied = 1;
        } else {
            copied = openxr_color_draw(eye_tex, width, height, 1, gamma, srgb_swapchain ? 0 : 1);
        }
        // Submits the commands to the GPU before the caller goes on with the texture; it does not
        // wait for them to finish.
        glFlush();
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
    set_enabled(GL_SCISSOR_TEST, scissor);
    set_enabled(GL_FRAMEBUFFER_SRGB, srgb_writes);
    p_glDeleteFramebuffers(1, &target_fbo);
    return copied;
}
