#include "renderer_gl/gl_interpolation.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/service_hooks.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"

namespace {

// The switches and rates; the rates are 0 while interpolation is off.
struct InterpSwitches {
    i32 enabled = 0;
    double host_hz = 0, target_hz = 0, source_hz = 0;
    i32 blend_adaptive = 0, hold = 0;
    i32 suspended = 0;
    i32 source = 0;    // 1 flip-aware, 0 every VBlank
    i32 xr_gated = 0;  // the headset session state last seen
    i32 diag = 0;      // cadence report on
};

// What interpolation holds between presents: the sources captured and the counts the diagnostics show.
struct InterpSources {
    i32 valid = 0;  // 0, 1 or 2 sources held
    i32 w = 0, h = 0, src_w = 0, src_h = 0;
    i32 source_path = -1;
    u32 vblanks_per_flip = 1;
    u64 captures = 0, duplicates = 0, swaps = 0;
};

InterpSwitches s_sw;
InterpSources s_src;
u64 (*s_perf_ticks)() = nullptr;
u64 s_perf_frequency = 0;
int s_xr_mirror = -1;

int xr_session_active() { return core_service_openxr_session_running() ? 1 : 0; }

// Every change of the switches or of the headset session starts over with no source.
void interp_reset()
{
    s_src.valid = 0;
    s_src.w = s_src.h = s_src.src_w = s_src.src_h = 0;
    s_src.source_path = -1;
    s_src.vblanks_per_flip = 1;
}

// Notes the headset session state; a change starts over.
void note_xr_session()
{
    const int active = xr_session_active();
    if (active != s_sw.xr_gated) {
        s_sw.xr_gated = active;
        interp_reset();
    }
}

}  // namespace

void gl_renderer_set_interpolation(int on, double host_hz, double target_hz, double source_hz, int blend)
{
    gl_rth_acquire("set_interpolation");
    s_sw.diag = psx_env_on("PSX_GL_INTERP_DIAG") ? 1 : 0;
    double target = target_hz > 0 ? target_hz : host_hz;
    if (source_hz > target)
        target = source_hz;
    const int enabled = on && target <= 1000 && source_hz <= target && source_hz >= 1 && source_hz <= 1000;
    if (enabled && (source_hz != s_sw.source_hz || target != s_sw.target_hz))
        interp_reset();
    s_sw.enabled = enabled;
    s_sw.host_hz = host_hz;
    s_sw.target_hz = enabled ? target : 0;
    s_sw.source_hz = enabled ? source_hz : 0;
    s_sw.blend_adaptive = blend == 1;
    s_sw.hold = blend == 2;
    // Interpolation presents from the emulation thread's context: the render thread never starts while
    // it is on, whatever an older message said.
    if (enabled)
        std::printf("kivrel: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                    "emulation thread (%s; no motion vectors)\n",
                    target, source_hz,
                    s_sw.hold             ? "hold, in-between frames from render passes"
                    : s_sw.blend_adaptive ? "change-adaptive blend"
                                          : "linear blend");
    else
        std::printf("kivrel: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
}

int gl_renderer_set_interpolation_blend(int blend)
{
    gl_rth_acquire("set_interpolation_blend");
    s_sw.blend_adaptive = blend == 1;
    s_sw.hold = blend == 2;
    return s_sw.hold;
}

void gl_renderer_set_interpolation_suspended(int suspended)
{
    // A recording render thread applies the note in order with the frames it replays.
    if (gl_rth_record_mode()) {
        const u32 word = suspended != 0 ? 1u : 0u;
        gl_rth_record_words(RT_INTERPOLATION_SUSPENDED, 0, &word, 1);
        return;
    }
    const int value = suspended != 0;
    if (value != s_sw.suspended)
        interp_reset();
    s_sw.suspended = value;
}

void gl_renderer_set_interpolation_source(int source)
{
    gl_rth_acquire("set_interpolation_source");
    const int value = source == 1 ? 1 : 0;
    if (value != s_sw.source)
        interp_reset();
    s_sw.source = value;
    if (value == 1 && s_sw.enabled)
        std::printf("kivrel: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

int gl_renderer_interpolation_owns_cadence()
{
    if (!g_gl.ctx.gl_context || !s_sw.enabled)
        return 0;
    note_xr_session();
    return s_sw.xr_gated || s_sw.suspended ? 0 : 1;
}

void gl_renderer_interpolation_source_diag(int* source, u32* vblanks_per_flip, u64* captures, u64* duplicates)
{
    gl_rth_acquire("interpolation_source_diag");
    if (source)
        *source = s_sw.source;
    if (vblanks_per_flip)
        *vblanks_per_flip = s_src.vblanks_per_flip;
    if (captures)
        *captures = s_src.captures;
    if (duplicates)
        *duplicates = s_src.duplicates;
}

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* sources, double* host_hz, double* target_hz,
                                    u64* swaps)
{
    gl_rth_acquire("interpolation_diag");
    if (enabled)
        *enabled = s_sw.enabled;
    if (suspended)
        *suspended = s_sw.suspended;
    if (sources)
        *sources = s_src.valid;
    if (host_hz)
        *host_hz = s_sw.host_hz;
    if (target_hz)
        *target_hz = s_sw.target_hz;
    if (swaps)
        *swaps = s_src.swaps;
}

int gl_interpolation_enabled() { return s_sw.enabled; }

u64 gl_renderer_perf_ticks() { return s_perf_ticks ? s_perf_ticks() : SDL_GetPerformanceCounter(); }

u64 gl_renderer_perf_frequency() { return s_perf_ticks ? s_perf_frequency : SDL_GetPerformanceFrequency(); }

void gl_renderer_set_perf_clock(u64 (*ticks)(), u64 frequency)
{
    s_perf_ticks = ticks && frequency ? ticks : nullptr;
    s_perf_frequency = frequency;
}

int xr_mirror_mode()
{
    if (s_xr_mirror >= 0)
        return s_xr_mirror;
    const char* v = std::getenv("PSX_VR_DESKTOP_MIRROR");
    if (!v || !v[0])
        s_xr_mirror = 1;
    else if (v[0] == '0')
        s_xr_mirror = 0;
    else if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2"))
        s_xr_mirror = 2;
    else if (!std::strcmp(v, "right") || !std::strcmp(v, "3") || !std::strcmp(v, "r"))
        s_xr_mirror = 3;
    else
        s_xr_mirror = 1;
    return s_xr_mirror;
}

int xr_mirror_active()
{
    if (!xr_mirror_mode())
        return 0;
    return xr_session_active();
}
