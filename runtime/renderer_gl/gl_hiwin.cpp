/*
 * Keeps tiles, which are copies of VRAM column ranges at the window scale and 512 native rows
 * high, and a queue of draws replayed onto them and onto the wide targets. A draw is queued with
 * its vertices and a snapshot of the draw state; a flush replays the queue into each tile it
 * touches, then into the wide targets, and empties it. Clears, copies and tile requests flush
 * first, because they read or overwrite what the queued draws should already have produced. Tiles
 * start from the VRAM surface and from older tiles, so growing a window loses no detail already
 * drawn. The centre blit carries tile or surface pixels into the middle of a wide target.
 */
#include "renderer_gl/gl_hiwin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_passes.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"

// Shared by the failed allocation and the window that does not fit, so one message is printed
// until gl_hiw_forget_objects resets it.
static u8 s_hiw_refused_logged = 0;

static u64 s_hq_cmds = 0;
static i32 s_hq_n = 0;

namespace {

constexpr u64 kMiB = 1024 * 1024;

// The queue's arrays outlive a flush: only the counts return to 0, and the capacity is reused.
HqEntry* s_hq = nullptr;
i32 s_hq_cap = 0;
float* s_hq_v = nullptr;
// Both counts are in floats, not vertices.
u64 s_hq_vn = 0, s_hq_vcap = 0;
// -1 until gl_wide_queue_on has read the setting.
i32 s_wide_queue = -1;
// The high-resolution copy scratch: a copy's source columns at the window scale.
GLuint s_hiw_scratch_tex = 0, s_hiw_scratch_fbo = 0;
i32 s_hiw_scratch_w = 0, s_hiw_scratch_h = 0;
int s_hiw_scratch_refused_logged = 0;

int tile_scale() { return std::max(g_gl.scale.out, 1); }

// Bytes of a tile over columns [x0, x1): columns times 4096 times the scale squared. 320 columns
// at scale 4 give 320 * 4096 * 16 = 20 MiB. The 64-bit factors keep large scales from overflowing.
u64 tile_need(int x0, int x1)
{
    const u64 s = static_cast<u64>(tile_scale());
    return static_cast<u64>(x1 - x0) * 4096u * s * s;
}

// Empties old errors so that the check after an allocation sees only its own. The bound of 64
// stops the loop when a context keeps reporting errors.
void drain_gl_errors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Also takes a half-built tile: names still 0 are skipped, and the struct ends up empty.
void delete_tile(HiwTile* t)
{
    if (t->fbo)
        p_glDeleteFramebuffers(1, &t->fbo);
    if (t->tex)
        glDeleteTextures(1, &t->tex);
    if (t->rb)
        p_glDeleteRenderbuffers(1, &t->rb);
    *t = HiwTile{};
}

// The target mapping of the vertex stage of one program; the textured variants have their own locations.
struct Mapping {
    GLint shift, xoff, xhalf, xscale, xcenter;
};

Mapping geo_mapping()
{
    const auto& u = g_gl.uniforms.geo;
    return {u.shift, u.xoff, u.xhalf, u.xscale, u.xcenter};
}
Mapping tex_mapping(const GlTexProgram* p) { return {p->shift, p->xoff, p->xhalf, p->xscale, p->xcenter}; }

// Uniform calls act on the bound program, so the program that owns m must be in use. The VRAM
// surface uses xoff 0 and xhalf 512; a tile over [320, 640) uses -320 and 160.
void set_mapping(const Mapping& m, float shift, float xoff, float xhalf, float xscale, float xcenter)
{
    p_glUniform1f(m.shift, shift);
    p_glUniform1f(m.xoff, xoff);
    p_glUniform1f(m.xhalf, xhalf);
    p_glUniform1f(m.xscale, xscale);
    p_glUniform1f(m.xcenter, xcenter);
}

// Draws an entry into the bound target with the mapping given, then puts the program's mapping back to
// the VRAM surface's.
void draw_entry(const HqEntry& e, const float* v, float xoff, float xhalf, float xscale, float xcenter, int lines)
{
    // Bit 0x80 marks an opaque entry and becomes -1; other values are the blend mode itself.
    const int code = (e.semi & 0x80) ? -1 : e.semi;
    const int n = static_cast<int>(e.count);
    if (e.kind == 1) {
        // An entry without its own program uses the variant that handles all texture paths.
        const GlTexProgram* prog = e.prog ? e.prog : gl_tex_program_for(GL_TEX_PATHS_ALL);
        g_gl.programs.tex_cur = prog;
        p_glUseProgram(prog->prog);
        set_mapping(tex_mapping(prog), g_gl.hiwin.shift_hi, xoff, xhalf, xscale, xcenter);
        p_glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, e.palette_tex);
        p_glActiveTexture(GL_TEXTURE2);
        // Unit 2 holds the replacement texture, or the upload texture when the entry has none.
        glBindTexture(GL_TEXTURE_2D, e.hd_tex ? e.hd_tex : g_gl.surfaces.upload_tex);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, e.vram_tex);
        p_glUniform1i(prog->maskset, e.mask_set);
        p_glBindVertexArray(g_gl.arrays.tex_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.tex_vbo);
        p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * sizeof(TexVertex), v, GL_STREAM_DRAW);
        depth_apply_ex(e.depth, 1);
        tex_draw_passes_ex(n, code, e.mask_set, e.mask_check, 0, -1);
        // Program and vertex array are bound again, so the depth restore and the mapping reset
        // below reach this program whatever the passes left bound.
        p_glUseProgram(prog->prog);
        p_glBindVertexArray(g_gl.arrays.tex_vao);
        depth_restore_ex(e.depth, 1, n);
        // Later draws to the VRAM surface with this program rely on finding its mapping here.
        set_mapping(tex_mapping(prog), g_gl.scale.shift_hr, 0.0f, 512.0f, 1.0f, 0.0f);
        return;
    }
    p_glUseProgram(g_gl.programs.geo);
    set_mapping(geo_mapping(), g_gl.hiwin.shift_hi, xoff, xhalf, xscale, xcenter);
    if (code < 0)
        glDisable(GL_BLEND);
    else
        gl_blend_mode(code);
    gl_mask_stencil(e.mask_set, e.mask_check);
    const GLenum type = lines ? GL_LINES : GL_TRIANGLES;
    // A native line is one pixel wide, so at the window scale it is drawn tile_scale() pixels
    // wide.
    if (lines)
        glLineWidth(static_cast<float>(tile_scale()));
    p_glBindVertexArray(g_gl.arrays.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * sizeof(GeoVertex), v, GL_STREAM_DRAW);
    depth_apply_ex(e.depth, 0);
    glDrawArrays(type, 0, n);
    if (e.depth != 2)
        gl_geo_bloom_passes(type, n, code, e.mask_set, e.mask_check, 0);
    depth_restore_ex(e.depth, 0, n);
    p_glUseProgram(g_gl.programs.geo);
    set_mapping(geo_mapping(), g_gl.scale.shift_hr, 0.0f, 512.0f, 1.0f, 0.0f);
}

