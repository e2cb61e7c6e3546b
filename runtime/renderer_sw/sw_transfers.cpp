/*
 * Moves pixels between caller buffers and the 1024 x 512 array g_vram, and expands rectangles of
 * it to 32-bit pixels for display. Each write lands in g_vram, marks the rows it touched as dirty
 * and, when g_hr exists, is repeated there at the internal scale. Reads and the plain display path
 * use g_vram alone; the scaled display path reads g_hr, so it depends on uploads having filled
 * both.
 */
#include "renderer_sw/sw_transfers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/color555.h"
#include "gpu/vram_dirty.h"
#include "renderer_sw/sw_renderer.h"

namespace {

// The % operator keeps the sign of v, so a negative remainder is moved up by n: wrap(-3, 1024)
// gives 1021. n must be positive.
inline s64 wrap(s64 v, s64 n)
{
    v %= n;
    return v < 0 ? v + n : v;
}

// The internal-scale surface wraps like VRAM.
inline u16* hr_pixel(s64 row, s64 col) { return g_hr + wrap(row, g_hr_h) * g_hr_w + wrap(col, g_hr_w); }

// Fills the S x S block of VRAM pixel (col, row) in the internal-scale surface.
inline void hr_fill_block(int col, int row, u16 value)
{
    const i32 s = g_scale;
    for (i32 l = 0; l < s; ++l)
        for (i32 m = 0; m < s; ++m)
            *hr_pixel(s64{s} * row + l, s64{s} * col + m) = value;
}

// pitch counts bytes, not pixels, so the step is taken on a byte pointer.
inline u32* out_row(u32* out, int pitch, s64 i)
{
    return reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + i * pitch);
}

// Every VRAM pixel replicated into its S x S block, a VRAM row at a time through one scratch row.
void hr_replicate_all()
{
    const i32 s = g_scale;
    u16* scratch = static_cast<u16*>(std::malloc(sizeof(u16) * 1024 * s));
    for (int row = 0; row < 512; ++row) {
        const u16* src = g_vram + row * 1024;
        // Without the scratch row the same blocks are written pixel by pixel, so a failed
        // allocation costs time, not output.
        if (!scratch) {
            for (int col = 0; col < 1024; ++col)
                hr_fill_block(col, row, src[col]);
            continue;
        }
        for (int col = 0; col < 1024; ++col)
            for (i32 m = 0; m < s; ++m)
                scratch[col * s + m] = src[col];
        // The widened row is copied s times: at scale 2, VRAM row 3 fills surface rows 6 and 7.
        for (i32 l = 0; l < s; ++l)
            std::memcpy(g_hr + static_cast<ptrdiff_t>(row * s + l) * g_hr_w, scratch, sizeof(u16) * 1024 * s);
    }
    std::free(scratch);
}

}  // namespace

void sw_vram_write(int x, int y, u16 value)
{
    const int col = x & 1023, row = y & 511;
    g_vram[row * 1024 + col] = value;
    gpu_vram_dirty_mark_row(row);
    if (g_hr)
        hr_fill_block(col, row, value);
}

u16 sw_vram_read(int x, int y) { return g_vram[(y & 511) * 1024 + (x & 1023)]; }

void sw_vram_transfer_in(int x, int y, int w, int h, const u16* pixels)
{
    if (w <= 0 || h <= 0 || !pixels || !g_vram)
        return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(g_vram, pixels, sizeof(u16) * 1024 * 512);
        gpu_vram_dirty_mark_all();
        if (g_hr && g_scale >= 2)
            hr_replicate_all();
        return;
    }
    const int col0 = x & 1023, row0 = y & 511;
    // Whole rows can be copied only if no edge is crossed and no g_hr blocks need filling. The
    // 64-bit sums keep a huge w or h from overflowing the test.
    if (!g_hr && row0 + s64{h} <= 512 && col0 + s64{w} <= 1024) {
        for (int j = 0; j < h; ++j)
            std::memcpy(g_vram + (row0 + j) * 1024 + col0, pixels + static_cast<ptrdiff_t>(j) * w, sizeof(u16) * w);
        gpu_vram_dirty_mark_rect(col0, row0, w, h);
        return;
    }
    // Wraps each pixel by itself: with x = 1000 and w = 48, k = 24 lands in column 0 of the same
    // row.
    for (int j = 0; j < h; ++j) {
        const int row = (y + j) & 511;
        const u16* src = pixels + static_cast<ptrdiff_t>(j) * w;
        for (int k = 0; k < w; ++k) {
            const int col = (x + k) & 1023;
            g_vram[row * 1024 + col] = src[k];
            if (g_hr)
                hr_fill_block(col, row, src[k]);
        }
        gpu_vram_dirty_mark_row(row);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, u16* out)
{
    if (w <= 0 || h <= 0 || !out || !g_vram)
        return;
    const int col0 = x & 1023, row0 = y & 511;
    // Unlike the upload, this ignores g_hr, because reading never touches that surface.
    if (col0 + s64{w} <= 1024 && row0 + s64{h} <= 512) {
        for (int i = 0; i < h; ++i)
            std::memcpy(out + static_cast<ptrdiff_t>(i) * w, g_vram + (row0 + i) * 1024 + col0, sizeof(u16) * w);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const u16* src = g_vram + ((y + i) & 511) * 1024;
        u16* dst = out + static_cast<ptrdiff_t>(i) * w;
        for (int j = 0; j < w; ++j)
            dst[j] = src[(x + j) & 1023];
    }
}

int sw_render_display(u32* out, int pitch, int x, int y, int w, int h)
{
    sw_note_hd_replacements();
    if (w <= 0 || h <= 0 || !g_vram)
        return 0;
    for (int i = 0; i < h; ++i) {
        const u16* src = g_vram + ((y + i) & 511) * 1024;
        u32* dst = out_row(out, pitch, i);
        for (int j = 0; j < w; ++j)
            dst[j] = psx_argb_from_555(src[(x + j) & 1023]);
    }
    return w * h;
}

int sw_render_display_hires(u32* out, int pitch, int x, int y, int w, int h)
{
    sw_note_hd_replacements();
    // Tested before the size, since sw_render_display makes its own check for an empty rectangle.
    if (!g_hr || g_scale <= 1)
        return sw_render_display(out, pitch, x, y, w, h);
    if (w <= 0 || h <= 0)
        return 0;
    // pitch must cover w * s pixels of 4 bytes: 320 x 240 at scale 2 writes 640 x 480 and returns
    // 307200.
    const s64 s = g_scale, ow = w * s, oh = h * s;
    for (s64 i = 0; i < oh; ++i) {
        u32* dst = out_row(out, pitch, i);
        for (s64 j = 0; j < ow; ++j)
            dst[j] = psx_argb_from_555(*hr_pixel(y * s + i, x * s + j));
    }
    return static_cast<int>(oh * ow);
}
