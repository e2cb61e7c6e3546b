// The picture's fit in the window, the present program's draw of one source rectangle, the bezel, the
// present settings, the reduction of a wide aspect to what the GPU can hold and the captures of the
// display at internal resolution.
#include "renderer_gl/gl_present_draw.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_shaders.h"
#include "renderer_gl/gl_state.h"
#include "renderer_sw/sw_transfers.h"

namespace {

// The set_ helpers skip a negative location, which is how GL reports a uniform that the linked
// program lacks. The present program comes in several variants, so the draws below can set
// uniforms without asking which variant is bound.
void set_int(GLint location, int value)
{
    if (location >= 0)
        p_glUniform1i(location, value);
}

void set_float(GLint location, float value)
{
    if (location >= 0)
        p_glUniform1f(location, value);
}

void set_vec2(GLint location, float a, float b)
{
    if (location >= 0)
        p_glUniform2f(location, a, b);
}

void set_vec4(GLint location, const float v[4])
{
    if (location >= 0)
        p_glUniform4f(location, v[0], v[1], v[2], v[3]);
}

// Unbinds the vertex array and the program when done, so every draw must select its program and
// set its uniforms again beforehand.
void draw_present_rectangle()
{
    p_glBindVertexArray(g_gl.arrays.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, kGlPresentVertices);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

}  // namespace

// ---- the window fit ----

PresentFit gl_present_fit_window(int W, int H, int num, int den)
{
    // One non-positive term replaces both, which also keeps the divisions below from dividing by
    // zero.
    if (num <= 0 || den <= 0)
        num = 4, den = 3;
    PresentFit f{};
    f.vw = W;
    // Tries the full width first and falls back to the full height when the result is too tall. A
    // 1920x1080 window at 4:3 gives 3 * 1920 / 4 = 1440 lines, more than 1080, so the width
    // becomes 4 * 1080 / 3 = 1440 and dx (1920 - 1440) / 2 = 240. The products are 64-bit so that
    // large aspect terms cannot overflow an int.
    f.vh = static_cast<i32>(static_cast<s64>(den) * W / num);
    if (f.vh > H) {
        f.vw = static_cast<i32>(static_cast<s64>(num) * H / den);
        f.vh = H;
    }
    f.dx = (W - f.vw) / 2;
    f.dy = (H - f.vh) / 2;
    return f;
}

int gl_present_window_size(int* W, int* H)
{
    *W = *H = 0;
    if (!g_gl.ctx.window)
        return 0;
    // The drawable size is in pixels and can exceed the window size on high-DPI displays; the GL
    // viewports need pixels.
    SDL_GL_GetDrawableSize(g_gl.ctx.window, W, H);
    return *W > 0 && *H > 0;
}

// ---- drawing ----

int gl_present_area_resolve(int scale, float src_w, float src_h, int dst_w, int dst_h)
{
    if (scale < 2 || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0)
        return 0;
    // Compares texels with window pixels on each axis; one axis over the limit is enough. 240
    // lines at scale 4 are 960 texels: 720 window lines give 1.33 and the area resolve, 1080 give
    // 0.89 and the ordinary filter.
    return scale * src_h / dst_h > 1.25f || scale * src_w / dst_w > 1.25f;
}

void gl_present_uv_rect(float extent_w, float extent_h, float src_x, float src_y, float src_w, float src_h,
                        int top_down, int scale, float out[4])
{
    // Half a texel in source units, 0.125 at scale 4. The inset puts the edges on texel centres,
    // so linear filtering does not blend in texels from outside the rectangle: 320 columns from 0
    // run from 0.125 to 319.875.
    const float half = scale >= 2 ? 0.5f / scale : 0.5f;
    const float u0 = (src_x + half) / extent_w, u1 = (src_x + src_w - half) / extent_w;
    const float v_top = (src_y + half) / extent_h, v_bottom = (src_y + src_h - half) / extent_h;
    out[0] = u0;
    out[2] = u1;
    // Swapping the two v values flips the picture vertically; the inset stays the same.
    out[1] = top_down ? v_top : v_bottom;
    out[3] = top_down ? v_bottom : v_top;
}

void present_target_quad(GLuint texture, float extent_w, float extent_h, float src_x, float src_y, float src_w,
                         float src_h, int smooth, int dst_x, int dst_y, int dst_w, int dst_h, int top_down,
                         int gamma_on, int scale)
{
    const int area = gl_present_area_resolve(scale, src_w, src_h, dst_w, dst_h);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(dst_x, dst_y, dst_w, dst_h);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The area resolve gets linear filtering even when smoothing is off. The filter is stored in
    // the texture object, so it is set again on each draw.
    const GLint filter = smooth || area ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

    const int scanline = g_gl.present.scanline_on && top_down && extent_h > 0 && dst_h > 0 && src_h > 0;
    const float gamma = gamma_on ? g_gl.present.present_gamma : 1.0f;
    // Must come before the uniforms: it binds the program that they go to and points present_cur
    // at its locations.
    gl_present_use_program({area ? 3 : 0, 0, scanline, gl_present_gamma_drawn(gamma)});
    set_int(g_gl.programs.present_cur->tex, 0);
    set_float(g_gl.programs.present_cur->gamma, gamma);
    if (area) {
        // The texture's size in texels, then the window pixels per texel: 240 lines at scale 4
        // drawn 720 high give 720 / 960 = 0.75.
        set_vec2(g_gl.programs.present_cur->tex_size, extent_w * scale, extent_h * scale);
        set_vec2(g_gl.programs.present_cur->sharp_scale, dst_w / (scale * src_w), dst_h / (scale * src_h));
    }
    if (scanline) {
        set_int(g_gl.programs.present_cur->scanline, 1);
        set_float(g_gl.programs.present_cur->scanline_strength, g_gl.present.scanline_strength);
        set_float(g_gl.programs.present_cur->scanline_lines, extent_h);
        // Window pixels per source line, 4.5 for 240 lines drawn 1080 high.
        set_float(g_gl.programs.present_cur->scanline_scale, dst_h / src_h);
    } else {
        // Uniforms keep their values between draws, so a program that has this switch must have it
        // cleared explicitly.
        set_int(g_gl.programs.present_cur->scanline, 0);
    }
    float rect[4];
    gl_present_uv_rect(extent_w, extent_h, src_x, src_y, src_w, src_h, top_down, scale, rect);
    set_vec4(g_gl.programs.present_cur->uv_rect, rect);
    draw_present_rectangle();
}

int present_bezel(int window_w, int window_h, int dst_x, int dst_y, int dst_w, int dst_h)
{
    if (window_w <= 0 || window_h <= 0 || !g_gl.present.bezel_tex || !g_gl.programs.present)
        return 0;
    // A picture that covers the window leaves no border to fill.
    if (dst_x <= 0 && dst_y <= 0 && dst_w >= window_w && dst_h >= window_h)
        return 0;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // With blending off the artwork replaces every pixel of the window, so the bezel has to be
    // drawn before the picture.
    glDisable(GL_BLEND);
    glViewport(0, 0, window_w, window_h);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_gl.present.bezel_tex);
    // The artwork unfiltered and not recoloured, whatever the previous draw used.
    gl_present_use_program({0, 0, 0, 0});
    set_int(g_gl.programs.present_cur->tex, 0);
    set_float(g_gl.programs.present_cur->gamma, 1.0f);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    set_vec4(g_gl.programs.present_cur->uv_rect, whole);
    set_int(g_gl.programs.present_cur->scanline, 0);
    set_vec2(g_gl.programs.present_cur->tex_size, 1.0f, 1.0f);
    draw_present_rectangle();
    return 1;
}