// Doubles the capacity until need fits: from an empty array with first 256, a need of 257 gives
// 512. first must not be 0, or the loop would not end. When realloc fails, the old array and
// capacity stay valid. Growing may move the array, so pointers into it do not survive.
template <class T>
bool grow(T** array, u64* cap, u64 need, u64 first)
{
    if (need <= *cap)
        return true;
    u64 c = *cap ? *cap : first;
    while (c < need)
        c *= 2;
    T* grown = static_cast<T*>(std::realloc(*array, c * sizeof(T)));
    if (!grown)
        return false;
    *array = grown;
    *cap = c;
    return true;
}

}  // namespace

int gl_wide_queue_on()
{
    if (s_wide_queue < 0) {
        // The queue is on unless the value starts with 0. It is read once, so later changes to the
        // variable have no effect.
        const char* v = psx_env_value("PSX_GL_WIDE_QUEUE");
        s_wide_queue = (v && v[0] == '0') ? 0 : 1;
    }
    return s_wide_queue;
}

// ---- tiles ----

HiwTile* hiw_alloc_tile(int x0, int x1, unsigned replaced)
{
    // Bit i of replaced names tile i, whose columns the new tile takes over. The limits are
    // checked before anything is created, and a refusal or failure returns null with the existing
    // tiles untouched. Callers flush the queue first, since the old tiles' pixels are copied from
    // here on.
    const int T = tile_scale();
    u64 need = tile_need(x0, x1);
    int kept = 0;
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i) {
        if (replaced & (1u << i))
            continue;
        need += tile_need(g_gl.hiwin.hiw_t[i].x0, g_gl.hiwin.hiw_t[i].x1);
        ++kept;
    }
    // With the new one that makes at most four tiles.
    if (kept > 3)
        return nullptr;
    const int w = (x1 - x0) * T, h = 512 * T;
    // A max_dim or vram_budget of 0 means that limit is not applied.
    if (g_gl.scale.max_dim > 0 && (w > g_gl.scale.max_dim || h > g_gl.scale.max_dim))
        return nullptr;
    if (g_gl.scale.vram_budget && need > g_gl.scale.vram_budget)
        return nullptr;
    drain_gl_errors();
    HiwTile t = {x0, x1, 0, 0, 0};
    t.tex = make_colour_tex(w, h);
    p_glGenRenderbuffers(1, &t.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || !make_fbo(&t.fbo, t.tex, t.rb)) {
        delete_tile(&t);
        if (!s_hiw_refused_logged) {
            std::printf("kivrel: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", w,
                        h);
            s_hiw_refused_logged = 1;
        }
        return nullptr;
    }
    // Scissor, stencil mask and depth mask all restrict a clear, and the scissor a blit too, so
    // each is opened before the new tile is filled.
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    const int hs = std::max(g_gl.scale.hr, 1);
    // Seeds the whole tile from the VRAM surface, enlarged. With hr 1 and scale 4, columns 320 to
    // 640 fill pixels 0 to 1280.
    p_glBlitFramebuffer(x0 * hs, 0, x1 * hs, 512 * hs, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // What the old tiles drew at full resolution is kept.
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i) {
        const HiwTile& o = g_gl.hiwin.hiw_t[i];
        const int a = std::max(o.x0, x0), b = std::min(o.x1, x1);
        if (a >= b)
            continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        // Old and new tile share the scale, so this copies pixel for pixel over the enlarged seed.
        p_glBlitFramebuffer((a - o.x0) * T, 0, (b - o.x0) * T, h, (a - x0) * T, 0, (b - x0) * T, h, GL_COLOR_BUFFER_BIT,
                            GL_NEAREST);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Only now, with their pixels copied, are the replaced tiles deleted. The survivors close up
    // towards index 0 and the new tile goes last, so tile indices and pointers held from before
    // are no longer valid.
    int n = 0;
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i) {
        if (replaced & (1u << i))
            delete_tile(&g_gl.hiwin.hiw_t[i]);
        else
            g_gl.hiwin.hiw_t[n++] = g_gl.hiwin.hiw_t[i];
    }
    g_gl.hiwin.hiw_t[n] = t;
    g_gl.hiwin.hiw_n = n + 1;
    ++g_gl.hiwin.hiw_grows;
    // The blits brought colour only and the stencil was cleared, so it is rebuilt for the new
    // tile.
    rebuild_target_stencil_tiled(t.fbo, w, h, 0, 0, w, h);
    std::printf("kivrel: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, T, w, h,
                static_cast<unsigned long long>(tile_need(x0, x1) / kMiB), g_gl.hiwin.hiw_n,
                g_gl.hiwin.hiw_n == 1 ? "" : "s");
    return &g_gl.hiwin.hiw_t[n];
}

