/*
 * Keeps the rasteriser's drawing state and gathers its entry points into one table, SW_BACKEND.
 * Setters reduce their arguments to the form the pixel loops read, so they have to run before the
 * primitive they are meant for. The exactness switch overrules filtering, sub-pixel vertices and
 * perspective, whichever order the calls come in. The two target builders copy the current
 * globals, so a RasterTarget goes out of date once the scale, surface or drawing area changes.
 */
#include "renderer_sw/sw_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/service_hd_textures.h"

#include "gpu/gr_backend.h"
#include "renderer_sw/sw_rects_lines.h"
#include "renderer_sw/sw_transfers.h"
#include "renderer_sw/sw_triangles.h"
#include "renderer_sw/sw_wide.h"

i32 g_semi_trans_enabled = 0;
i32 g_semi_trans_mode = 0;
u8 g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
i32 g_raw_texture = 0;
i32 g_texture_filter_req = 0;
i32 g_texture_filter = 0;
i32 g_faithful_authority = 0;
i32 g_scale = 1;
u16* g_hr = nullptr;
namespace {
// Keeps the notice to one print however often draws ask; sw_renderer_init rearms it.
bool s_hd_replacements_said = false;
}
i32 g_hr_w = 1024, g_hr_h = 512;
i32 g_precise_valid = 0;
i32 g_precise_x16[3], g_precise_y16[3];
i32 g_perspective_valid = 0;
float g_perspective_q[3];
// Starts as the whole 256 x 256 page, where the bilinear clamp changes nothing.
i32 g_uv_lim[4] = {0, 0, 255, 255};

RasterTarget sw_vram_target() { return {g_vram, 1024, 512, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2}; }

// Clip ends are inclusive, so the far edge needs the last pixel of its block: at S = 3 a right
// edge of 100 becomes 3 * 100 + 2 = 302, while a left edge of 100 becomes 300.
RasterTarget sw_hr_target()
{
    const i32 s = g_scale;
    return {g_hr, g_hr_w, g_hr_h, s, s * g_clip_x1, s * g_clip_y1, s * g_clip_x2 + s - 1, s * g_clip_y2 + s - 1};
}

// The product is 64-bit because a large position times the scale can pass the i32 range. Negative
// values are rounded by magnitude, since a plain shift rounds down: -1.25 at scale 2 is -0x28000,
// and (0x8000 + 0x28000) >> 16 is 3, giving -3 to mirror +3.
i32 sw_precise_scaled(i32 p16, i32 scale)
{
    const s64 v = s64{p16} * scale;
    return static_cast<i32>(v >= 0 ? (v + 0x8000) >> 16 : -((0x8000 - v) >> 16));
}

void sw_renderer_init(u16* vram)
{
    g_vram = vram;
    g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
    g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
    g_mask_set_bit = 0, g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter = 0, g_texture_filter_req = 0;
    s_hd_replacements_said = false;
}

void sw_note_hd_replacements()
{
    // The OpenGL back end draws through this renderer too, for its copy of VRAM in memory, and draws the
    // replacements itself: only the software back end in use has nothing to show them with.
    if (s_hd_replacements_said || g_b != &SW_BACKEND || !core_service_hd_textures_active() ||
        !core_service_hd_textures_replacements_enabled())
        return;
    s_hd_replacements_said = true;
    std::printf("kivrel: HD texture replacement needs the OpenGL renderer\n");
    std::fflush(stdout);
}

void sw_renderer_rebind_vram(u16* vram) { g_vram = vram; }

void sw_renderer_set_scale(int scale)
{
    std::free(g_hr);
    // Scale 1 assigns no new surface below, so without this the next call would free the old
    // pointer again.
    g_hr = nullptr;
    sw_wide_discard_surfaces();
    g_scale = std::clamp(scale, 1, 4);
    g_hr_w = 1024, g_hr_h = 512;
    if (g_scale >= 2) {
        // The leading size_t keeps the whole product in size_t; S = 4 asks for 16 MiB. The sizes
        // grow only once the memory is there, so a failure leaves 1024 x 512 with S back at 1.
        g_hr = static_cast<u16*>(std::calloc(size_t{1024} * 512 * g_scale * g_scale, sizeof(u16)));
        if (g_hr) {
            g_hr_w = 1024 * g_scale;
            g_hr_h = 512 * g_scale;
        } else {
            g_scale = 1;
        }
    }
}

