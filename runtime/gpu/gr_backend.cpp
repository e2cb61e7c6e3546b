/*
 * Forwards the renderer calls to the function table in g_b, which is chosen at run time among
 * software, OpenGL and Vulkan, and tells the HD-texture service what draws sample and overwrite.
 * Required table entries are called directly, optional ones only after a null test. Some setters
 * also keep a copy of their value for the HD-texture hooks, which run around the draws. A back end
 * must be registered or selected before gr_init, which stops the program otherwise; most other
 * calls use g_b without checking it.
 */
#include "gpu/gr_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/service_hd_textures.h"
#include "gpu/uv_bounds.h"

// Null until a back end is registered or selected.
const GrBackend* g_b = nullptr;
// The kind really in use, which differs from the one asked for after a fallback to software.
i32 g_effective = GR_SOFTWARE;
// Copies of the last texture window and blending switch passed to the setters, reported along with
// a draw's sampling.
u32 g_hd_texture_window = 0;
i32 g_hd_semi = 0;
// Holds for the next triangle only; the triangle draws clear it.
i32 g_hd_perspective = 0;

namespace {
const GrBackend* s_software_backend = nullptr;
// The GPU back ends register a getter instead of a table. It is called at selection time and may
// return null, which counts as unavailable.
const GrBackend* (*s_opengl_backend)() = nullptr;
const GrBackend* (*s_vulkan_backend)() = nullptr;
}  // namespace

// ---- registration and selection ----

void gr_set_software_backend(const GrBackend* table)
{
    // Replaces the live table only if that is the registered software one. At start-up both
    // pointers are null and the kind is GR_SOFTWARE, so the first registration also puts the table
    // to use; while OpenGL or Vulkan runs, only the fallback changes.
    if (g_effective == GR_SOFTWARE && g_b == s_software_backend)
        g_b = table;
    s_software_backend = table;
}

void gr_set_opengl_backend(const GrBackend* (*get)()) { s_opengl_backend = get; }

void gr_set_vulkan_backend(const GrBackend* (*get)()) { s_vulkan_backend = get; }

void gr_set_backend(int kind)
{
    // Each back end goes on from exactly the VRAM the other left: the table left behind makes its VRAM
    // array whole first, the one taken up takes the array and the drawing state over.
    const bool changing = kind != g_effective;
    // Selecting the kind that already runs calls neither leave nor enter, so its VRAM is not
    // handed over to itself.
    if (changing && g_b && g_b->leave)
        g_b->leave();
    const GrBackend* table = nullptr;
    // Stays null for GR_SOFTWARE and for unknown kinds, which therefore end up on the software
    // table without the warning.
    const char* label = nullptr;
    if (kind == GR_OPENGL) {
        table = s_opengl_backend ? s_opengl_backend() : nullptr;
        label = "opengl";
    } else if (kind == GR_VULKAN) {
        table = s_vulkan_backend ? s_vulkan_backend() : nullptr;
        label = "vulkan";
    }
    if (table) {
        // Both are set before enter runs, so a gr_ call made from inside it already reaches the
        // new table.
        g_b = table;
        g_effective = kind;
        std::printf("kivrel: renderer = %s (%s)\n", label, table->name);
        if (changing && table->enter)
            table->enter();
        return;
    }
    // On standard error with the other start-up problems, where a user who asked for it looks.
    if (label)
        std::fprintf(stderr, "kivrel: renderer = %s requested but unavailable — falling back to software\n", label);
    g_b = s_software_backend;
    g_effective = GR_SOFTWARE;
}

int gr_backend() { return g_effective; }

void gr_refresh_backend()
{
    if (g_effective != GR_OPENGL || !s_opengl_backend)
        return;
    // Fetches the OpenGL table again without leave or enter, since the back end itself does not
    // change. A null answer keeps the table in use.
    if (const GrBackend* table = s_opengl_backend())
        g_b = table;
}

void gr_init(u16* vram)
{
    // The wrappers below dereference g_b unchecked, so a missing back end is caught here with a
    // message instead of crashing at the first draw.
    if (!g_b) {
        std::fprintf(stderr, "kivrel: no renderer is registered with the GPU; the program cannot draw\n");
        std::abort();
    }
    core_service_hd_textures_set_vram(vram);
    g_b->init(vram);
    // Reset with the renderer, so that the first draws are not reported with the window, blending
    // or perspective of earlier ones.
    g_hd_texture_window = 0;
    g_hd_perspective = 0;
    g_hd_semi = 0;
}

// ---- HD-texture hooks ----