// Returns a tile covering the columns [x0, x1), clipped to VRAM, or null when none can be had; the
// caller then works from the VRAM surface. The pointer holds only until the tiles next change.
HiwTile* hiw_ensure(int x0, int x1)
{
    if (!g_gl.hiwin.hiw || g_gl.mode.raster_ok != 1)
        return nullptr;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, 1024);
    if (x0 >= x1)
        return nullptr;
    // Queued draws belong on the present tiles, and must be there before a tile is handed out or
    // copied into a new one.
    hiw_flush_queue();
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i)
        if (g_gl.hiwin.hiw_t[i].x0 <= x0 && g_gl.hiwin.hiw_t[i].x1 >= x1)
            return &g_gl.hiwin.hiw_t[i];
    // Widened to multiples of 64 so that small shifts of the display reuse the tile: [330, 650)
    // becomes [320, 704).
    const int a0 = x0 & ~63, a1 = std::min((x1 + 63) & ~63, 1024);
    int all_lo = a0, all_hi = a1, ov_lo = a0, ov_hi = a1;
    unsigned all = 0, overlap = 0;
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i) {
        const HiwTile& t = g_gl.hiwin.hiw_t[i];
        all |= 1u << i;
        all_lo = std::min(all_lo, t.x0), all_hi = std::max(all_hi, t.x1);
        if (t.x1 > a0 && t.x0 < a1) {
            overlap |= 1u << i;
            ov_lo = std::min(ov_lo, t.x0), ov_hi = std::max(ov_hi, t.x1);
        }
    }
    // Three tries, widest first: one tile spanning all present tiles and the request, one spanning
    // only the tiles it overlaps, then the request alone beside the others. Tiles [0, 320) and a
    // request for [640, 960) first try [0, 960). The second is skipped when it would repeat the
    // first, the third when there are no tiles, as the first was then the same.
    HiwTile* got = hiw_alloc_tile(all_lo, all_hi, all);
    if (!got && overlap && overlap != all)
        got = hiw_alloc_tile(ov_lo, ov_hi, overlap);
    if (!got && g_gl.hiwin.hiw_n > 0)
        got = hiw_alloc_tile(a0, a1, 0);
    if (!got && !s_hiw_refused_logged) {
        std::printf("kivrel: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                    "%llu MiB budget); that display presents at 1x\n",
                    a0, a1, tile_scale(), g_gl.hiwin.hiw_n, g_gl.hiwin.hiw_n == 1 ? "" : "s", g_gl.scale.max_dim,
                    static_cast<unsigned long long>(g_gl.scale.vram_budget >> 20));
        s_hiw_refused_logged = 1;
    }
    return got;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b)
{
    if (w <= 0 || h <= 0 || !g_gl.hiwin.hiw || g_gl.hiwin.hiw_n == 0)
        return;
    // Earlier draws must land before the clear, or the next flush would paint them over it.
    hiw_flush_queue();
    const int s = tile_scale();
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i) {
        const HiwTile& t = g_gl.hiwin.hiw_t[i];
        const int a = std::max(t.x0, x), e = std::min(t.x1, x + w);
        if (a >= e)
            continue;
        p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, (t.x1 - t.x0) * s, 512 * s);
        glEnable(GL_SCISSOR_TEST);
        // Pixels relative to the tile: for a tile over [320, 640) at scale 4, clearing x 300, w
        // 100 covers columns 320 to 400, so the scissor starts at 0 and is 320 wide.
        glScissor(s * (a - t.x0), y * s, (e - a) * s, h * s);
        glClearColor(r, g, b, 0.0f);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
}

