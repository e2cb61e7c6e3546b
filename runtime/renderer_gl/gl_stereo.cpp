/*
 * Keeps two stereo pairs, one current and one staging, and swaps their roles by flipping an index,
 * so publishing copies no pixels. gl_renderer_stereo_end captures the drawing of a pass into one
 * eye of the staging pair, and gl_renderer_stereo_publish makes that pair current once both eyes
 * are valid at one size. The present functions, the diagnostics and the eye queries then read the
 * current pair. After a publish the former current pair becomes staging with its valid bits still
 * set, so gl_renderer_stereo_stage_reset has to run before the next pair's eyes are captured.
 */
#include "renderer_gl/gl_stereo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/renderer_present.h"
#include "gpu/renderer_stereo.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_render_pass.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_swap.h"

namespace {

struct StereoPair {
    GLuint tex[2], fbo[2];
    i32 w[2], h[2];  // internal scale
    // The pass rectangle before scaling, so w is rw times the scale; the present record takes it
    // from here. Both eyes share it, and the eye captured last sets it.
    i32 x, y, rw, rh;
    i32 valid;  // bit 0 left, bit 1 right
    u64 pair_id, cycle;
    i32 view[2][3];
};

struct StereoGl {
    StereoPair pair[2];
    int cur;  // the published one; the other stages
    // Set by a publish; the reset and the loss of the GL objects clear it. While it is 0 the
    // current pair must not be shown, whatever its other fields hold.
    int have;
    int mode;
    u64 presents;
    std::string dump_folder;
    int dumps_left;
    GlStereoCaptureRecord records[kGlStereoDumpMax];
    u32 n_records;
    GLuint readback_tex, readback_fbo;
    int readback_w, readback_h;
    GLuint half_tex, half_fbo;  // one eye at its window size
    int half_w, half_h;
};

StereoGl s_st;

StereoPair& staging() { return s_st.pair[s_st.cur ^ 1]; }

// Makes (or keeps) the eye's RGBA8 image of w x h with its framebuffer; 0 when incomplete.
int eye_image(StereoPair& p, int eye, int w, int h)
{
    // A size is recorded after the framebuffer proved complete and is zeroed before the rebuild,
    // so a failed attempt cannot match here and the next call builds again.
    if (p.tex[eye] && p.w[eye] == w && p.h[eye] == h)
        return 1;
    gl_delete_fbo(&p.fbo[eye]);
    gl_delete_tex(&p.tex[eye]);
    p.w[eye] = p.h[eye] = 0;
    p.tex[eye] = make_colour_tex(w, h);
    if (!make_fbo(&p.fbo[eye], p.tex[eye], 0))
        return 0;
    p.w[eye] = w;
    p.h[eye] = h;
    return 1;
}

// The eye's image as RGB rows, top row first: the internal-scale surface keeps VRAM's top row as its
// first row, and so do the eye images copied from it.
std::vector<u8> eye_rgb(const StereoPair& p, int eye)
{
    std::vector<u8> rgb(static_cast<size_t>(p.w[eye]) * p.h[eye] * 3);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo[eye]);
    // Rows are packed without padding. With the usual alignment of 4, a 321 pixel row would take
    // 964 bytes instead of 963 and the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p.w[eye], p.h[eye], GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return rgb;
}

