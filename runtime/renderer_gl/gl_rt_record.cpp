// The recording side of the render thread: the back-end table GL_RT_BACKEND, which turns each operation
// into a command in the render ring (or parks the thread and runs it directly), the mirror of renderer
// state that its queries answer from, the widescreen state and tag that travel with the commands, and
// the recorded presents with their overlay snapshot.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/service_hd_textures.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer_present.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_diag.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_swap.h"
#include "renderer_gl/gl_wide.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_tags.h"

// Margin of the wide surface as last configured on the recording side, 0 while there is none. Only
// rtb_wide_clear_margins tests it, to know whether a margin clear would give a base a slot.
static i32 s_rthm_wide_off = 0;
// The last recorded draw area as x1, y1, x2, y2, so that rtb_get_draw_area can answer without
// waiting for the commands still in the ring.
static i32 s_rthm_area[4] = {0, 0, 0, 0};

namespace {

u32 wd(int v) { return static_cast<u32>(v); }
u32 wf(float f)
{
    // The bits are copied, not converted: 1.0f travels as 0x3F800000 and rt_word_f restores
    // exactly the same float.
    u32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The widescreen tag of a draw: bit 0 valid, bit 1 the primitive belongs to the HUD, bits 2-3 its
// backdrop phase. Both are questions about the GPU packet being executed, so they are asked now.
u16 draw_tag()
{
    // A tag of 0 has its valid bit clear, which is different from a valid tag with no HUD bit and
    // phase 0 (value 1).
    if (g_gl.rt.rthm_wide_w <= 0 || !g_ws_bd_stretch_on)
        return 0;
    u16 tag = 1;
    if (psx_ws_prim_is_tagged())
        tag |= 2;
    // Only the two low bits of the phase fit the tag. A HUD primitive in phase 2 gives 1 | 2 | (2
    // << 2) = 11.
    tag |= static_cast<u16>((psx_ws_prim_in_backdrop() & 3) << 2);
    return tag;
}

// Records the command when recording applies; otherwise, or when the record was refused (the guard is
// then held), runs the direct operation.
template <class Direct>
void record_or_run(u16 op, bool tagged, std::initializer_list<u32> words, Direct direct)
{
    // rth_record_mode can itself park the thread or put an RT_WS_MODE command in the ring, so it
    // runs once per operation and before the tag is worked out.
    if (rth_record_mode()) {
        const u16 flags = tagged ? draw_tag() : 0;
        // The words are copied into the ring during this call, so the caller's temporary list need
        // not outlive it. A return here means that the direct lambda never runs.
        if (gl_rth_record_words(op, flags, words.begin(), static_cast<int>(words.size())))
            return;
    }
    direct();
}

// The same three tests as rth_record_mode but without its side effects: it neither parks the
// thread for a 24-bit display nor records a mode change. The slots use it to decide whether the
// mirror has to follow an operation.
bool recording_applies() { return g_gl.rt.rth_on && !rt_on_render_thread() && !rt_held(); }

// The render thread would give base a wide surface (the direct operation's rule): its mirrored slot.
int predict_slot(int base)
{
    // A base that already owns a slot keeps it, so repeated targets and clears of one base do not
    // use up the four slots.
    for (int i = 0; i < 4; ++i)
        if (g_gl.rt.rthm_base[i] == base)
            return i;
    // The surface has to fit at the larger of the current and the allocated scale. With a limit of
    // 16384, a width of 640 at scale 32 needs 20480 and is refused, while at scale 16 it needs
    // 10240 and passes. A limit of 0 or less skips the test.
    const int s = std::max(g_gl.rt.rthm_scale, g_gl.dynres.alloc_scale);
    if (g_gl.scale.max_dim > 0 && (g_gl.rt.rthm_wide_w * s > g_gl.scale.max_dim || 512 * s > g_gl.scale.max_dim))
        return -1;
    // -1 marks a free slot. A claimed one stays claimed until rtb_wide_configure clears the slots
    // or the mirror is seeded again, so a fifth base gets -1.
    for (int i = 0; i < 4; ++i)
        if (g_gl.rt.rthm_base[i] < 0) {
            g_gl.rt.rthm_base[i] = base;
            return i;
        }
    return -1;
}

// The public copy keeps every CPU-side write, as the GPU's own array does in a direct run, so that a
// direct period that follows reads and uploads what the guest wrote.
void write_public(int x, int y, int w, int h, const u16* pixels)
{
    if (!g_gl.rt.rth_vram_pub || !pixels || w <= 0 || h <= 0)
        return;
    if (pixels >= g_gl.rt.rth_vram_pub && pixels < g_gl.rt.rth_vram_pub + 1024 * 512)
        return;  // already the public copy's own words
    // Both coordinates wrap at the VRAM edges: x = 1020 with w = 8 fills columns 1020 to 1023 and
    // then 0 to 3, and y = 510 with h = 4 fills rows 510, 511, 0 and 1. The source rows are
    // packed, w words each.
    for (int j = 0; j < h; ++j) {
        u16* row = g_gl.rt.rth_vram_pub + ((y + j) & 511) * 1024;
        const u16* src = pixels + static_cast<ptrdiff_t>(j) * w;
        for (int k = 0; k < w; ++k)
            row[(x + k) & 1023] = src[k];
    }
}

// The HD-texture service's call of a note's kind.
void hd_note_exec(u32 kind, u32 a, u32 b, i32 c, u32 d, u32 e, u32 f)
{
    // a to d are the rectangle of every kind that uses one; e and f matter only to
    // GR_HD_COPY_BEGIN.
    const int x = static_cast<int>(a), y = static_cast<int>(b), w = c, h = static_cast<int>(d);
    switch (kind) {
    case GR_HD_UPLOAD_DONE:
        core_service_hd_textures_track_upload(x, y, w, h);
        break;
    case GR_HD_UPLOAD_BEGIN:
        core_service_hd_textures_begin_upload(x, y, w, h);
        break;
    case GR_HD_COPY_BEGIN:
        // The service takes the source corner (e, f) first and the destination second, the reverse
        // of the order in the note.
        core_service_hd_textures_begin_copy(static_cast<int>(e), static_cast<int>(f), x, y, w, h);
        break;
    case GR_HD_COPY_END:
        core_service_hd_textures_end_copy();
        break;
    // Any kind not listed above ends here and invalidates its rectangle.
    default:
        core_service_hd_textures_invalidate(x, y, w, h);
        break;
    }
}

// ---- the table's slots ----

void rtb_init(u16* vram)
{
    // The thread is parked before the public copy's pointer changes, because the guard binds the
    // emulation side to that copy. With the thread off, or on the render thread itself, the
    // pointer is left alone.
    if (g_gl.rt.rth_on && !rt_on_render_thread()) {
        gl_rth_acquire("init");
        g_gl.rt.rth_vram_pub = vram;
    }
    // Cleared before the pending HD mode is asked for below, since that request waits for as long
    // as an upload counts as open.
    g_gl.rt.rth_a0_open = 0;
    GL_BACKEND.init(vram);
    if (gl_hd_authority_pending())
        gl_renderer_set_hd_texture_mode(1);
}

void rtb_set_scale(int scale)
{
    // Operations that cannot be queued take the guard first: it makes the context current on this
    // thread, which the direct call needs. The guard lasts until the next frame boundary, so the
    // operations after this one run directly too.
    gl_rth_acquire("set_scale");
    GL_BACKEND.set_scale(scale);
}

// While recording, the live scale can lag behind steps still in the ring; the mirror already holds
// the value that dyn_record_step predicted.
int rtb_scale() { return recording_applies() ? g_gl.rt.rthm_scale : GL_BACKEND.scale(); }

void rtb_set_texture_filter(int mode)
{
    gl_rth_acquire("texture_filter");
    GL_BACKEND.set_texture_filter(mode);
}

// No mirror is needed: this table changes the filter only under the guard, so no queued command
// can make the live value stale.
int rtb_texture_filter() { return GL_BACKEND.texture_filter(); }

void rtb_set_semi_transparency(int enabled, int mode)
{
    // State changes go untagged (false); the widescreen tag belongs to the draws that follow them.
    // The lambda is used only when nothing was recorded.
    record_or_run(RT_SET_SEMI, false, {wd(enabled), wd(mode)},
                  [&] { GL_BACKEND.set_semi_transparency(enabled, mode); });
}

void rtb_set_mask_bits(int set, int check)
{
    record_or_run(RT_SET_MASK_BITS, false, {wd(set), wd(check)}, [&] { GL_BACKEND.set_mask_bits(set, check); });
}

void rtb_set_texture_window(u32 word)
{
    record_or_run(RT_SET_TEXTURE_WINDOW, false, {word}, [&] { GL_BACKEND.set_texture_window(word); });
}

void rtb_set_color_modulation(int r, int g, int b, int raw)
{
    record_or_run(RT_SET_COLOR_MODULATION, false, {wd(r), wd(g), wd(b), wd(raw)},
                  [&] { GL_BACKEND.set_color_modulation(r, g, b, raw); });
}

void rtb_set_precise_triangle(int valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2)
{
    record_or_run(RT_SET_PRECISE_TRIANGLE, false, {wd(valid), wd(x0), wd(y0), wd(x1), wd(y1), wd(x2), wd(y2)},
                  [&] { GL_BACKEND.set_precise_triangle(valid, x0, y0, x1, y1, x2, y2); });
}

void rtb_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    // The three weights go through wf; a conversion with wd would cut their fractions off.
    record_or_run(RT_SET_PERSPECTIVE_TRIANGLE, false, {wd(valid), wf(q0), wf(q1), wf(q2)},
                  [&] { GL_BACKEND.set_perspective_triangle(valid, q0, q1, q2); });
}

void rtb_set_dither(int on)
{
    record_or_run(RT_SET_DITHER, false, {wd(on)}, [&] { GL_BACKEND.set_dither(on); });
}

void rtb_fill_rect(int x, int y, int w, int h, u16 c)
{
    // The colour is a u16 and widens to a word with zeros above it, the form that rt_word_c reads
    // back.
    record_or_run(RT_FILL_RECT, false, {wd(x), wd(y), wd(w), wd(h), c}, [&] { GL_BACKEND.fill_rect(x, y, w, h, c); });
}

void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    record_or_run(RT_COPY_RECT, false, {wd(sx), wd(sy), wd(dx), wd(dy), wd(w), wd(h)},
                  [&] { GL_BACKEND.copy_rect(sx, sy, dx, dy, w, h); });
}

