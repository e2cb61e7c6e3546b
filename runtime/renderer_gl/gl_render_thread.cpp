// The render thread's lifecycle on the renderer's side: when it may run, its start with a private VRAM
// copy, the acquire guard, the frame boundary that hands a parked thread back, the stop, and the report.
#include "renderer_gl/gl_render_thread.h"
#include "gpu/renderer_pacing.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/json_out.h"
#include "core/netplay_queries.h"
#include "core/service_framegen.h"
#include "core/service_hd_textures.h"
#include "gpu/gpu_display.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present_thread.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_sw/sw_renderer.h"

// Owned here: allocated by a successful start, freed by the stop or a failed start, null
// otherwise. While the render thread holds the context, the emulation side works on this copy and
// rth_vram_pub is left to the replay; after an acquire, the emulation side works on rth_vram_pub
// until hand_back() refreshes this copy.
static u16* s_rth_vram_priv = nullptr;

namespace {

constexpr u64 kRingBytes = 32u << 20;
constexpr size_t kVramBytes = 1024 * 512 * sizeof(u16);

// Asked at the start and again at each frame boundary, so a mode that changes mid-frame parks the
// thread only at the next boundary unless something acquires earlier.
bool eligible()
{
    return g_gl.ctx.gl_context && (g_gl.mode.raster_ok & 1) && !g_gl.mode.depth24_skip_uploads &&
           !g_gl.mode.dual_raster && !(g_gl.mode.hd_native_authority && g_gl.rt.rth_a0_open) &&
           !gpu_display_is_depth24() && !(g_gl.mode.render_pass_active & 1) && !netplay_query_active() &&
           !gl_interpolation_enabled() && gr_backend() == GR_OPENGL;
}

// Call only while the context is held. The copy and the rebinding come before rt_release(),
// because afterwards replay may write the public VRAM while this thread reads it.
void hand_back()
{
    std::memcpy(s_rth_vram_priv, g_gl.rt.rth_vram_pub, kVramBytes);
    gl_rth_bind_vram(s_rth_vram_priv);
    gl_rth_seed_mirror();
    rt_release();
}

unsigned long long ull(u64 v) { return static_cast<unsigned long long>(v); }
double ms(u64 ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

// These three holders of the VRAM pointer must move together; with one left behind, drawing and
// uploads would land in different copies.
void gl_rth_bind_vram(u16* vram)
{
    g_gl.surfaces.cpu_mirror = vram;
    sw_renderer_rebind_vram(vram);
    core_service_hd_textures_bind_vram(vram);
}

void gl_rth_acquire(const char* name)
{
    // A repeated acquire within a frame must stop here: under HD native authority the copy below
    // would overwrite newer public VRAM with the stale private one.
    if (!g_gl.rt.rth_on || rt_on_render_thread() || rt_held())
        return;
    rt_acquire(name);
    // Under HD native authority the software renderer drew into the private copy: it is the truth.
    if (g_gl.mode.hd_native_authority)
        std::memcpy(g_gl.rt.rth_vram_pub, s_rth_vram_priv, kVramBytes);
    gl_rth_bind_vram(g_gl.rt.rth_vram_pub);
}

int gl_display_depth24() { return rt_on_render_thread() ? 0 : gpu_display_is_depth24(); }

int gl_renderer_render_thread_start(int frames_ahead)
{
    if (g_gl.rt.rth_on)
        return 1;
    if (!eligible() || !g_gl.surfaces.cpu_mirror)
        return 0;
    s_rth_vram_priv = static_cast<u16*>(std::malloc(kVramBytes));
    if (!s_rth_vram_priv)
        return 0;
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // Both batches and the pending upload are flushed while this thread still has the context, and
    // before the mirror is copied.
    batch_site_note(1, 10501);
    flush_flat_batch_impl();
    batch_site_note(0, 10502);
    flush_tex_batch_impl();
    flush_cpu_upload();
    std::memcpy(s_rth_vram_priv, g_gl.surfaces.cpu_mirror, kVramBytes);
    g_gl.rt.rth_vram_pub = g_gl.surfaces.cpu_mirror;
    g_gl.rt.rthe_flat_bd = g_gl.rt.rthe_vp_w = g_gl.rt.rthe_bg_full = -1;
    gl_rth_seed_mirror();
    gl_rth_bind_vram(s_rth_vram_priv);
    gl_fg_capture_reset();
    g_gl.rt.rth_on = 1;
    // Clamps to 1..8: 0 gives 1, 3 stays 3, 12 gives 8.
    const int frames = frames_ahead < 2 ? 1 : (frames_ahead > 8 ? 8 : frames_ahead);
    const RtConfig cfg = {kRingBytes, frames, gl_rth_exec, gl_rth_ctx, nullptr, fg_tick};
    pt_gl_start();
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    // Undoes the start. The public VRAM is bound again before the private copy is freed, so no
    // holder keeps a dangling pointer.
    pt_end();
    g_gl.rt.rth_on = 0;
    gl_rth_bind_vram(g_gl.rt.rth_vram_pub);
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    return 0;
}

void gl_renderer_render_thread_stop()
{
    if (!g_gl.rt.rth_on)
        return;
    // Read before rt_stop() ends the hold. If the context was held, the public VRAM is already the
    // current one, and copying the private VRAM over it would lose what was drawn since the
    // acquire.
    const bool held = rt_held() != 0;
    rt_stop();
    pt_end();
    if (!held && g_gl.mode.hd_native_authority)
        std::memcpy(g_gl.rt.rth_vram_pub, s_rth_vram_priv, kVramBytes);
    g_gl.rt.rth_on = 0;
    gl_rth_bind_vram(g_gl.rt.rth_vram_pub);
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    // Frame generation lives on the render thread and ends with it.
    gl_renderer_set_frame_generation(0);
    gl_fg_capture_free();
    gr_refresh_backend();
}

void gl_renderer_render_thread_frame_boundary()
{
    if (!g_gl.rt.rth_on)
        return;
    // A guest frame that came late makes the next present step trip frame generation's breaker.
    if (gl_renderer_frame_generation())
        core_service_fg_pace_frame_boundary(static_cast<double>(rt_now_ns()) * 1e-9);
    // A held context goes back only if eligible() agrees, otherwise it stays held for another
    // frame; a running thread that became ineligible is parked.
    if (rt_held()) {
        if (eligible())
            hand_back();
    } else if (!eligible()) {
        gl_rth_acquire("ineligible");
    }
    // Tested again because the step above may have changed who holds the context: the marker is
    // recorded only when the render thread is there to replay it.
    if (!rt_held() && g_gl.rt.rthf_want.load()) {
        if (void* p = rt_cmd_begin(RT_FRAME_BOUNDARY, 0, 4)) {
            std::memset(p, 0, 4);
            rt_cmd_commit();
        }
    }
    // Reached with the context held or not, so each boundary is counted while the thread is on.
    rt_frame_end();
}

void gl_renderer_render_thread_sync(const char* name) { gl_rth_acquire(name); }

int gl_renderer_render_thread_active() { return g_gl.rt.rth_on; }

int gl_renderer_render_thread_json(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // Leaves a valid empty string even if nothing is added afterwards.
    buffer[0] = '\0';
    RtStats st;
    rt_get_stats(&st);
    JsonOut j{buffer, size};
    j.add(1,
          "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
          "\"frames_consumed\":%llu,",
          static_cast<int>(g_gl.rt.rth_on), st.held, st.frames_ahead_limit, ull(st.records), ull(st.bytes),
          ull(st.frames_produced), ull(st.frames_consumed));
    j.add(1, "\"presents\":%llu,\"presents_stale\":%llu,", ull(g_gl.rt.rth_presents),
          ull(g_gl.rt.rth_presents_stale.load()));
    j.add(1, "\"acquires\":%llu,\"releases\":%llu,\"oversize\":%llu,", ull(st.acquires), ull(st.releases),
          ull(st.oversize));
    j.add(1, "\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,\"ring_full_ms\":%.3f,",
          ull(st.frame_waits), ms(st.frame_wait_ns), ull(st.space_waits), ms(st.space_wait_ns));
    j.add(1, "\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,\"ring_high_water\":%llu,",
          ms(st.acquire_wait_ns), ms(st.render_busy_ns), ms(st.render_idle_ns), ull(st.ring_high_water));
    RtAcquireEvent events[16];
    const int n = rt_acquire_events(events, 16);
    j.add(1, "\"recent_acquires\":[");
    for (int i = 0; i < n; ++i)
        j.add(1, "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "", ull(events[i].frame),
              static_cast<double>(events[i].wait_ns) / 1e3, events[i].name);
    j.add(1, "],");
    // The fragment is written only if there is room beyond the terminator. The sum is clamped in
    // case the returned length exceeds that room: with size 100, 90 written and 30 returned, the
    // length becomes 99, not 120.
    if (j.len < size - 1) {
        const int k = gl_renderer_present_thread_json(buffer + j.len, size - j.len);
        if (k > 0)
            j.len = std::min(j.len + k, size - 1);
    }
    return j.len;
}
