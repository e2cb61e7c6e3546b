// The GL side of the present thread: its shared context and callbacks, the slot targets the renderer
// draws into instead of the window, and the redirection of framebuffer 0 to the current slot. Only the
// renderer's files and their tests include this header.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_api.h"

extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;

// Inside the render-thread start: starts the present thread when it is wanted and possible, with its
// line either way; the renderer's context stays current on the caller.
void pt_gl_start();
// The surface the renderer's context is made current on: a hidden one while the present thread owns
// the window, else the window.
struct SDL_Window;
SDL_Window* pt_render_surface();
// Stops the present thread and frees every slot object; the renderer's context on the window again.
void pt_end();
// The current slot's framebuffer, (re)created at the window's size; 0 when the kit is not running.
GLuint pt_target_fbo();
// Every framebuffer bind of the renderer: 0 means the current slot while the present thread runs.
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fbo);
// Installed when the context is set up: the driver's bind is kept and the renderer binds through the
// redirection.
void pt_install_redirect();
// The swap through the present thread: fence, submit, wait for the new slot's last present.
void pt_swap();