void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 c)
{
    // True asks for the tag. It has to be taken now, because by the time of the replay the GPU is
    // executing a different packet.
    record_or_run(RT_FLAT_TRIANGLE, true, {wd(x0), wd(y0), wd(x1), wd(y1), wd(x2), wd(y2), c},
                  [&] { GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c); });
}

void rtb_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2)
{
    record_or_run(RT_GOURAUD_TRIANGLE, true, {wd(x0), wd(y0), c0, wd(x1), wd(y1), c1, wd(x2), wd(y2), c2},
                  [&] { GL_BACKEND.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); });
}

void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, u16 clut_x, u16 clut_y, u16 page)
{
    // Fifteen words: vertex k occupies words 4k to 4k + 3 as x, y, u, v, then CLUT x, CLUT y and
    // page are words 12, 13 and 14. The replay reads them by position, so the order is part of the
    // format.
    record_or_run(RT_TEXTURED_TRIANGLE, true,
                  {wd(x0), wd(y0), wd(u0), wd(v0), wd(x1), wd(y1), wd(u1), wd(v1), wd(x2), wd(y2), wd(u2), wd(v2),
                   clut_x, clut_y, page},
                  [&] {
                      GL_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                                        page);
                  });
}

void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1, u32 c1,
                                       int x2, int y2, int u2, int v2, u32 c2, u16 clut_x, u16 clut_y, u16 page,
                                       int raw)
{
    // Nineteen words, five per vertex because each has its own colour: the vertices start at words
    // 0, 5 and 10, and the shared arguments follow from word 15.
    record_or_run(RT_SHADED_TEXTURED_TRIANGLE, true,
                  {wd(x0), wd(y0), wd(u0), wd(v0), c0, wd(x1), wd(y1), wd(u1), wd(v1), c1, wd(x2), wd(y2), wd(u2),
                   wd(v2), c2, clut_x, clut_y, page, wd(raw)},
                  [&] {
                      GL_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                                                               c2, clut_x, clut_y, page, raw);
                  });
}