// ---- settings ----

int gl_renderer_set_display_aspect(int num, int den)
{
    gl_rth_acquire("set_display_aspect");
    if (num > 0 && den > 0) {
        g_gl.present.aspect_num = num;
        g_gl.present.aspect_den = den;
    } else {
        g_gl.present.aspect_num = 4;
        g_gl.present.aspect_den = 3;
    }
    return g_gl.present.aspect_num;
}

void gl_renderer_get_display_aspect(int* num, int* den)
{
    if (num)
        *num = g_gl.present.aspect_num;
    if (den)
        *den = g_gl.present.aspect_den;
}

int gl_renderer_fit_wide_aspect(int display_w, int* num, int* den)
{
    if (g_gl.scale.max_dim <= 0 || !g_gl.mode.raster_ok)
        return 0;
    // Takes the larger of the current and the allocated scale, so the reduced aspect fits both.
    const int k = std::max({g_gl.scale.out, g_gl.scale.allocated, 1});
    // The limit is in VRAM pixels: a 4096 texture at scale 8 allows 512. When even 512 pixels at
    // this scale exceed the GPU's limit, 1 forces the 4:3 result below.
    const s64 limit = 512 * k > g_gl.scale.max_dim ? 1 : std::max(g_gl.scale.max_dim / k, 1);
    if (display_w <= 0 || !num || !den)
        return 0;
    const u64 a = static_cast<u64>(display_w);
    u64 need = a;
    // Cross-multiplied test for wider than 4:3; other aspects need just the display's own width.
    if (*num > 0 && *den > 0 && 3 * static_cast<s64>(*num) > 4 * static_cast<s64>(*den)) {
        const u64 n = static_cast<u64>(*num), d = static_cast<u64>(*den);
        // Adds the extra width as two equal margins, each rounded to nearest. For 320 at 16:9 a
        // margin is (320 * 12 + 36) / 72 = 53, so 426 pixels are needed.
        need = a + 2 * ((a * (3 * n - 4 * d) + 4 * d) / (8 * d));
    }
    if (need <= static_cast<u64>(limit))
        return 0;
    // No room for anything wider than the display itself.
    if (limit - 1 <= static_cast<s64>(a)) {
        *num = 4;
        *den = 3;
        return 1;
    }
    // Solves width = a * 3n / 4d for limit - 1; the spare pixel absorbs the rounding of the
    // margins. With limit 512 and a = 320 this is 2044:960, reduced to 511:240, whose margins of
    // 95.5 round up to 96 and give exactly 512.
    const s64 n = 4 * (limit - 1), d = 3 * static_cast<s64>(a);
    const s64 g = std::gcd(n, d);
    *num = static_cast<int>(n / g);
    *den = static_cast<int>(d / g);
    return 1;
}