int gl_hiw_area_overlaps_tile()
{
    if (!g_gl.hiwin.hiw || g_gl.draw.area_x2 < g_gl.draw.area_x1 || g_gl.draw.area_y2 < g_gl.draw.area_y1)
        return 0;
    // Only columns are compared, since tiles span every row. area_x2 is inclusive and a tile's x1
    // exclusive: an area starting at 640 misses the tile [320, 640), one ending at 320 touches it.
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i)
        if (g_gl.hiwin.hiw_t[i].x0 <= g_gl.draw.area_x2 && g_gl.draw.area_x1 < g_gl.hiwin.hiw_t[i].x1)
            return 1;
    return 0;
}

// Deletes the tiles but not the copy scratch, and leaves the queue as it is.
void gl_hiw_free_tiles()
{
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i)
        delete_tile(&g_gl.hiwin.hiw_t[i]);
    g_gl.hiwin.hiw_n = 0;
}

namespace {

// One band of rows of a copy: its whole source is read before any of it is written.
void copy_band(int sx, int sy, int dx, int dy, int w, int h)
{
    const int T = tile_scale(), hs = std::max(g_gl.scale.hr, 1);
    // The scratch starts at 64 by 64 and is grown under the same texture name, so its framebuffer
    // stays attached. If the framebuffer cannot be made, the texture is dropped and the next copy
    // tries again.
    if (!s_hiw_scratch_tex) {
        s_hiw_scratch_tex = make_colour_tex(64, 64);
        s_hiw_scratch_w = s_hiw_scratch_h = 64;
        if (!make_fbo(&s_hiw_scratch_fbo, s_hiw_scratch_tex, 0)) {
            glDeleteTextures(1, &s_hiw_scratch_tex);
            s_hiw_scratch_tex = 0;
            s_hiw_scratch_w = s_hiw_scratch_h = 0;
        }
    }
    const bool scratch =
        s_hiw_scratch_tex && stage_tex_grow(s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, w * T, h * T,
                                            "high-resolution copy scratch", &s_hiw_scratch_refused_logged);
    glDisable(GL_SCISSOR_TEST);
    if (scratch) {
        // The source at the window scale: the 1x surface enlarged, then what the tiles hold of it.
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hiw_scratch_fbo);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
        p_glBlitFramebuffer(sx * hs, sy * hs, (sx + w) * hs, (sy + h) * hs, 0, 0, w * T, h * T, GL_COLOR_BUFFER_BIT,
                            GL_NEAREST);
        for (int i = 0; i < g_gl.hiwin.hiw_n; ++i) {
            const HiwTile& t = g_gl.hiwin.hiw_t[i];
            const int a = std::max(t.x0, sx), b = std::min(t.x1, sx + w);
            if (a >= b)
                continue;
            // Tile pixels replace the enlarged ones wherever a tile covers the source.
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
            p_glBlitFramebuffer((a - t.x0) * T, sy * T, (b - t.x0) * T, (sy + h) * T, (a - sx) * T, 0, (b - sx) * T,
                                h * T, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    // Without the scratch the destination takes the 1x surface's copy, enlarged.
    const GLuint src_tex = scratch ? s_hiw_scratch_tex : g_gl.surfaces.hr_tex;
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i) {
        const HiwTile& t = g_gl.hiwin.hiw_t[i];
        const int a = std::max(t.x0, dx), b = std::min(t.x1, dx + w);
        if (a >= b)
            continue;
        p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, (t.x1 - t.x0) * T, 512 * T);
        glEnable(GL_SCISSOR_TEST);
        glScissor((a - t.x0) * T, dy * T, (b - a) * T, h * T);
        glDisable(GL_BLEND);
        p_glUseProgram(g_gl.programs.blit_hi);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, src_tex);
        p_glUniform1i(g_gl.uniforms.blit_hi.src, 0);
        p_glUniform1i(g_gl.uniforms.blit_hi.maskset, g_gl.draw.mask_set);
        if (scratch) {
            p_glUniform1i(g_gl.uniforms.blit_hi.src_div, 1);
            // Maps tile pixels to scratch pixels. With a tile starting at 320, dx 300 and scale 4,
            // the tile's first column lies 20 columns into the copy, so the offset is 80; row dy
            // of the tile reads scratch row 0.
            p_glUniform2i(g_gl.uniforms.blit_hi.src_off, (t.x0 - dx) * T, -dy * T);
        } else {
            p_glUniform1i(g_gl.uniforms.blit_hi.src_div, T);
            p_glUniform2i(g_gl.uniforms.blit_hi.src_off, t.x0 - dx + sx, sy - dy);
        }
        p_glUniform1f(g_gl.uniforms.blit_hi.shift, g_gl.hiwin.shift_hi);
        p_glUniform1f(g_gl.uniforms.blit_hi.xoff, static_cast<float>(-t.x0));
        p_glUniform1f(g_gl.uniforms.blit_hi.xhalf, static_cast<float>(t.x1 - t.x0) * 0.5f);
        const float x0 = static_cast<float>(a), y0 = static_cast<float>(dy);
        const float x1 = static_cast<float>(b), y1 = static_cast<float>(dy + h);
        // Two triangles in native VRAM coordinates; xoff and xhalf above place them in this tile.
        const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
        p_glBindVertexArray(g_gl.arrays.blit_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.blit_vbo);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        p_glUniform1i(g_gl.uniforms.blit_hi.stp_pass, 1);
        gl_mask_stencil(g_gl.draw.mask_set, g_gl.draw.mask_check);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        p_glUniform1i(g_gl.uniforms.blit_hi.stp_pass, 2);
        gl_stp_stencil(g_gl.draw.mask_check);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        gl_state_reset();
    }
}

}  // namespace

