// The GL side of the present thread. While it runs, the renderer draws each frame into an offscreen slot
// of the window's size (framebuffer 0 is redirected there); the swap closes the slot with a fence and
// queues it, and the present thread, on a second context sharing the renderer's objects, waits for the
// fence on the GPU, copies the slot into the window's back buffer, swaps, and leaves a fence that the
// renderer waits for before it draws into that slot again. GPU order crosses the two only through fences.
#include "renderer_gl/gl_present_thread.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "renderer_gl/gl_present_kit.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_swap.h"

// pt_gl_start acts on the two settings below: it makes the shared context and the hidden surface,
// parks the renderer's context there and gives three callbacks to the present-thread kit. Slots
// are built lazily, when a redirected bind or pt_swap asks pt_target_fbo for the current one. The
// render side writes each slot's texture, size and generation, and pt_cb_present reads them to
// decide whether its own framebuffer needs a new attachment. pt_end undoes the whole setup, also
// when a slot cannot be built. pt_install_redirect has to run before any of this, because the raw
// bind pointer is null until then.
static i32 s_pt_want = 0;
static i32 s_pt_slots = 3;
PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;

namespace {

constexpr int kPresentSlots = 4;

SDL_GLContext s_pt_ctx = nullptr;
// A window may be current on one thread only: while the present thread owns it, the renderer's context
// sits on this hidden one and draws into the slots.
SDL_Window* s_pt_surface = nullptr;
// The render side's slot objects, and the present side's framebuffers around the same textures.
GLuint s_pts_fbo[kPresentSlots] = {}, s_pts_tex[kPresentSlots] = {}, s_pts_rb[kPresentSlots] = {};
// A size of 0 marks a slot as not built; window_size gives at least 1, so such a slot never
// matches the window.
i32 s_pts_w[kPresentSlots] = {}, s_pts_h[kPresentSlots] = {};
// Goes up with each rebuild and is not reset by delete_slot or a restart, so the present side
// notices a new texture even when the driver reuses the old name.
u32 s_pts_gen[kPresentSlots] = {};
// Framebuffer objects are not shared between contexts, unlike textures, so the present context
// wraps each slot's texture in its own.
GLuint s_ptp_fbo[kPresentSlots] = {};
u32 s_ptp_gen[kPresentSlots] = {};
bool s_ptp_interval_known = false;
u32 s_ptp_interval_gen = 0;

GLsync as_sync(u64 v) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(v)); }
u64 as_u64(GLsync s) { return static_cast<u64>(reinterpret_cast<uintptr_t>(s)); }

// Clamped to 1x1 because a missing or minimised window can report 0, and a zero-sized attachment
// would make the slot incomplete.
void window_size(int* w, int* h)
{
    *w = *h = 0;
    if (g_gl.ctx.window)
        SDL_GL_GetDrawableSize(g_gl.ctx.window, w, h);
    *w = std::max(*w, 1);
    *h = std::max(*h, 1);
}

void delete_slot(int i)
{
    if (s_pts_fbo[i])
        p_glDeleteFramebuffers(1, &s_pts_fbo[i]);
    if (s_pts_rb[i])
        p_glDeleteRenderbuffers(1, &s_pts_rb[i]);
    if (s_pts_tex[i])
        glDeleteTextures(1, &s_pts_tex[i]);
    s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
    s_pts_w[i] = s_pts_h[i] = 0;
}

// With bind set, takes the window for the shared context and returns 0 if that fails; otherwise
// frees this context's framebuffers and lets the window go.
int pt_cb_ctx(void*, int bind)
{
    if (bind) {
        if (SDL_GL_MakeCurrent(g_gl.ctx.window, s_pt_ctx) != 0)
            return 0;
        s_ptp_interval_known = false;
        return 1;
    }
    // These can only be deleted while their own context is current, so this comes before the
    // release.
    for (int i = 0; i < kPresentSlots; ++i) {
        if (s_ptp_fbo[i])
            p_glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    glFinish();
    SDL_GL_MakeCurrent(g_gl.ctx.window, nullptr);
    return 1;
}

u64 pt_cb_present(void*, int slot, u64 fence)
{
    // The generation is read before the interval: a bump that lands between the two reads leaves
    // the numbers different, and the next present applies the interval again.
    const u32 gen = g_gl.ctx.swap_interval_gen.load();
    if (!s_ptp_interval_known || s_ptp_interval_gen != gen) {
        s_ptp_interval_known = true;
        s_ptp_interval_gen = gen;
        const int interval = g_gl.ctx.swap_interval.load();
        // A negative interval asks for adaptive sync, which some drivers refuse; plain vsync is
        // used then.
        if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0)
            SDL_GL_SetSwapInterval(1);
    }
    if (fence) {
        p_glWaitSync(as_sync(fence), 0, GL_TIMEOUT_IGNORED);
        // Deleting right after the wait is allowed: GL keeps the sync object until the waits on it
        // are over.
        p_glDeleteSync(as_sync(fence));
    }
    const bool fresh = s_ptp_fbo[slot] == 0;
    if (fresh)
        p_glGenFramebuffers(1, &s_ptp_fbo[slot]);
    // A slot rebuilt after a resize goes from generation 1 to 2 while 1 is remembered here, so the
    // new texture is attached; otherwise the existing attachment is kept.
    if (fresh || s_ptp_gen[slot] != s_pts_gen[slot]) {
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
        s_ptp_gen[slot] = s_pts_gen[slot];
    }
    int W = 0, H = 0;
    window_size(&W, &H);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    // Scissoring would cut both the clear and the blit.
    glDisable(GL_SCISSOR_TEST);
    const int sw = s_pts_w[slot], sh = s_pts_h[slot];
    // The sizes differ when the window was resized after the slot was drawn: a 1280x720 slot is
    // then stretched to a 1920x1080 window with linear filtering, while equal sizes copy exactly.
    if (W == sw && H == sh) {
        p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glViewport(0, 0, W, H);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // Placed after the blit, so once it signals the slot's texture is no longer being read.
    const GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return as_u64(done);
}

void pt_cb_dispose(void*, u64 result)
{
    if (result)
        p_glDeleteSync(as_sync(result));
}

}  // namespace

