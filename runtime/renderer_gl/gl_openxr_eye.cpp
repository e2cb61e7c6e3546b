#include "renderer_gl/gl_openxr_eye.h"

#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_helpers.h"
#include "renderer_gl/gl_stereo.h"

int gl_openxr_copy_eye(int eye, u32 target_texture, int width, int height, int srgb_swapchain)
{
    unsigned eye_tex = 0, eye_fbo = 0;
    int eye_w = 0, eye_h = 0;
    if (width <= 0 || height <= 0 || !gl_stereo_eye(eye, &eye_tex, &eye_fbo, &eye_w, &eye_h))
        return 0;
    const float gamma = gl_renderer_get_post_gamma();

    GLint read_fb = 0, draw_fb = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    const GLboolean srgb_writes = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    GLuint target_fbo = 0;
    p_glGenFramebuffers(1, &target_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture, 0);
    int copied = 0;
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, eye_fbo);
        if (srgb_swapchain && gamma == 1.0f) {
            glDisable(GL_SCISSOR_TEST);
            // The eye image holds its top row first; the swapchain wants it last.
            p_glBlitFramebuffer(0, eye_h, eye_w, 0, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            copied = 1;
        } else {
            copied = openxr_color_draw(eye_tex, width, height, 1, gamma, srgb_swapchain ? 0 : 1);
        }
        glFlush();
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    if (srgb_writes)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    p_glDeleteFramebuffers(1, &target_fbo);
    return copied;
}