void gl_hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (!g_gl.hiwin.hiw || g_gl.hiwin.hiw_n == 0 || w < 1 || h < 1)
        return;
    // The source must include the queued draws, and those draws must not land on top of the copied
    // pixels later.
    hiw_flush_queue();
    // The console copies row by row: a copy downwards onto itself reads rows it has already written, so
    // its bands are no taller than the distance it moves. The scratch holds at most the GPU limit at the
    // window scale: wider copies go in chunks of columns, from the right when the copy moves right, so
    // that no chunk reads columns an earlier one has written.
    const bool overlap = sx < dx + w && dx < sx + w && sy < dy + h && dy < sy + h;
    // The limit in native columns and rows: 16,384 at scale 8 gives 2048. Without a known limit,
    // 1024 covers the width of VRAM.
    const int limit = g_gl.scale.max_dim > 0 ? std::max(g_gl.scale.max_dim / tile_scale(), 1) : 1024;
    // Copying 64 rows from row 0 to an overlapping row 16 gives four bands of 16.
    const int band = std::min((overlap && dy > sy) ? dy - sy : h, limit);
    const int chunk = std::min(w, limit), chunks = (w + chunk - 1) / chunk;
    for (int y = 0; y < h; y += band) {
        for (int i = 0; i < chunks; ++i) {
            // With w 1000 and a limit of 512 there are two chunks; a copy to the right does
            // columns 512 to 999 first, then 0 to 511.
            const int c = (dx > sx ? chunks - 1 - i : i) * chunk;
            copy_band(sx + c, sy + y, dx + c, dy + y, std::min(chunk, w - c), std::min(band, h - y));
        }
    }
}