int sw_renderer_scale() { return g_scale; }

// Switching on also drops precise and perspective data already set for the next triangle.
// Switching off restores only the filtering; the other two wait for their setters.
int sw_set_faithful_authority(int on)
{
    g_faithful_authority = on != 0;
    if (g_faithful_authority) {
        g_texture_filter = 0;
        g_precise_valid = 0;
        g_perspective_valid = 0;
    } else {
        g_texture_filter = g_texture_filter_req;
    }
    return g_texture_filter;
}

int sw_faithful_authority() { return g_faithful_authority; }

void sw_set_texture_filter(int on)
{
    g_texture_filter_req = on != 0;
    g_texture_filter = g_texture_filter_req && !g_faithful_authority;
}

int sw_texture_filter() { return g_texture_filter; }

void sw_set_precise_triangle(int valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2)
{
    g_precise_valid = valid != 0 && !g_faithful_authority;
    g_precise_x16[0] = x0, g_precise_y16[0] = y0;
    g_precise_x16[1] = x1, g_precise_y16[1] = y1;
    g_precise_x16[2] = x2, g_precise_y16[2] = y2;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    // A NaN weight fails these comparisons too. An accepted triangle is counted even while
    // exactness keeps its weights out of use.
    const bool accepted = valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    g_perspective_valid = accepted && !g_faithful_authority;
    g_perspective_q[0] = q0, g_perspective_q[1] = q1, g_perspective_q[2] = q2;
    if (accepted)
        ++g_perspective_triangles;
}

u64 sw_perspective_triangle_count() { return g_perspective_triangles; }

void sw_set_semi_transparency(int enabled, int mode)
{
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set_bit, int check_bit)
{
    g_mask_set_bit = set_bit;
    g_mask_check_bit = check_bit;
}

void sw_set_texture_window(u32 word)
{
    // Masks and offsets stay in units of 8 texels, which TexelRow multiplies out.
    g_tw_mask_x = word & 31;
    g_tw_mask_y = (word >> 5) & 31;
    g_tw_off_x = (word >> 10) & 31;
    g_tw_off_y = (word >> 15) & 31;
}

void sw_set_color_modulation(int r, int g, int b, int raw)
{
    // 128 becomes 16, the neutral factor, and 255 becomes 31, just under double.
    g_mod_r = static_cast<u8>((r & 0xFF) >> 3);
    g_mod_g = static_cast<u8>((g & 0xFF) >> 3);
    g_mod_b = static_cast<u8>((b & 0xFF) >> 3);
    g_raw_texture = raw;
}

void sw_set_draw_area(int x1, int y1, int x2, int y2)
{
    // The ends are not swapped: x1 = 200 with x2 = 100 is stored so, and no x passes both tests in
    // sw_target_holds.
    g_clip_x1 = std::clamp(x1, 0, 1023);
    g_clip_y1 = std::clamp(y1, 0, 511);
    g_clip_x2 = std::clamp(x2, 0, 1023);
    g_clip_y2 = std::clamp(y2, 0, 511);
}

void sw_get_draw_area(i32* x1, i32* y1, i32* x2, i32* y2)
{
    *x1 = g_clip_x1;
    *y1 = g_clip_y1;
    *x2 = g_clip_x2;
    *y2 = g_clip_y2;
}

void sw_set_draw_offset(int, int) {}

// The software renderer has no dithering, depth, HD-texture event or optional feature slots: those are
// what an empty slot answers.
const GrBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    nullptr,  // set_dither
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr,  // set_depth_triangle
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    sw_wide_feedback_rect,
    nullptr,  // texture_banks_supported
    nullptr,  // select_texture_bank
    nullptr,  // select_texture_bank_live_clut
    nullptr,  // frame_generation
    nullptr,  // fg_source
    nullptr,  // note_wide_triangle_recovery
    nullptr,  // pgxp_render_wanted
    nullptr,  // projective_supported
    nullptr,  // draw_projected_triangle
    nullptr,  // leave: VRAM is always whole in its array
    nullptr,  // enter: it draws from the drawing state as it finds it
};