void rtb_draw_flat_rect(int x, int y, int w, int h, u16 c)
{
    record_or_run(RT_FLAT_RECT, true, {wd(x), wd(y), wd(w), wd(h), c},
                  [&] { GL_BACKEND.draw_flat_rect(x, y, w, h, c); });
}

void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page)
{
    // CLUT and page are plain ints in this signature, so they are cut to 16 bits for the payload:
    // -1 is stored as 0x0000FFFF. The direct call receives them unchanged.
    record_or_run(
        RT_TEXTURED_RECT, true,
        {wd(x), wd(y), wd(w), wd(h), wd(u), wd(v), wd(clut_x & 0xFFFF), wd(clut_y & 0xFFFF), wd(page & 0xFFFF)},
        [&] { GL_BACKEND.draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page); });
}

void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int page)
{
    record_or_run(RT_TEXTURED_RECT_SCALED, true,
                  {wd(x), wd(y), wd(w), wd(h), wd(u0), wd(v0), wd(u1), wd(v1), wd(clut_x & 0xFFFF), wd(clut_y & 0xFFFF),
                   wd(page & 0xFFFF)},
                  [&] { GL_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page); });
}

void rtb_draw_line(int x0, int y0, int x1, int y1, u16 c)
{
    record_or_run(RT_LINE, true, {wd(x0), wd(y0), wd(x1), wd(y1), c}, [&] { GL_BACKEND.draw_line(x0, y0, x1, y1, c); });
}