// Forgets the GL names without deleting them, so objects that still exist must be freed before.
// Queued draws are discarded undrawn, and the logging flags reset so a later refusal is reported
// again.
void gl_hiw_forget_objects()
{
    s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
    s_hiw_scratch_w = s_hiw_scratch_h = 0;
    s_hiw_scratch_refused_logged = 0;
    for (HiwTile& t : g_gl.hiwin.hiw_t)
        t = HiwTile{};
    g_gl.hiwin.hiw = 0;
    g_gl.hiwin.hiw_n = 0;
    g_gl.hiwin.hiw_grows = 0;
    s_hiw_refused_logged = 0;
    g_gl.hiwin.hiw_last_x0 = g_gl.hiwin.hiw_last_x1 = 0;
    s_hq_n = 0;
    s_hq_vn = 0;
}

// ---- the queue ----

HqEntry* hiw_enqueue(int kind, const float* vertices, int count, int floats)
{
    // Returns null, with nothing queued, when either array cannot grow. The fields not set here
    // are for the caller to fill through the pointer before the next call, which may move the
    // array.
    u64 cap = static_cast<u64>(s_hq_cap);
    if (!grow(&s_hq, &cap, static_cast<u64>(s_hq_n) + 1, 256))
        return nullptr;
    s_hq_cap = static_cast<i32>(cap);
    const u64 nf = static_cast<u64>(count) * static_cast<u64>(floats);
    if (!grow(&s_hq_v, &s_hq_vcap, s_hq_vn + nf, 65536))
        return nullptr;
    HqEntry* e = &s_hq[s_hq_n++];
    *e = HqEntry{};
    e->kind = static_cast<u8>(kind);
    // An offset rather than a pointer, because a later grow may move the vertex array.
    e->first = s_hq_vn;
    e->count = static_cast<u32>(count);
    std::memcpy(s_hq_v + s_hq_vn, vertices, nf * sizeof(float));
    s_hq_vn += nf;
    // The draw state is captured now, since it can change before the flush.
    e->mask_check = static_cast<u8>(g_gl.draw.mask_check);
    e->depth = g_gl.hiwin.hq_depth_cur;
    e->area_x1 = g_gl.draw.area_x1, e->area_y1 = g_gl.draw.area_y1;
    e->area_x2 = g_gl.draw.area_x2, e->area_y2 = g_gl.draw.area_y2;
    ++s_hq_cmds;
    return e;
}

