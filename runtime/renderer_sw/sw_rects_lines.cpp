/*
 * Draws rectangles and lines, and fills and copies blocks, in software on 16-bit pixels. Each
 * rectangle or line goes to native VRAM first, then to the scaled surface g_hr if there is one,
 * then to the wide surface if one is the target; fills and copies here touch only the first two.
 * Target-level routines take a RasterTarget and coordinates in its own pixels, while the sw_draw
 * entries take native coordinates and multiply them by g_scale. Modulation colour, raw flag,
 * filter and mask bits come from globals, which must be set before the call.
 */
#include "renderer_sw/sw_rects_lines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/uv_bounds.h"
#include "gpu/vram_dirty.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_texels.h"
#include "renderer_sw/sw_wide.h"

namespace {

// The rows and columns of a w x h rectangle at (x, y) that the target allows, as offsets into the
// rectangle: i in [i_from, i_to), j in [j_from, j_to). 64-bit so that no size overflows.
struct Span {
    // An empty intersection shows up as from >= to, so loops over the span simply do not run.
    s64 i_from, i_to, j_from, j_to;
};

Span clip_rect(const RasterTarget& t, int x, int y, int w, int h)
{
    // Clip limits are inclusive, hence the + 1 below. A rectangle at x = -5 with w = 10 against a
    // left limit of 0 gets j_from = 5: offsets count from the unclipped corner, so texture
    // coordinates worked out from them do not shift when the edge is cut.
    const s64 top = std::max<s64>({0, t.clip_y1}), bottom = std::min<s64>(t.clip_y2, t.height - 1);
    const s64 left = std::max<s64>({0, t.clip_x1}), right = std::min<s64>(t.clip_x2, t.width - 1);
    Span s;
    s.i_from = std::max<s64>(0, top - y);
    s.i_to = std::min<s64>(h, bottom - y + 1);
    s.j_from = std::max<s64>(0, left - x);
    s.j_to = std::min<s64>(w, right - x + 1);
    return s;
}

// How a rectangle lands in the wide surface: the backdrop stretch moves both ends.
struct WidePlacement {
    int x, w;
    bool stretched;
};

WidePlacement wide_place(int x, int w)
{
    // Results are in surface pixels: the wide offset is added in native columns and the sum is
    // then scaled. At scale 2 with offset 53, x = 10 lands on 126.
    const i32 s = g_scale, o = sw_wide_offset();
    if (sw_wide_backdrop_stretch()) {
        // Both ends are mapped and the width is their difference, so two rectangles that share an
        // edge before the stretch still share it afterwards, with no gap or overlap from rounding.
        const i32 x0 = sw_wide_stretch_x(x), x1 = sw_wide_stretch_x(x + w);
        return {s * (x0 + o), s * (x1 - x0), true};
    }
    return {s * (x + o), s * w, false};
}

}  // namespace

// ---- target-level routines ----

void raster_flat_rect(const RasterTarget& t, int x, int y, int w, int h, u16 colour)
{
    const Span s = clip_rect(t, x, y, w, h);
    for (s64 i = s.i_from; i < s.i_to; ++i)
        put_untextured_run(t, static_cast<int>(x + s.j_from), static_cast<int>(x + s.j_to), static_cast<int>(y + i),
                           colour);
}