void rtb_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1)
{
    record_or_run(RT_SHADED_LINE, true, {wd(x0), wd(y0), c0, wd(x1), wd(y1), c1},
                  [&] { GL_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1); });
}

int rtb_render_display(u32* out, int pitch, int x, int y, int w, int h)
{
    // The caller wants the pixels on return, which a queued command cannot deliver, so the thread
    // is parked and the read runs here. The other read-back slots do the same.
    gl_rth_acquire("render_display");
    return GL_BACKEND.render_display(out, pitch, x, y, w, h);
}

int rtb_render_display_hires(u32* out, int pitch, int x, int y, int w, int h)
{
    gl_rth_acquire("render_display_hires");
    return GL_BACKEND.render_display_hires(out, pitch, x, y, w, h);
}

void rtb_vram_write(int x, int y, u16 value)
{
    // Only a recorded write needs this extra copy; while the guard is held the emulation side is
    // already bound to the public copy.
    if (recording_applies())
        write_public(x, y, 1, 1, &value);
    record_or_run(RT_VRAM_WRITE, false, {wd(x), wd(y), value}, [&] { GL_BACKEND.vram_write(x, y, value); });
}

u16 rtb_vram_read(int x, int y)
{
    // Even a single-word read parks the thread, and recording does not resume before the next
    // frame boundary.
    gl_rth_acquire("vram_read");
    return GL_BACKEND.vram_read(x, y);
}

void rtb_vram_transfer_in(int x, int y, int w, int h, const u16* pixels)
{
    if (rth_record_mode()) {
        // An empty rectangle or null pixels gives a count of 0, and the command is still recorded
        // with only its 16-byte head. A 64 x 32 upload has 2048 pixels and takes 16 + 4096 = 4112
        // bytes.
        const u64 count = w > 0 && h > 0 && pixels ? static_cast<u64>(w) * static_cast<u64>(h) : 0;
        const u64 bytes = 16 + 2 * count;
        // The size is computed in 64 bits and tested before it is narrowed to the ring's 32-bit
        // length. A size of 2 GiB or more takes the same path as a refused command.
        u8* p = bytes < 0x80000000u ? static_cast<u8*>(rt_cmd_begin(RT_VRAM_TRANSFER_IN, 0, static_cast<u32>(bytes)))
                                    : nullptr;
        if (p) {
            const u32 head[4] = {wd(x), wd(y), wd(w), wd(h)};
            std::memcpy(p, head, sizeof head);
            // The pixels are copied into the command, so the guest may reuse its buffer as soon as
            // this returns.
            if (count)
                std::memcpy(p + 16, pixels, 2 * count);
            rt_cmd_commit();
            write_public(x, y, w, h, pixels);
            return;
        }
        // This slot calls rt_cmd_begin itself, so it has to take the guard on refusal, which
        // gl_rth_record_words does for the fixed-size commands.
        gl_rth_acquire("oversize_upload");
    }
    GL_BACKEND.vram_transfer_in(x, y, w, h, pixels);
}

