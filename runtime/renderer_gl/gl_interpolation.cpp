/*
 * Keeps the two newest displayed pictures in a pair of textures and presents blends of them at the
 * due times that the timing hooks hand out. interp_capture fills the pair and, when it follows
 * flips, picks a render-pass generation drawn for the new frame. interp_present_source_interval
 * then runs one interval, showing an image of that generation where pass_gen_present accepts it
 * and a blend of the pair otherwise. Switches, sources and generations are shared state, and
 * interp_reset empties them when a change makes the held pictures useless. A capture has to come
 * before an interval, which does nothing without a source.
 */
#include "renderer_gl/gl_interpolation.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/service_framegen.h"
#include "devices/video_timing.h"
#include "framegen/render_pass_generation.h"
#include "gpu/renderer_present.h"
#include "platform/clock.h"
#include "psx_cycles.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_interp_present.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_render_pass.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_swap.h"

namespace {

// The switches and rates; the rates are 0 while interpolation is off.
struct InterpSwitches {
    i32 enabled = 0;
    double host_hz = 0, target_hz = 0, source_hz = 0;
    // At most one of the two is set, since both derive from the same blend number: 1 sets the
    // first, 2 the second, anything else leaves the linear blend.
    i32 blend_adaptive = 0, hold = 0;
    i32 suspended = 0;
    i32 source = 0;    // 1 flip-aware, 0 every VBlank
    i32 xr_gated = 0;  // the headset session state last seen
    i32 diag = 0;      // cadence report on
};

// What interpolation holds between presents: the sources captured and the counts the diagnostics show.
struct InterpSources {
    // With 1 held, both sides of the blend read the same texture, so the picture stands still
    // until a second capture arrives.
    i32 valid = 0;  // 0, 1 or 2 sources held
    // w and h are the size of the textures; src_w and src_h are the size of the scaled picture
    // they were taken from. They differ when capture_size reduced the capture.
    i32 w = 0, h = 0, src_w = 0, src_h = 0;
    i32 source_path = -1;
    i32 four_three = 0, linear = 0;
    GLuint tex[2] = {0, 0};
    GLuint fbo = 0;  // draws a reduced capture, made on first use
    // Indices into tex. They differ once two sources are held, and the next capture then
    // overwrites prev.
    i32 cur = 0, prev = 0;
    // Display origin of the last picture offered. The flip-aware source compares it to tell a new
    // frame from a repeat.
    i32 origin_x = -1, origin_y = -1;
    double phase_lo = 0, phase_hi = 1;  // the share of the way between two frames this VBlank shows
    u64 captures = 0, duplicates = 0, swaps = 0, intervals = 0, idle_ticks = 0;
    u64 report_ticks = 0, report_captures = 0, report_swaps = 0;
};

// The pass-image dumps armed for the next shown generations.
struct PassDump {
    std::string folder;
    // Counts down by one per promoted generation; 0 means no dump is armed.
    int left = 0;
    u64 generation = 0;
};

InterpSwitches s_sw;
InterpSources s_src;
PassGenerationSlots s_pgen{};
PassDump s_pdump;
u64 (*s_perf_ticks)() = nullptr;
u64 s_perf_frequency = 0;
void (*s_perf_wait)(u64 due) = nullptr;
// -1 until xr_mirror_mode has read the environment; the answer is kept from then on.
int s_xr_mirror = -1;

int xr_session_active() { return core_service_openxr_session_running() ? 1 : 0; }

// Every change of the switches or of the headset session starts over with no source.
void interp_reset()
{
    // The textures stay allocated, but the zeroed sizes make the next capture count as changed,
    // which replaces them before anything is copied.
    s_src.valid = 0;
    s_src.w = s_src.h = s_src.src_w = s_src.src_h = 0;
    s_src.source_path = -1;
    s_src.origin_x = s_src.origin_y = -1;
    s_src.phase_lo = 0;
    s_src.phase_hi = 1;
    // Clears the flags only: the generations' textures stay in place for reuse.
    for (PassGeneration& g : s_pgen.gen)
        g.valid = g.promoted = 0;
    s_pgen.cur = s_pgen.promote = -1;
    if (g_core_service_framegen.interp_timing_reset)
        g_core_service_framegen.interp_timing_reset();
}

const CoreFramegenHooks& timing() { return g_core_service_framegen; }

// Waits until `due` by sleeping to it, never spinning: a wake a little late shows the blend that much
// later, and the next present keeps its own due time, so the presents keep their rate without a core
// burned between them.
void wait_until(u64 due)
{
    const u64 start = gl_renderer_perf_ticks();
    // An installed wait replaces the sleep loop, so it has to return only once its own clock has
    // reached the due time.
    if (s_perf_wait) {
        s_perf_wait(due);
    } else {
        const u64 frequency = gl_renderer_perf_frequency();
        // The remaining ticks become nanoseconds, plus 1 so that rounding down cannot ask for a
        // sleep of nothing: 50,000 ticks at 10 MHz sleep 5,000,001 ns. The loop covers a sleep
        // that ends early. A due time already past, or a frequency of 0, returns at once.
        for (u64 now = start; frequency && now < due; now = gl_renderer_perf_ticks())
            platform_sleep_ns(static_cast<u64>(static_cast<double>(due - now) * 1e9 / static_cast<double>(frequency)) +
                              1);
    }
    // The time is measured rather than taken from the due time, so a late wake counts as idle as
    // well.
    const u64 end = gl_renderer_perf_ticks();
    const u64 idle = end > start ? end - start : 0;
    s_src.idle_ticks += idle;
    gl_dyn_ledger_add(GL_LEDGER_IDLE, idle);
}

// The old pictures are lost here, so the caller sets the source count to 0 along with this call.
void allocate_sources(int w, int h)
{
    for (GLuint& t : s_src.tex) {
        if (t)
            glDeleteTextures(1, &t);
        t = make_colour_tex(w, h);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void cadence_report(u64 now, u64 frequency)
{
    if (!s_sw.diag || !frequency)
        return;
    // The first call only takes the baseline. Later ones print differences against it once five
    // seconds have passed, so 300 captures over 5 s read as 60.00, and the baseline then moves on.
    if (!s_src.report_ticks) {
        s_src.report_ticks = now;
        s_src.report_captures = s_src.captures;
        s_src.report_swaps = s_src.swaps;
        return;
    }
    const double seconds = static_cast<double>(now - s_src.report_ticks) / static_cast<double>(frequency);
    if (seconds < 5)
        return;
    std::printf("kivrel: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                static_cast<double>(s_src.captures - s_src.report_captures) / seconds,
                static_cast<double>(s_src.swaps - s_src.report_swaps) / seconds);
    s_src.report_ticks = now;
    s_src.report_captures = s_src.captures;
    s_src.report_swaps = s_src.swaps;
}

// With the high-resolution window a scaled picture can hold far more pixels than the window shows: the
// capture keeps only what the window shows (the picture fitted as the present fits it), so the blends
// read and write no more than they present.
void capture_size(int src_w, int src_h, int four_three, int* cap_w, int* cap_h)
{
    // On an early return the outputs are left as they were, so callers fill them with the full
    // size first.
    int W = 0, H = 0;
    if (!g_gl.hiwin.hiw || !g_gl.ctx.window || !gl_present_window_size(&W, &H))
        return;
    const PresentFit fit = four_three ? gl_present_fit_window(W, H, 4, 3)
                                      : gl_present_fit_window(W, H, g_gl.present.aspect_num, g_gl.present.aspect_den);
    // Areas are compared, in 64 bits, and the full size is kept unless the fitted picture has
    // fewer pixels. A 2560x1920 picture (4,915,200 pixels) fitted at 1440x1080 (1,555,200) is
    // captured at 1440x1080.
    if (fit.vh > 0 && fit.vw > 0 && static_cast<s64>(fit.vw) * fit.vh < static_cast<s64>(src_w) * src_h) {
        *cap_w = fit.vw;
        *cap_h = fit.vh;
    }
}

// A new guest frame: generations drawn too long ago (or in a future the cycle counter went back from)
// expire; of those drawn for this frame the oldest is shown next. With none, the shown one ends.
void choose_generation(int display_x, int display_y, int source_path, int cap_w, int cap_h)
{
    // Ages are measured in guest cycles, not host time, so a paused or slow guest does not expire
    // its generations.
    const u64 now = psx_get_cycle_count();
    u32 candidates = 0;
    u64 orders[3];
    for (int i = 0; i < 3; ++i) {
        PassGeneration& g = s_pgen.gen[i];
        orders[i] = g.order;
        // A promoted generation is already on show, so it neither expires here nor competes to be
        // shown again.
        if (!g.valid || g.promoted)
            continue;
        // The limit is four times the frames' spacing: a generation spanning 2 intervals lives for
        // 8 guest VBlanks, and a count below 1 is taken as 1.
        const u64 limit = static_cast<u64>(std::max(g.intervals, 1)) * 4 * g_psx_vblank_cycles;
        // The first test has to come before the subtraction, which is unsigned and would wrap to a
        // huge age if the counter had gone back.
        if (now < g.cycle || now - g.cycle > limit) {
            g.valid = 0;
            ++s_pgen.expired;
            continue;
        }
        if (render_pass_gen_flip_matches(g.flip_shown, g.cap_x, g.cap_y, g.wide, g.scaled_w, g.scaled_h, display_x,
                                         display_y, source_path, cap_w, cap_h))
            candidates |= 1u << i;
    }
    const int oldest = render_pass_generation_oldest(candidates, orders, 3);
    if (oldest >= 0) {
        // Only noted here. promote_generation makes the switch when the next interval begins,
        // because the start time and length are known there.
        s_pgen.promote = oldest;
    } else if (s_pgen.cur >= 0) {
        PassGeneration& shown = s_pgen.gen[s_pgen.cur];
        if (shown.valid)
            ++s_pgen.unmatched;
        shown.valid = shown.promoted = 0;
        s_pgen.cur = -1;
    }
}

// Binds `texture` as the colour of the interpolation framebuffer for `target`.
void attach_to_fbo(GLenum target, GLuint texture)
{
    // The one framebuffer serves reduced captures, real-frame copies and dumps in turn, so its
    // attachment is set anew on each use. It is left bound to the target; the caller unbinds it.
    if (!s_src.fbo)
        p_glGenFramebuffers(1, &s_src.fbo);
    p_glBindFramebuffer(target, s_src.fbo);
    p_glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

// Image 0 of a generation drawn for the frame on screen is that frame: the source just captured.
void capture_real_frame_into(int slot)
{
    const GLuint image = s_pgen.tex[slot][0];
    // The blit below copies texel for texel, so an image of another size is left as it is.
    if (!image || !s_src.valid || s_pgen.tex_w[slot] != s_src.w || s_pgen.tex_h[slot] != s_src.h)
        return;
    // The shared framebuffer holds the destination, so the source needs a second one, which lives
    // just for this copy.
    GLuint read = 0;
    p_glGenFramebuffers(1, &read);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_src.tex[s_src.cur], 0);
    attach_to_fbo(GL_DRAW_FRAMEBUFFER, image);
    // The scissor box clips blits too. It is turned off for the copy and put back only if it was
    // on.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(0, 0, s_src.w, s_src.h, 0, 0, s_src.w, s_src.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDeleteFramebuffers(1, &read);
}

// Writes every image of the shown generation as an RGB PNG, top row first, named by the dump's
// generation, the image and its phase. Files are created, never replaced.
void dump_generation(int slot)
{
    const GlPresentHost& host = gl_present_host();
    const PassGeneration& g = s_pgen.gen[slot];
    const int w = s_pgen.tex_w[slot], h = s_pgen.tex_h[slot];
    if (host.png_create_rgb && w > 0 && h > 0) {
        std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
        // Bounded by both the generation's image count and the number of textures its slot holds.
        for (int i = 0; i < g.count && i < s_pgen.tex_n[slot]; ++i) {
            if (!s_pgen.tex[slot][i])
                continue;
            attach_to_fbo(GL_READ_FRAMEBUFFER, s_pgen.tex[slot][i]);
            // Rows have to be packed without padding to fit the buffer: at a width of 341 a row is
            // 1023 bytes, and the default alignment of 4 would write 1024 for it. The default is
            // restored afterwards for other readers.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            char path[512];
            const int n = std::snprintf(path, sizeof path, "%s/g%03llu_%02u_a%05u.png", s_pdump.folder.c_str(),
                                        static_cast<unsigned long long>(s_pdump.generation), static_cast<unsigned>(i),
                                        static_cast<unsigned>(g.phase[i]));
            // A path that did not fit the buffer is skipped, since a truncated name could point
            // elsewhere.
            if (n > 0 && n < static_cast<int>(sizeof path) && host.png_create_rgb(path, rgb.data(), w, h) < 0)
                std::printf("kivrel: pass image dump: cannot write %s\n", path);
        }
    }
    // The number advances even when no image was written, so file names follow the promotions
    // since the dump was armed.
    ++s_pdump.generation;
    if (--s_pdump.left <= 0)
        s_pdump = PassDump{};
}

// The generation chosen at the last new frame is shown from this interval on.
void promote_generation(u64 start, u64 end)
{
    if (s_pgen.promote < 0)
        return;
    // The generation shown until now is retired first, which frees its slot for new images.
    if (s_pgen.cur >= 0)
        s_pgen.gen[s_pgen.cur].valid = s_pgen.gen[s_pgen.cur].promoted = 0;
    s_pgen.cur = s_pgen.promote;
    s_pgen.promote = -1;
    PassGeneration& g = s_pgen.gen[s_pgen.cur];
    g.promoted = 1;
    g.start = static_cast<double>(start);
    // The interval's length times the frames it spans: 2 intervals of 166,667 ticks give 333,334.
    // An end that is not after the start gives 0.
    g.length = static_cast<double>(std::max(g.intervals, 1)) * static_cast<double>(end > start ? end - start : 0);
    // This reads the current source, so promotion has to follow the capture of the new frame.
    if (!g.flip_shown)
        capture_real_frame_into(s_pgen.cur);
    ++s_pgen.promotions;
    if (s_pdump.left > 0)
        dump_generation(s_pgen.cur);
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
    // Without a target the host rate is used, and the result is raised to the source rate if
    // lower: a source of 59.94 with a target of 30 presents at 59.94.
    double target = target_hz > 0 ? target_hz : host_hz;
    if (source_hz > target)
        target = source_hz;
    const int enabled = on && target <= 1000 && source_hz <= target && source_hz >= 1 && source_hz <= 1000;
    // Setting the same rates again keeps the sources. Switching off stores rates of 0, so
    // switching on again always differs and starts over.
    if (enabled && (source_hz != s_sw.source_hz || target != s_sw.target_hz))
        interp_reset();
    s_sw.enabled = enabled;
    // The host rate is kept as given even when interpolation ends up off; only the other two fall
    // to 0.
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
    if (rth_record_mode()) {
        const u32 word = suspended != 0 ? 1u : 0u;
        gl_rth_record_words(RT_INTERPOLATION_SUSPENDED, 0, &word, 1);
        return;
    }
    const int value = suspended != 0;
    // Repeating the current state keeps the held sources; only a real change drops them.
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
    // This may reset the sources as a side effect, when the session state differs from the one
    // last seen.
    note_xr_session();
    return s_sw.xr_gated || s_sw.suspended ? 0 : 1;
}

void gl_renderer_interpolation_source_diag(int* source, u32* vblanks_per_flip, u64* captures, u64* duplicates)
{
    gl_rth_acquire("interpolation_source_diag");
    if (source)
        *source = s_sw.source;
    if (vblanks_per_flip)
        *vblanks_per_flip = timing().interp_timing_vblanks_per_flip ? timing().interp_timing_vblanks_per_flip() : 1;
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

void gl_renderer_set_perf_clock(u64 (*ticks)(), u64 frequency, void (*wait)(u64 due))
{
    // A clock without a frequency is refused and SDL's counter stays in use. The wait is accepted
    // only with its clock, because the due times it receives are in that clock's ticks.
    s_perf_ticks = ticks && frequency ? ticks : nullptr;
    s_perf_frequency = frequency;
    s_perf_wait = s_perf_ticks ? wait : nullptr;
}

// Returns 1 when interpolation holds the picture, a repeat included, and 0 when it is off, gated
// or given nothing to read. Position and size are in native pixels and are multiplied by the
// output scale.
int interp_capture(GLuintName read_framebuffer, int x, int y, int w, int h, int linear, int four_three, int source_path,
                   int display_x, int display_y, int new_frame_hint)
{
    if (!s_sw.enabled)
        return 0;
    note_xr_session();
    if (h <= 0 || w <= 0 || !read_framebuffer || s_sw.xr_gated || s_sw.suspended)
        return 0;
    const int scale = std::max(g_gl.scale.out, 1);
    const int src_w = w * scale, src_h = h * scale;
    int cap_w = src_w, cap_h = src_h;
    capture_size(src_w, src_h, four_three, &cap_w, &cap_h);
    const bool changed = cap_w != s_src.w || cap_h != s_src.h || src_w != s_src.src_w || src_h != s_src.src_h ||
                         source_path != s_src.source_path || (four_three != 0) != (s_src.four_three != 0);
    if (s_sw.source == 1) {
        // A moved display origin marks a flip. A guest that redraws in place keeps its origin, so
        // only the caller's hint reveals its new frames.
        const bool new_frame =
            changed || s_src.valid == 0 || new_frame_hint || display_x != s_src.origin_x || display_y != s_src.origin_y;
        s_src.origin_x = display_x;
        s_src.origin_y = display_y;
        double lo = 0, hi = 1;
        if (timing().interp_timing_vblank)
            timing().interp_timing_vblank(new_frame ? 1 : 0, &lo, &hi);
        // Stored before the repeat returns: a repeated VBlank copies no pixels, but its interval
        // still has to show its own share of the way between the two frames.
        s_src.phase_lo = lo;
        s_src.phase_hi = hi;
        if (!new_frame) {
            ++s_src.duplicates;
            return 1;
        }
        choose_generation(display_x, display_y, source_path, cap_w, cap_h);
    } else {
        s_src.phase_lo = 0;
        s_src.phase_hi = 1;
    }
    if (changed) {
        s_src.valid = 0;
        s_src.w = cap_w;
        s_src.h = cap_h;
        s_src.src_w = src_w;
        s_src.src_h = src_h;
        s_src.cur = s_src.prev = 0;
        allocate_sources(cap_w, cap_h);
    }
    // The slot that is not needed any more: the first capture goes to 0, the second to 1, the
    // third back to 0, which by then is the older of the two.
    const int slot = s_src.valid == 0 ? 0 : (s_src.valid == 1 ? 1 - s_src.cur : s_src.prev);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer);
    if (cap_w == src_w && cap_h == src_h) {
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_src.tex[slot]);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * scale, y * scale, src_w, src_h);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        // A reduction needs a blit, because the texture copy above cannot scale.
        if (!s_src.fbo)
            p_glGenFramebuffers(1, &s_src.fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_src.fbo);
        p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_src.tex[slot], 0);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        p_glBlitFramebuffer(x * scale, y * scale, x * scale + src_w, y * scale + src_h, 0, 0, cap_w, cap_h,
                            GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The old current index has to move to prev before cur takes the new slot, or the pair would
    // hold one picture twice.
    if (s_src.valid >= 1)
        s_src.prev = s_src.cur;
    s_src.cur = slot;
    s_src.valid = s_src.valid >= 1 ? 2 : 1;
    s_src.linear = linear;
    s_src.four_three = four_three;
    s_src.source_path = source_path;
    ++s_src.captures;
    return 1;
}

void hold_capture_native_fbo(GLuintName read_framebuffer, int x, int y, int w, int h, int four_three, int linear)
{
    if (w <= 0 || h <= 0 || !read_framebuffer || !g_gl.ctx.gl_context)
        return;
    const int g = std::max(g_gl.scale.out, 1);
    const int src_w = w * g, src_h = h * g;
    int hold_w = src_w, hold_h = src_h;
    capture_size(src_w, src_h, four_three, &hold_w, &hold_h);
    // The returned name is used as a framebuffer, the blit's destination.
    const GLuint hold = hold_ensure_tex(hold_w, hold_h);
    const bool reduced = hold_w != src_w || hold_h != src_h;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hold);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Filtering matters only when the size changes; at equal size the nearest filter copies the
    // texels exactly.
    p_glBlitFramebuffer(g * x, g * y, g * (x + w), g * (y + h), 0, 0, hold_w, hold_h, GL_COLOR_BUFFER_BIT,
                        linear && reduced ? GL_LINEAR : GL_NEAREST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.present.hold_kind = 2;
    g_gl.present.hold_force_4_3 = four_three;
    g_gl.present.hold_linear = linear;
}

int interp_present_source_interval()
{
    if (!s_src.valid || !timing().interp_timing_begin || !timing().interp_timing_next)
        return 0;
    const u64 frequency = gl_renderer_perf_frequency();
    const u64 start = gl_renderer_perf_ticks();
    if (!timing().interp_timing_begin(start, frequency, s_sw.source_hz, s_sw.target_hz, s_src.phase_lo, s_src.phase_hi))
        return 0;
    ++s_src.intervals;
    // Done before the first present so that a new generation starts together with its interval.
    // Without an end hook the length becomes 0.
    promote_generation(start, timing().interp_timing_end ? timing().interp_timing_end() : start);
    const GLuint prev = s_src.tex[s_src.valid == 2 ? s_src.prev : s_src.cur], cur = s_src.tex[s_src.cur];
    u64 due = 0;
    float weight = 0;
    while (timing().interp_timing_next(gl_renderer_perf_ticks(), &due, &weight)) {
        wait_until(due);
        // A pass image is preferred and the blend is the fallback. In hold mode the weight is 1,
        // which shows the newest picture unmixed.
        if (!pass_gen_present(due, s_sw.hold, s_sw.blend_adaptive))
            interp_present_pair(prev, cur, s_sw.hold ? 1.0f : weight, s_sw.blend_adaptive);
    }
    // Waits out what is left after the last present, so the next interval does not begin early.
    if (timing().interp_timing_end)
        wait_until(timing().interp_timing_end());
    cadence_report(gl_renderer_perf_ticks(), frequency);
    return 1;
}

int interp_pair_shape(InterpPairShape* out)
{
    if (!g_gl.ctx.gl_context || !s_sw.enabled)
        return 0;
    note_xr_session();
    if (s_sw.suspended || s_sw.xr_gated || !s_src.valid)
        return 0;
    // A null output only asks whether a pair could be presented.
    if (out) {
        // A reduced capture is drawn texel for texel; a full one holds `scale` texels a native pixel.
        const int scale = std::max(g_gl.scale.out, 1);
        // A 2560x1920 picture at scale 8, captured at 1440x1080, reports scale 1 and a native size
        // of 320x240; captured whole, it reports scale 8.
        const int reduced = s_src.w != s_src.src_w || s_src.h != s_src.src_h;
        *out = {s_src.w,      s_src.h,          reduced ? 1 : scale, s_src.src_w / scale, s_src.src_h / scale,
                s_src.linear, s_src.four_three, s_src.source_path};
    }
    return 1;
}

void interp_note_swap() { ++s_src.swaps; }

void interp_present_mode(int* hold, int* blend_mode)
{
    *hold = s_sw.hold;
    *blend_mode = s_sw.blend_adaptive;
}

void interp_interval_counts(u64* intervals, u64* idle_ticks, double* source_hz)
{
    if (source_hz)
        *source_hz = s_sw.source_hz;
    if (intervals)
        *intervals = s_src.intervals;
    if (idle_ticks)
        *idle_ticks = s_src.idle_ticks;
}

void interp_forget_objects()
{
    // The names are dropped, not deleted: they belonged to the lost context, and the same numbers
    // may name other objects in a new one. The zero sizes make the next capture allocate again.
    s_src.tex[0] = s_src.tex[1] = 0;
    s_src.fbo = 0;
    s_src.valid = 0;
    s_pgen = PassGenerationSlots{};
    s_src.w = s_src.h = s_src.src_w = s_src.src_h = 0;
    interp_present_forget_objects();
}

int xr_mirror_mode()
{
    if (s_xr_mirror >= 0)
        return s_xr_mirror;
    const char* v = psx_env_value("PSX_VR_DESKTOP_MIRROR");
    // Unset or empty means 1, a leading 0 turns the mirror off, and a value that matches none of
    // the words falls back to 1.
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

// Handed out by reference: the caller works on the same slots that captures and promotions here
// read and change.
PassGenerationSlots& interp_pass_generations() { return s_pgen; }

void interp_invalidate() { interp_reset(); }

int gl_dump_folder_accepted(const char* folder, const char* dump)
{
    // Leaves room in the 512-byte path of dump_generation: at most 399 characters of folder plus a
    // file name of up to 49.
    if (std::strlen(folder) >= 400) {
        std::printf("kivrel: %s refused: the folder name is too long\n", dump);
        return 0;
    }
    std::error_code error;
    // The link itself is examined, not its target, so a symbolic link to a folder is refused, as
    // is a missing path.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)) || error) {
        std::printf("kivrel: %s refused: %s is not a plain folder\n", dump, folder);
        return 0;
    }
    return 1;
}

int gl_renderer_pass_dump_arm(const char* folder, int count)
{
    // An earlier dump is disarmed first, so a refused call, or one with a count of 0, also cancels
    // it.
    s_pdump = PassDump{};
    if (!folder || !folder[0] || count <= 0 || !gl_dump_folder_accepted(folder, "pass image dump"))
        return 0;
    s_pdump.folder = folder;
    s_pdump.left = count;
    return count;
}