void raster_textured_rect(const RasterTarget& t, int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                          int page)
{
    if (w <= 0 || h <= 0)
        return;
    // Target pixels per native pixel, at least 1 because it is used as a divisor below.
    const int sc = std::max(t.scale, 1);
    const bool filter = g_texture_filter != 0;
    const float o = sw_filter_offset(t.scale);
    const Span s = clip_rect(t, x, y, w, h);
    // A 4-bit page's CLUT is read and modulated once for the whole rectangle, unless its rows hold it.
    Clut4Colours clut4;
    const Clut4Colours* colours = nullptr;
    u64 pairs[256];
    if (!filter && s.i_from < s.i_to) {
        // Every row has the same page and CLUT, so the first row is enough to learn the colour
        // depth.
        const TexelRow first(v, page, clut_x, clut_y);
        // Colours read in advance are right only if the rectangle does not draw over its own CLUT,
        // so the target rows about to be written are checked first.
        if (first.depth == 0 &&
            sw_clut4_colours_hold(t, static_cast<int>(y + s.i_from), static_cast<int>(y + s.i_to), first)) {
            clut4 = sw_clut4_colours(first);
            // The pair table is considered only at scale 1, where neighbouring pixels are
            // neighbouring texels; at larger scales each texel repeats. It lives in this
            // function's stack frame, so clut4 must not outlive the call.
            if (sc == 1 && sw_clut4_pairs(clut4, (s.i_to - s.i_from) * (s.j_to - s.j_from), pairs))
                clut4.pairs = pairs;
            colours = &clut4;
        }
    }
    for (s64 i = s.i_from; i < s.i_to; ++i) {
        if (filter) {
            for (s64 j = s.j_from; j < s.j_to; ++j) {
                // Dividing as a float keeps the position inside the texel, which the bilinear
                // fetch needs. At scale 4, j = 6 is 1.5 texels from u before the offset is added.
                const u16 texel = texel_fetch_bilinear(static_cast<float>(j) / sc + u + o,
                                                       static_cast<float>(i) / sc + v + o, page, clut_x, clut_y);
                put_textured(t, static_cast<int>(x + j), static_cast<int>(y + i), texel, g_mod_r, g_mod_g, g_mod_b,
                             g_raw_texture);
            }
            continue;
        }
        // Each texel row serves sc target rows, and the coordinate wraps at 256. At scale 2, row i
        // = 5 reads v + 2; with v = 255 that is row 1.
        const int tv = static_cast<int>((v + i / sc) & 0xFF);
        // A clipped left edge can fall inside a texel, so the start is passed as a texel and a
        // position within it. At scale 2, j_from = 5 gives texel u + 2 and position 1.
        put_textured_rect_row(t, static_cast<int>(x + s.j_from), static_cast<int>(x + s.j_to), static_cast<int>(y + i),
                              TexelRow(tv, page, clut_x, clut_y), static_cast<int>(u + s.j_from / sc),
                              static_cast<int>(s.j_from % sc), sc, colours);
    }
}

void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 int clut_x, int clut_y, int page)
{
    // Besides skipping empty rectangles, this protects the divisions by w and h below, and a
    // stretched width passed in by the wide path is covered as well.
    if (w <= 0 || h <= 0)
        return;
    const bool filter = g_texture_filter != 0;
    const float o = sw_filter_offset(t.scale);
    // Signed 64-bit differences: a u1 below u0 gives a negative step and so a mirrored image, and
    // the products with i and j cannot overflow.
    const s64 du = s64{u1} - u0, dv = s64{v1} - v0;
    const Span s = clip_rect(t, x, y, w, h);
    for (s64 i = s.i_from; i < s.i_to; ++i) {
        const s64 v = v0 + (dv * i) / h;
        for (s64 j = s.j_from; j < s.j_to; ++j) {
            // u1 is an exclusive end. Drawing texels 0 to 16 across 32 pixels, j = 5 reads 5 * 16
            // / 32 = 2. Mirrored from 15 to -1 across 16 pixels, j = 3 reads 15 - 3 = 12.
            const s64 u = u0 + (j * du) / w;
            const u16 texel =
                filter ? texel_fetch_bilinear(static_cast<float>(j * du) / w + u0 + o,
                                              static_cast<float>(i * dv) / h + v0 + o, page, clut_x, clut_y)
                       : texel_fetch(static_cast<int>(u & 0xFF), static_cast<int>(v & 0xFF), page, clut_x, clut_y);
            put_textured(t, static_cast<int>(x + j), static_cast<int>(y + i), texel, g_mod_r, g_mod_g, g_mod_b,
                         g_raw_texture);
        }
    }
}

// ---- rectangle entries ----