// Writes the left, right and joined pictures of a pair. It sizes all three by the left eye, which
// holds because publish has already refused pairs of unequal size.
void dump_pair(const StereoPair& p)
{
    const GlPresentHost& host = gl_present_host();
    if (!host.png_create_rgb)
        return;
    const std::vector<u8> left = eye_rgb(p, 0), right = eye_rgb(p, 1);
    const int w = p.w[0], h = p.h[0];
    std::vector<u8> sbs(static_cast<size_t>(w) * 2 * h * 3);
    for (int r = 0; r < h; r++) {
        // For eyes 320 wide, row is 960 bytes and a joined row 1920, so row 1 of the left eye goes
        // to byte 1920 and row 1 of the right eye to byte 2880.
        const size_t row = static_cast<size_t>(w) * 3;
        std::memcpy(sbs.data() + static_cast<size_t>(r) * row * 2, left.data() + r * row, row);
        std::memcpy(sbs.data() + static_cast<size_t>(r) * row * 2 + row, right.data() + r * row, row);
    }
    char path[512];
    const unsigned long long id = p.pair_id;
    const char* folder = s_st.dump_folder.c_str();
    const struct {
        const char* name;
        const std::vector<u8>* rgb;
        int w;
    } files[] = {{"left", &left, w}, {"right", &right, w}};
    for (const auto& f : files) {
        const int n = std::snprintf(path, sizeof path, "%s/p%06llu_%s.png", folder, id, f.name);
        if (n > 0 && n < static_cast<int>(sizeof path) && host.png_create_rgb(path, f.rgb->data(), f.w, h) < 0)
            std::printf("kivrel: stereo dump: cannot write %s\n", path);
    }
    const int n = std::snprintf(path, sizeof path, "%s/p%06llu_sbs.png", folder, id);
    if (n > 0 && n < static_cast<int>(sizeof path) && host.png_create_rgb(path, sbs.data(), 2 * w, h) < 0)
        std::printf("kivrel: stereo dump: cannot write %s\n", path);
}

}  // namespace

int gl_renderer_stereo_end(int eye, int commit)
{
    if (gl_render_pass_kind() != 1)
        return 0;
    gl_rth_acquire("stereo_end");
    gl_renderer_flush_cpu_uploads();
    int x = 0, y = 0, w = 0, h = 0;
    gl_renderer_pass_rect(&x, &y, &w, &h);
    const int sc = g_gl.scale.hr > 0 ? g_gl.scale.hr : 1;
    // Widened to 64 bits before multiplying. The limit comes to 16777216 pixels per eye: a 1024 x
    // 512 rectangle passes at scale 5 (5120 x 2560 = 13107200) and is refused at scale 6 (6144 x
    // 3072 = 18874368).
    const u64 sw = static_cast<u64>(w) * sc, sh = static_cast<u64>(h) * sc;
    if (eye >= 0 && eye < 2 && commit && sw * sh * 16 <= 268435456ull) {
        StereoPair& p = staging();
        // Drains errors left by earlier calls, so that the check after the capture speaks for the
        // image set-up and the capture alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        if (eye_image(p, eye, static_cast<int>(sw), static_cast<int>(sh))) {
            gl_render_pass_capture(p.tex[eye]);
            if (glGetError() == GL_NO_ERROR) {
                p.valid |= 1 << eye;
                p.x = x;
                p.y = y;
                p.rw = w;
                p.rh = h;
                gl_render_pass_restore(0);
                return 1;
            }
        }
    }
    gl_render_pass_restore(0);
    return commit ? 0 : 1;
}

void gl_renderer_stereo_stage_reset() { staging().valid = 0; }

// Fills output with w * h * 8 bytes: at 320 x 240 the left eye takes bytes 0 to 307199 and the
// right eye the 307200 after them. The GL state it changes is saved first and put back on the way
// out, also when the image could not be made.
int gl_renderer_stereo_stage_readback_pair(int w, int h, u8* output)
{
    StereoPair& p = staging();
    if (w <= 0 || h <= 0 || w > 1024 || h > 512 || !output || (p.valid & 3) != 3)
        return 0;
    gl_rth_acquire("stereo_readback");
    GLint read_fb = 0, draw_fb = 0, tex = 0, pack_buffer = 0, align = 4, row = 0, skip_rows = 0, skip_pixels = 0;
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_pixels);
    int ok = 1;
    // A failed build records size 0 x 0, which no accepted request equals, so the next call tries
    // again.
    if (!s_st.readback_fbo || s_st.readback_w != w || s_st.readback_h != h) {
        gl_delete_fbo(&s_st.readback_fbo);
        gl_delete_tex(&s_st.readback_tex);
        s_st.readback_tex = make_colour_tex(w, h);
        ok = make_fbo(&s_st.readback_fbo, s_st.readback_tex, 0);
        s_st.readback_w = ok ? w : 0;
        s_st.readback_h = ok ? h : 0;
    }
    if (ok) {
        // A blit is clipped by the scissor box and may convert colours under sRGB, so both go off.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // With a pack buffer bound, glReadPixels would take output as an offset into that buffer
        // instead of an address.
        p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        // The eye images keep VRAM's top row first, so each reads back top row first as it is: the left
        // eye into the output's first h rows. Both are scaled into the same w x h image at its origin, so
        // the nearest texel each output pixel takes is the same for both eyes.
        for (int eye = 0; eye < 2; eye++) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo[eye]);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_st.readback_fbo);
            p_glBlitFramebuffer(0, 0, p.w[eye], p.h[eye], 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_st.readback_fbo);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, output + static_cast<size_t>(eye) * w * h * 4);
        }
    }
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    if (srgb)
        glEnable(GL_FRAMEBUFFER_SRGB);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_pixels);
    return ok;
}