float gl_present_gamma_value(float gamma)
{
    // Tested before the clamp, because std::clamp passes a NaN through.
    if (!std::isfinite(gamma))
        gamma = 1.0f;
    gamma = std::clamp(gamma, 0.5f, 3.0f);
    // Snapping to exactly 1 lets gl_present_gamma_drawn, which compares exactly, leave the gamma
    // step out.
    if (std::fabs(gamma - 1.0f) <= 0.005f)
        gamma = 1.0f;
    return gamma;
}

void gl_renderer_set_post_gamma(float gamma)
{
    gl_rth_acquire("set_post_gamma");
    gamma = gl_present_gamma_value(gamma);
    // Compares the stored form, so a request that normalises to the current gamma causes no
    // redraw.
    if (gamma == g_gl.present.present_gamma)
        return;
    g_gl.present.present_gamma = gamma;
    // The gamma changes the picture without any VRAM write, so all rows are marked dirty to make
    // the next presents draw.
    for (u64& row : g_gl.coh.present_dirty)
        row = ~u64{0};
    g_gl.present.last_present_path = -1;
    // Raises the count to 2 but keeps a larger one already pending.
    g_gl.coh.force_present_remaining = std::max(g_gl.coh.force_present_remaining, 2);
    gl_present_drop_hold();
}

float gl_renderer_get_post_gamma() { return g_gl.present.present_gamma; }

int gl_renderer_set_scanlines(int on, float strength)
{
    gl_rth_acquire("set_scanlines");
    g_gl.present.scanline_on = on ? 1 : 0;
    // A non-finite strength keeps the previous one. The strength is stored even when scanlines are
    // switched off.
    g_gl.present.scanline_strength =
        std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : g_gl.present.scanline_strength;
    return g_gl.present.scanline_on;
}