void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fbo)
{
    if (fbo == 0 && g_gl.present_thread.pt_on) {
        const GLuint slot = pt_target_fbo();
        if (slot) {
            p_glBindFramebuffer_raw(target, slot);
            return;
        }
    }
    p_glBindFramebuffer_raw(target, fbo);
}

// The second test makes repeated calls harmless: saving the redirection as the raw bind would make
// it call itself without end.
void pt_install_redirect()
{
    if (p_glBindFramebuffer && p_glBindFramebuffer != gl_bind_fb_redirect) {
        p_glBindFramebuffer_raw = p_glBindFramebuffer;
        p_glBindFramebuffer = gl_bind_fb_redirect;
    }
}

// Returns the current slot's framebuffer, rebuilding the slot when its size no longer matches the
// window. A failed build ends the present thread, so callers must take 0 to mean the real window.
GLuint pt_target_fbo()
{
    const int slot = pt_current();
    if (slot < 0)
        return 0;
    int W = 0, H = 0;
    window_size(&W, &H);
    if (s_pts_fbo[slot] && s_pts_w[slot] == W && s_pts_h[slot] == H)
        return s_pts_fbo[slot];
    // This can run in the middle of the renderer's own bind, so the texture and renderbuffer
    // bindings are put back afterwards.
    GLint tex2d = 0, rb = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex2d);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    delete_slot(slot);
    glGenTextures(1, &s_pts_tex[slot]);
    glBindTexture(GL_TEXTURE_2D, s_pts_tex[slot]);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(g_gl.present_thread.pt_format), W, H, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glGenRenderbuffers(1, &s_pts_rb[slot]);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[slot]);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    p_glGenFramebuffers(1, &s_pts_fbo[slot]);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pts_fbo[slot]);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[slot]);
    const GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex2d));
    p_glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(rb));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // A frame drawn into an incomplete target would never reach the screen: the present thread ends
        // and the swaps go straight to the window again.
        std::printf("kivrel: present thread: slot FBO incomplete\n");
        std::fflush(stdout);
        pt_end();
        return 0;
    }
    // Recorded only for a complete framebuffer, so the early return above can accept the slot on
    // size alone.
    s_pts_w[slot] = W;
    s_pts_h[slot] = H;
    ++s_pts_gen[slot];
    return s_pts_fbo[slot];
}

