/*
 * Manages up to four off-screen framebuffers, one per display base column, so that a draw can also
 * land in a picture wider than the 4:3 area. Setting a target finds or creates the surface of a
 * base and makes it wide_cur, which the drawing helpers then bind, translate into and scissor.
 * Operations that change the target, view or size, or that clear or read pixels, first flush
 * queued draws, because those belong to the earlier state. Readbacks also refresh the centre,
 * since the fast path leaves centre-only primitives out. Nearly all state lives in g_gl.wide,
 * where a framebuffer name of 0 marks an empty slot.
 */
#include "renderer_gl/gl_wide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/renderer_diag.h"
#include "platform/clock.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_geometry.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_passes.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_shaders.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_surfaces.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_tags.h"

static u64 s_wide_triangle_recovery_count = 0;
static u64 s_cw_wide_cfgs = 0;
static u64 s_cw_wide_sets = 0;
static u64 s_cw_wide_clears = 0;
static u64 s_cw_fbo_creates = 0;
static double s_cw_wide_ms = 0.0;

void gl_renderer_backdrop_frame(GlBackdropFrame* out) { *out = g_gl.wide.bdg; }

namespace {

// Latch that keeps the refusal message in wide_fbo_for to one line, although a refused base is
// asked for again at later target changes. glb_wide_configure rearms it when the width changes.
i32 s_wide_refused_logged = 0;

// 0 means not built yet. The uniform locations below belong to this one program, so they are
// fetched again whenever it is rebuilt.
GLuint s_fb_prog = 0;
GLint s_fb_uRect = -1, s_fb_uSize = -1, s_fb_uSrc = -1, s_fb_uDstScale = -1, s_fb_uSrcDelta = -1, s_fb_uMod = -1,
      s_fb_uRaw = -1, s_fb_uAccurate = -1;

int raster_usable() { return g_gl.mode.raster_ok == 1; }

// Clamped to 1, so that sizes and row numbers multiplied by it do not collapse to zero.
int out_scale() { return std::max(g_gl.scale.out, 1); }

// Milliseconds of the timed wide operations.
struct WideTimer {
    // The destructor adds the elapsed time, so a function that declares a WideTimer is timed on
    // its early returns too.
    u64 start = platform_monotonic_ns();
    ~WideTimer() { s_cw_wide_ms += static_cast<double>(platform_monotonic_ns() - start) / 1e6; }
};

void delete_surface(GLuint* tex, GLuint* rb, GLuint* fbo)
{
    // The framebuffer goes before its attachments, so no live framebuffer refers to a deleted
    // texture. Names of 0 make no GL call, and all three end as 0, so a second call on the same
    // names does nothing.
    if (*fbo)
        p_glDeleteFramebuffers(1, fbo);
    if (*tex)
        glDeleteTextures(1, tex);
    if (*rb)
        p_glDeleteRenderbuffers(1, rb);
    *fbo = *tex = *rb = 0;
}

// The colour of a 16-bit clear value as the surfaces store it.
void clear_colour_of(u16 colour)
{
    // Red is in the low five bits, and bit 15, the mask bit, goes to both alpha and stencil so
    // that the two agree after the clear. For example 0x801F gives full red with alpha 1 and
    // stencil 1. Only the clear values are set here; the caller issues glClear.
    glClearColor(gl_channel5(colour & 31), gl_channel5((colour >> 5) & 31), gl_channel5((colour >> 10) & 31),
                 (colour & 0x8000) ? 1.0f : 0.0f);
    glClearStencil((colour & 0x8000) ? 1 : 0);
}

// The device rows [first, end) of a band of VRAM lines, clipped to the surface.
void band_rows(int y, int h, int* first, int* end)
{
    // At scale 2, y = 500 and h = 20 give rows 1000 to 1024, the end being cut from 1040. A band
    // wholly off the surface yields end <= first, which callers must test before using it as a
    // scissor height.
    const int s = out_scale();
    *first = std::max(y * s, 0);
    *end = std::min((y + h) * s, 512 * s);
}

// The slot of an existing surface of a base, -1 for none.
int slot_of_base(int base)
{
    // The framebuffer test comes first because the base stored in an empty slot means nothing.
    for (int i = 0; i < kWideSlots; ++i)
        if (g_gl.wide.wide_fbo[i] && g_gl.wide.wide_base[i] == base)
            return i;
    return -1;
}

// The rows of a slot read from the card after its centre is brought up to date: rows [row0, row0 + rows)
// of the whole surface width as BGRA bytes.
bool read_rows(int slot, int row0, int rows, std::vector<u32>* out)
{
    const int s = out_scale(), w = g_gl.wide.wide_w * s;
    // A failed allocation is turned into false here, so the callers report 0 and leave the output
    // buffer untouched.
    try {
        out->assign(static_cast<size_t>(w) * rows, 0);
    } catch (...) {
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.wide.wide_fbo[slot]);
    // Keeps rows tightly packed, as the vector expects. With an alignment of 8 left over from
    // elsewhere, an odd width such as 427 pixels (1708 bytes) would be padded to 1712 and the read
    // would run past the vector's end.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, row0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

// What both readbacks do first: the pending work lands, then the centre is refreshed.
void before_wide_read(int slot)
{
    // The order matters: batches, uploads and the queue must reach VRAM and the wide surface
    // before the centre is copied across, or the blit would bring over a stale centre.
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    flush_cpu_upload();
    hiw_flush_queue();
    wide_blit_center(g_gl.wide.wide_fbo[slot], g_gl.wide.wide_base[slot]);
    glFinish();
}

bool build_feedback_program()
{
    if (s_fb_prog)
        return true;
    // A failed build leaves s_fb_prog at 0, so the next feedback rectangle tries again and draws
    // nothing until a build succeeds.
    s_fb_prog = build_program_ex(k_gl_feedback_vs, k_gl_feedback_fs, 0);
    if (!s_fb_prog)
        return false;
    auto at = [](const char* name) { return p_glGetUniformLocation(s_fb_prog, name); };
    s_fb_uRect = at("u_rect");
    s_fb_uSize = at("u_size");
    s_fb_uSrc = at("u_src");
    s_fb_uDstScale = at("u_dst_scale");
    s_fb_uSrcDelta = at("u_src_delta");
    s_fb_uMod = at("u_mod");
    s_fb_uRaw = at("u_raw");
    s_fb_uAccurate = at("u_accurate");
    return true;
}

}  // namespace

// ---- slots ----

int gl_wide_slot_of(GLuint fbo)
{
    // Empty slots hold 0 as their framebuffer, so without this test a lookup of 0 would report the
    // first empty slot as a match.
    if (!fbo)
        return -1;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_gl.wide.wide_fbo[i] == fbo)
            return i;
    return -1;
}

