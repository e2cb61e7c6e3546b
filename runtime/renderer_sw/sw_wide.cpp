/*
 * Allocates, selects, clears, copies and reads back up to four wide 16-bit surfaces, kept in a
 * table of slots looked up by base. sw_wide_configure has to set a width first, since no surface
 * is created while it is 0; sw_wide_set_target then selects one, and drawing code asks
 * sw_wide_target and sw_wide_offset where to write. Display and dump use only surfaces that
 * already exist. Sizes are worked out from g_scale and g_wide_w at each use, not stored per
 * surface, so a change of either must discard the surfaces.
 */
#include "renderer_sw/sw_wide.h"

#include <algorithm>
#include <cstdlib>

#include "gpu/color555.h"
#include "renderer_sw/sw_rects_lines.h"
#include "renderer_sw/sw_texels.h"
#include "widescreen/ws_backdrop.h"

i32 g_wide_w = 0;
i32 g_wide_off = 0;
u16* g_wide_surf[4] = {};
i32 g_wide_base[4] = {-1, -1, -1, -1};
u16* g_wide_cur = nullptr;
i32 g_wide_cur_base = 0;

// The view: all 0 while it is off.
static i32 view_enabled = 0;
static i32 view_shift = 0;
static i32 view_pad_left = 0;
static i32 view_pad_right = 0;

namespace {

inline s64 surface_width() { return s64{g_scale} * g_wide_w; }
inline s64 surface_height() { return s64{g_scale} * 512; }

// Looks up without creating, so reading a base that was never drawn gives null and not a blank
// surface.
u16* existing_surface(int base)
{
    if (g_wide_w <= 0)
        return nullptr;
    for (int i = 0; i < 4; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == base)
            return g_wide_surf[i];
    return nullptr;
}

// The rows of VRAM rows y .. y + h - 1 in surface rows, end exclusive.
void surface_rows(int y, int h, s64* from, s64* to)
{
    *from = std::max<s64>(0, s64{y} * g_scale);
    *to = std::min<s64>((s64{y} + h) * g_scale, surface_height());
}

// The columns must already lie inside the surface. Rows from surface_rows are clipped; for a range
// wholly outside, the start is not below the end and the loop does nothing.
void fill_columns(u16* surf, s64 row_from, s64 row_to, s64 col_from, s64 col_to, u16 colour)
{
    const s64 ws = surface_width();
    for (s64 r = row_from; r < row_to; ++r)
        std::fill(surf + r * ws + col_from, surf + r * ws + col_to, colour);
}

// Converts surface rows to 0xFFRRGGBB; `row_of(i)` names the surface row of output row i.
template <class RowOf>
void convert_rows(const u16* surf, u32* out, s64 pitch, s64 rows, RowOf&& row_of)
{
    const s64 ws = surface_width();
    for (s64 i = 0; i < rows; ++i) {
        const u16* src = surf + row_of(i) * ws;
        // The pitch is in bytes, so the row step is taken on a byte pointer.
        u32* dst = reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + i * pitch);
        for (s64 j = 0; j < ws; ++j)
            dst[j] = psx_argb_from_555(src[j]);
    }
}

}  // namespace