void rtb_vram_transfer_out(int x, int y, int w, int h, u16* out)
{
    gl_rth_acquire("vram_transfer_out");
    GL_BACKEND.vram_transfer_out(x, y, w, h, out);
}

void rtb_set_draw_area(int x1, int y1, int x2, int y2)
{
    // The mirror changes at record time, so a query straight after this call sees the new area
    // although the command has not been replayed yet.
    if (recording_applies()) {
        s_rthm_area[0] = x1, s_rthm_area[1] = y1, s_rthm_area[2] = x2, s_rthm_area[3] = y2;
    }
    record_or_run(RT_SET_DRAW_AREA, false, {wd(x1), wd(y1), wd(x2), wd(y2)},
                  [&] { GL_BACKEND.set_draw_area(x1, y1, x2, y2); });
}

void rtb_get_draw_area(i32* x1, i32* y1, i32* x2, i32* y2)
{
    if (!recording_applies()) {
        GL_BACKEND.get_draw_area(x1, y1, x2, y2);
        return;
    }
    *x1 = s_rthm_area[0], *y1 = s_rthm_area[1], *x2 = s_rthm_area[2], *y2 = s_rthm_area[3];
}

void rtb_set_draw_offset(int x, int y)
{
    record_or_run(RT_SET_DRAW_OFFSET, false, {wd(x), wd(y)}, [&] { GL_BACKEND.set_draw_offset(x, y); });
}

void rtb_wide_configure(int width, int margin)
{
    if (recording_applies()) {
        // A new width, or none, drops all four slots and the current target. Going from (426, 40)
        // to (426, 53) keeps the slots and changes only the margin.
        if (g_gl.mode.raster_ok == 1 && (width <= 0 || width != g_gl.rt.rthm_wide_w)) {
            for (i32& base : g_gl.rt.rthm_base)
                base = -1;
            g_gl.rt.rthm_cur = 0;
        }
        g_gl.rt.rthm_wide_w = std::max(width, 0);
        s_rthm_wide_off = width > 0 ? margin : 0;
    }
    record_or_run(RT_WIDE_CONFIGURE, false, {wd(width), wd(margin)}, [&] { GL_BACKEND.wide_configure(width, margin); });
}

void rtb_wide_set_view(int enabled, int shift, int left_pad, int right_pad)
{
    record_or_run(RT_WIDE_SET_VIEW, false, {wd(enabled), wd(shift), wd(left_pad), wd(right_pad)},
                  [&] { GL_BACKEND.wide_set_view(enabled, shift, left_pad, right_pad); });
}

void rtb_wide_set_target(int base)
{
    // predict_slot stands last because it may claim a slot: the tests before it make sure that
    // nothing is claimed without a wide surface. When no slot is left the mirror says that no
    // target is current.
    if (recording_applies())
        g_gl.rt.rthm_cur = g_gl.mode.raster_ok == 1 && g_gl.rt.rthm_wide_w > 0 && predict_slot(base) >= 0 ? 1 : 0;
    record_or_run(RT_WIDE_SET_TARGET, false, {wd(base)}, [&] { GL_BACKEND.wide_set_target(base); });
}

void rtb_wide_disable_target()
{
    if (recording_applies())
        g_gl.rt.rthm_cur = 0;
    // The operation has no arguments; the single 0 is a placeholder word, so the payload is not
    // empty.
    record_or_run(RT_WIDE_DISABLE_TARGET, false, {0u}, [&] { GL_BACKEND.wide_disable_target(); });
}

void rtb_wide_clear(int base, int y, int h, u16 c)
{
    // Clearing a base can create its surface without selecting it, so the slot is claimed in the
    // mirror but rthm_cur stays as it is.
    if (recording_applies() && g_gl.mode.raster_ok == 1 && g_gl.diag.ws_ablate != 1 && g_gl.rt.rthm_wide_w > 0)
        predict_slot(base);
    record_or_run(RT_WIDE_CLEAR, false, {wd(base), wd(y), wd(h), c}, [&] { GL_BACKEND.wide_clear(base, y, h, c); });
}