void hiw_wide_set(HqEntry* e, int gate)
{
    e->wide_fbo = g_gl.wide.wide_cur;
    // Moves the display's first column to the centre: with wide_off 53, no view shift and base 320
    // this is -267, so column 320 lands on 53.
    e->wide_xoff = g_gl.wide.wide_off + g_gl.wide.view_shift - g_gl.wide.wide_cur_base;
    gl_wide_stretch_of(gate, &e->xscale, &e->xcenter);
    if (e->xscale != 1.0f)
        ++g_gl.wide.bdg_applied;
    if (g_gl.hiwin.hiw) {
        // The rows are inclusive, hence the + 1: an area from 0 to 239 gives a height of 240, and
        // an inverted area gives 0.
        const int top = std::max(e->area_y1, 0), bottom = std::min(e->area_y2, 511);
        e->wide_sx = 0, e->wide_sw = g_gl.wide.wide_w;
        e->wide_sy = top, e->wide_sh = std::max(bottom - top + 1, 0);
    } else {
        const int top = std::max(g_gl.draw.area_y1, 0), bottom = std::min(g_gl.draw.area_y2, 511);
        e->wide_sx = g_gl.wide.view_pad_left;
        // Without tiles the draw is also kept out of the view's left and right padding.
        e->wide_sw = std::max(g_gl.wide.wide_w - g_gl.wide.view_pad_left - g_gl.wide.view_pad_right, 0);
        e->wide_sy = top, e->wide_sh = std::max(bottom - top + 1, 0);
    }
}

// Takes the vertices separately from the entry, so they need not lie in the queue's array. The
// scissor is the one hiw_wide_set stored.
void gl_hq_draw_wide_now(const HqEntry& e, const float* v)
{
    const int s = tile_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, e.wide_fbo);
    glViewport(0, 0, g_gl.wide.wide_w * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor(e.wide_sx * s, e.wide_sy * s, e.wide_sw * s, e.wide_sh * s);
    draw_entry(e, v, static_cast<float>(e.wide_xoff), static_cast<float>(g_gl.wide.wide_w) * 0.5f, e.xscale, e.xcenter,
               e.kind == 2 && e.lines);
    gl_state_reset();
}

void hiw_flush_queue()
{
    if (s_hq_n == 0)
        return;
    ++g_gl.hiwin.hq_flushes;
    const int s = tile_scale();
    if (g_gl.hiwin.hiw && g_gl.hiwin.hiw_n > 0) {
        // Tiles are separate framebuffers, so going tile by tile saves binds and still keeps the
        // queued order within each one.
        for (int t = 0; t < g_gl.hiwin.hiw_n; ++t) {
            const HiwTile& tile = g_gl.hiwin.hiw_t[t];
            bool bound = false;
            for (int i = 0; i < s_hq_n; ++i) {
                const HqEntry& e = s_hq[i];
                const int c0 = std::max(tile.x0, e.area_x1), c1 = std::min(e.area_x2 + 1, tile.x1);
                const int l0 = std::max(e.area_y1, 0), l1 = std::min(e.area_y2, 511);
                if (c0 >= c1 || l0 > l1)
                    continue;
                // Bound once, at the first entry that touches the tile; draw_entry must leave
                // framebuffer and viewport in place for those after it.
                if (!bound) {
                    p_glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
                    glViewport(0, 0, s * (tile.x1 - tile.x0), 512 * s);
                    bound = true;
                }
                glEnable(GL_SCISSOR_TEST);
                // The draw area clipped to the tile: for [320, 640) at scale 2 and an area from
                // 300 to 399, the scissor starts at 0 and is 160 wide.
                glScissor((c0 - tile.x0) * s, l0 * s, (c1 - c0) * s, (l1 - l0 + 1) * s);
                draw_entry(e, s_hq_v + e.first, static_cast<float>(-tile.x0),
                           static_cast<float>(tile.x1 - tile.x0) * 0.5f, 1.0f, 0.0f, 0);
            }
        }
    }
    hiw_flush_tail();
}