void sw_wide_discard_surfaces()
{
    for (int i = 0; i < 4; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    // The target pointed into one of the freed buffers. Wide drawing stops until
    // sw_wide_set_target runs again.
    g_wide_cur = nullptr;
}

void sw_wide_configure(int width, int margin)
{
    if (width <= 0) {
        sw_wide_discard_surfaces();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    // A buffer allocated for the old width would be indexed with the new row length. The margin
    // changes no buffer's layout.
    if (width != g_wide_w)
        sw_wide_discard_surfaces();
    g_wide_w = width;
    g_wide_off = margin;
}

void sw_wide_set_view(int enabled, int shift, int left_pad, int right_pad)
{
    view_enabled = enabled;
    // sw_wide_offset and sw_wide_target use these values without testing whether the view is on,
    // so turning it off has to zero them.
    view_shift = enabled ? shift : 0;
    view_pad_left = enabled ? left_pad : 0;
    view_pad_right = enabled ? right_pad : 0;
}

u16* wide_surf_for(int base)
{
    if (g_wide_w <= 0)
        return nullptr;
    if (u16* s = existing_surface(base))
        return s;
    // A slot is not taken over from another base: once all four are used, a fifth base gets null
    // until the surfaces are discarded.
    for (int i = 0; i < 4; ++i) {
        if (g_wide_base[i] != -1)
            continue;
        u16* s = static_cast<u16*>(std::calloc(static_cast<size_t>(surface_width() * surface_height()), sizeof(u16)));
        // The slot is still marked free here, so a later call tries again.
        if (!s)
            return nullptr;
        g_wide_surf[i] = s;
        g_wide_base[i] = base;
        return s;
    }
    return nullptr;
}

void sw_wide_set_target(int base)
{
    // May be null; sw_wide_target then returns false and the wide drawing is skipped.
    g_wide_cur = wide_surf_for(base);
    g_wide_cur_base = base;
}

void sw_wide_disable_target() { g_wide_cur = nullptr; }

void sw_wide_clear(int base, int y, int h, u16 colour)
{
    u16* surf = wide_surf_for(base);
    if (!surf)
        return;
    s64 from, to;
    surface_rows(y, h, &from, &to);
    fill_columns(surf, from, to, 0, surface_width(), colour);
}

void sw_wide_clear_margins(int base, int y, int h, u16 colour, int sides)
{
    u16* surf = wide_surf_for(base);
    if (!surf)
        return;
    const s64 m = s64{g_scale} * g_wide_off, ws = surface_width();
    // Margins that meet or overlap would leave no middle to preserve. With S = 2, W = 426 and M =
    // 53, m is 106 and ws 852: the left fill covers columns 0 to 105, the right 746 to 851.
    if (m <= 0 || 2 * m >= ws)
        return;
    s64 from, to;
    surface_rows(y, h, &from, &to);
    if (sides & 1)
        fill_columns(surf, from, to, 0, m, colour);
    if (sides & 2)
        fill_columns(surf, from, to, ws - m, ws, colour);
}

int sw_render_wide_display(u32* out, int pitch, int base, int y, int h)
{
    const u16* surf = existing_surface(base);
    if (!surf || !out || h <= 0)
        return 0;
    const s64 s = g_scale, last = surface_height() - 1;
    // Rows past the surface repeat its nearest edge row: at scale 1, y = 500 and h = 20 make
    // output rows 12 to 19 copies of row 511.
    convert_rows(surf, out, pitch, h * s, [&](s64 i) { return std::clamp<s64>(y * s + i, 0, last); });
    return static_cast<int>(surface_width() * s * h);
}

int sw_wide_dump_full(u32* out, int capacity, i32* width, i32* height, int base)
{
    const u16* surf = existing_surface(base);
    const s64 pixels = surface_width() * surface_height();
    if (!surf || !out || capacity < pixels)
        return 0;
    convert_rows(surf, out, surface_width() * 4, surface_height(), [](s64 i) { return i; });
    if (width)
        *width = static_cast<i32>(surface_width());
    if (height)
        *height = static_cast<i32>(surface_height());
    return static_cast<int>(pixels);
}

int sw_wide_width() { return g_wide_w; }

bool sw_wide_target(RasterTarget* out)
{
    if (!g_wide_cur)
        return false;
    // The last four values are inclusive bounds. The bottom one takes in every scaled row of
    // g_clip_y2: 239 at scale 2 gives 479.
    const i32 s = g_scale;
    *out = {g_wide_cur,
            s * g_wide_w,
            s * 512,
            s,
            s * view_pad_left,
            s * g_clip_y1,
            s * (g_wide_w - view_pad_right) - 1,
            s * g_clip_y2 + s - 1};
    return true;
}

// For base 320, M = 53 and no shift this is -267, which puts VRAM x 320 at column 53.
i32 sw_wide_offset() { return g_wide_off + view_shift - g_wide_cur_base; }

bool sw_wide_backdrop_stretch()
{
    // The last test keeps the divisor in sw_wide_stretch_x above zero, so this must hold before
    // that is called.
    return g_ws_bd_stretch_on && g_wide_w > 0 && psx_ws_prim_in_backdrop() && g_wide_w - 2 * g_wide_off > 0;
}

// About the middle of the 4:3 region, by the configured percentage or so far that the region fills the
// whole wide width.
i32 sw_wide_stretch_x(i32 x)
{
    const i32 region = g_wide_w - 2 * g_wide_off;
    const float f = g_ws_bd_stretch_pct > 0 ? static_cast<float>(g_ws_bd_stretch_pct) / 100.0f
                                            : static_cast<float>(g_wide_w) / static_cast<float>(region);
    // With W = 426, M = 53, base 0 and no percentage, f is 1.33125 and c 160: x = 0 becomes -53
    // and x = 320 becomes 373, which the offset of 53 moves to the surface's edges, 0 and 426.
    const float c = static_cast<float>(g_wide_cur_base) + static_cast<float>(region) * 0.5f;
    const float stretched = (static_cast<float>(x) - c) * f + c;
    return static_cast<i32>(stretched >= 0.0f ? stretched + 0.5f : stretched - 0.5f);
}

bool sw_wide_covers_region(int x, int w)
{
    const i32 region = g_wide_w - 2 * g_wide_off;
    // Widened so that x + w can't overflow.
    return region > 0 && x <= g_wide_cur_base && s64{x} + w - g_wide_cur_base >= region;
}

void wide_put_block_opaque(int x, int y, u16 colour)
{
    RasterTarget t;
    if (!sw_wide_target(&t))
        return;
    const i32 s = g_scale, col = s * (x + sw_wide_offset()), row = s * y;
    for (i32 l = 0; l < s; ++l)
        for (i32 m = 0; m < s; ++m)
            put_untextured(t, col + m, row + l, colour);
}

void sw_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                           int raw, int semi)
{
    if (g_wide_w <= 0 || w <= 0 || h <= 0)
        return;
    const u16* src = existing_surface(src_base);
    RasterTarget t;
    if (!src || !sw_wide_target(&t) || src == g_wide_cur)
        return;
    // The blend settings are global, so the copy borrows them and restores them at the end for the
    // primitives that follow.
    const i32 saved_enabled = g_semi_trans_enabled, saved_mode = g_semi_trans_mode;
    g_semi_trans_enabled = semi >= 0;
    if (semi >= 0)
        g_semi_trans_mode = semi & 3;
    const s64 s = g_scale, ws = surface_width(), hs = surface_height();
    // The source gets the same margin and shift as the target but its own base, so both sides use
    // VRAM x coordinates.
    const s64 src_col0 = s * (s64{src_x} + g_wide_off + view_shift - src_base);
    const s64 dst_col0 = s * (s64{dst_x} + sw_wide_offset());
    const int mr = (r & 0xFF) >> 3, mg = (g & 0xFF) >> 3, mb = (b & 0xFF) >> 3;
    for (s64 i = 0; i < h * s; ++i) {
        const s64 src_row = src_y * s + i, dst_row = dst_y * s + i;
        if (src_row < 0 || src_row >= hs)
            continue;
        for (s64 k = 0; k < w * s; ++k) {
            const s64 src_col = src_col0 + k;
            if (src_col < 0 || src_col >= ws)
                continue;
            const u16 pixel = src[src_row * ws + src_col];
            // A zero pixel counts as transparent and leaves the target untouched. Bit 15 is set
            // because in a PlayStation texel it marks the pixel for blending.
            if (pixel != 0)
                put_textured(t, static_cast<int>(dst_col0 + k), static_cast<int>(dst_row), pixel | 0x8000, mr, mg, mb,
                             raw);
        }
    }
    g_semi_trans_enabled = saved_enabled;
    g_semi_trans_mode = saved_mode;
}

void sw_wide_emit_tile(int top, int x, int y, int u, int v, int clut_x, int clut_y, int page, u32 colour, int semi_on,
                       int semi_mode, int raw)
{
    if (!g_wide_cur)
        return;
    g_mod_r = (colour & 0xFF) >> 3;
    g_mod_g = ((colour >> 8) & 0xFF) >> 3;
    g_mod_b = ((colour >> 16) & 0xFF) >> 3;
    g_raw_texture = raw;
    g_semi_trans_enabled = semi_on;
    g_semi_trans_mode = semi_mode & 3;
    const i32 s = g_scale;
    // The bounds span the full width, without the view pads, and come from top, not from the
    // drawing area.
    const RasterTarget t = {g_wide_cur, s * g_wide_w, s * 512, s, 0, s * top, s * g_wide_w - 1, s * (top + 240) - 1};
    raster_textured_rect(t, s * (x + sw_wide_offset()), s * y, 16 * s, 16 * s, u, v, clut_x, clut_y, page);
}