int gl_renderer_stereo_publish(u64 pair_id, u64 guest_cycle, const i32 left_view[3], const i32 right_view[3])
{
    // p stays bound to the same pair through the index flip, so the dump below reads the pair just
    // published.
    StereoPair& p = staging();
    if ((p.valid & 3) != 3 || p.w[0] != p.w[1] || p.h[0] != p.h[1])
        return 0;
    gl_rth_acquire("stereo_publish");
    p.pair_id = pair_id;
    p.cycle = guest_cycle;
    std::memcpy(p.view[0], left_view, sizeof p.view[0]);
    std::memcpy(p.view[1], right_view, sizeof p.view[1]);
    s_st.cur ^= 1;
    s_st.have = 1;
    if (s_st.dumps_left > 0) {
        dump_pair(p);
        if (s_st.n_records < kGlStereoDumpMax) {
            GlStereoCaptureRecord& r = s_st.records[s_st.n_records++];
            r.pair_id = pair_id;
            r.guest_cycle = guest_cycle;
            r.width = static_cast<u32>(p.w[0]);
            r.height = static_cast<u32>(p.h[0]);
            std::memcpy(r.left_view, left_view, sizeof r.left_view);
            std::memcpy(r.right_view, right_view, sizeof r.right_view);
        }
        s_st.dumps_left--;
    }
    return 1;
}

// Names are dropped, not deleted, since they died with the context. The zeroed sizes make the next
// capture and the next scaled copy build new images; mode and armed dumps stay.
void gl_stereo_forget_objects()
{
    for (StereoPair& p : s_st.pair)
        p = StereoPair{};
    s_st.have = 0;
    s_st.readback_tex = s_st.readback_fbo = 0;
    s_st.readback_w = s_st.readback_h = 0;
    s_st.half_tex = s_st.half_fbo = 0;
    s_st.half_w = s_st.half_h = 0;
}

void gl_renderer_stereo_reset()
{
    s_st.have = 0;
    s_st.pair[0].valid = s_st.pair[1].valid = 0;
    s_st.mode = 0;
    s_st.dumps_left = 0;
    s_st.n_records = 0;
    s_st.presents = 0;
}

int gl_renderer_stereo_set_presentation(int mode)
{
    s_st.mode = mode ? 1 : 0;
    return 1;
}

void gl_renderer_stereo_diag(GlStereoDiag* out)
{
    if (!out)
        return;
    // The id, the cycle and the size come from the current slot even when nothing is published, so
    // check valid before relying on them.
    const StereoPair& p = s_st.pair[s_st.cur];
    *out = {};
    out->pair_id = p.pair_id;
    out->guest_cycle = p.cycle;
    out->presents = s_st.presents;
    out->valid = s_st.have;
    out->staged_mask = staging().valid;
    out->mode = s_st.mode;
    out->width = p.w[0];
    out->height = p.h[0];
}

