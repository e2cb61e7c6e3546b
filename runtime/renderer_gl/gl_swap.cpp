// The end of every present: the present ring, the front end's overlays drawn over the picture, the
// screenshots (single shots and bursts) and the swap with its gap histogram.
#include "renderer_gl/gl_swap.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_present.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/env.h"
#include "core/frame_count.h"
#include "core/host_services.h"
#include "core/service_framegen.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_postfx.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_present_thread.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_shaders.h"
#include "renderer_gl/gl_state.h"

namespace {

constexpr int kBurstMax = 240;
constexpr int kShotPath = 512;
// Room for the longest name: a base of 511 characters plus at most 32 for the index, the kind, a
// 20-digit count and the extension.
constexpr int kBurstName = 600;

GlPresentHost s_host{};

PresentRecord s_pres_ring[kPresentRecords];
// Presents recorded so far, and the number of the next one. Record n lives in slot n %
// kPresentRecords.
u64 s_pres_seq = 0;
int s_probe = -1;  // PSX_GL_PRESENT_PROBE, read once

std::atomic<u64> s_swaps_total{0};  // every buffer swap, read by the reports
int s_swap_timing = -1;
u64 s_swap_last_tick = 0;
// Bin n counts gaps of n whole milliseconds; the last bin, 63, takes all longer ones too.
std::atomic<u64> s_swap_gap_ms[64];

// One texture serves the overlay images in turn, so two overlays of different size shown together
// give it new storage at every draw.
GLuint s_osd_tex = 0;
i32 s_osd_tw = 0, s_osd_th = 0;

// The screenshot burst in progress.
struct ShotBurst {
    int length = -1;  // PSX_PRESENT_SHOT_BURST, read once
    std::vector<std::vector<u8>> frames;
    std::vector<char> kinds;
    std::vector<u64> flips;
    char base[kShotPath] = "";
    int w = 0, h = 0;
    // Frames captured so far. Above 0 it also means that a burst is running.
    int next = 0;
};
ShotBurst s_burst;

std::vector<u32> s_thumb_source;  // the window read back for the present-image ring, kept between presents

// The window as RGB rows, top row first.
bool read_window_rgb(int W, int H, std::vector<u8>* rgb)
{
    // GL returns the bottom row first, so the rows are read into raw and copied over in reverse
    // order. Running out of memory gives false, not an exception.
    const size_t row = static_cast<size_t>(W) * 3;
    std::vector<u8> raw;
    try {
        raw.resize(row * H);
        rgb->resize(row * H);
    } catch (const std::bad_alloc&) {
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int y = 0; y < H; ++y)
        std::memcpy(rgb->data() + static_cast<size_t>(y) * row, raw.data() + static_cast<size_t>(H - 1 - y) * row, row);
    return true;
}

bool write_png(const char* path, const std::vector<u8>& rgb, int w, int h)
{
    // A missing writer counts as a failed write. A nonzero result of the host's function is
    // success here, unlike png_create_rgb, whose failures the stereo dump tells by a negative
    // result.
    return s_host.png_write_rgb && s_host.png_write_rgb(path, rgb.data(), w, h);
}

void burst_end(bool ok)
{
    s_burst.frames.clear();
    s_burst.kinds.clear();
    s_burst.flips.clear();
    s_burst.next = 0;
    if (s_host.shot_done)
        s_host.shot_done(ok ? 1 : 0);
}

// Writes every captured frame of the burst; success only when the burst was whole and each was written.
void burst_write(bool whole)
{
    bool ok = whole;
    // A broken burst still writes the frames it has, and one failed write does not stop the rest;
    // either way the host hears of a failure.
    for (int i = 0; i < s_burst.next; ++i) {
        char name[kBurstName];
        if (!gl_shot_burst_name(name, sizeof name, s_burst.base, i, s_burst.kinds[i], s_burst.flips[i]) ||
            !write_png(name, s_burst.frames[i], s_burst.w, s_burst.h))
            ok = false;
    }
    burst_end(ok);
}

bool burst_capture(int W, int H)
{
    const int i = s_burst.next;
    if (!read_window_rgb(W, H, &s_burst.frames[i]))
        return false;
    s_burst.kinds[i] = g_gl.fg.fg_presenting_generated ? 'g' : 'r';
    s_burst.flips[i] = 0;
    // Advanced after a good read, so the frames below next are complete.
    s_burst.next = i + 1;
    return true;
}

// Runs once per gl_swap_with_osd, after the overlays and before the swap, so a shot holds the
// overlays and reads the picture while it is still in framebuffer 0. A burst takes one frame per
// call. Once the host has handed out a path, each way out either reports through shot_done or
// leaves a burst running.
void take_screenshots()
{
    if (s_burst.length < 0)
        s_burst.length = gl_shot_burst_length(psx_env_value("PSX_PRESENT_SHOT_BURST"));
    if (!s_host.shot_take)
        return;
    int W = 0, H = 0;
    // While a burst runs, shot_take is not asked, so no new shot starts before the burst is over.
    if (s_burst.length > 0 && s_burst.next > 0) {
        if (!gl_present_window_size(&W, &H) || W != s_burst.w || H != s_burst.h) {
            burst_write(false);
            return;
        }
        if (!burst_capture(W, H)) {
            burst_write(false);
            return;
        }
        if (s_burst.next >= s_burst.length)
            burst_write(true);
        return;
    }
    char path[kShotPath];
    if (!s_host.shot_take(path, sizeof path))
        return;
    if (!gl_present_window_size(&W, &H)) {
        if (s_host.shot_done)
            s_host.shot_done(0);
        return;
    }
    if (s_burst.length > 0) {
        try {
            s_burst.frames.assign(s_burst.length, {});
            s_burst.kinds.assign(s_burst.length, 'r');
            s_burst.flips.assign(s_burst.length, 0);
        } catch (const std::bad_alloc&) {
            burst_end(false);
            return;
        }
        std::memcpy(s_burst.base, path, sizeof path);
        s_burst.w = W;
        s_burst.h = H;
        s_burst.next = 0;
        if (!burst_capture(W, H)) {
            burst_end(false);
            return;
        }
        if (s_burst.next >= s_burst.length)
            burst_write(true);
        return;
    }
    std::vector<u8> rgb;
    const bool ok = read_window_rgb(W, H, &rgb) && write_png(path, rgb, W, H);
    if (s_host.shot_done)
        s_host.shot_done(ok ? 1 : 0);
}

// The picture about to be shown, whole, for the present-image ring to reduce and keep. Framebuffer 0 is
// the window, or the present thread's slot that the swap hands over.
void offer_present_image()
{
    int W = 0, H = 0;
    if (!g_gl.ctx.gl_context || !gl_present_window_size(&W, &H))
        return;
    const size_t pixels = static_cast<size_t>(W) * H;
    if (s_thumb_source.size() < pixels) {
        try {
            s_thumb_source.resize(pixels);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // At 320 x 240 there are 76800 pixels and the last row read, the top one, starts at 76480; the
    // push gets that address with a stride of -320.
    glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, s_thumb_source.data());
    // GL's rows run bottom-up: the top row is the last one read, and the rows step back from it.
    core_service_present_image_push_argb(static_cast<int>(frame_count_read()),
                                         s_thumb_source.data() + (pixels - static_cast<size_t>(W)), W, H, -W);
}

// One overlay from the table when it has one.
bool host_image(int (*get)(const u32**, int*, int*), const u32** pixels, int* w, int* h)
{
    *pixels = nullptr;
    *w = *h = 0;
    return get && get(pixels, w, h) && *pixels && *w > 0 && *h > 0;
}

// A replayed present draws the overlay images the emulation thread copied when it recorded it.
bool snapshot_image(int i, const u32** pixels, int* w, int* h)
{
    *pixels = g_gl.rt.rth_ov.px[i], *w = g_gl.rt.rth_ov.w[i], *h = g_gl.rt.rth_ov.h[i];
    return *pixels && *w > 0 && *h > 0;
}

bool overlay_image(int i, int (*get)(const u32**, int*, int*), const u32** pixels, int* w, int* h)
{
    // During a replay the host's getters are not called, since the images may have changed since
    // the recording. i picks the copy and must match the order used in draw_overlays: OSD, volume,
    // rewind, menu.
    if (g_gl.rt.rth_ov.active && rt_on_render_thread())
        return snapshot_image(i, pixels, w, h);
    return host_image(get, pixels, w, h);
}

void draw_overlays(int W, int H)
{
    const OsdLayout l = gl_osd_layout(H);
    const bool replayed = g_gl.rt.rth_ov.active && rt_on_render_thread();
    const u32* px = nullptr;
    int w = 0, h = 0;
    if (overlay_image(0, s_host.osd_image, &px, &w, &h))
        gl_draw_osd_image(px, w, h, w * l.scale, h * l.scale, l.margin, l.margin, W, H);
    if (overlay_image(1, s_host.volume_image, &px, &w, &h)) {
        int x = 0, y = 0;
        gl_osd_volume_origin(W, H, w * l.scale, h * l.scale, &x, &y);
        gl_draw_osd_image(px, w, h, w * l.scale, h * l.scale, x, y, W, H);
    }
    if (overlay_image(2, s_host.rewind_image, &px, &w, &h)) {
        int dh = 0, y = 0;
        // Without a slide function the value 0 puts the strip at y = H, and gl_draw_osd_image then
        // finds no visible height and draws nothing.
        const float slide = replayed ? g_gl.rt.rth_ov.rewind_slide : s_host.rewind_slide ? s_host.rewind_slide() : 0.0f;
        gl_osd_rewind_place(H, h, slide, &dh, &y);
        gl_draw_osd_image(px, w, h, W, dh, 0, y, W, H);
    }
    // Stretched over the whole window and drawn after the other three, so it lies above them.
    if (overlay_image(3, s_host.menu_image, &px, &w, &h))
        gl_draw_osd_image(px, w, h, W, H, 0, 0, W, H);
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
}

}  // namespace

// ---- the front end's table ----

void gl_present_set_host(const GlPresentHost* host) { s_host = host ? *host : GlPresentHost{}; }
const GlPresentHost& gl_present_host() { return s_host; }

// ---- the present ring ----

void pres_record(int path, int x, int y, int w, int h, int dx, int dy, int dw, int dh)
{
    // Call it after the picture is drawn and before the swap: the effects work on that picture,
    // and the probe reads it from framebuffer 0.
    int window_w = 0, window_h = 0;
    gl_present_window_size(&window_w, &window_h);
    core_service_video_telemetry_compose(2, g_gl.scale.out, w, h, window_w, window_h, dw, dh);
    // The effects act on the window picture just drawn, before the overlays.
    if ((path == 0 || path == 1 || path == 4) && gl_postfx_active())
        postfx_present(path != 4 ? 1 : 0, 1, dx, dy, dw, dh);
    if (s_probe < 0) {
        const char* v = psx_env_value("PSX_GL_PRESENT_PROBE");
        s_probe = v && v[0] == '1' ? 1 : 0;
    }
    PresentRecord& r = s_pres_ring[s_pres_seq % kPresentRecords];
    r = PresentRecord{};
    r.frame = static_cast<u32>(frame_count_read());
    r.ticks = SDL_GetTicks();
    r.path = static_cast<u8>(path);
    if (s_probe && g_gl.ctx.gl_context) {
        r.gl_error = static_cast<u16>(glGetError());
        if (dw > 0 && dh > 0) {
            u8 rgb[3] = {0, 0, 0};
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(dx + dw / 2, dy + dh / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            r.probe_r = rgb[0], r.probe_g = rgb[1], r.probe_b = rgb[2];
        }
    }
    r.x = static_cast<u16>(x), r.y = static_cast<u16>(y), r.w = static_cast<u16>(w), r.h = static_cast<u16>(h);
    r.dx = static_cast<u16>(dx), r.dy = static_cast<u16>(dy), r.dw = static_cast<u16>(dw), r.dh = static_cast<u16>(dh);
    // Path 0 also samples the middle of the source on the high-resolution surface, a second colour
    // to set beside the window's. A 320 x 240 rectangle at (0, 0) and scale 4 is read at (640,
    // 480).
    if (s_probe && g_gl.ctx.gl_context && path == 0 && w > 0 && h > 0 && g_gl.surfaces.hr_fbo) {
        u8 rgb[3] = {0, 0, 0};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels((x + w / 2) * g_gl.scale.hr, (y + h / 2) * g_gl.scale.hr, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        r.source_r = rgb[0], r.source_g = rgb[1], r.source_b = rgb[2];
        r.source_valid = 1;
    }
    ++s_pres_seq;
}

u64 gl_renderer_pres_total()
{
    gl_rth_acquire("pres_total");
    return s_pres_seq;
}

int gl_renderer_pres_get(u64 seq, PresentRecord* out)
{
    gl_rth_acquire("pres_get");
    // seq >= s_pres_seq is tested first, so the subtraction cannot wrap. What passes are the last
    // kPresentRecords numbers; older records have been overwritten.
    if (!out || seq >= s_pres_seq || s_pres_seq - seq > kPresentRecords)
        return 0;
    *out = s_pres_ring[seq % kPresentRecords];
    return 1;
}

// ---- overlays ----

OsdLayout gl_osd_layout(int H)
{
    // H = 1080 gives scale 4 and margin 32. Below 240 lines the division gives 0 and the clamp
    // lifts it to 1; from 1920 lines on it stays at 8.
    const int s = std::clamp(H / 240, 1, 8);
    return {s, 8 * s};
}

void gl_osd_volume_origin(int W, int H, int w, int h, int* x, int* y)
{
    // Against the right edge, centred in height: W = 640, H = 480 and a 40 x 200 image give margin
    // 16, x = 584 and y = 140. An image too wide or too high starts at the margin instead.
    const int m = gl_osd_layout(H).margin;
    *x = W - (w + m);
    if (*x <= 0)
        *x = m;
    *y = H <= h ? m : (H - h) / 2;
}

// Scales the strip with the window height and slides it up from below the bottom edge. With H =
// 480, h = 20 and slide = 0.5, dh is 40 and y is 460; at slide = 1 the whole strip shows at y =
// 440. The product is taken in 64 bits so that it cannot overflow.
void gl_osd_rewind_place(int H, int h, float slide, int* dh, int* y)
{
    *dh = static_cast<s64>(h) * H < 3840 ? h : static_cast<int>(static_cast<s64>(h) * H / 240);
    *y = H - static_cast<int>(slide * *dh + 0.5f);
}

void gl_draw_osd_image(const u32* pixels, int iw, int ih, int dw, int dh, int x, int y, int W, int H)
{
    if (W <= 0 || H <= 0 || iw <= 0 || ih <= 0 || dw <= 0 || dh <= 0 || !pixels || !g_gl.programs.present)
        return;
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_osd_tex) {
        glGenTextures(1, &s_osd_tex);
        glBindTexture(GL_TEXTURE_2D, s_osd_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    if (iw == s_osd_tw && ih == s_osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, iw, ih, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        // Stored as the image comes (an unsized format), so that an upload is a copy, not a conversion.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iw, ih, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_tw = iw;
        s_osd_th = ih;
    }
    const int w = x + dw > W ? W - x : dw;
    const int h = y + dh > H ? H - y : dh;
    if (w <= 0 || h <= 0)
        return;
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // y counts down from the top while the viewport counts up from the bottom: y = 16 and h = 32
    // in a 480 line window put its lower edge at 432.
    glViewport(x, H - (y + h), w, h);
    gl_present_use_program({0, 0, 0, 0});
    auto set_i = [](GLint at, int v) {
        if (at >= 0)
            p_glUniform1i(at, v);
    };
    set_i(g_gl.programs.present_cur->tex, 0);
    if (g_gl.programs.present_cur->gamma >= 0)
        p_glUniform1f(g_gl.programs.present_cur->gamma, 1.0f);
    set_i(g_gl.programs.present_cur->scanline, 0);
    if (g_gl.programs.present_cur->uv_rect >= 0)
        p_glUniform4f(g_gl.programs.present_cur->uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    p_glBindVertexArray(g_gl.arrays.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, kGlPresentVertices);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

// ---- screenshots ----

int gl_shot_burst_length(const char* text)
{
    if (!text || !text[0])
        return 0;
    const long n = std::strtol(text, nullptr, 10);
    // Cut to the limit while still a long, so a huge number cannot wrap in the cast. "12" gives
    // 12, "999" gives 240, and text without a number gives 0, which means single shots.
    return n <= 0 ? 0 : static_cast<int>(std::min<long>(n, kBurstMax));
}

void gl_shot_burst_set_length(int length)
{
    // With next at 0 a running burst is dropped, and the next shot sizes its slots for the new
    // length; going on with the old ones could index past their end.
    s_burst.frames.clear();
    s_burst.next = 0;
    s_burst.length = std::clamp(length, 0, kBurstMax);
}

int gl_shot_burst_name(char* out, int size, const char* base, int index, char kind, u64 flips)
{
    // Base "shot", index 3, kind 'g' and 0 flips give shot_03_g_f0.png; a name that does not fit
    // gives 0.
    const int n = std::snprintf(out, static_cast<size_t>(size), "%s_%02d_%c_f%llu.png", base, index, kind,
                                static_cast<unsigned long long>(flips));
    return n > 0 && n < size ? 1 : 0;
}

// ---- the swap ----

void gl_swap_with_osd()
{
    int W = 0, H = 0;
    if (g_gl.programs.present && g_gl.ctx.gl_context && gl_present_window_size(&W, &H))
        draw_overlays(W, H);
    // A recorded present told the display when it was recorded.
    if (s_host.osd_present_done && !rt_on_render_thread())
        s_host.osd_present_done();
    take_screenshots();
    // A real frame held back behind generated ones is kept, not shown yet.
    if (gl_fg_held_capture())
        return;
    gl_swap_now();
}

u64 gl_swap_count() { return s_swaps_total.load(std::memory_order_relaxed); }

void gl_swap_now()
{
    // Before the swap's clocks start: reading the picture back is not the swap's wait.
    if (core_service_present_image_wanted())
        offer_present_image();
    // Counts the hand-over to the present thread as a swap as well; the gap histogram is kept in
    // gl_window_swap instead.
    ++s_swaps_total;
    const bool on_rt = rt_on_render_thread();
    const u64 t0 = on_rt ? host_now_ns_rthf() : 0;
    const bool measured = g_gl.dynres.dyn_on != 0;
    const u64 ticks0 = measured ? gl_renderer_perf_ticks() : 0;
    if (g_gl.present_thread.pt_on)
        pt_swap();
    else
        gl_window_swap();
    if (measured) {
        const u64 ticks1 = gl_renderer_perf_ticks();
        const u64 spent = ticks1 > ticks0 ? ticks1 - ticks0 : 0;
        gl_dyn_ledger_add(GL_LEDGER_SWAP, spent);
        gl_dyn_ledger_add(GL_LEDGER_SWAPS, 1);
        g_gl.dynres.dyn_last_swap_ticks = spent;
    }
    // The swap's wait is not the render thread's work: its cost leaves it out. Frame generation plans
    // with the swap's average.
    if (on_rt) {
        const u64 now = host_now_ns_rthf();
        const u64 spent = now > t0 ? now - t0 : 0;
        g_gl.rt.rthf_swap_ns += spent;
        core_service_fg_note_swap(static_cast<double>(spent) * 1e-9);
    }
}

u64 host_now_ns_rthf()
{
    const u64 frequency = SDL_GetPerformanceFrequency();
    if (!frequency)
        return 0;
    // Worked in double because the 64-bit product would overflow: at 10 MHz, counter * 1000000000
    // passes the limit after about 31 minutes.
    return static_cast<u64>(static_cast<double>(SDL_GetPerformanceCounter()) * 1e9 / static_cast<double>(frequency));
}

void gl_swap_gap_note(u64 gap_ms) { s_swap_gap_ms[std::min<u64>(gap_ms, 63)].fetch_add(1, std::memory_order_relaxed); }

void gl_swap_gap_reset()
{
    for (auto& bin : s_swap_gap_ms)
        bin.store(0, std::memory_order_relaxed);
    // With no last tick the next swap just sets a start, so the pause is not counted as a gap.
    s_swap_last_tick = 0;
}

void gl_window_swap()
{
    core_service_latency_mark(2);
    if (g_gl.ctx.window)
        SDL_GL_SwapWindow(g_gl.ctx.window);
    core_service_latency_mark(3);
    core_service_video_telemetry_present(g_gl.ctx.window != nullptr);
    if (s_swap_timing < 0) {
        const char* v = psx_env_value("PSX_PRESENT_TIMING");
        s_swap_timing = v && v[0] == '1' ? 1 : 0;
    }
    if (!s_swap_timing)
        return;
    const u64 now = SDL_GetPerformanceCounter();
    // Whole milliseconds, rounded down: 166667 ticks at 10 MHz give 16.
    if (s_swap_last_tick)
        gl_swap_gap_note((now - s_swap_last_tick) * 1000 / SDL_GetPerformanceFrequency());
    s_swap_last_tick = now;
}

int gl_renderer_swap_timing_json(char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    if (s_swap_timing < 0) {
        const char* v = psx_env_value("PSX_PRESENT_TIMING");
        s_swap_timing = v && v[0] == '1' ? 1 : 0;
    }
    // Writes members without the outer braces, for the caller to wrap. snprintf returns the length
    // it wanted, so n can reach size or more when the buffer is short; the n < size tests then
    // stop the writing, and such a result tells the caller that the text was cut.
    int n = std::snprintf(buffer, static_cast<size_t>(size), "\"measured\":%d,\"gap_ms\":[", s_swap_timing);
    for (int i = 0; i < 64 && n < size; ++i)
        n += std::snprintf(buffer + n, static_cast<size_t>(size - n), i ? ",%llu" : "%llu",
                           static_cast<unsigned long long>(s_swap_gap_ms[i].load(std::memory_order_relaxed)));
    if (n < size)
        n += std::snprintf(buffer + n, static_cast<size_t>(size - n), "]");
    return n;
}

void gl_swap_forget_objects()
{
    // The zero size matters too: it sends the next draw through glTexImage2D, which gives the new
    // texture its storage.
    s_osd_tex = 0;
    s_osd_tw = s_osd_th = 0;
}