void rtb_wide_clear_margins(int base, int y, int h, u16 c, int sides)
{
    // As for the full clear, but a margin of 0 leaves nothing to clear, so no slot is claimed
    // then.
    if (recording_applies() && g_gl.mode.raster_ok == 1 && g_gl.diag.ws_ablate != 1 && g_gl.rt.rthm_wide_w > 0 &&
        s_rthm_wide_off > 0)
        predict_slot(base);
    record_or_run(RT_WIDE_CLEAR_MARGINS, false, {wd(base), wd(y), wd(h), c, wd(sides)},
                  [&] { GL_BACKEND.wide_clear_margins(base, y, h, c, sides); });
}

int rtb_render_wide_display(u32* out, int pitch, int base, int y, int h)
{
    gl_rth_acquire("render_wide_display");
    return GL_BACKEND.render_wide_display(out, pitch, base, y, h);
}

int rtb_wide_dump_full(u32* out, int capacity, i32* width, i32* height, int base)
{
    gl_rth_acquire("wide_dump_full");
    return GL_BACKEND.wide_dump_full(out, capacity, width, height, base);
}

void rtb_set_depth_triangle(int valid, float z0, float z1, float z2)
{
    record_or_run(RT_SET_DEPTH_TRIANGLE, false, {wd(valid), wf(z0), wf(z1), wf(z2)},
                  [&] { GL_BACKEND.set_depth_triangle(valid, z0, z1, z2); });
}

void rtb_hd_texture_note(u32 kind, u32 a, u32 b, i32 c, u32 d, u32 e, u32 f)
{
    // The note takes its place in the ring among the draws, uploads and copies, so the replay
    // meets it in the order in which the GPU issued them.
    record_or_run(RT_HD_TEXTURE_NOTE, false, {kind, a, b, wd(c), d, e, f},
                  [&] { hd_note_exec(kind, a, b, c, d, e, f); });
}

void rtb_vram_upload_open(int open)
{
    // Stored before the pending check below: a mode change asked for with the flag still set would
    // go on waiting.
    g_gl.rt.rth_a0_open = open;
    // With HD authority on, the whole upload runs directly; parking at its opening means that its
    // writes are not recorded.
    if (open && g_gl.mode.hd_native_authority)
        gl_rth_acquire("hd_upload");
    // HD texture mode asked for while the upload was open takes effect now that it has closed.
    if (!open && gl_hd_authority_pending())
        gl_renderer_set_hd_texture_mode(1);
}

void rtb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                            int raw, int semi)
{
    record_or_run(
        RT_WIDE_FEEDBACK_RECT, false,
        {wd(src_base), wd(src_x), wd(src_y), wd(dst_x), wd(dst_y), wd(w), wd(h), wd(r), wd(g), wd(b), wd(raw),
         wd(semi)},
        [&] { GL_BACKEND.wide_feedback_rect(src_base, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi); });
}

// One image of the front end's overlay table, kept when it exists and has a size.
void take_image(int (*get)(const u32**, int*, int*), const u32** px, int* w, int* h)
{
    *px = nullptr;
    *w = *h = 0;
    // The getter may be missing, may fail, or may report an empty image after writing to its
    // outputs. All of these end as a null pointer with size 0 x 0, which rth_record_present relies
    // on when it adds up the sizes.
    if (!get || !get(px, w, h) || !*px || *w <= 0 || *h <= 0) {
        *px = nullptr;
        *w = *h = 0;
    }
}

}  // namespace

// The entries are matched to GrBackend by position alone. Neighbours such as rtb_set_scale and
// rtb_set_texture_filter have the same signature, so swapping them would still compile. The
// entries after rtb_wide_feedback_rect go straight to their functions without passing through
// record_or_run.
const GrBackend GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
    gl_renderer_texture_banks_supported,
    gl_renderer_select_texture_bank,
    gl_renderer_select_texture_bank_live_clut,
    gl_renderer_frame_generation,
    gl_renderer_fg_source,
    gl_renderer_note_wide_triangle_recovery,
    gl_renderer_pgxp_render_wanted,
    gl_renderer_projective_supported,
    gl_renderer_draw_projected_triangle,
    gl_renderer_sync_cpu,
    gl_backend_entered,
};

