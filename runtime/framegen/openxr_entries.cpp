// The mods' OpenXR entries: each parks the render thread for a direct call, checks its arguments and the
// renderer's state, and forwards to the back end (openxr_stats.h).
#include <cmath>

#include "core/service_hooks.h"
#include "framegen/openxr_stats.h"
#include "psx_mod_openxr.h"
#include "renderer_gl/gl_openxr_eye.h"
#include "renderer_gl/gl_present_helpers.h"
#include "renderer_gl/gl_render_pass.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_stereo.h"

namespace {

// The game's own picture as a surface in the room, as the last mod call set it.
struct NativeSurface {
    bool enabled, pending;
    double distance_m, width_m, units_per_metre;
};
NativeSurface s_native_surface;
u64 s_pair_at_begin;  // the current stereo pair's id when the frame began (0: none ready)

bool pass_active() { return g_psx_render_pass_active != 0; }

PsxOpenxrStats status()
{
    PsxOpenxrStats s;
    psx_openxr_stats(&s);
    return s;
}

// The current stereo pair's id and guest cycle; 0 when none is ready.
u64 current_pair(u64* guest_cycle)
{
    GlStereoDiag d;
    gl_renderer_stereo_diag(&d);
    if (guest_cycle)
        *guest_cycle = d.guest_cycle;
    return d.valid ? d.pair_id : 0;
}

}  // namespace

int psx_mod_openxr_enable(int on)
{
    gl_renderer_render_thread_sync("openxr_enable");
    if (pass_active() || status().frame_open)
        return 0;
    return psx_openxr_enable(on);
}

u64 psx_mod_openxr_recenter()
{
    gl_renderer_render_thread_sync("openxr_recenter");
    return psx_openxr_recenter();
}

int psx_mod_openxr_quad()
{
    gl_renderer_render_thread_sync("openxr_quad");
    return pass_active() ? 0 : psx_openxr_quad();
}

int psx_mod_openxr_surface(const OpenXrSurfaceDesc* surface)
{
    gl_renderer_render_thread_sync("openxr_surface");
    return pass_active() ? 0 : psx_openxr_surface(surface);
}

int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_metre)
{
    gl_renderer_render_thread_sync("openxr_native_surface");
    const PsxOpenxrStats s = status();
    if (pass_active() || s.frame_open || !s.compiled)
        return 0;
    if (!std::isfinite(distance_m) || !std::isfinite(width_m) || !std::isfinite(units_per_metre))
        return 0;
    if (distance_m != 0 && (units_per_metre < 1 || units_per_metre > 65536 || !(width_m > 0 && width_m <= 10) ||
                            distance_m < 0.25 || distance_m > 20))
        return 0;
    s_native_surface = {distance_m != 0, false, distance_m, width_m, units_per_metre};
    return 1;
}

int psx_mod_openxr_begin(u32 width, u32 height)
{
    gl_renderer_render_thread_sync("openxr_begin");
    if (s_native_surface.enabled || pass_active() || gl_renderer_stereo_unavailable())
        return 0;
    if (!openxr_frame_size_ok(width, height))
        return 0;
    s_pair_at_begin = current_pair(nullptr);
    return psx_openxr_begin(width, height);
}

int openxr_frame_size_ok(u32 width, u32 height) { return width >= 1 && width <= 1024 && height >= 1 && height <= 512; }

int psx_mod_openxr_view()
{
    gl_renderer_render_thread_sync("openxr_view");
    return psx_openxr_view();
}

int psx_mod_openxr_input(OpenXrInputState* input)
{
    gl_renderer_render_thread_sync("openxr_input");
    return pass_active() ? 0 : psx_openxr_input(input);
}

int psx_mod_openxr_hands(OpenXrHands* hands)
{
    gl_renderer_render_thread_sync("openxr_hands");
    return psx_openxr_hands(hands);
}

int psx_mod_openxr_end(int publish)
{
    gl_renderer_render_thread_sync("openxr_end");
    u64 guest_cycle = 0;
    const u64 pair = current_pair(&guest_cycle);
    if (publish && pair != 0 && !pass_active() && pair != s_pair_at_begin)
        psx_openxr_pair_metadata(pair, guest_cycle);
    return psx_openxr_end(openxr_copy_native, openxr_copy_eye);
}

int openxr_copy_eye(int eye, u32 target_texture, int width, int height)
{
    PsxOpenxrStats s;
    psx_openxr_stats(&s);
    constexpr s64 kSrgb8Alpha8 = 0x8C43;  // GL_SRGB8_ALPHA8
    return gl_openxr_copy_eye(eye, target_texture, width, height, s.swapchain_format == kSrgb8Alpha8);
}