int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo)
{
    ++s_cw_fbo_creates;
    const int w = g_gl.wide.wide_w * scale, h = 512 * scale;
    *tex = make_colour_tex(w, h);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // On failure the partly made objects are deleted and the caller's three names come back as 0,
    // so the slot still counts as empty.
    if (!make_fbo(fbo, *tex, *rb)) {
        delete_surface(tex, rb, fbo);
        return 0;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    // glClear obeys both the scissor and the stencil mask, so both are opened up; otherwise part
    // of the new surface would keep undefined contents. Alpha 0 and stencil 0 both say that the
    // mask bit is clear.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

GLuint wide_fbo_for(int base)
{
    // A width of 0 means that wide surfaces are off. An existing surface is returned before the
    // size limit is looked at, so the limit affects new surfaces only.
    if (g_gl.wide.wide_w <= 0)
        return 0;
    const int have = slot_of_base(base);
    if (have >= 0)
        return g_gl.wide.wide_fbo[have];
    if (g_gl.scale.max_dim > 0) {
        // The test uses the larger of the two scales, so a surface that fits at the present output
        // scale is still refused if it would not fit at alloc_scale. With width 640 and e = 8 the
        // size is 5120x4096, which a limit of 4096 refuses. A max_dim of 0 or less skips the test.
        const int e = std::max(g_gl.dynres.alloc_scale, g_gl.scale.out);
        if (g_gl.wide.wide_w * e > g_gl.scale.max_dim || 512 * e > g_gl.scale.max_dim) {
            if (!s_wide_refused_logged) {
                std::printf("kivrel: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                            g_gl.wide.wide_w * e, 512 * e, e, g_gl.scale.max_dim);
                s_wide_refused_logged = 1;
            }
            return 0;
        }
    }
    for (int i = 0; i < kWideSlots; ++i) {
        if (g_gl.wide.wide_fbo[i])
            continue;
        // Allocation uses the output scale, not the larger scale tested above; wide_as records it
        // so that gl_wide_rescale_all can tell which slots are out of date.
        if (!wide_alloc_surface(g_gl.scale.out, &g_gl.wide.wide_tex[i], &g_gl.wide.wide_rb[i], &g_gl.wide.wide_fbo[i]))
            return 0;
        g_gl.wide.wide_as[i] = g_gl.scale.out;
        g_gl.wide.wide_base[i] = base;
        // Colour and stencil were just cleared together, so no area of this slot needs its stencil
        // rebuilt.
        gl_wst_clear(i);
        return g_gl.wide.wide_fbo[i];
    }
    return 0;  // all four in use: no slot is ever evicted
}

void wide_free_all()
{
    // Queue entries carry framebuffer names, so they must be drawn before those names are deleted.
    // Without a context nothing can be drawn.
    if (g_gl.ctx.gl_context)
        hiw_flush_queue();
    for (int i = 0; i < kWideSlots; ++i) {
        delete_surface(&g_gl.wide.wide_tex[i], &g_gl.wide.wide_rb[i], &g_gl.wide.wide_fbo[i]);
        g_gl.wide.wide_base[i] = -1;
        g_gl.wide.wide_as[i] = 0;
        gl_wst_clear(i);
    }
    // wide_cur may name one of the surfaces just deleted, so wide drawing stays off until a target
    // is set again.
    g_gl.wide.wide_cur = 0;
}

void gl_wide_forget_objects()
{
    // The names are dropped without GL delete calls: in a new context the same numbers could
    // belong to other objects. The width is zeroed as well, so no surface is created until the
    // next glb_wide_configure.
    for (int i = 0; i < kWideSlots; ++i) {
        g_gl.wide.wide_fbo[i] = g_gl.wide.wide_tex[i] = g_gl.wide.wide_rb[i] = 0;
        g_gl.wide.wide_base[i] = -1;
        g_gl.wide.wide_as[i] = 0;
        gl_wst_clear(i);
    }
    g_gl.wide.wide_w = g_gl.wide.wide_off = 0;
    g_gl.wide.wide_cur = 0;
    g_gl.wide.wide_cur_base = 0;
    s_fb_prog = 0;
}

// ---- drawing into the current target ----

int gl_wide_fast_facts()
{
    // Replayed draws use the widescreen state that was recorded with them.
    if (rt_on_render_thread())
        return g_gl.wide.wide_fast && g_gl.rt.rths_vp_w <= 0 && !g_gl.rt.rths_bg_full;
    return g_gl.wide.wide_fast && gpu_ws_netplay_local_viewport_width() <= 0 &&
           !gpu_ws_background_requires_full_composite();
}

int gl_wide_fast_skip(float min_x, float max_x, int stretch_gate)
{
    // A stretch or an enabled view moves columns, so a primitive inside the centre by its VRAM
    // position might not stay there. Those cases are always drawn into the wide surface.
    if (stretch_gate || !gl_wide_fast_facts() || g_gl.wide.view_enabled)
        return 0;
    const int inner = g_gl.wide.wide_w - 2 * g_gl.wide.wide_off;
    if (inner <= 0)
        return 0;
    const float lo = static_cast<float>(g_gl.wide.wide_cur_base),
                hi = static_cast<float>(g_gl.wide.wide_cur_base + inner);
    // Rounding outwards makes a partly covered column count in full. With width 426, margin 53 and
    // base 0 the centre is columns 0 to 320: a primitive from 10.2 to 319.5 is skipped, while one
    // that reaches 320.1 rounds to 321 and is drawn.
    return std::floor(min_x) >= lo && std::ceil(max_x) <= hi;
}

// The backdrop stretch reaches the primitives the widescreen machinery places in the backdrop, as the
// software renderer's wide surfaces do, so that both show the same picture.
int bd_prim_gate(int skip_flat)
{
    // When the margins use up the whole width there is no centre to stretch about, so the gate
    // stays closed.
    if (g_gl.wide.wide_w <= 0 || !g_ws_bd_stretch_on || 2 * g_gl.wide.wide_off >= g_gl.wide.wide_w)
        return 0;
    // On the render thread the answer comes from values recorded with the draw, because the live
    // widescreen state may already belong to a later primitive.
    if (rt_on_render_thread()) {
        if (!skip_flat && g_gl.rt.rths_flat_bd)
            return 1;
        return g_gl.rt.rthx_prim ? g_gl.rt.rthx_backdrop : 0;
    }
    if (!skip_flat && gpu_ws_nw_flat_backdrop_enabled())
        return 1;
    return psx_ws_prim_in_backdrop();
}

void gl_wide_stretch_of(int gate, float* xscale, float* xcenter)
{
    *xscale = 1.0f;
    *xcenter = 0.0f;
    // The identity values are stored before any test, so callers can hand the results to the
    // shader whether or not a stretch applies.
    const int inner = g_gl.wide.wide_w - 2 * g_gl.wide.wide_off;
    if (!gate || g_gl.wide.wide_w <= 0 || !g_ws_bd_stretch_on || inner <= 0)
        return;
    // A percentage of 1 or more is used as given; otherwise the factor is the one that makes the
    // centre fill the surface. Width 426 with margin 53 has a centre of 320, so k = 426 / 320 =
    // 1.33.
    float k = g_ws_bd_stretch_pct >= 1 ? static_cast<float>(g_ws_bd_stretch_pct) / 100.0f
                                       : static_cast<float>(g_gl.wide.wide_w) / static_cast<float>(inner);
    // The negative sign carries the edge-only mode in the same value as the factor, so the sign
    // must survive on its way to the shader. Without an edge percentage the backdrop factor is
    // kept.
    if (gate == 2)
        k = -(g_ws_tex_edge_pct > 0 ? static_cast<float>(g_ws_tex_edge_pct) / 100.0f : k);
    *xscale = k;
    *xcenter = static_cast<float>(inner) * 0.5f + static_cast<float>(g_gl.wide.wide_cur_base);
}

float gl_wide_translation()
{
    // With margin 53, base 320 and no view shift this is -267, so VRAM column 320, the left edge
    // of the display, lands on wide column 53.
    return static_cast<float>(g_gl.wide.wide_off + g_gl.wide.view_shift - g_gl.wide.wide_cur_base);
}

void gl_wide_target_bind()
{
    const int s = out_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl.wide.wide_cur);
    glViewport(0, 0, g_gl.wide.wide_w * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    // area_y2 is inclusive, hence the + 1 below, and negative sizes are raised to 0 because
    // glScissor rejects them. The drawing area's columns are left out on purpose of the margins,
    // which lie outside the 4:3 area.
    const int top = std::max(g_gl.draw.area_y1, 0), bottom = std::min(g_gl.draw.area_y2, 511);
    const int width = std::max(g_gl.wide.wide_w - g_gl.wide.view_pad_left - g_gl.wide.view_pad_right, 0);
    glScissor(g_gl.wide.view_pad_left * s, top * s, width * s, std::max(bottom - top + 1, 0) * s);
}

int gl_wide_rect_spans_centre(int x, int x1)
{
    // x1 is exclusive. With width 426, margin 53 and base 320 the centre is 320 columns wide, so a
    // rectangle from 320 to 640 qualifies and one ending at 639 does not.
    return g_gl.wide.wide_cur && 2 * g_gl.wide.wide_off < g_gl.wide.wide_w && g_gl.wide.wide_cur_base >= x &&
           x1 - g_gl.wide.wide_cur_base >= g_gl.wide.wide_w - 2 * g_gl.wide.wide_off;
}

void gl_wide_full_width_rect(int y, int y1, u16 colour, int semi)
{
    // This rectangle is drawn at once instead of being queued, so the stencil must be up to date
    // for a mask test and the older queued draws must land first, or they would come out on top of
    // it.
    wide_stencil_ready();
    hiw_flush_queue();
    // Marks these lines as ones whose stencil has to be rebuilt from alpha before a later mask
    // test relies on it.
    if (!g_gl.draw.mask_check)
        wst_add(gl_wide_slot_of(g_gl.wide.wide_cur), 0, y, g_gl.wide.wide_w, y1);
    if (g_gl.wide.wide_w == 0)
        return;
    // Wide-local positions: no translation, the whole width.
    const float r = static_cast<float>((colour & 31) << 3) / 255.0f;
    // Channels are widened by a shift of three, so 31 becomes 248 / 255 and not 1.0.
    const float g = static_cast<float>(((colour >> 5) & 31) << 3) / 255.0f;
    const float b = static_cast<float>(((colour >> 10) & 31) << 3) / 255.0f;
    const float a = g_gl.draw.mask_set ? 1.0f : 0.0f, x0 = 0.0f, x1 = static_cast<float>(g_gl.wide.wide_w);
    const float y0f = static_cast<float>(y), y1f = static_cast<float>(y1);
    // Two triangles of three vertices, each vertex being x, y, r, g, b, a: 6 * 6 = 36 floats.
    const float v[36] = {x0, y0f, r, g, b, a, x1, y0f, r, g, b, a, x0, y1f, r, g, b, a,
                         x1, y0f, r, g, b, a, x0, y1f, r, g, b, a, x1, y1f, r, g, b, a};
    HqEntry e{};
    e.kind = 2;
    // Only the low byte is kept, so a semi of -1 is stored as 255.
    e.semi = static_cast<u8>(semi & 0xFF);
    e.mask_set = static_cast<u8>(g_gl.draw.mask_set != 0);
    e.mask_check = static_cast<u8>(g_gl.draw.mask_check);
    e.count = 6;
    e.wide_fbo = g_gl.wide.wide_cur;
    e.xscale = 1.0f;
    // The entry's rectangle is in native pixels, unlike the scaled scissor in gl_wide_target_bind,
    // and it ignores the view pads because the fill covers the whole width.
    const int top = std::max(g_gl.draw.area_y1, 0), bottom = std::min(g_gl.draw.area_y2, 511);
    e.wide_sx = 0, e.wide_sw = g_gl.wide.wide_w;
    e.wide_sy = top, e.wide_sh = std::max(bottom - top + 1, 0);
    gl_hq_draw_wide_now(e, v);
}

// ---- the table's operations ----

void glb_wide_configure(int width, int margin)
{
    if (!raster_usable())
        return;
    ++s_cw_wide_cfgs;
    WideTimer timer;
    // Pending draws were made for the old width and margin, so they go out before either changes.
    flush_line_batch();
    batch_site_note(0, 7175);
    flush_tex_batch_impl();
    hiw_flush_queue();
    if (width <= 0) {
        wide_free_all();
        g_gl.wide.wide_w = 0;
        g_gl.wide.wide_off = 0;
        return;
    }
    // The surfaces are sized by the width, so a new width frees them all and they come back on
    // demand. A change of margin alone keeps them and their contents.
    if (width != g_gl.wide.wide_w) {
        wide_free_all();
        s_wide_refused_logged = 0;
    }
    g_gl.wide.wide_w = width;
    g_gl.wide.wide_off = margin;
}

void glb_wide_set_view(int enabled, int shift, int left_pad, int right_pad)
{
    const int on = enabled != 0;
    // With the view off the other numbers are forced to 0, so repeated calls that disable it
    // compare equal whatever else they pass and do not break a batch.
    const int sh = on ? shift : 0, lp = on ? left_pad : 0, rp = on ? right_pad : 0;
    if (on == g_gl.wide.view_enabled && sh == g_gl.wide.view_shift && lp == g_gl.wide.view_pad_left &&
        rp == g_gl.wide.view_pad_right)
        return;
    gl_flush_batches_at(7164, 7164);
    g_gl.wide.view_enabled = on;
    g_gl.wide.view_shift = sh;
    g_gl.wide.view_pad_left = lp;
    g_gl.wide.view_pad_right = rp;
}

void glb_wide_set_target(int base)
{
    if (!raster_usable()) {
        g_gl.wide.wide_cur = 0;
        return;
    }
    ++s_cw_wide_sets;
    WideTimer timer;
    // Batched draws go to whatever wide_cur names when they are flushed, so they must leave before
    // it changes.
    gl_flush_batches_at(7188, 7189);
    // This may be 0, when the surface is refused or the slots are full; drawing then goes on
    // without a wide copy. The base is stored either way.
    g_gl.wide.wide_cur = wide_fbo_for(base);
    g_gl.wide.wide_cur_base = base;
}

void glb_wide_disable_target()
{
    gl_flush_batches_at(7196, 7196);
    g_gl.wide.wide_cur = 0;
}

namespace {

// The clears of slots 37 and 38: colour and stencil of the given device columns over a line band.
void clear_band(GLuint fbo, int row0, int row1, int col0, int col1, u16 colour)
{
    // Rows and columns are device pixels with exclusive ends, and the scissor is what confines
    // glClear to them. Colour and stencil are cleared together, so the area needs no stencil
    // rebuild afterwards.
    const int s = out_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, g_gl.wide.wide_w * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor(col0, row0, col1 - col0, row1 - row0);
    glStencilMask(0xFF);
    clear_colour_of(colour);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

void glb_wide_clear(int base, int y, int h, u16 colour)
{
    if (!raster_usable())
        return;
    ++s_cw_wide_clears;
    WideTimer timer;
    // Every draw made before the clear lands first, the flat ones too: a pending flat primitive must not
    // come out over the cleared lines.
    gl_flush_batches_at(7204, 7204);
    hiw_flush_queue();
    // Clearing a base that has no surface yet creates one, and the current target stays as it was.
    const GLuint fbo = wide_fbo_for(base);
    if (!fbo)
        return;
    int row0 = 0, row1 = 0;
    band_rows(y, h, &row0, &row1);
    if (row1 <= row0)
        return;
    clear_band(fbo, row0, row1, 0, g_gl.wide.wide_w * out_scale(), colour);
}

void glb_wide_clear_margins(int base, int y, int h, u16 colour, int sides)
{
    if (!raster_usable() || g_gl.wide.wide_off < 1)
        return;
    ++s_cw_wide_clears;
    WideTimer timer;
    gl_flush_batches_at(7236, 7237);
    hiw_flush_queue();
    const GLuint fbo = wide_fbo_for(base);
    if (!fbo)
        return;
    // With margin 53, width 426 and scale 2 the margins are device columns 0 to 106 and 746 to
    // 852. Bit 0 of sides selects the left one and bit 1 the right one.
    const int s = out_scale(), m = g_gl.wide.wide_off * s, w = g_gl.wide.wide_w * s;
    int row0 = 0, row1 = 0;
    band_rows(y, h, &row0, &row1);
    if (row1 <= row0 || 2 * m >= w)
        return;
    if (sides & 1)
        clear_band(fbo, row0, row1, 0, m, colour);
    if (sides & 2)
        clear_band(fbo, row0, row1, w - m, w, colour);
}

void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                            int raw, int semi)
{
    if (w <= 0 || h <= 0 || !raster_usable() || !g_gl.wide.wide_cur || g_gl.wide.wide_w <= 0)
        return;
    gl_flush_batches_at(7356, 7357);
    hiw_flush_queue();
    const int src = slot_of_base(src_base);
    // The source must already have a surface; none is created for it. It must also differ from the
    // target, because sampling a texture while drawing into it is undefined in OpenGL.
    if (src < 0 || g_gl.wide.wide_fbo[src] == g_gl.wide.wide_cur || !build_feedback_program())
        return;
    const int tx = dst_x + g_gl.wide.wide_off + g_gl.wide.view_shift - g_gl.wide.wide_cur_base;
    gl_wide_target_bind();
    // With the stencil test off the draw neither tests nor writes stencil, which is why the area
    // is passed to wst_add at the end.
    glDisable(GL_STENCIL_TEST);
    p_glUseProgram(s_fb_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_gl.wide.wide_tex[src]);
    p_glUniform1i(s_fb_uSrc, 0);
    p_glUniform4f(s_fb_uRect, static_cast<float>(tx), static_cast<float>(dst_y), static_cast<float>(tx + w),
                  static_cast<float>(dst_y + h));
    p_glUniform2f(s_fb_uSize, static_cast<float>(g_gl.wide.wide_w), 512.0f);
    p_glUniform1f(s_fb_uDstScale, static_cast<float>(out_scale()));
    // Margin and view shift are the same for both surfaces and cancel out, which leaves only the
    // two bases. From column 10 of base 0 to column 330 of base 320 the delta is 10 - 330 + 320 -
    // 0 = 0: the same wide column in both.
    p_glUniform2f(s_fb_uSrcDelta, static_cast<float>(src_x - dst_x + g_gl.wide.wide_cur_base - src_base),
                  static_cast<float>(src_y - dst_y));
    p_glUniform3f(s_fb_uMod, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
    p_glUniform1i(s_fb_uRaw, raw);
    p_glUniform1i(s_fb_uAccurate, g_gl.shading.accurate_blend);
    if (semi < 0)
        glDisable(GL_BLEND);
    else
        gl_blend_mode(semi);
    // The quad has no vertex attributes, but a core profile still needs a vertex array bound in
    // order to draw.
    p_glBindVertexArray(g_gl.arrays.empty_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_state_reset();
    wst_add(gl_wide_slot_of(g_gl.wide.wide_cur), std::max(tx, 0), std::max(dst_y, 0),
            std::min(tx + w, g_gl.wide.wide_w), std::min(dst_y + h, 512));
}

int glb_render_wide_display(u32* out, int pitch, int base, int y, int h)
{
    if (!raster_usable() || !g_gl.ctx.gl_context || g_gl.wide.wide_w <= 0 || !out)
        return 0;
    const int slot = slot_of_base(base);
    if (slot < 0)
        return 0;
    batch_site_note(1, 7405);
    batch_site_note(0, 7406);
    before_wide_read(slot);
    const int s = out_scale(), w = g_gl.wide.wide_w * s;
    // The row count is cut at the surface's last line, so a y past the end gives zero or fewer
    // rows and the call returns 0.
    const int row0 = std::max(y * s, 0), rows = std::min(h * s, 512 * s - row0);
    // A pitch below one surface row would make the rows overlap: the caller's buffer cannot hold them.
    if (rows <= 0 || pitch < w * 4)
        return 0;
    std::vector<u32> pixels;
    if (!read_rows(slot, row0, rows, &pixels))
        return 0;
    // pitch is in bytes, so the row address is formed on a byte pointer. Alpha holds the mask bit,
    // not opacity, so it is forced to 255 for display.
    for (int i = 0; i < rows; ++i) {
        u32* row = reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + static_cast<size_t>(i) * pitch);
        for (int x = 0; x < w; ++x)
            row[x] = pixels[static_cast<size_t>(i) * w + x] | 0xFF000000u;
    }
    return w * rows;
}

int glb_wide_dump_full(u32* out, int capacity, i32* width, i32* height, int base)
{
    if (!raster_usable() || !g_gl.ctx.gl_context || g_gl.wide.wide_w <= 0 || !out)
        return 0;
    const int slot = slot_of_base(base);
    if (slot < 0)
        return 0;
    // The pending flat batch lands too: the dump shows every draw made before it.
    batch_site_note(1, 7457);
    batch_site_note(0, 7457);
    before_wide_read(slot);
    const int s = out_scale(), w = g_gl.wide.wide_w * s;
    int rows = 512 * s;
    // The buffer's size is what the caller says it holds: without a positive capacity nothing is
    // written, and a smaller one takes whole rows only.
    if (capacity <= 0)
        return 0;
    // capacity counts pixels, and the product is 64-bit so that it cannot overflow. With w = 852
    // and a capacity of 100000, 117 whole rows fit (99684 pixels).
    if (static_cast<s64>(capacity) < static_cast<s64>(w) * rows)
        rows = capacity / w;
    if (rows <= 0)
        return 0;
    std::vector<u32> pixels;
    if (!read_rows(slot, 0, rows, &pixels))
        return 0;
    // Alpha is copied as stored, so unlike in glb_render_wide_display the mask bit stays visible
    // in the dump.
    std::copy(pixels.begin(), pixels.end(), out);
    if (width)
        *width = w;
    if (height)
        *height = rows;
    return w * rows;
}

// ---- switches and counters ----

int gl_renderer_set_wide_fast(int on)
{
    gl_rth_acquire("set_wide_fast");
    g_gl.wide.wide_fast = on != 0;
    return g_gl.wide.wide_fast;
}

int gl_renderer_get_wide_fast() { return g_gl.wide.wide_fast; }

void gl_renderer_note_wide_triangle_recovery(int flag)
{
    // While recording, the note joins the command stream and is counted on replay, when wide_cur
    // is the target that was current at that point. If it cannot be recorded it is counted here.
    if (rth_record_mode()) {
        const u32 word = static_cast<u32>(flag);
        if (gl_rth_record_words(RT_WIDE_RECOVERY_NOTE, 0, &word, 1))
            return;
    }
    if (flag && raster_usable() && g_gl.wide.wide_cur)
        ++s_wide_triangle_recovery_count;
}

u64 gl_renderer_wide_triangle_recovery_count()
{
    gl_rth_acquire("wide_triangle_recovery_count");
    return s_wide_triangle_recovery_count;
}

int gl_wide_rescale_all(int scale)
{
    int done = 0;
    for (int i = 0; i < kWideSlots; ++i) {
        if (!g_gl.wide.wide_fbo[i] || g_gl.wide.wide_as[i] == scale)
            continue;
        // The replacement is built under local names and the slot is touched only once it exists,
        // so a failure leaves a usable surface behind.
        GLuint tex = 0, rb = 0, fbo = 0;
        if (!wide_alloc_surface(scale, &tex, &rb, &fbo))
            continue;  // the old surface stays; the present scales it
        const int from = g_gl.wide.wide_as[i];
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.wide.wide_fbo[i]);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // A blit is clipped by the scissor of the draw framebuffer, so a leftover scissor would
        // copy only part of the picture.
        glDisable(GL_SCISSOR_TEST);
        // From scale 2 to 4 a width of 426 goes from 852x1024 to 1704x2048. Nearest sampling keeps
        // alpha at the stored mask values, where a linear filter would blend them at edges.
        p_glBlitFramebuffer(0, 0, g_gl.wide.wide_w * from, 512 * from, 0, 0, g_gl.wide.wide_w * scale, 512 * scale,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The current target must follow its slot to the new framebuffer, because the old name is
        // deleted just below.
        if (g_gl.wide.wide_cur == g_gl.wide.wide_fbo[i])
            g_gl.wide.wide_cur = fbo;
        delete_surface(&g_gl.wide.wide_tex[i], &g_gl.wide.wide_rb[i], &g_gl.wide.wide_fbo[i]);
        g_gl.wide.wide_tex[i] = tex, g_gl.wide.wide_rb[i] = rb, g_gl.wide.wide_fbo[i] = fbo;
        g_gl.wide.wide_as[i] = scale;
        // The stencil was not carried over: it is rebuilt from alpha before it is tested.
        wst_add(i, 0, 0, g_gl.wide.wide_w, 512);
        ++done;
    }
    return done;
}
