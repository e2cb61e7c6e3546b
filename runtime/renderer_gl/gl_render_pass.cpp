/*
 * Lets a picture be drawn into the renderer's own surfaces and then undone. A begin checks the
 * modes, flushes uploads and backs up the rectangle: internal-scale colour and stencil, native
 * words, wide rows, CPU mirror and dirty tracking. The caller draws, journaling further rectangles
 * as it needs, and the end puts everything back, except that a committed local view keeps its
 * colour. Plain passes also copy their pictures into one of three generations, ordered by phase,
 * from which they are presented. One pass can be active at a time; s_rp and s_backup hold its
 * state.
 */
#include "renderer_gl/gl_render_pass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/service_framegen.h"
#include "framegen/render_pass_generation.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer_passes.h"
#include "psx_cycles.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_present_helpers.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"

namespace {

// The values index kBeginNames in transaction_begin, so the two must keep the same order.
enum : int { RP_GL_PASS = 0, RP_GL_STEREO = 1, RP_GL_LOCAL = 2 };

// A texture at one size with its framebuffer (and a depth-stencil buffer for internal-scale images).
struct RpImage {
    GLuint tex, rb, fbo;
    int w, h;
};

// What the pass changes of the renderer's tracking, copied at the backup and put back at the restore.
struct RpTracking {
    GlRect cpu_dirty, pack_dirty;
    i32 up_rects[kGlUploadQueueMax][4];
    i32 up_n;
    i32 gpu_dirty, stencil_valid, force_present;
    u64 present_dirty[32];
    i32 last_path, last_rect[4];  // the last present's path and rectangle: the skip test compares them
};

// The wide surface a rectangle lies in: its slot, framebuffer, base and the scale it was made at.
struct RpWide {
    int slot;
    GLuint fbo;
    int base, width, scale;
};

struct RpBackup {
    int valid;
    int x, y, w, h, scale;
    RpWide wide = {-1, 0, 0, 0, 0};  // the wide source it was taken for (slot -1: none)
    RpImage hr, raw, wide_rows;
    u16* cpu;
    u32 cpu_cap;
    RpTracking tracking;
};

// Lives across passes: the verify buffers, journal images and counters stay from one pass to the
// next, while the rectangle, kind and diagnostics are set anew by a begin. The journal images are
// reused at the same size.
struct RpPassState {
    u8 active, local;
    int kind;
    int x, y, w, h;
    RenderPassBeginDiag diag;
    int force_refuse = -1;  // -1 until PSX_RENDER_PASS_REFUSE is read
    int flip_shown;
    int netplay_permission;
    u32 leaks;
    u64 journaled, reused, local_commits, presents, blended, early, late;
    // -1 until PSX_RENDER_PASS_VERIFY is read at the first begin that gets as far as its backup,
    // then 0 or 1.
    int verify = -1;
    // The surfaces as read at the begin; the pair ending in 2 is read after the restore and
    // compared with these.
    void *v_color, *v_raw;
    size_t v_color_cap, v_raw_cap;
    void *v_color2, *v_raw2;
    size_t v_color2_cap, v_raw2_cap;
    u64 rp_mirror_hash;
    int verify_result = 1;
    int write_slot = -1;  // the generation plain passes fill
    u64 gen_counter;
    GLuint capture_fbo;
    int journal_n;  // entries of this pass with images
    RpImage journal_hr[64], journal_raw[64];
    int jx[64], jy[64], jw[64], jh[64];
    // Called by the restore with the CPU mirror and its stride of 1024 words, to undo the mirror
    // side of the journaled rectangles.
    void (*rollback)(u16* mirror, int stride);
};

RpPassState s_rp;
RpBackup s_backup;

int rp_forced_refusal()
{
    // The variable is read once. A value set through gl_renderer_pass_force_refuse is already 0 or
    // 1, so it wins over the environment.
    if (s_rp.force_refuse < 0) {
        const char* v = psx_env_value("PSX_RENDER_PASS_REFUSE");
        s_rp.force_refuse = v && v[0] && v[0] != '0' ? 1 : 0;
        if (s_rp.force_refuse)
            std::fprintf(stderr, "kivrel: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return s_rp.force_refuse;
}

// Never below 1, since the result multiplies blit rectangles and image sizes.
int rp_scale() { return g_gl.scale.hr > 0 ? g_gl.scale.hr : 1; }

bool rp_no_surface() { return !g_gl.ctx.gl_context || !g_gl.mode.raster_ok || !g_gl.surfaces.hr_fbo; }

// Makes (or keeps, at the same size) a colour image with its framebuffer; 0 when incomplete.
int rp_make_image(RpImage* img, int w, int h, int hr, RenderPassBeginDiag* diag)
{
    if (img->fbo && img->w == w && img->h == h)
        return 1;
    // Reading the error also clears it, so one left by earlier GL work is not blamed on the
    // allocation below.
    if (diag)
        diag->gl_error_before = glGetError();
    gl_delete_fbo(&img->fbo);
    gl_delete_tex(&img->tex);
    if (img->rb) {
        p_glDeleteRenderbuffers(1, &img->rb);
        img->rb = 0;
    }
    // Cleared until the new framebuffer is complete: after a failure the size test at the top
    // cannot match, and the next call tries again.
    img->w = img->h = 0;
    // The native words go into an integer texture, so their 16 bits are kept exactly, with no
    // conversion to colour and back.
    img->tex = hr ? make_colour_tex(w, h) : make_tex(GL_R16UI, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    // The stencil is backed up and journaled together with the internal-scale colour, so these
    // images need a buffer that can receive it.
    if (hr) {
        p_glGenRenderbuffers(1, &img->rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, img->rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    const int ok = make_fbo(&img->fbo, img->tex, img->rb);
    if (diag)
        diag->gl_error = glGetError();
    if (!ok)
        return 0;
    img->w = w;
    img->h = h;
    return 1;
}

void rp_save_tracking(RpTracking* t)
{
    t->cpu_dirty = g_gl.coh.cpu_dirty;
    t->pack_dirty = g_gl.coh.pack_dirty;
    std::memcpy(t->up_rects, g_gl.coh.up_rects, sizeof t->up_rects);
    t->up_n = g_gl.coh.up_nrects;
    t->gpu_dirty = g_gl.coh.gpu_dirty;
    t->stencil_valid = g_gl.coh.stencil_valid;
    t->force_present = g_gl.coh.force_present_remaining;
    std::memcpy(t->present_dirty, g_gl.coh.present_dirty, sizeof t->present_dirty);
    t->last_path = g_gl.present.last_present_path;
    t->last_rect[0] = g_gl.present.last_dx;
    t->last_rect[1] = g_gl.present.last_dy;
    t->last_rect[2] = g_gl.present.last_dw;
    t->last_rect[3] = g_gl.present.last_dh;
}

// The exact mirror of rp_save_tracking: a field added to one must be added to the other, or a pass
// would leave its own marks behind in the renderer's tracking.
void rp_load_tracking(const RpTracking& t)
{
    g_gl.coh.cpu_dirty = t.cpu_dirty;
    g_gl.coh.pack_dirty = t.pack_dirty;
    std::memcpy(g_gl.coh.up_rects, t.up_rects, sizeof t.up_rects);
    g_gl.coh.up_nrects = t.up_n;
    g_gl.coh.gpu_dirty = t.gpu_dirty;
    g_gl.coh.stencil_valid = t.stencil_valid;
    g_gl.coh.force_present_remaining = t.force_present;
    std::memcpy(g_gl.coh.present_dirty, t.present_dirty, sizeof g_gl.coh.present_dirty);
    g_gl.present.last_present_path = t.last_path;
    g_gl.present.last_dx = t.last_rect[0];
    g_gl.present.last_dy = t.last_rect[1];
    g_gl.present.last_dw = t.last_rect[2];
    g_gl.present.last_dh = t.last_rect[3];
}

// The wide surface whose 4:3 area holds VRAM column x: slot -1 without wide rendering or such a surface.
RpWide rp_wide_for(int x)
{
    RpWide none = {-1, 0, 0, 0, 0};
    // The margins on both sides are taken off. With wide_w 428 and wide_off 54 the inner width is
    // 320, so a surface with base 320 answers for columns 320 to 639.
    const int inner = g_gl.wide.wide_w - 2 * g_gl.wide.wide_off;
    if (g_gl.wide.wide_w <= 0 || inner <= 0)
        return none;
    for (int i = 0; i < kWideSlots; i++)
        if (g_gl.wide.wide_fbo[i] && g_gl.wide.wide_base[i] >= 0 && x >= g_gl.wide.wide_base[i] &&
            x < g_gl.wide.wide_base[i] + inner)
            return {i, g_gl.wide.wide_fbo[i], g_gl.wide.wide_base[i], g_gl.wide.wide_w,
                    g_gl.wide.wide_as[i] > 0 ? g_gl.wide.wide_as[i] : 1};
    return none;
}

// Compares the framebuffer and scale as well as the slot, because a slot can be given another
// surface between a backup and its restore.
bool rp_same_wide(const RpWide& a, const RpWide& b)
{
    return a.slot == b.slot && a.fbo == b.fbo && a.base == b.base && a.width == b.width && a.scale == b.scale;
}

// Folds the 1024 x 512 words of the mirror into one number, four words at a step, so that
// verification need not keep a second copy of them. Without a mirror it is 0.
u64 rp_mirror_hash()
{
    u64 h = 0x14650FB0739D0383ull;
    const u16* m = g_gl.surfaces.cpu_mirror;
    if (!m)
        return 0;
    for (size_t i = 0; i < 1024 * 512; i += 4) {
        u64 w;
        std::memcpy(&w, m + i, 8);
        h ^= w;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Records why a begin failed and returns 0, so that a caller can refuse in a single return
// statement. The reason can be read afterwards through gl_renderer_pass_begin_diag.
int rp_refuse(const char* reason, const char* resource = "")
{
    s_rp.diag.reason = reason;
    s_rp.diag.resource = resource;
    return 0;
}

// 0 when this kind of pass can run, else a code: 1 when something it builds on is absent, 2 when a
// mode or the forced refusal rules it out, 6 when interpolation has no pair shape to match. The
// tests run in that order, so the lower code is reported when several apply.
int rp_unavailable(int kind)
{
    if (kind == RP_GL_PASS) {
        int source = 0;
        gl_renderer_interpolation_source_diag(&source, nullptr, nullptr, nullptr);
        if (!g_gl.ctx.gl_context || !g_gl.mode.raster_ok || !gl_interpolation_enabled() ||
            !gl_renderer_interpolation_owns_cadence() || source != 1)
            return 1;
        if (g_gl.mode.hd_native_authority || (g_gl.mode.dual_raster && !s_rp.netplay_permission) ||
            rp_forced_refusal() || g_gl.hiwin.hiw)
            return 2;
        InterpPairShape shape;
        if (!interp_pair_shape(&shape))
            return 6;
        return 0;
    }
    if (rp_no_surface() || gpu_display_is_depth24())
        return 1;
    // A local view needs dual rasterisation, while the stereo test below refuses it.
    if (kind == RP_GL_LOCAL)
        return rp_forced_refusal() || !g_gl.mode.dual_raster || g_gl.hiwin.hiw ? 2 : 0;
    if (g_gl.wide.wide_w > 0 || rp_forced_refusal() || g_gl.mode.hd_native_authority || g_gl.mode.dual_raster ||
        g_gl.hiwin.hiw)
        return 2;
    return 0;
}

// The slot a fresh plan writes: a free one, else the oldest that is neither shown nor about to be.
int rp_gen_write_slot(const PassGenerationSlots& g)
{
    u32 candidates = 0;
    u64 orders[3];
    for (int i = 0; i < 3; i++) {
        orders[i] = g.gen[i].order;
        // The generation on show and the one waiting for promotion must keep their textures, so
        // neither is offered even when it is the oldest.
        if (i == g.cur || i == g.promote)
            continue;
        if (!g.gen[i].valid)
            return i;
        candidates |= 1u << i;
    }
    return render_pass_generation_oldest(candidates, orders, 3);
}

// Makes sure the slot holds at least `count` images of w x h; 0 with the resource named when it cannot.
int pass_gen_reserve(int slot, int count, int w, int h)
{
    PassGenerationSlots& g = interp_pass_generations();
    if (count > kPassGenImages || count > pass_gen_capacity(w, h)) {
        s_rp.diag.resource = "generation_slot_cap";
        return 0;
    }
    // A change of size drops the slot's textures, since the images of one generation share a size.
    // At the same size they stay and are filled again, which saves allocating them for each
    // generation.
    if (g.tex_w[slot] != w || g.tex_h[slot] != h) {
        for (int i = 0; i < g.tex_n[slot]; i++)
            gl_delete_tex(&g.tex[slot][i]);
        g.tex_n[slot] = 0;
        g.tex_w[slot] = w;
        g.tex_h[slot] = h;
    }
    while (g.tex_n[slot] < count) {
        s_rp.diag.gl_error_before = glGetError();
        const GLuint tex = make_colour_tex(w, h);
        s_rp.diag.gl_error = glGetError();
        if (!tex || s_rp.diag.gl_error != GL_NO_ERROR) {
            // A name can exist although its storage failed. It is deleted and not counted, so
            // tex_n covers usable textures only and an earlier part of the growth stays valid.
            if (tex) {
                GLuint dead = tex;
                gl_delete_tex(&dead);
            }
            s_rp.diag.resource = "generation_texture";
            return 0;
        }
        g.tex[slot][g.tex_n[slot]++] = tex;
    }
    return 1;
}

// Copies the generation's capture area of the internal-scale surface into `texture`.
// For a wide generation the source is the wide surface that holds the capture's x, across its whole
// width; on the fast path its centre is VRAM's picture, copied in first as a present would.
void pass_capture_into(GLuint texture, const PassGeneration& gen)
{
    RpWide wide = {-1, 0, 0, 0, 0};
    if (gen.wide) {
        // The surface is looked up again for each capture, not remembered from the begin. If none
        // holds the column any more, the texture is left as it was.
        wide = rp_wide_for(gen.cap_x);
        if (wide.slot < 0)
            return;
    }
    // One framebuffer is made on first use and serves every capture, with the target texture
    // attached to it anew each time.
    if (!s_rp.capture_fbo)
        p_glGenFramebuffers(1, &s_rp.capture_fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_rp.capture_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (wide.slot >= 0) {
        hiw_flush_queue();
        gl_wide_blit_center_rows(wide.fbo, wide.base, gen.cap_y, gen.cap_h);
        pass_blit(wide.fbo, s_rp.capture_fbo, 0, gen.cap_y * wide.scale, 0, 0, wide.width * wide.scale,
                  gen.cap_h * wide.scale, GL_COLOR_BUFFER_BIT);
        return;
    }
    const int sc = rp_scale();
    pass_blit(g_gl.surfaces.hr_fbo, s_rp.capture_fbo, gen.cap_x * sc, gen.cap_y * sc, 0, 0, gen.cap_w * sc,
              gen.cap_h * sc, GL_COLOR_BUFFER_BIT);
}

// The slot a plain pass fills: a fresh one when it opens a generation, else the one the plan opened;
// recorded in the begin diagnostics with its state. It becomes the plan's only when the generation opens:
// a refused begin leaves the slot of a pass still running alone.
int rp_gen_choose(int open)
{
    // For a pass that does not open a generation the slot may be -1, when the last opening failed
    // or none was made; rp_gen_begin then refuses it.
    PassGenerationSlots& g = interp_pass_generations();
    const int slot = open ? rp_gen_write_slot(g) : s_rp.write_slot;
    s_rp.diag.generation = slot;
    if (slot < 0)
        return slot;
    const PassGeneration& gen = g.gen[slot];
    s_rp.diag.valid = gen.valid;
    s_rp.diag.promoted = gen.promoted;
    s_rp.diag.generation_rect[0] = gen.pass_x;
    s_rp.diag.generation_rect[1] = gen.pass_y;
    s_rp.diag.generation_rect[2] = gen.pass_w;
    s_rp.diag.generation_rect[3] = gen.pass_h;
    return slot;
}

// A plain pass: opens a fresh generation with the real frame as image 0, or checks that the one being
// filled belongs to this pass rectangle. `cap` is the area each image holds (x, y, w, h).
int rp_gen_begin(int slot, int x, int y, int w, int h, const int cap[4], int wide, int open, int intervals)
{
    PassGenerationSlots& g = interp_pass_generations();
    // The pass must have the same rectangle as the one that opened the generation, and a promoted
    // generation takes no more images, because it is no longer the one being filled.
    if (!open) {
        if (slot < 0 || !g.gen[slot].valid || g.gen[slot].promoted || g.gen[slot].pass_x != x ||
            g.gen[slot].pass_y != y || g.gen[slot].pass_w != w || g.gen[slot].pass_h != h)
            return rp_refuse("generation_state");
        return 1;
    }
    // The plan's earlier generation is done with either way: its later passes must not add to it.
    s_rp.write_slot = -1;
    // An image must have the very size interpolation captures, or the two could not be used
    // together. A 320 x 240 area at scale 4 has to meet a captured pair of 1280 x 960.
    if (slot < 0 || s_rp.diag.requested_w != s_rp.diag.capture_w || s_rp.diag.requested_h != s_rp.diag.capture_h)
        return rp_refuse("capture_size");
    const int size_w = s_rp.diag.requested_w, size_h = s_rp.diag.requested_h;
    if (!pass_gen_reserve(slot, 1, size_w, size_h))
        return rp_refuse("generation_reserve", s_rp.diag.resource);
    s_rp.write_slot = slot;
    PassGeneration& gen = g.gen[slot];
    gen = PassGeneration{};
    // A rising number, by which rp_gen_write_slot later finds the oldest generation.
    gen.order = ++s_rp.gen_counter;
    gen.cycle = psx_get_cycle_count();
    gen.cap_x = cap[0];
    gen.cap_y = cap[1];
    gen.cap_w = cap[2];
    gen.cap_h = cap[3];
    gen.pass_x = x;
    gen.pass_y = y;
    gen.pass_w = w;
    gen.pass_h = h;
    gen.scaled_w = size_w;
    gen.scaled_h = size_h;
    gen.wide = wide;
    gen.intervals = intervals > 1 ? intervals : 1;
    gen.flip_shown = s_rp.flip_shown;
    // Runs before the pass has drawn anything, so image 0 is the real frame, at phase 0.
    pass_capture_into(g.tex[slot][0], gen);
    gen.count = 1;
    gen.phase[0] = 0;
    gen.valid = 1;
    return 1;
}

// A committed plain pass: its picture joins the write generation at its phase, phases kept ascending.
void rp_gen_add(u32 phase)
{
    PassGenerationSlots& g = interp_pass_generations();
    const int slot = s_rp.write_slot;
    // Phase 0 belongs to the real frame in image 0, so a pass with that phase adds nothing.
    if (slot < 0 || phase == 0)
        return;
    PassGeneration& gen = g.gen[slot];
    if (!gen.valid || gen.promoted || gen.count > 16 || gen.count >= pass_gen_capacity(gen.scaled_w, gen.scaled_h) ||
        !pass_gen_reserve(slot, gen.count + 1, gen.scaled_w, gen.scaled_h))
        return;
    // Searches back from the end, never past image 0. With phases 0, 100, 300 and a new 200, `at`
    // goes from 3 to 2, 300 moves to index 3 and the result is 0, 100, 200, 300. An equal phase
    // goes in after the one already there.
    int at = gen.count;
    while (at > 1 && gen.phase[at - 1] > phase)
        at--;
    // The spare texture past the last image is the one to fill. Names move along with their
    // phases, so no picture is copied to make room.
    const GLuint tex = g.tex[slot][gen.count];
    for (int i = gen.count; i > at; i--) {
        gen.phase[i] = gen.phase[i - 1];
        g.tex[slot][i] = g.tex[slot][i - 1];
    }
    g.tex[slot][at] = tex;
    gen.phase[at] = phase;
    pass_capture_into(tex, gen);
    gen.count++;
}

int rp_take_backup(int x, int y, int w, int h, int hint, const RpWide& wide)
{
    const int sc = rp_scale();
    // After an undone pass the surfaces equal the backup again, so the copies can serve once more.
    // The hint is the caller's word that nothing was drawn in between, which is not checked here.
    // The tracking is cheap and may have moved on, so it is saved again.
    if (hint && s_backup.valid && s_backup.x == x && s_backup.y == y && s_backup.w == w && s_backup.h == h &&
        s_backup.scale == sc && rp_same_wide(s_backup.wide, wide)) {
        s_rp.reused++;
        rp_save_tracking(&s_backup.tracking);
        return 1;
    }
    // Invalid while it is being filled, so that a begin which fails halfway cannot leave a mixed
    // backup for a later reuse.
    s_backup.valid = 0;
    if (!rp_make_image(&s_backup.hr, w * sc, h * sc, 1, &s_rp.diag))
        return rp_refuse("backup_hr", "backup_hr");
    if (!rp_make_image(&s_backup.raw, w, h, 0, &s_rp.diag))
        return rp_refuse("backup_raw", "backup_raw");
    if (wide.slot >= 0 && !rp_make_image(&s_backup.wide_rows, wide.width * wide.scale, h * wide.scale, 1, &s_rp.diag))
        return rp_refuse("backup_wide", "backup_wide");
    const u32 need = static_cast<u32>(w) * static_cast<u32>(h);
    // Grown but never shrunk, with the capacity counted in words. When realloc fails the old
    // buffer is still owned by s_backup and its capacity still holds.
    if (s_backup.cpu_cap < need) {
        u16* grown = static_cast<u16*>(std::realloc(s_backup.cpu, need * sizeof(u16)));
        if (!grown)
            return rp_refuse("backup_cpu", "backup_cpu");
        s_backup.cpu = grown;
        s_backup.cpu_cap = need;
    }
    pass_blit(g_gl.surfaces.hr_fbo, s_backup.hr.fbo, x * sc, y * sc, 0, 0, w * sc, h * sc,
              GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(g_gl.surfaces.raw_fbo, s_backup.raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    if (wide.slot >= 0)
        pass_blit(wide.fbo, s_backup.wide_rows.fbo, 0, y * wide.scale, 0, 0, wide.width * wide.scale, h * wide.scale,
                  GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const u16* m = g_gl.surfaces.cpu_mirror;
    for (int row = 0; row < h; row++)
        std::memcpy(s_backup.cpu + static_cast<size_t>(row) * w, m + static_cast<size_t>(y + row) * 1024 + x,
                    static_cast<size_t>(w) * sizeof(u16));
    rp_save_tracking(&s_backup.tracking);
    s_backup.x = x;
    s_backup.y = y;
    s_backup.w = w;
    s_backup.h = h;
    s_backup.scale = sc;
    s_backup.wide = wide;
    s_backup.valid = 1;
    return 1;
}

// Where each image of a plain pass comes from: with a present crop and no wide source, the presented
// part of the pass rectangle (so that the images match what interpolation captures of a present), else
// the pass rectangle. 0 when the crop does not fit inside it.
int rp_capture_area(int x, int y, int w, int h, int kind, int wide, int cap[4])
{
    cap[0] = x;
    cap[1] = y;
    cap[2] = w;
    cap[3] = h;
    int dx = 0, dy = 0, cw = 0, ch = 0;
    if (kind != RP_GL_PASS || wide || !gl_present_crop(&dx, &dy, &cw, &ch))
        return 1;
    // A crop of 320 x 224 at dy 8 in a 320 x 240 pass fits, as 8 + 224 = 232, and the images start
    // at y + 8. At dy 20 it would end at 244 and be refused.
    if (dx < 0 || dy < 0 || dx + cw > w || dy + ch > h)
        return 0;
    cap[0] = x + dx;
    cap[1] = y + dy;
    cap[2] = cw;
    cap[3] = ch;
    return 1;
}

int transaction_begin(int x, int y, int w, int h, int open, int intervals, int hint, int kind)
{
    // The acquire log names the entry that parked the render thread.
    static const char* const kBeginNames[] = {"pass_begin", "stereo_begin", "local_view_begin"};
    gl_rth_acquire(kBeginNames[kind]);
    // Filled in before the first refusal, so that a failed begin still reports the scales, shape
    // and generation it met.
    s_rp.diag = {};
    s_rp.diag.reason = "";
    s_rp.diag.resource = "";
    s_rp.diag.status = static_cast<u32>(rp_unavailable(kind));
    s_rp.diag.active = s_rp.active;
    s_rp.diag.open_gen = open;
    s_rp.diag.generation = -1;
    s_rp.diag.hr_scale = rp_scale();
    s_rp.diag.out_scale = g_gl.scale.out;
    InterpPairShape shape = {};
    shape.source_path = -1;
    interp_pair_shape(&shape);
    s_rp.diag.source_path = shape.source_path;
    s_rp.diag.capture_w = shape.w;
    s_rp.diag.capture_h = shape.h;
    const int slot = kind == RP_GL_PASS ? rp_gen_choose(open) : -1;
    if (s_rp.diag.status != 0)
        return rp_refuse("gl_status");
    if (s_rp.active)
        return rp_refuse("gl_active");
    if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512)
        return rp_refuse("rect_range");
    // CPU writes still waiting must reach the surfaces before the backup and image 0 are taken
    // from them.
    gl_renderer_flush_cpu_uploads();
    const RpWide wide = rp_wide_for(x);
    s_rp.diag.wide = wide.slot >= 0;
    int cap[4];
    if (!rp_capture_area(x, y, w, h, kind, wide.slot >= 0, cap))
        return rp_refuse("present_crop");
    const int size_scale = wide.slot >= 0 ? wide.scale : rp_scale();
    s_rp.diag.requested_w = size_scale * (wide.slot >= 0 ? wide.width : cap[2]);
    s_rp.diag.requested_h = size_scale * cap[3];
    // Comes before the backup, because the sizes tested here decide whether the pass can be used
    // at all.
    if (kind == RP_GL_PASS && !rp_gen_begin(slot, x, y, w, h, cap, wide.slot >= 0, open, intervals))
        return 0;
    if (!rp_take_backup(x, y, w, h, hint, wide))
        return 0;
    s_rp.x = x;
    s_rp.y = y;
    s_rp.w = w;
    s_rp.h = h;
    pass_set_rect(x, y, w, h);
    if (s_rp.verify < 0) {
        const char* v = psx_env_value("PSX_RENDER_PASS_VERIFY");
        s_rp.verify = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    if (s_rp.verify) {
        pass_verify_read(&s_rp.v_color, &s_rp.v_color_cap, &s_rp.v_raw, &s_rp.v_raw_cap);
        s_rp.rp_mirror_hash = rp_mirror_hash();
    }
    s_rp.journal_n = 0;
    s_rp.active = 1;
    s_rp.local = kind == RP_GL_LOCAL;
    s_rp.kind = kind;
    // Bit 0 belongs to these transactions; the restore clears that bit alone and leaves the others
    // as they are.
    g_gl.mode.render_pass_active |= 1;
    return 1;
}

// Puts the card and the mirror back in layers: journaled rectangles, then the backed-up rectangle,
// then the tracking. With `commit` the drawn internal-scale and wide colour stays, while stencil,
// native words and mirror go back, so the picture on show changes and the emulated VRAM does not.
void transaction_restore_ex(int commit)
{
    // Uploads queued during the pass are drawn now, to be overwritten below. Left waiting, they
    // would land on the restored picture.
    gl_renderer_flush_cpu_uploads();
    const int sc = rp_scale();
    // Newest first: where two entries overlap, the older one holds the earlier content and has to
    // be written last.
    for (int i = s_rp.journal_n - 1; i >= 0; i--) {
        pass_blit(s_rp.journal_hr[i].fbo, g_gl.surfaces.hr_fbo, 0, 0, s_rp.jx[i] * sc, s_rp.jy[i] * sc, s_rp.jw[i] * sc,
                  s_rp.jh[i] * sc, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        pass_blit(s_rp.journal_raw[i].fbo, g_gl.surfaces.raw_fbo, 0, 0, s_rp.jx[i], s_rp.jy[i], s_rp.jw[i], s_rp.jh[i],
                  GL_COLOR_BUFFER_BIT);
    }
    if (s_rp.rollback)
        s_rp.rollback(g_gl.surfaces.cpu_mirror, 1024);
    s_rp.journal_n = 0;
    const RpBackup& b = s_backup;
    pass_blit(b.hr.fbo, g_gl.surfaces.hr_fbo, 0, 0, b.x * sc, b.y * sc, b.w * sc, b.h * sc,
              commit ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(b.raw.fbo, g_gl.surfaces.raw_fbo, 0, 0, b.x, b.y, b.w, b.h, GL_COLOR_BUFFER_BIT);
    // The wide rows go back only into the surface they came from: one freed or made again since holds
    // another picture.
    if (b.wide.slot >= 0 && rp_same_wide(b.wide, rp_wide_for(b.x))) {
        const int ws = b.wide.scale;
        pass_blit(b.wide_rows.fbo, b.wide.fbo, 0, 0, 0, b.y * ws, b.wide.width * ws, b.h * ws,
                  commit ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        wst_add(b.wide.slot, 0, b.y, b.wide.width, b.y + b.h);
    }
    u16* m = g_gl.surfaces.cpu_mirror;
    for (int row = 0; row < b.h; row++)
        std::memcpy(m + static_cast<size_t>(b.y + row) * 1024 + b.x, b.cpu + static_cast<size_t>(row) * b.w,
                    static_cast<size_t>(b.w) * sizeof(u16));
    // Follows the blits and the flush, so that marks made during the pass or by the restore itself
    // do not survive in these fields.
    rp_load_tracking(b.tracking);
    s_rp.active = 0;
    s_rp.local = 0;
    g_gl.mode.render_pass_active &= ~1;
    // After an undo the surfaces match the backup and the next begin may reuse it. After a commit
    // the colour differs, so a new one must be taken.
    s_backup.valid = commit ? 0 : 1;
    if (commit) {
        // Has to come after the tracking is loaded, which would wipe this mark out. Without it a
        // present could be skipped although the kept colour has changed. The corners are
        // inclusive.
        present_dirty_rect(s_rp.x, s_rp.y, s_rp.x + s_rp.w - 1, s_rp.y + s_rp.h - 1, 1);
        s_rp.verify_result = 1;
        return;
    }
    // Reads everything again and compares: the result is 1 only when colour, native words and the
    // mirror's hash are the same as at the begin. At 320 x 240 and scale 2 that is 1228800 bytes
    // of colour and 153600 of native words.
    if (s_rp.verify) {
        pass_verify_read(&s_rp.v_color2, &s_rp.v_color2_cap, &s_rp.v_raw2, &s_rp.v_raw2_cap);
        const size_t color = static_cast<size_t>(sc) * sc * s_rp.w * s_rp.h * 4,
                     raw = static_cast<size_t>(s_rp.w) * s_rp.h * 2;
        s_rp.verify_result = s_rp.v_color && s_rp.v_color2 && s_rp.v_raw && s_rp.v_raw2 && s_rp.v_color_cap >= color &&
                             s_rp.v_color2_cap >= color && std::memcmp(s_rp.v_color, s_rp.v_color2, color) == 0 &&
                             std::memcmp(s_rp.v_raw, s_rp.v_raw2, raw) == 0 && rp_mirror_hash() == s_rp.rp_mirror_hash;
    }
}

}  // namespace

int gl_renderer_pass_unavailable() { return rp_unavailable(RP_GL_PASS); }
int gl_renderer_pass_ready() { return gl_renderer_pass_unavailable() == 0; }
int gl_renderer_local_view_unavailable() { return rp_unavailable(RP_GL_LOCAL); }
int gl_renderer_stereo_unavailable() { return rp_unavailable(RP_GL_STEREO); }

int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, int intervals, int reuse_hint)
{
    gl_pass_cost_mark_begin();
    return transaction_begin(x, y, w, h, open_generation, intervals, reuse_hint, RP_GL_PASS);
}
int gl_renderer_local_view_begin(int x, int y, int w, int h)
{
    // The hint is 0, so a local view takes a fresh backup each time.
    return transaction_begin(x, y, w, h, 0, 1, 0, RP_GL_LOCAL);
}
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse_hint)
{
    return transaction_begin(x, y, w, h, 0, 1, reuse_hint, RP_GL_STEREO);
}

// Here `commit` only decides whether the picture joins the generation. The surfaces are undone in
// either case, and the picture must be captured before that, as the restore overwrites it.
void gl_renderer_pass_end(u32 phase, int commit)
{
    if (!s_rp.active)
        return;
    gl_rth_acquire("pass_end");
    gl_renderer_flush_cpu_uploads();
    if (commit)
        rp_gen_add(phase);
    transaction_restore_ex(0);
}

int gl_renderer_local_view_end(int commit)
{
    // A plain or stereo pass is not ended by this call: it returns 0 and the pass stays active.
    if (!s_rp.active || !s_rp.local)
        return 0;
    gl_rth_acquire("local_view_end");
    transaction_restore_ex(commit);
    if (commit)
        s_rp.local_commits++;
    return 1;
}

void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out)
{
    if (out)
        *out = s_rp.diag;
}

int gl_renderer_pass_force_refuse(int on)
{
    s_rp.force_refuse = on ? 1 : 0;
    return s_rp.force_refuse;
}

u32 gl_renderer_pass_leaks() { return s_rp.leaks; }
void gl_render_pass_note_present(int blended, int late)
{
    ++s_rp.presents;
    if (blended)
        ++s_rp.blended;
    if (late)
        ++s_rp.late;
}

// Presents generation images as their times come due. It does nothing during a pass, when the
// surfaces hold that pass's unfinished drawing, nor when a timing hook is not set.
void gl_renderer_pass_service_presents()
{
    if (s_rp.active || !gl_interpolation_enabled())
        return;
    gl_rth_acquire("pass_service_presents");
    const CoreFramegenHooks& timing = g_core_service_framegen;
    double next = 0, period = 0, interval_end = 0, source_hz = 0;
    interp_interval_counts(nullptr, nullptr, &source_hz);
    const u64 frequency = gl_renderer_perf_frequency();
    if (!gl_renderer_pass_ready() || !timing.interp_timing_due || !timing.interp_timing_consume ||
        !timing.interp_timing_schedule || !timing.interp_timing_schedule(&next, &period, &interval_end) ||
        !(source_hz > 0) || frequency == 0)
        return;
    // Up to one source interval beyond the present one: later than that the next frame is overdue.
    const double limit = interval_end + static_cast<double>(frequency) / source_hz;
    int hold = 0, blend_mode = 0;
    interp_present_mode(&hold, &blend_mode);
    u64 due = 0;
    // The time is consumed only once its image has been presented; when pass_gen_present fails,
    // the loop ends with that time still due.
    while (timing.interp_timing_due(gl_renderer_perf_ticks(), limit, &due) && pass_gen_present(due, hold, blend_mode)) {
        timing.interp_timing_consume();
        ++s_rp.early;
    }
}
int gl_renderer_pass_verify_vram() { return s_rp.verify_result; }

int gl_renderer_pass_flip_shown() { return s_rp.flip_shown; }

int gl_renderer_pass_set_flip_shown(int on)
{
    s_rp.flip_shown = on ? 1 : 0;
    return s_rp.flip_shown;
}

void gl_renderer_pass_diag(RenderPassGlDiag* out)
{
    if (!out)
        return;
    *out = {};
    const PassGenerationSlots& g = interp_pass_generations();
    out->promotions = g.promotions;
    out->unmatched_flips = g.unmatched;
    out->expired = g.expired;
    out->pass_presents = s_rp.presents;
    out->blended_presents = s_rp.blended;
    out->early_presents = s_rp.early;
    out->late_presents = s_rp.late;
    // There is no current generation while cur is negative, and frame_images then stays 0.
    if (g.cur >= 0)
        out->frame_images = static_cast<u64>(g.gen[g.cur].count);
    gl_pass_plan_cost_counters(&out->cost_us, &out->cost_rewarms);
}

u64 gl_renderer_pass_journaled() { return s_rp.journaled; }
u64 gl_renderer_pass_backups_reused() { return s_rp.reused; }
u64 gl_renderer_pass_local_view_commits() { return s_rp.local_commits; }

int gl_renderer_pass_image_textures(u64* bytes)
{
    const PassGenerationSlots& g = interp_pass_generations();
    int n = 0;
    u64 total = 0;
    for (int i = 0; i < 3; i++) {
        n += g.tex_n[i];
        // Counted at 4 bytes a pixel: five images of 1280 x 960 come to 24576000 bytes.
        total += static_cast<u64>(g.tex_n[i]) * static_cast<u64>(g.tex_w[i]) * static_cast<u64>(g.tex_h[i]) * 4;
    }
    if (bytes)
        *bytes = total;
    return n;
}

// How many images of this size a generation may hold. 2560 x 1920 gives 58982400 bytes, which goes
// 4 times into 268435456, so 4. At 1280 x 960 the quotient is 18, above 16, so the fixed
// kPassGenImages applies, as it does for an empty size.
int pass_gen_capacity(int w, int h)
{
    const u64 bytes = static_cast<u64>(w > 0 ? w : 0) * static_cast<u64>(h > 0 ? h : 0) * 12;
    if (bytes == 0)
        return kPassGenImages;
    const u64 n = 268435456ull / bytes;
    return n <= 16 ? static_cast<int>(n) : kPassGenImages;
}

u32 gl_pass_plan_maximum(u32 capacity, int w, int h)
{
    const int images = pass_gen_capacity(w, h);
    // One image is taken by the real frame, so a capacity of 4 leaves room for 3 pictures between
    // frames.
    const u32 between = images > 1 ? static_cast<u32>(images - 1) : 0;
    return capacity < between ? capacity : between;
}

int gl_render_pass_kind() { return s_rp.active ? s_rp.kind : -1; }

void gl_render_pass_restore(int commit)
{
    if (s_rp.active)
        transaction_restore_ex(commit);
}

void gl_render_pass_capture(unsigned texture)
{
    // The `wide` field stays 0, so the copy comes from the internal-scale surface, over the whole
    // pass rectangle without a present crop.
    PassGeneration area = {};
    area.cap_x = s_rp.x;
    area.cap_y = s_rp.y;
    area.cap_w = s_rp.w;
    area.cap_h = s_rp.h;
    pass_capture_into(texture, area);
}

int gl_renderer_pass_rect(int* x, int* y, int* w, int* h)
{
    if (!s_rp.active)
        return 0;
    *x = s_rp.x;
    *y = s_rp.y;
    *w = s_rp.w;
    *h = s_rp.h;
    return 1;
}

u32 gl_renderer_pass_note_leak() { return ++s_rp.leaks; }

// First half of journaling a rectangle outside the backup's care: makes the entry's images and
// notes its place. It returns the CPU mirror, whose words the caller must save itself, or null
// when there is no active pass, the index is outside 0 to 63 or an image cannot be made.
u16* gl_render_pass_journal_prepare(int index, int x, int y, int w, int h)
{
    if (index < 0 || index >= 64 || !s_rp.active)
        return nullptr;
    const int sc = rp_scale();
    if (!rp_make_image(&s_rp.journal_hr[index], w * sc, h * sc, 1, nullptr) ||
        !rp_make_image(&s_rp.journal_raw[index], w, h, 0, nullptr))
        return nullptr;
    // The surfaces must be up to date before gl_render_pass_journal_capture copies them.
    gl_renderer_flush_cpu_uploads();
    s_rp.jx[index] = x;
    s_rp.jy[index] = y;
    s_rp.jw[index] = w;
    s_rp.jh[index] = h;
    return g_gl.surfaces.cpu_mirror;
}

int gl_render_pass_journal_capture(int index)
{
    if (index < 0 || index >= 64 || !s_rp.journal_hr[index].fbo)
        return 0;
    const int sc = rp_scale();
    pass_blit(g_gl.surfaces.hr_fbo, s_rp.journal_hr[index].fbo, s_rp.jx[index] * sc, s_rp.jy[index] * sc, 0, 0,
              s_rp.jw[index] * sc, s_rp.jh[index] * sc, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(g_gl.surfaces.raw_fbo, s_rp.journal_raw[index].fbo, s_rp.jx[index], s_rp.jy[index], 0, 0, s_rp.jw[index],
              s_rp.jh[index], GL_COLOR_BUFFER_BIT);
    // The restore walks every entry below this count, so entries must be captured in the order 0,
    // 1, 2. Capturing 1 again after 2 would set the count to 2 and leave entry 2 out.
    s_rp.journal_n = index + 1;
    s_rp.journaled++;
    return 1;
}

void gl_renderer_pass_set_journal_rollback(void (*rollback)(u16* mirror, int stride)) { s_rp.rollback = rollback; }
void gl_renderer_pass_set_netplay_permission(int on) { s_rp.netplay_permission = on ? 1 : 0; }

// Clears the names without deleting them, since in a new context the same numbers could belong to
// other objects. The zeroed sizes and framebuffers make rp_make_image build anew. The CPU copy is
// plain memory and is kept.
void gl_render_pass_forget_objects()
{
    // The names died with the context.
    s_backup.hr = {};
    s_backup.raw = {};
    s_backup.wide_rows = {};
    s_backup.valid = 0;
    for (int i = 0; i < 64; i++) {
        s_rp.journal_hr[i] = {};
        s_rp.journal_raw[i] = {};
    }
    s_rp.active = 0;
    s_rp.journal_n = 0;
    s_rp.capture_fbo = 0;
}