int rth_record_mode()
{
    // With the guard already held this answers 0 at once, so the 24-bit test below does not take
    // it again for each operation.
    if (!g_gl.rt.rth_on || rt_on_render_thread() || rt_held())
        return 0;
    if (gpu_display_is_depth24()) {
        // A 24-bit display is always drawn directly; the frame boundary hands the thread back later.
        gl_rth_acquire("depth24");
        return 0;
    }
    // Without a wide surface the three widescreen values are neither read nor recorded.
    if (g_gl.rt.rthm_wide_w <= 0)
        return 1;
    const i32 flat = gpu_ws_nw_flat_backdrop_enabled() != 0 ? 1 : 0;
    const i32 vp = gpu_ws_netplay_local_viewport_width();
    const i32 full = gpu_ws_background_requires_full_composite() != 0 ? 1 : 0;
    // RT_WS_MODE is recorded only on a change, and ahead of the command that the caller is about
    // to record, so that command replays under the new values.
    if (flat != g_gl.rt.rthe_flat_bd || vp != g_gl.rt.rthe_vp_w || full != g_gl.rt.rthe_bg_full) {
        g_gl.rt.rthe_flat_bd = flat, g_gl.rt.rthe_vp_w = vp, g_gl.rt.rthe_bg_full = full;
        const u32 words[3] = {wd(flat), wd(vp), wd(full)};
        gl_rth_record_words(RT_WS_MODE, 0, words, 3);
        // The mode record may itself have been refused, which takes the guard. Answering 1 then
        // would let the caller record although the thread is parked.
        if (rt_held())
            return 0;
    }
    return 1;
}

int gl_rth_record_words(u16 op, u16 flags, const u32* words, int count)
{
    void* p = rt_cmd_begin(op, flags, static_cast<u32>(count * 4));
    if (!p) {
        // Never dropped: the operation runs directly on the caller instead.
        gl_rth_acquire("refused_record");
        return 0;
    }
    // The payload is filled between begin and commit; the commit has to come last, when all its
    // words are in place.
    std::memcpy(p, words, static_cast<size_t>(count) * 4);
    rt_cmd_commit();
    return 1;
}

int gl_rth_record_projected(const GrProjectedVertex triangle[3], u16 texpage, u16 clut_x, u16 clut_y, int raw, int semi,
                            int perspective)
{
    // Three vertices of 64 bytes make 192, and the six argument words start at that offset, for
    // 216 in all. The assertion fails if the vertex type changes size.
    constexpr u32 kBytes = 3 * sizeof(GrProjectedVertex) + 6 * 4;
    static_assert(kBytes == 216, "a projected triangle and its six arguments");
    u8* p = static_cast<u8*>(rt_cmd_begin(RT_PROJECTED_TRIANGLE, draw_tag(), kBytes));
    // Unlike gl_rth_record_words, this takes no guard on refusal; that is left to the caller,
    // which must then draw the triangle directly.
    if (!p)
        return 0;
    const u32 words[6] = {texpage, clut_x, clut_y, wd(raw), wd(semi), wd(perspective)};
    std::memcpy(p, triangle, 3 * sizeof(GrProjectedVertex));
    std::memcpy(p + 3 * sizeof(GrProjectedVertex), words, sizeof words);
    rt_cmd_commit();
    return 1;
}

