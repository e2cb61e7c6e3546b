/*
 * Opens one hidden OpenGL window and one renderer context for the whole test program, then reads
 * pictures back from them. The context lives in g_gl.ctx, and g_gl.ctx.window has to name
 * whichever window it is current on, so the two change together. A scene start resets VRAM first,
 * then readies the context, then selects the back end.
 */
#include "support/gl_test_context.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "frontend/present/host_window.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_look.h"
#include "gpu/renderer_present.h"
#include "gpu/vram.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_shading.h"
#include "renderer_gl/gl_state.h"
#include "support/gpu_scene.h"

SDL_Window* gl_test_window()
{
    static SDL_Window* window = nullptr;
    static bool tried = false;
    // A failed first attempt is remembered too: later calls return null at once without trying SDL
    // again.
    if (tried)
        return window;
    tried = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    // SDL chooses the window's pixel format when it creates the window, so the attributes have to
    // be set before that.
    configure_core_gl_context_attributes();
    window = SDL_CreateWindow("kivrel renderer tests", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    return window;
}

bool gl_test_start(int scale, std::string* log)
{
    // The context is kept for the next test, made current again: a window of a test before (the
    // launcher's) may have taken the thread's current context with it.
    if (g_gl.ctx.gl_context && g_gl.mode.raster_ok && g_gl.scale.requested == scale &&
        SDL_GL_MakeCurrent(gl_test_window(), static_cast<SDL_GLContext>(g_gl.ctx.gl_context)) == 0) {
        g_gl.ctx.window = gl_test_window();
        return true;
    }
    // Reached with no usable context, another scale or a failed make-current. The old context goes
    // before the new scale is set, and init_context runs last.
    g_renderer_present->shutdown();
    configure_core_gl_context_attributes();  // gl_test_stop put SDL's defaults back
    GL_BACKEND.set_scale(scale);
    testing::internal::CaptureStdout();
    const int ok = g_renderer_present->init_context(gl_test_window());
    const std::string out = testing::internal::GetCapturedStdout();
    if (log)
        *log = out;
    return ok == 1;
}

// SDL's context attributes are the process's: a window a later test opens for the software present
// takes SDL's defaults again, not the renderer's core profile without a depth buffer, which a software
// rasteriser draws through another, coarser path.
void gl_test_stop()
{
    g_renderer_present->shutdown();
    SDL_GL_ResetAttributes();
}

SDL_Window* gl_test_present_window(int w, int h)
{
    static std::map<std::pair<int, int>, SDL_Window*> windows;
    if (!gl_test_window() || !g_gl.ctx.gl_context)
        return nullptr;
    // A reference into the map, so the new window is stored by the assignment below. A failed
    // creation leaves null there, and the next call for that size tries again.
    SDL_Window*& window = windows[{w, h}];
    if (!window)
        window = SDL_CreateWindow("kivrel present tests", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(g_gl.ctx.gl_context)) != 0)
        return nullptr;
    g_gl.ctx.window = window;
    return window;
}

void gl_test_present_window_done()
{
    if (g_gl.ctx.gl_context && gl_test_window()) {
        SDL_GL_MakeCurrent(gl_test_window(), static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
        g_gl.ctx.window = gl_test_window();
    }
}

std::vector<u8> gl_test_window_rgb(int w, int h)
{
    std::vector<u8> raw(static_cast<size_t>(w) * h * 3), out(raw.size());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Rows are packed without padding, as the buffer expects. At width 5 a row is 15 bytes, but
    // the default alignment of 4 would write 16 and overrun the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t row = static_cast<size_t>(w) * 3;
    // OpenGL returns the bottom row first: with h = 4, output row 0 comes from raw row 3.
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + y * row, raw.data() + static_cast<size_t>(h - 1 - y) * row, row);
    return out;
}

bool gl_scene_start(int scale, u16 fill)
{
    gpu_scene_reset(fill);
    // Scenes and their goldens are drawn undithered unless a test turns dithering on.
    g_renderer_look->set_dithering(0);
    if (!gl_test_start(scale))
        return false;
    // Starts after gl_test_start has ended its own capture, since GoogleTest allows one stdout
    // capture at a time.
    testing::internal::CaptureStdout();
    gr_set_backend(GR_OPENGL);
    gr_init(vram);
    testing::internal::GetCapturedStdout();
    return gr_backend() == GR_OPENGL;
}

std::vector<u16> gl_peek_region(int x, int y, int w, int h)
{
    std::vector<u16> out(static_cast<size_t>(w) * h, 0xDEAD);
    EXPECT_EQ(g_renderer_coherence->fbo_peek(x, y, w, h, out.data()), 1);
    return out;
}

std::vector<u16> gl_display_region(int x, int y, int w, int h)
{
    const int s = g_gl.scale.out, ow = w * s, oh = h * s;
    std::vector<u32> argb(static_cast<size_t>(ow) * oh);
    // A failed expectation is recorded but does not stop the function, so a region still comes
    // back.
    EXPECT_EQ(gl_read_display_argb(x, y, w, h, argb.data(), ow * 4, ow * oh, nullptr, nullptr), ow * oh);
    std::vector<u16> out(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const u32 p = argb[i];
        // Red moves from the top colour byte to the low five bits: 0xFFFF8000 gives 31 | 16 << 5 =
        // 0x021F.
        out[i] = static_cast<u16>(((p >> 16) & 0xFF) >> 3 | (((p >> 8) & 0xFF) >> 3) << 5 | ((p & 0xFF) >> 3) << 10);
    }
    return out;
}