void pt_gl_start()
{
    if (!s_pt_want || g_gl.present_thread.pt_on || !g_gl.ctx.window || !g_gl.ctx.gl_context)
        return;
    if (!p_glFenceSync || !p_glWaitSync || !p_glDeleteSync) {
        std::printf("kivrel: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    // Old errors are drained so that the check after the query reports only the query's own.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint alpha = 8;
    GLenum error = GL_NO_ERROR;
    if (p_glGetFramebufferAttachmentParameteriv) {
        p_glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                                &alpha);
        error = glGetError();
    }
    // The slot follows the window's alpha: 8 bits give GL_RGBA8 and 0 bits give GL_RGB8. A failed
    // or unavailable query falls back to GL_RGBA8.
    g_gl.present_thread.pt_format = error != GL_NO_ERROR || alpha > 0 ? GL_RGBA8 : GL_RGB8;
    // Sharing is taken from the context current at creation, here the renderer's; it is switched
    // off again so later contexts do not share by accident.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = SDL_GL_CreateContext(g_gl.ctx.window);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!s_pt_ctx) {
        std::printf("kivrel: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        SDL_GL_MakeCurrent(g_gl.ctx.window, static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
        return;
    }
    s_pt_surface = SDL_CreateWindow("kivrel render surface", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // This one call frees the window and also takes the new shared context off this thread, both
    // of which the present thread needs before it can bind them.
    if (!s_pt_surface || SDL_GL_MakeCurrent(s_pt_surface, static_cast<SDL_GLContext>(g_gl.ctx.gl_context)) != 0) {
        std::printf("kivrel: present thread: no surface for the renderer (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        SDL_GL_MakeCurrent(g_gl.ctx.window, static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
        if (s_pt_surface)
            SDL_DestroyWindow(s_pt_surface);
        s_pt_surface = nullptr;
        SDL_GL_DeleteContext(s_pt_ctx);
        s_pt_ctx = nullptr;
        return;
    }
    for (int i = 0; i < kPresentSlots; ++i) {
        s_pts_fbo[i] = s_pts_tex[i] = s_pts_rb[i] = 0;
        s_pts_w[i] = s_pts_h[i] = 0;
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    const PtConfig cfg = {s_pt_slots, pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
    if (pt_start(&cfg)) {
        // Set only after a successful start, since it turns on the redirection of framebuffer 0.
        g_gl.present_thread.pt_on = 1;
        std::printf("kivrel: present thread on (%d slots)\n", s_pt_slots);
        return;
    }
    std::printf("kivrel: present thread: start failed; swaps stay on the render thread\n");
    SDL_GL_DeleteContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(g_gl.ctx.window, static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
    SDL_DestroyWindow(s_pt_surface);
    s_pt_surface = nullptr;
}

SDL_Window* pt_render_surface() { return g_gl.present_thread.pt_on && s_pt_surface ? s_pt_surface : g_gl.ctx.window; }

// Order matters: the thread must stop and release the window before the renderer's context can
// return to it, and the hidden surface is destroyed only after that context has left it.
void pt_end()
{
    if (!g_gl.present_thread.pt_on)
        return;
    glFlush();
    pt_stop();
    // Cleared before the slots go, so no later bind is redirected to a deleted framebuffer.
    g_gl.present_thread.pt_on = 0;
    for (int i = 0; i < kPresentSlots; ++i)
        delete_slot(i);
    SDL_GL_DeleteContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(g_gl.ctx.window, static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
    if (s_pt_surface)
        SDL_DestroyWindow(s_pt_surface);
    s_pt_surface = nullptr;
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
}

void pt_swap()
{
    if (!pt_target_fbo()) {
        gl_window_swap();  // the slot could not be made: the present thread has ended
        return;
    }
    const GLsync fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without a flush the fence might never reach the GPU, and the other context's wait on it
    // could hang.
    glFlush();
    u64 returned = 0;
    pt_submit(as_u64(fence), &returned, nullptr);
    if (returned) {
        // Drawing into the new slot must not overtake the present that still reads it.
        p_glWaitSync(as_sync(returned), 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(as_sync(returned));
    }
    // The renderer may still have the submitted slot bound. If slot 0 was submitted and slot 1 is
    // now current, bindings that name slot 0's framebuffer move to slot 1; the renderer's other
    // framebuffers stay bound.
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (int i = 0; i < kPresentSlots; ++i) {
        if (!s_pts_fbo[i])
            continue;
        if (static_cast<GLuint>(draw) == s_pts_fbo[i])
            gl_bind_fb_redirect(GL_DRAW_FRAMEBUFFER, 0);
        if (static_cast<GLuint>(read) == s_pts_fbo[i])
            gl_bind_fb_redirect(GL_READ_FRAMEBUFFER, 0);
    }
}

void gl_renderer_set_present_thread(int want, int slots)
{
    s_pt_want = want != 0;
    // Clamped to 2 to 4, so 1 gives 2 and 7 gives 4; the upper limit must not exceed
    // kPresentSlots. A new value takes effect at the next pt_gl_start.
    s_pt_slots = slots < 3 ? 2 : (slots > 4 ? 4 : slots);
}

int gl_renderer_present_thread_active() { return g_gl.present_thread.pt_on; }

// Writes one member for an enclosing JSON object, without outer braces. The result is snprintf's:
// a value of size or more means the text was cut short.
int gl_renderer_present_thread_json(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    PtStats st;
    pt_get_stats(&st);
    // Nanoseconds to milliseconds per present: 48,000,000 ns over 3 presents gives 16.0. No
    // presents gives 0 instead of a division by zero.
    const double avg =
        st.presents ? static_cast<double>(st.swap_ns_total) / static_cast<double>(st.presents) / 1e6 : 0.0;
    return std::snprintf(
        buffer, static_cast<size_t>(size),
        "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,"
        "\"waits\":%llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
        g_gl.present_thread.pt_on, st.slots, static_cast<unsigned long long>(st.submits),
        static_cast<unsigned long long>(st.presents), static_cast<unsigned long long>(st.waits),
        static_cast<double>(st.wait_ns) / 1e6, avg, static_cast<double>(st.swap_ns_max) / 1e6, st.queued_high);
}