// Tells the HD-texture service that a VRAM rectangle was overwritten: as an event when the table keeps
// them in command order, else directly.
static void hd_overwritten(int x, int y, int w, int h)
{
    if (g_b->hd_texture_note)
        g_b->hd_texture_note(GR_HD_OVERWRITE, static_cast<u32>(x), static_cast<u32>(y), w, static_cast<u32>(h), 0, 0);
    else
        core_service_hd_textures_invalidate(x, y, w, h);
}

// The inclusive box of a draw, clipped to the drawing area.
static void hd_invalidate_draw(int x0, int y0, int x1, int y1)
{
    // Leaves before asking for the drawing area, which keeps the hook cheap on each draw while the
    // service is off.
    if (!core_service_hd_textures_active())
        return;
    i32 ax1, ay1, ax2, ay2;
    g_b->get_draw_area(&ax1, &ay1, &ax2, &ay2);
    // Pixels outside the drawing area are not written, so textures there stay valid. A box from x
    // 10 to 200 in an area from 0 to 159 becomes 10 to 159, which is reported as a width of 159 -
    // 10 + 1 = 150.
    x0 = std::max(x0, ax1);
    x1 = std::min(x1, ax2);
    y0 = std::max(y0, ay1);
    y1 = std::min(y1, ay2);
    // The draw lies wholly outside the area and overwrote nothing.
    if (x0 > x1 || y0 > y1)
        return;
    if (core_service_hd_textures_active())
        hd_overwritten(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

static void hd_invalidate_triangle(int x0, int y0, int x1, int y1, int x2, int y2)
{
    // Uses the bounding box, which covers more than the triangle: a texture under an empty corner
    // is dropped too, but one that was overwritten is not missed.
    hd_invalidate_draw(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}

static void hd_invalidate_rect(int x, int y, int w, int h)
{
    // Turns a size into inclusive corners: x 10 with width 16 covers 10 to 25. Empty rectangles
    // stop here.
    if (w > 0 && h > 0)
        hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

// OpenGL observes its own draws; the others report what they sample so that the session can dump it.
static bool hd_observing() { return g_effective != GR_OPENGL && core_service_hd_textures_dump_enabled(); }

static void hd_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, int clut_x, int clut_y, int page)
{
    if (!hd_observing())
        return;
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    i32 rect[4];
    // The perspective flag must still be the one set for this triangle, so this has to run before
    // the draw function clears it.
    gr_uv_bounds_triangle(xs, ys, us, vs, g_hd_perspective, rect);
    core_service_hd_textures_observe_draw(page, clut_x, clut_y, rect, g_hd_texture_window, g_hd_semi);
}

static void hd_observe_rect(int u0, int v0, int u1, int v1, int clut_x, int clut_y, int page)
{
    if (!hd_observing())
        return;
    i32 rect[4];
    gr_uv_bounds_rect(u0, v0, u1, v1, rect);
    core_service_hd_textures_observe_draw(page, clut_x, clut_y, rect, g_hd_texture_window, g_hd_semi);
}

// ---- state ----

void gr_set_scale(int scale) { g_b->set_scale(scale); }
int gr_scale() { return g_b->scale(); }
void gr_set_texture_filter(int mode) { g_b->set_texture_filter(mode); }
int gr_texture_filter() { return g_b->texture_filter(); }
void gr_set_mask_bits(int set_bit, int check_bit) { g_b->set_mask_bits(set_bit, check_bit); }
void gr_set_color_modulation(int r, int g, int b, int raw) { g_b->set_color_modulation(r, g, b, raw); }
void gr_set_draw_area(int x1, int y1, int x2, int y2) { g_b->set_draw_area(x1, y1, x2, y2); }
void gr_get_draw_area(i32* x1, i32* y1, i32* x2, i32* y2) { g_b->get_draw_area(x1, y1, x2, y2); }
void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }

void gr_set_semi_transparency(int enabled, int mode)
{
    g_b->set_semi_transparency(enabled, mode);
    // Only the on/off switch is kept; the blend mode goes to the back end alone.
    g_hd_semi = enabled;
}

void gr_set_texture_window(u32 word)
{
    g_b->set_texture_window(word);
    g_hd_texture_window = word;
}

void gr_set_precise_triangle(int valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2)
{
    // An optional entry: a table without it draws from the ordinary vertex coordinates it is
    // given.
    if (g_b->set_precise_triangle)
        g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    // The weights count as perspective only if all three are above zero; one value of 0, a
    // negative one or a NaN makes the texture bounds fall back to the plain case even when valid
    // is set. The back end gets the flag and weights unchanged.
    g_hd_perspective = valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    if (g_b->set_perspective_triangle)
        g_b->set_perspective_triangle(valid, q0, q1, q2);
}

void gr_set_depth_triangle(int valid, float z0, float z1, float z2)
{
    if (g_b->set_depth_triangle)
        g_b->set_depth_triangle(valid, z0, z1, z2);
}

void gr_set_dither(int on)
{
    if (g_b->set_dither)
        g_b->set_dither(on);
}

// ---- draws ----

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour)
{
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    // Cleared by untextured draws too, so that weights set for this triangle cannot colour the
    // bounds of a later textured one that sets none.
    g_hd_perspective = 0;
}

void gr_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2)
{
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, u16 clut_x, u16 clut_y, u16 page)
{
    // The order of the steps matters: a draw may write over the very page it samples, so its
    // sampling is reported before it and the overwrite after it.
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1, u32 c1,
                                      int x2, int y2, int u2, int v2, u32 c2, u16 clut_x, u16 clut_y, u16 page, int raw)
{
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y, page,
                                       raw);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_flat_rect(int x, int y, int w, int h, u16 colour)
{
    g_b->draw_flat_rect(x, y, w, h, colour);
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page)
{
    // Passes the start plus the size as the far corner: u 16 with width 32 gives 16 and 48. The
    // scaled variant gets both corners from its caller, because there the texture span is
    // independent of the size on screen.
    hd_observe_rect(u, v, u + w, v + h, clut_x, clut_y, page);
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int page)
{
    hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, page);
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_line(int x0, int y0, int x1, int y1, u16 colour)
{
    g_b->draw_line(x0, y0, x1, y1, colour);
    // The end points come in any order, hence the sorting. A diagonal from (0, 0) to (100, 100)
    // reports the whole 101 by 101 box, although the line touches only a little of it.
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1)
{
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// ---- VRAM writes, uploads and reads ----

void gr_fill_rect(int x, int y, int w, int h, u16 colour)
{
    g_b->fill_rect(x, y, w, h, colour);
    // Reported in full, without the clipping that the draw hooks apply, since a fill is not
    // limited to the drawing area.
    if (core_service_hd_textures_active())
        hd_overwritten(x, y, w, h);
}

void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (!core_service_hd_textures_active()) {
        g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
        return;
    }
    // The copy has to sit between the begin and end marks so that the service can tie the source
    // to the destination. The event takes the destination first and the source last, while the
    // direct call below takes the source first.
    if (g_b->hd_texture_note) {
        g_b->hd_texture_note(GR_HD_COPY_BEGIN, static_cast<u32>(dst_x), static_cast<u32>(dst_y), w, static_cast<u32>(h),
                             static_cast<u32>(src_x), static_cast<u32>(src_y));
        g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
        g_b->hd_texture_note(GR_HD_COPY_END, 0, 0, 0, 0, 0, 0);
    } else {
        core_service_hd_textures_begin_copy(src_x, src_y, dst_x, dst_y, w, h);
        g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
        core_service_hd_textures_end_copy();
    }
}

