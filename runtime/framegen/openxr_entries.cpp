// The mods' OpenXR entries: each parks the render thread for a direct call, checks its arguments and the
// renderer's state, and forwards to the back end (openxr_stats.h).
#include <cmath>

#include "core/service_framegen.h"
#include "framegen/openxr_stats.h"
#include "framegen/quat_math.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_stereo.h"
#include "psx_mod_openxr.h"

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
    g_renderer_stereo->stereo_diag(&d);
    if (guest_cycle)
        *guest_cycle = d.guest_cycle;
    return d.valid ? d.pair_id : 0;
}

}  // namespace

int psx_mod_openxr_enable(int on)
{
    g_renderer_coherence->render_thread_sync("openxr_enable");
    if (pass_active() || status().frame_open)
        return 0;
    return psx_openxr_enable(on);
}

u64 psx_mod_openxr_recenter()
{
    g_renderer_coherence->render_thread_sync("openxr_recenter");
    return psx_openxr_recenter();
}

int psx_mod_openxr_quad()
{
    g_renderer_coherence->render_thread_sync("openxr_quad");
    return pass_active() ? 0 : psx_openxr_quad();
}

int psx_mod_openxr_surface(const OpenXrSurfaceDesc* surface)
{
    g_renderer_coherence->render_thread_sync("openxr_surface");
    return pass_active() ? 0 : psx_openxr_surface(surface);
}

int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_metre)
{
    g_renderer_coherence->render_thread_sync("openxr_native_surface");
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
    g_renderer_coherence->render_thread_sync("openxr_begin");
    if (s_native_surface.enabled || pass_active() || g_renderer_stereo->stereo_unavailable())
        return 0;
    if (!openxr_frame_size_ok(width, height))
        return 0;
    s_pair_at_begin = current_pair(nullptr);
    return psx_openxr_begin(width, height);
}

int openxr_frame_size_ok(u32 width, u32 height) { return width >= 1 && width <= 1024 && height >= 1 && height <= 512; }

int psx_mod_openxr_view()
{
    g_renderer_coherence->render_thread_sync("openxr_view");
    return psx_openxr_view();
}

int psx_mod_openxr_input(OpenXrInputState* input)
{
    g_renderer_coherence->render_thread_sync("openxr_input");
    return pass_active() ? 0 : psx_openxr_input(input);
}

int psx_mod_openxr_hands(OpenXrHands* hands)
{
    g_renderer_coherence->render_thread_sync("openxr_hands");
    return psx_openxr_hands(hands);
}

int psx_mod_openxr_end(int publish)
{
    g_renderer_coherence->render_thread_sync("openxr_end");
    u64 guest_cycle = 0;
    const u64 pair = current_pair(&guest_cycle);
    if (publish && pair != 0 && !pass_active() && pair != s_pair_at_begin)
        psx_openxr_pair_metadata(pair, guest_cycle);
    return psx_openxr_end(g_renderer_stereo->openxr_copy_native, openxr_copy_eye);
}

int openxr_copy_eye(int eye, u32 target_texture, int width, int height)
{
    if (eye < 0 || eye > 1)
        return 0;
    PsxOpenxrStats s;
    psx_openxr_stats(&s);
    GlOpenxrQuad quads[2];
    int n = 0;
    for (u32 i = 0; i < 2; i++) {
        OpenXrSurfaceDesc d;
        if (psx_openxr_surface_get(i, &d) && openxr_surface_quad(d, s.eye[0], s.eye[1], eye, &quads[n]))
            n++;
    }
    constexpr s64 kSrgb8Alpha8 = 0x8C43;  // GL_SRGB8_ALPHA8
    return g_renderer_stereo->openxr_copy_eye(eye, target_texture, width, height, quads, n,
                                              s.swapchain_format == kSrgb8Alpha8);
}

int openxr_surface_quad(const OpenXrSurfaceDesc& d, const PsxOpenxrEyePose& left, const PsxOpenxrEyePose& right,
                        int eye, GlOpenxrQuad* out)
{
    const PsxOpenxrEyePose& e = eye == 0 ? left : right;
    const double tl = std::tan(e.fov[0]), tr = std::tan(e.fov[1]), tu = std::tan(e.fov[2]), td = std::tan(e.fov[3]);
    if (!(tl < tr) || !(td < tu))
        return 0;
    const double pos[3] = {d.position[0], d.position[1], d.position[2]};
    // Mode 1 turns the surface to face the point between the eyes.
    double right_axis[3] = {1, 0, 0}, up_axis[3] = {0, 1, 0};
    if (d.placement == 1) {
        double dir[3];
        for (int k = 0; k < 3; k++)
            dir[k] = (static_cast<double>(left.position[k]) + right.position[k]) / 2 - pos[k];
        const double length_squared = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
        if (!std::isfinite(length_squared) || length_squared < 0.0004)
            return 0;
        const double length = std::sqrt(length_squared);
        for (double& c : dir)
            c /= length;
        const double h = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
        const double c = h > 0.0001 ? dir[2] / h : 1, sn = h > 0.0001 ? -dir[0] / h : 0;
        const double r[3] = {c, 0, sn}, u[3] = {sn * dir[1], h, -c * dir[1]};
        for (int k = 0; k < 3; k++) {
            right_axis[k] = r[k];
            up_axis[k] = u[k];
        }
    }
    double surface_rotation[9];
    quat_to_rotation(quat_normalized({d.orientation[3], d.orientation[0], d.orientation[1], d.orientation[2]}),
                     surface_rotation);
    // Into the eye's space: the inverse of its orientation, that is the transpose of its rotation.
    double eye_rotation[9];
    quat_to_rotation(quat_normalized({e.orientation[3], e.orientation[0], e.orientation[1], e.orientation[2]}),
                     eye_rotation);
    static const float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 6; v++) {
        const double a = (kCorners[v][0] - 0.5) * d.width_m, b = (kCorners[v][1] - 0.5) * d.height_m;
        double world[3];
        for (int k = 0; k < 3; k++)
            world[k] = d.placement == 1 ? pos[k] + a * right_axis[k] + b * up_axis[k]
                                        : pos[k] + surface_rotation[k * 3] * a + surface_rotation[k * 3 + 1] * b;
        double rel[3], p[3];
        for (int k = 0; k < 3; k++)
            rel[k] = world[k] - e.position[k];
        for (int k = 0; k < 3; k++)
            p[k] = eye_rotation[k] * rel[0] + eye_rotation[3 + k] * rel[1] + eye_rotation[6 + k] * rel[2];
        if (!std::isfinite(p[2]) || !(p[2] < -0.02))
            return 0;
        float* out_v = out->vertices[v];
        out_v[0] = static_cast<float>((2 * p[0] + p[2] * (tl + tr)) / (tr - tl));
        out_v[1] = static_cast<float>((2 * p[1] + p[2] * (tu + td)) / (tu - td));
        out_v[2] = 0;
        out_v[3] = static_cast<float>(-p[2]);
        out_v[4] = kCorners[v][0];
        out_v[5] = kCorners[v][1];
    }
    out->width = static_cast<int>(d.width);
    out->height = static_cast<int>(d.height);
    out->pixels = d.pixels;
    return 1;
}