// Replays the entries that have a wide target, then empties the queue. Called on its own it drops
// the tile draws, so the tiles must have had them already.
void hiw_flush_tail()
{
    for (int i = 0; i < s_hq_n; ++i)
        if (s_hq[i].wide_fbo)
            gl_hq_draw_wide_now(s_hq[i], s_hq_v + s_hq[i].first);
    gl_state_reset();
    // With the tiles off, drawing continues on the VRAM surface, so it is bound again.
    if (!g_gl.hiwin.hiw)
        p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    s_hq_n = 0;
    s_hq_vn = 0;
}

// ---- the centre blit ----

void wide_blit_center(GLuint target, int base) { gl_wide_blit_center_rows(target, base, 0, 512); }

void gl_wide_blit_center_rows(GLuint target, int base, int y, int h)
{
    // Nothing is done when the two side margins leave no centre.
    if (!gl_wide_fast_facts() || g_gl.wide.view_enabled || g_gl.wide.wide_w <= 0 ||
        2 * g_gl.wide.wide_off >= g_gl.wide.wide_w || !target)
        return;
    const int y0 = std::clamp(y, 0, 512), y1 = std::clamp(y + h, y0, 512);
    if (y0 >= y1)
        return;
    const int s = tile_scale(), off = g_gl.wide.wide_off, w = g_gl.wide.wide_w;
    wst_add(gl_wide_slot_of(target), off, y0, w - off, y1);
    // The exclusive end of the display's VRAM columns: a width of 426 with wide_off 53 and base
    // 320 gives 640, shown at wide columns 53 to 373.
    const int m = base + w - 2 * off;
    // Stencil is carried along only when bloom sources and tiles are both in use; blitting it
    // requires nearest filtering.
    const GLbitfield bits =
        GL_COLOR_BUFFER_BIT | ((g_gl.mode.bloom_sources && g_gl.hiwin.hiw) ? GL_STENCIL_BUFFER_BIT : 0);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    // Columns [a, b) of VRAM land at wide column off + (a - base).
    auto from_tile = [&](const HiwTile& t) {
        const int a = std::max(t.x0, base), b = std::min(t.x1, m);
        if (a >= b)
            return;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        p_glBlitFramebuffer((a - t.x0) * s, y0 * s, (b - t.x0) * s, y1 * s, (off + a - base) * s, y0 * s,
                            (off + b - base) * s, y1 * s, bits, GL_NEAREST);
    };
    if (g_gl.hiwin.hiw) {
        HiwTile* tile = hiw_ensure(base, m);
        // hiw_ensure may flush or allocate, and both change the framebuffer binding.
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        if (tile) {
            from_tile(*tile);
        } else {
            // No tile covers the range: the enlarged VRAM surface goes in first, then whatever the
            // tiles hold over it.
            const int hs = std::max(g_gl.scale.hr, 1);
            const int a = std::max(base, 0), b = std::min(m, 1024);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
            if (a < b)
                p_glBlitFramebuffer(a * hs, y0 * hs, b * hs, y1 * hs, (off + a - base) * s, y0 * s,
                                    (off + b - base) * s, y1 * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            for (int i = 0; i < g_gl.hiwin.hiw_n; ++i)
                from_tile(g_gl.hiwin.hiw_t[i]);
        }
    } else {
        // Columns outside VRAM have no source, so the range is clipped, and off + a - base keeps
        // the rest in position. Source and target both use scale s here.
        const int a = std::max(base, 0), b = std::min(m, 1024);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
        if (a < b)
            p_glBlitFramebuffer(a * s, y0 * s, b * s, y1 * s, (off + a - base) * s, y0 * s, (off + b - base) * s,
                                y1 * s, bits, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}