int rth_record_present(u16 op, int count, const u32* args)
{
    const GlPresentHost& host = gl_present_host();
    const u32* px[4];
    int w[4], h[4];
    // The images are fetched before the ring space is reserved because their sizes decide how much
    // is needed. The pointers must stay valid until the copies below.
    take_image(host.osd_image, &px[0], &w[0], &h[0]);
    take_image(host.volume_image, &px[1], &w[1], &h[1]);
    take_image(host.rewind_image, &px[2], &w[2], &h[2]);
    take_image(host.menu_image, &px[3], &w[3], &h[3]);
    // A lone 320 x 240 OSD image gives 80 + 4 * 76800 = 307280 bytes. Missing images have size 0
    // and add nothing.
    u64 bytes = sizeof(RtPresentPayload);
    for (int i = 0; i < 4; ++i)
        bytes += 4 * static_cast<u64>(w[i]) * static_cast<u64>(h[i]);
    u8* p = bytes < 0x80000000u ? static_cast<u8*>(rt_cmd_begin(op, 0, static_cast<u32>(bytes))) : nullptr;
    // A refusal leaves the front end untouched: osd_present_done has not been called, so the
    // direct present still finds the OSD image waiting.
    if (!p)
        return 0;
    RtPresentPayload head = {};
    head.osd_needs_present = host.osd_needs_present ? host.osd_needs_present() : 0;
    head.rewind_slide = host.rewind_slide ? host.rewind_slide() : 0.0f;
    // Bounded by the eight entries of args, so a larger count is cut and a negative one becomes 0.
    head.count = std::clamp(count, 0, 8);
    for (int i = 0; i < head.count; ++i)
        head.args[i] = args[i];
    u8* at = p + sizeof head;
    for (int i = 0; i < 4; ++i) {
        if (!px[i])
            continue;
        // Images are packed without gaps and the flags say which are there. With only OSD and menu
        // present the flags are 1 | 8 = 9, and the menu's pixels begin right after the OSD's.
        head.image_flags |= 1 << i;
        head.w[i] = w[i], head.h[i] = h[i];
        const size_t n = 4 * static_cast<size_t>(w[i]) * static_cast<size_t>(h[i]);
        std::memcpy(at, px[i], n);
        at += n;
    }
    // The head goes in after the loop, since the loop is what fills in its flags and sizes.
    std::memcpy(p, &head, sizeof head);
    rt_cmd_commit();
    // Called only once the image is in the command, so the front end is free to change or drop its
    // own.
    if (host.osd_present_done)
        host.osd_present_done();
    psx_ws_dbg_gate_frame_snapshot();
    ++g_gl.rt.rth_presents;
    return 1;
}

void gl_rth_seed_mirror()
{
    g_gl.rt.rthm_scale = g_gl.scale.out;
    g_gl.rt.rthm_wide_w = g_gl.wide.wide_w;
    s_rthm_wide_off = g_gl.wide.wide_off;
    g_gl.rt.rthm_cur = g_gl.wide.wide_cur != 0 ? 1 : 0;
    // A slot counts as taken only when its framebuffer exists; a base left over without one is
    // seeded as free.
    for (int i = 0; i < 4; ++i)
        g_gl.rt.rthm_base[i] = g_gl.wide.wide_fbo[i] ? g_gl.wide.wide_base[i] : -1;
    // The renderer's own table is asked, because rtb_get_draw_area could answer from the very
    // mirror being filled here.
    GL_BACKEND.get_draw_area(&s_rthm_area[0], &s_rthm_area[1], &s_rthm_area[2], &s_rthm_area[3]);
}

int dyn_record_step(int scale)
{
    // These tests are repeated instead of calling rth_record_mode, which could also record a
    // widescreen mode change.
    if (!g_gl.rt.rth_on || rt_on_render_thread() || rt_held())
        return 0;
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return 0;
    }
    // Already at this scale as far as the recording side knows: 1 tells the caller that the step
    // is dealt with, and no command is spent on it.
    if (scale == g_gl.rt.rthm_scale)
        return 1;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // The display is captured now because the guest may have changed it by the time the step is
    // replayed.
    const u32 words[6] = {wd(scale), wd(info.blanked ? 1 : 0), wd(info.x), wd(info.y), wd(info.width), wd(info.height)};
    void* p = rt_cmd_begin(RT_DYN_STEP, 0, sizeof words);
    if (!p) {
        gl_rth_acquire("dyn_step");
        return 0;
    }
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
    // The mirror takes the scale limited to what is allocated: with an allocation of 4, a request
    // for 6 is recorded as 6 and mirrored as 4. The inner max keeps the upper bound at 1 or more,
    // which std::clamp needs when nothing is allocated.
    g_gl.rt.rthm_scale = std::clamp(scale, 1, std::max(g_gl.dynres.alloc_scale, 1));
    return 1;
}