void sw_draw_flat_rect(int x, int y, int w, int h, u16 colour)
{
    raster_flat_rect(sw_vram_target(), x, y, w, h, colour);
    const i32 s = g_scale;
    if (g_hr)
        raster_flat_rect(sw_hr_target(), x * s, y * s, w * s, h * s, colour);
    RasterTarget wide;
    if (sw_wide_target(&wide)) {
        // A rectangle that covers the region is drawn across the full surface width, margins
        // included, so the margins do not keep the old picture beside it. Others are only shifted
        // or stretched.
        if (sw_wide_covers_region(x, w)) {
            raster_flat_rect(wide, 0, y * s, s * g_wide_w, h * s, colour);
        } else {
            const WidePlacement p = wide_place(x, w);
            raster_flat_rect(wide, p.x, y * s, p.w, h * s, colour);
        }
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page)
{
    sw_note_hd_replacements();
    // The limits come from the native rectangle and are set once before any target is drawn, so
    // all the copies are filtered within the same bounds.
    if (g_texture_filter)
        gr_uv_bounds_rect(u, v, u + w, v + h, g_uv_lim);
    raster_textured_rect(sw_vram_target(), x, y, w, h, u, v, clut_x, clut_y, page);
    const i32 s = g_scale;
    if (g_hr)
        raster_textured_rect(sw_hr_target(), x * s, y * s, w * s, h * s, u, v, clut_x, clut_y, page);
    RasterTarget wide;
    if (sw_wide_target(&wide)) {
        // A stretched copy no longer has a whole number of target pixels per texel, which the
        // plain routine relies on, so it takes the routine that interpolates between end
        // coordinates.
        const WidePlacement p = wide_place(x, w);
        if (p.stretched)
            raster_textured_rect_scaled(wide, p.x, y * s, p.w, h * s, u, v, u + w, v + h, clut_x, clut_y, page);
        else
            raster_textured_rect(wide, p.x, y * s, p.w, h * s, u, v, clut_x, clut_y, page);
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int page)
{
    sw_note_hd_replacements();
    if (w <= 0 || h <= 0)
        return;
    if (g_texture_filter)
        gr_uv_bounds_rect(u0, v0, u1, v1, g_uv_lim);
    raster_textured_rect_scaled(sw_vram_target(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    const i32 s = g_scale;
    if (g_hr)
        raster_textured_rect_scaled(sw_hr_target(), x * s, y * s, w * s, h * s, u0, v0, u1, v1, clut_x, clut_y, page);
    RasterTarget wide;
    if (sw_wide_target(&wide)) {
        const WidePlacement p = wide_place(x, w);
        raster_textured_rect_scaled(wide, p.x, y * s, p.w, h * s, u0, v0, u1, v1, clut_x, clut_y, page);
    }
}

// ---- lines ----

void hr_put_block_opaque(int x, int y, u16 colour)
{
    if (!g_hr)
        return;
    // One native pixel becomes an s x s block: at scale 4, x = 10 covers columns 40 to 43.
    const RasterTarget t = sw_hr_target();
    const i32 s = g_scale;
    for (i32 l = 0; l < s; ++l)
        for (i32 m = 0; m < s; ++m)
            put_untextured(t, x * s + m, y * s + l, colour);
}

namespace {

void plot_line_point(const RasterTarget& vram_target, int x, int y, u16 colour)
{
    put_untextured(vram_target, x, y, colour);
    hr_put_block_opaque(x, y, colour);
    wide_put_block_opaque(x, y, colour);
}

// Bresenham over both end points inclusive; `colour_at(k)` gives the colour of step k.
template <class ColourAt>
void walk_line(int x0, int y0, int x1, int y1, ColourAt&& colour_at)
{
    const RasterTarget vt = sw_vram_target();
    // Widened before subtracting, so that end points far apart do not overflow an int.
    const s64 dx = std::abs(s64{x1} - x0), dy = std::abs(s64{y1} - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    s64 err = dx - dy;
    int x = x0, y = y0;
    // The loop has no count of its own and ends when the last point has been plotted, so a line
    // with equal ends still draws one pixel. It takes max(dx, dy) steps, the number that
    // sw_draw_shaded_line divides by.
    for (s64 k = 0;; ++k) {
        plot_line_point(vt, x, y, colour_at(k));
        if (x == x1 && y == y1)
            break;
        // e2 is taken before err changes, so both tests see the same value and one step can move
        // diagonally. From (0, 0) to (3, 1) the points are (0, 0), (1, 0), (2, 1) and (3, 1).
        const s64 e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace

void sw_draw_line(int x0, int y0, int x1, int y1, u16 colour)
{
    walk_line(x0, y0, x1, y1, [colour](s64) { return colour; });
}

void sw_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1)
{
    const s64 dx = std::abs(s64{x1} - x0), dy = std::abs(s64{y1} - y0);
    // At least 1, so that a single-point line does not divide by zero.
    const s64 n = std::max<s64>(std::max(dx, dy), 1);
    const s64 r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const s64 r1 = c1 & 31, g1 = (c1 >> 5) & 31, b1 = (c1 >> 10) & 31;
    walk_line(x0, y0, x1, y1, [&](s64 k) {
        // Step n lands exactly on c1. From red 31 to 0 over three steps the values are 31, 21, 11
        // and 0. The result is built from the three channels only, so bit 15 of the end colours is
        // dropped.
        const s64 r = r0 + (k * (r1 - r0)) / n, g = g0 + (k * (g1 - g0)) / n, b = b0 + (k * (b1 - b0)) / n;
        return static_cast<u16>(r | g << 5 | b << 10);
    });
}

// ---- fill and copy ----

void sw_fill_rect(int x, int y, int w, int h, u16 colour)
{
    if (w <= 0 || h <= 0)
        return;
    // Larger sizes would only wrap onto pixels already filled, and the cap also keeps a row to two
    // runs.
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const int x0 = x & 1023, y0 = y & 511;
    // A fill wraps at VRAM's right edge: at most two runs a row, which meet when w is the full width.
    const int first = std::min(w, 1024 - x0);
    for (int i = 0; i < h; ++i) {
        u16* row = g_vram + ((y0 + i) & 511) * 1024;
        sw_fill_pixels(row + x0, static_cast<size_t>(first), colour);
        sw_fill_pixels(row, static_cast<size_t>(w - first), colour);
    }
    gpu_vram_dirty_mark_rect(x, y, w, h);
    if (!g_hr)
        return;
    // The surface wraps as VRAM does, and its rows take the same two runs scaled.
    const i32 s = g_scale;
    const int hr_x0 = x0 * s, hr_w = w * s, hr_first = first * s;
    for (int i = 0; i < h * s; ++i) {
        u16* row = g_hr + static_cast<ptrdiff_t>((y0 * s + i) % g_hr_h) * g_hr_w;
        sw_fill_pixels(row + hr_x0, static_cast<size_t>(hr_first), colour);
        sw_fill_pixels(row, static_cast<size_t>(hr_w - hr_first), colour);
    }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const i32 s = g_scale;
    u16 line[1024];
    // The source row's S x S blocks, block k at [k * s * s, (k + 1) * s * s), row-major.
    u16* blocks = g_hr ? static_cast<u16*>(std::malloc(sizeof(u16) * w * s * s)) : nullptr;
    // ORed into each pixel written, so with the mask-set bit on every copied pixel comes out
    // protected against later masked draws.
    const u16 set_bit = g_mask_set_bit ? 0x8000 : 0;
    // Rows that wrap at neither edge and whose pixels all go through as they are move as one block: the
    // whole source row is read before any of it is written, as a move within one row needs.
    const bool block_rows =
        !blocks && !g_mask_check_bit && !set_bit && (src_x & 1023) + w <= 1024 && (dst_x & 1023) + w <= 1024;
    // Rows go from top to bottom and each is read after the one before was written. An overlapping
    // copy one line down therefore reads rows it has just written and repeats the first row.
    for (int i = 0; i < h; ++i) {
        const int src_row = (src_y + i) & 511, dst_row = (dst_y + i) & 511;
        if (block_rows) {
            std::memmove(g_vram + dst_row * 1024 + (dst_x & 1023), g_vram + src_row * 1024 + (src_x & 1023),
                         sizeof(u16) * w);
            gpu_vram_dirty_mark_row(dst_row);
            continue;
        }
        // The row is buffered whole before writing, so a sideways overlap within one row reads the
        // old pixels; the scaled blocks are buffered for the same reason.
        for (int k = 0; k < w; ++k)
            line[k] = g_vram[src_row * 1024 + ((src_x + k) & 1023)];
        if (blocks) {
            for (int k = 0; k < w; ++k) {
                const int col = (src_x + k) & 1023;
                for (int l = 0; l < s; ++l)
                    for (int m = 0; m < s; ++m)
                        blocks[(k * s + l) * s + m] =
                            g_hr[static_cast<ptrdiff_t>((s * src_row + l) % g_hr_h) * g_hr_w + (s * col + m) % g_hr_w];
            }
        }
        for (int j = 0; j < w; ++j) {
            u16& dst = g_vram[dst_row * 1024 + ((dst_x + j) & 1023)];
            // A protected destination pixel is skipped before either surface is written, so VRAM
            // and the scaled copy stay in step.
            if (g_mask_check_bit && (dst & 0x8000))
                continue;
            dst = line[j] | set_bit;
            if (!blocks)
                continue;
            const int col = (dst_x + j) & 1023;
            for (int l = 0; l < s; ++l)
                for (int m = 0; m < s; ++m)
                    g_hr[static_cast<ptrdiff_t>((s * dst_row + l) % g_hr_h) * g_hr_w + (s * col + m) % g_hr_w] =
                        blocks[(j * s + l) * s + m] | set_bit;
        }
        gpu_vram_dirty_mark_row(dst_row);
    }
    std::free(blocks);
}