void gr_vram_write(int x, int y, u16 value)
{
    g_b->vram_write(x, y, value);
    // A single pixel is enough to make a texture that contains it out of date.
    if (core_service_hd_textures_active())
        hd_overwritten(x, y, 1, 1);
}

u16 gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }

void gr_vram_upload_begin(int x, int y, int w, int h)
{
    // Told to the back end even when the HD-texture service is off. gr_vram_upload_commit closes
    // the upload again once the pixels have been gathered.
    if (g_b->vram_upload_open)
        g_b->vram_upload_open(1);
    if (!core_service_hd_textures_active())
        return;
    if (g_b->hd_texture_note)
        g_b->hd_texture_note(GR_HD_UPLOAD_BEGIN, static_cast<u32>(x), static_cast<u32>(y), w, static_cast<u32>(h), 0,
                             0);
    else
        core_service_hd_textures_begin_upload(x, y, w, h);
}

// The transfer and what the HD-texture service must learn of it.
static void upload_rect(int x, int y, int w, int h, const u16* pixels)
{
    // The pixels go in before the service is told, so that it looks at the new contents and not at
    // the old ones.
    g_b->vram_transfer_in(x, y, w, h, pixels);
    if (!core_service_hd_textures_active())
        return;
    if (g_b->hd_texture_note)
        g_b->hd_texture_note(GR_HD_UPLOAD_DONE, static_cast<u32>(x), static_cast<u32>(y), w, static_cast<u32>(h), 0, 0);
    else
        core_service_hd_textures_track_upload(x, y, w, h);
}

void gr_vram_upload_commit(int x, int y, int w, int h, const u16* pixels)
{
    // The transfer is made while the upload still counts as open, and only then is it closed.
    upload_rect(x, y, w, h, pixels);
    if (g_b->vram_upload_open)
        g_b->vram_upload_open(0);
}