int gl_renderer_stereo_dump_arm(const char* folder, int count)
{
    // A refused request also cancels dumps armed earlier.
    if (!folder || !folder[0] || count <= 0 || !gl_dump_folder_accepted(folder, "stereo dump")) {
        s_st.dumps_left = 0;
        return 0;
    }
    s_st.dump_folder = folder;
    s_st.dumps_left = count < kGlStereoDumpMax ? count : kGlStereoDumpMax;
    s_st.n_records = 0;
    return s_st.dumps_left;
}

u32 gl_renderer_stereo_capture_records(GlStereoCaptureRecord* out, u32 max)
{
    if (!out)
        return 0;
    const u32 n = max < s_st.n_records ? max : s_st.n_records;
    std::memcpy(out, s_st.records, n * sizeof *out);
    return n;
}

int gl_stereo_current(unsigned* left, unsigned* right, int* w, int* h, u64* guest_cycle)
{
    if (!s_st.have || !s_st.mode)
        return 0;
    const StereoPair& p = s_st.pair[s_st.cur];
    *left = p.tex[0];
    *right = p.tex[1];
    *w = p.w[0];
    *h = p.h[0];
    *guest_cycle = p.cycle;
    return 1;
}

int gl_stereo_eye(int eye, unsigned* texture, unsigned* framebuffer, int* w, int* h)
{
    if (!s_st.have || eye < 0 || eye > 1)
        return 0;
    const StereoPair& p = s_st.pair[s_st.cur];
    *texture = p.tex[eye];
    *framebuffer = p.fbo[eye];
    *w = p.w[eye];
    *h = p.h[eye];
    return 1;
}

int gl_stereo_present_side_by_side(int w, int h)
{
    if (!s_st.have || !s_st.mode || w <= 0 || h <= 0)
        return 0;
    const StereoPair& p = s_st.pair[s_st.cur];
    // Read before any image is built, because make_fbo leaves the framebuffer unbound; the
    // caller's target need not be the window.
    GLint draw_fb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Each eye fills its half of the window: scaled at the origin of an image of its own first, as the
    // pair read-back scales it (so both eyes take the same texels), then copied into place. The eye
    // images hold VRAM's top row first, the window its bottom row: the copy turns them over.
    const int hw = w / 2;
    // An odd width leaves its last column alone: w = 641 gives hw = 320, so columns 0 to 319 and
    // 320 to 639 are drawn and column 640 keeps what the target held.
    if (!s_st.half_fbo || s_st.half_w != hw || s_st.half_h != h) {
        gl_delete_fbo(&s_st.half_fbo);
        gl_delete_tex(&s_st.half_tex);
        s_st.half_tex = make_colour_tex(hw, h);
        const int ok = make_fbo(&s_st.half_fbo, s_st.half_tex, 0);
        s_st.half_w = ok ? hw : 0;
        s_st.half_h = ok ? h : 0;
    }
    for (int eye = 0; eye < 2 && s_st.half_fbo; eye++) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo[eye]);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_st.half_fbo);
        p_glBlitFramebuffer(0, 0, p.w[eye], p.h[eye], 0, 0, hw, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_st.half_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
        // Passing h as the start and 0 as the end of the target rows does the turn-over; the right
        // eye starts at column hw.
        p_glBlitFramebuffer(0, 0, hw, h, eye * hw, h, eye * hw + hw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    s_st.presents++;
    return 1;
}

int gl_renderer_present_stereo_pair()
{
    gl_rth_acquire("present_stereo_pair");
    int W = 0, H = 0;
    if (!g_gl.ctx.gl_context || !s_st.have || !s_st.mode || !gl_present_window_size(&W, &H))
        return 0;
    interp_invalidate();  // no blend spans a picture of another kind
    gl_present_begin_window(W, H, 1);
    if (!gl_stereo_present_side_by_side(W, H))
        return 0;
    // The source rectangle goes in unscaled. Path 5 is not among the paths for which pres_record
    // runs the post effects, and the call comes before the swap because the probe reads the
    // picture from framebuffer 0.
    pres_record(5, s_st.pair[s_st.cur].x, s_st.pair[s_st.cur].y, s_st.pair[s_st.cur].rw, s_st.pair[s_st.cur].rh, 0, 0,
                W, H);
    gl_swap_with_osd();
    return 1;
}