int gl_renderer_get_scanlines(float* strength)
{
    if (strength)
        *strength = g_gl.present.scanline_strength;
    return g_gl.present.scanline_on;
}

void gl_renderer_set_fmv_filter(int filter)
{
    gl_rth_acquire("set_fmv_filter");
    if (filter >= 0 && filter <= 3)
        g_gl.present.fmv_filter_cfg = filter;
}

int gl_renderer_set_fmv_chroma_smoothing(int on)
{
    gl_rth_acquire("fmv_chroma");
    g_gl.present.fmv_chroma = on ? 1 : 0;
    return g_gl.present.fmv_chroma;
}

int gl_renderer_fmv_chroma_smoothing() { return g_gl.present.fmv_chroma; }
u64 gl_renderer_fmv_chroma_frames()
{
    gl_rth_acquire("fmv_chroma_stats");
    return g_gl.present.fmv_chroma_frames;
}

int gl_renderer_note_present_depth24(int depth24)
{
    gl_rth_acquire("present_d24");
    g_gl.present.present_d24 = depth24 ? 1 : 0;
    return g_gl.present.present_d24;
}

// ---- the bezel ----

int gl_renderer_set_bezel(const u8* rgba, int w, int h)
{
    gl_rth_acquire("set_bezel");
    // Texture names die with their context, so without one the name is just forgotten. The old
    // artwork goes before the new is checked; a failed call therefore leaves no bezel.
    if (g_gl.present.bezel_tex && g_gl.ctx.gl_context)
        glDeleteTextures(1, &g_gl.present.bezel_tex);
    g_gl.present.bezel_tex = 0;
    if (!rgba || w <= 0 || h <= 0)
        return 1;
    if (!g_gl.ctx.gl_context || !g_gl.mode.raster_ok)
        return 0;
    glGenTextures(1, &g_gl.present.bezel_tex);
    if (!g_gl.present.bezel_tex)
        return 0;
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_gl.present.bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Without mipmaps the minifying filter must be changed from GL's default, which would leave
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Back to GL's initial value, as this setting applies to later uploads in the context too.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int gl_renderer_has_bezel() { return g_gl.present.bezel_tex != 0; }

// ---- captures at internal resolution ----

int gl_renderer_capture_display_hires(u32* out, int stride, int x, int y, int w, int h)
{
    gl_rth_acquire("capture_display_hires");
    // The stride is in bytes and must hold a row at internal resolution: 320 pixels at scale 4
    // need 5120.
    if (w <= 0 || h <= 0 || !out || static_cast<s64>(stride) < static_cast<s64>(w) * g_gl.scale.out * 4)
        return 0;
    depth24_upload_policy();
    // The readback counts its capacity in whole u32 pixels, hence the multiple of 4.
    if (stride > 0 && stride % 4 == 0 && g_gl.mode.raster_ok && !g_gl.mode.depth24_skip_uploads) {
        // Includes row padding, and is capped at 1 << 30 below so that it fits an int.
        const s64 capacity = static_cast<s64>(stride / 4) * h * g_gl.scale.out;
        const int n = gl_read_display_argb(x, y, w, h, out, stride, static_cast<int>(std::min<s64>(capacity, 1 << 30)),
                                           nullptr, nullptr);
        if (n > 0)
            return n;
    }
    // Reached when the readback is ruled out or delivers nothing; the software renderer then
    // produces the capture, after ensure_cpu.
    ensure_cpu();
    return sw_render_display_hires(out, stride, x, y, w, h);
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, u32* out, int capacity, int* out_w, int* out_h)
{
    gl_rth_acquire("read_display_hires");
    // Rows are packed, so the stride follows from the width and scale. Unlike the capture above
    // there is no software fallback, and the caller gets the readback's result as it is.
    return gl_read_display_argb(x, y, w, h, out, w * g_gl.scale.out * 4, capacity, out_w, out_h);
}