// A complete transfer in one call, which leaves the back end's open-upload state alone.
void gr_vram_transfer_in(int x, int y, int w, int h, const u16* pixels) { upload_rect(x, y, w, h, pixels); }

void gr_vram_upload_set_open(int open)
{
    // Sets only the back end's flag and sends no begin event; loading a save state uses it to
    // resume or cancel an upload. Any non-zero value is passed on as 1.
    if (g_b->vram_upload_open)
        g_b->vram_upload_open(open != 0);
}

void gr_vram_transfer_out(int x, int y, int w, int h, u16* out) { g_b->vram_transfer_out(x, y, w, h, out); }

// ---- display output ----

int gr_render_display(u32* out, int pitch, int x, int y, int w, int h)
{
    return g_b->render_display(out, pitch, x, y, w, h);
}

int gr_render_display_hires(u32* out, int pitch, int x, int y, int w, int h)
{
    return g_b->render_display_hires(out, pitch, x, y, w, h);
}

// ---- wide surfaces ----

int gr_wide_supported() { return g_b->render_wide_display ? 1 : 0; }

// The wide entries are optional one by one: a missing one makes its call do nothing or return 0.
// gr_wide_supported looks at render_wide_display alone, so the others still need their own tests.
void gr_wide_configure(int width, int margin)
{
    if (g_b->wide_configure)
        g_b->wide_configure(width, margin);
}

void gr_wide_set_view(int enabled, int shift, int left_pad, int right_pad)
{
    if (g_b->wide_set_view)
        g_b->wide_set_view(enabled, shift, left_pad, right_pad);
}

void gr_wide_set_target(int base)
{
    if (g_b->wide_set_target)
        g_b->wide_set_target(base);
}

void gr_wide_disable_target()
{
    if (g_b->wide_disable_target)
        g_b->wide_disable_target();
}

void gr_wide_clear(int base, int y, int h, u16 colour)
{
    if (g_b->wide_clear)
        g_b->wide_clear(base, y, h, colour);
}

void gr_wide_clear_margins(int base, int y, int h, u16 colour, int sides)
{
    if (g_b->wide_clear_margins)
        g_b->wide_clear_margins(base, y, h, colour, sides);
}

int gr_render_wide_display(u32* out, int pitch, int base, int y, int h)
{
    // 0 when the table has no wide output, in which case out is left unwritten.
    return g_b->render_wide_display ? g_b->render_wide_display(out, pitch, base, y, h) : 0;
}

int gr_wide_dump_full(u32* out, int capacity, i32* width, i32* height, int base)
{
    return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity, width, height, base) : 0;
}

void gr_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                           int raw, int semi)
{
    if (g_b->wide_feedback_rect)
        g_b->wide_feedback_rect(src_base, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi);
}

// ---- optional features ----

int gr_texture_banks_supported() { return g_b->texture_banks_supported ? g_b->texture_banks_supported() : 0; }

// A table without banks answers 0, the same value that gr_texture_banks_supported gives for it, so
// callers need not test the table themselves.
int gr_select_texture_bank(u32 bank) { return g_b->select_texture_bank ? g_b->select_texture_bank(bank) : 0; }

int gr_select_texture_bank_live_clut(u32 bank)
{
    return g_b->select_texture_bank_live_clut ? g_b->select_texture_bank_live_clut(bank) : 0;
}

int gr_frame_generation() { return g_b->frame_generation ? g_b->frame_generation() : 0; }

void gr_fg_source(const GteFgSource sources[3], const i32 xs[3], const i32 ys[3])
{
    if (g_b->fg_source)
        g_b->fg_source(sources, xs, ys);
}

void gr_note_wide_triangle_recovery(int flag)
{
    if (g_b->note_wide_triangle_recovery)
        g_b->note_wide_triangle_recovery(flag);
}

int gr_pgxp_render_wanted() { return g_b->pgxp_render_wanted ? g_b->pgxp_render_wanted() : 0; }

int gr_projective_supported() { return g_b->projective_supported ? g_b->projective_supported() : 0; }

int gr_draw_projected_triangle(const GrProjectedVertex triangle[3], u16 page, u16 clut_x, u16 clut_y, int raw, int semi,
                               int perspective)
{
    // 0 here means that nothing was drawn, which leaves it to the caller to draw the triangle
    // another way.
    if (!g_b->draw_projected_triangle)
        return 0;
    return g_b->draw_projected_triangle(triangle, page, clut_x, clut_y, raw, semi, perspective);
}
