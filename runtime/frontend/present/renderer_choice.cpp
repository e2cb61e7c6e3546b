#include "frontend/present/renderer_choice.h"

#include <cstdio>

#include "frontend/present/video_state.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"

namespace {

const char* renderer_name(int kind) { return kind == 1 ? "opengl" : kind == 2 ? "vulkan" : "software"; }

// What the run asks for becomes what the GPU draws with: a hidden OpenGL validation is OpenGL, Vulkan is not
// in this build, and a headless run draws with the software renderer while the record keeps what it asked.
void settle_for_session(SessionVideoState& v)
{
    if (v.headless_opengl)
        v.video_renderer = 1;
    if (v.video_renderer == 2) {
        std::printf("kivrel: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL "
                    "instead.\n");
        v.video_renderer = 1;
    }
    int backend = v.video_renderer;
    if (v.headless && !v.headless_opengl)
        backend = 0;
    gr_set_backend(backend == 1 ? GR_OPENGL : backend == 2 ? GR_VULKAN : GR_SOFTWARE);
    const char* suffix = v.headless_opengl                       ? " (hidden context)"
                         : (v.headless && v.video_renderer != 0) ? " (headless)"
                                                                 : "";
    std::printf("kivrel: renderer backend requested: %s%s\n", renderer_name(backend), suffix);
}

}  // namespace

void renderer_request(RendererSource source, int kind)
{
    SessionVideoState& v = video_state();
    switch (source) {
    case RENDERER_FROM_SETTINGS:
        if (kind == 2 && !v.offer_vulkan) {
            std::printf("kivrel: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using "
                        "OpenGL.\n");
            kind = 1;
        }
        v.video_renderer = kind;
        return;
    case RENDERER_FROM_GAME:
    case RENDERER_FROM_LAUNCHER:
    case RENDERER_FROM_MOD:
    case RENDERER_FROM_COMMAND_LINE:
        v.video_renderer = kind;
        return;
    case RENDERER_FOR_SESSION:
        settle_for_session(v);
        return;
    case RENDERER_FROM_WINDOW:
        // The software renderer presents from its own buffer, and no CPU-authoritative dual raster is left.
        gr_set_backend(GR_SOFTWARE);
        g_renderer_coherence->set_cpu_auth_dual(0);
        v.gl_fbo_present = 1;
        v.netplay_gl_present = 0;
        return;
    case RENDERER_FROM_NETPLAY:
        v.gl_fbo_present = 1;
        gr_set_backend(GR_SOFTWARE);
        return;
    }
}
