/*
 * Keeps the copies of VRAM in step with one another. CPU writes enter a small queue of rectangles,
 * and flush_cpu_upload carries them from the mirror into the native texture, the high-resolution
 * surface and the window tiles. Card writes go the other way: gl_mark_card_write notes them,
 * pack_flush refreshes the native copy and ensure_cpu reads that copy back into the mirror. The
 * functions share their state through g_gl, so order matters: pending batches are drawn before an
 * upload, and uploads and packing come before a readback.
 */
#include "renderer_gl/gl_coherence.h"

#include <algorithm>
#include <cstring>

#include "core/diag_rings.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/service_hd_textures.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer_coherence.h"
#include "platform/clock.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"

namespace {

// The initialiser is wanted for its side effect, handing the ring's address and byte size to the
// debug histories. The bool itself is not read, hence maybe_unused.
[[maybe_unused]] const bool s_coh_registered = debug_history_register(g_gl.coh.coh_ring, sizeof g_gl.coh.coh_ring);

bool perf_diag()
{
    // -1 means the environment has not been read yet. The first call stores 0 or 1, so a later
    // change of the variable has no effect.
    static int on = -1;
    if (on < 0)
        on = psx_env_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
    return on == 1;
}

bool pbo_upload()
{
    // Cached in the same way as perf_diag. Only the HD native branch of pack_flush asks for it.
    static int on = -1;
    if (on < 0)
        on = psx_env_on("PSX_GL_PBO_UPLOAD") ? 1 : 0;
    return on == 1;
}

// The scanout band of the current display: its first column and line, 1.5 words a pixel wide.
GlRect scanout_band()
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int x0 = info.x & 1023, y0 = info.y & 511;
    // A 24-bit pixel takes three bytes and a VRAM word two, so a width of 320 gives (960 + 1) / 2
    // = 480 words. The minimums keep the band from being empty when the display reports a zero
    // size.
    const int words = std::max((info.width * 3 + 1) / 2, 8), lines = std::max(info.height, 1);
    // The ends are inclusive. A band that runs past the right or bottom edge is cut there, not
    // wrapped.
    return {x0, y0, std::min(x0 + words - 1, 1023), std::min(y0 + lines - 1, 511), 1};
}

// Draws one native rectangle of g_gl.surfaces.upload_tex into the bound surface, whose first column is VRAM column
// `origin`, in the two mask passes of the bound blit program (its pass uniform at `pass_at`): every pixel
// takes the texel's colour and alpha, and stencil bit 0 its mask bit.
void blit_upload_rect(const i32 r[4], int s, int origin = 0, GLint pass_at = g_gl.uniforms.blit.stp_pass)
{
    // The ends of r are inclusive, hence the + 1. At scale 4 with origin 0, the rectangle {64, 0,
    // 127, 15} gives a scissor box at (256, 0) of 256 x 64 target pixels.
    glScissor((r[0] - origin) * s, r[1] * s, (r[2] - r[0] + 1) * s, (r[3] - r[1] + 1) * s);
    const float x0 = static_cast<float>(r[0]), y0 = static_cast<float>(r[1]);
    const float x1 = static_cast<float>(r[2] + 1), y1 = static_cast<float>(r[3] + 1);
    // Two triangles in VRAM coordinates. The origin is not subtracted here: for a tile,
    // upload_into_tiles passes it to the program as the xoff uniform.
    const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    for (int pass = 1; pass <= 2; ++pass) {
        p_glUniform1i(pass_at, pass);
        // Pass 1 has reference 0 and pass 2 reference 1. The reference reaches stencil bit 0 only
        // through the GL_REPLACE operation and the write mask of 1, which the caller must have
        // set.
        glStencilFunc(GL_ALWAYS, pass - 1, 1);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
}

// The same rectangles into the high-resolution window's tiles, at the window scale.
void upload_into_tiles(const i32 rects[][4], int n)
{
    const int s = std::max(g_gl.scale.out, 1);
    for (int t = 0; t < g_gl.hiwin.hiw_n; ++t) {
        const HiwTile& tile = g_gl.hiwin.hiw_t[t];
        bool bound = false;
        for (int i = 0; i < n; ++i) {
            const i32* r = rects[i];
            // lo and hi form a half-open range, because tile.x1 is exclusive while r[2] is
            // inclusive. Columns 100 to 300 against a tile of 256 to 512 give lo = 256 and hi =
            // 301, and so an inclusive part of 256 to 300.
            const int lo = std::max(r[0], tile.x0), hi = std::min(r[2] + 1, tile.x1);
            if (lo >= hi)
                continue;
            // The framebuffer and program are set up once per tile, at the first rectangle that
            // overlaps it, so a tile that no rectangle touches costs no GL calls.
            if (!bound) {
                p_glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
                glViewport(0, 0, (tile.x1 - tile.x0) * s, 512 * s);
                glEnable(GL_SCISSOR_TEST);
                glDisable(GL_BLEND);
                p_glUseProgram(g_gl.programs.blit_hi);
                p_glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.upload_tex);
                p_glUniform1i(g_gl.uniforms.blit_hi.src, 0);
                p_glUniform1i(g_gl.uniforms.blit_hi.maskset, 0);
                p_glUniform1i(g_gl.uniforms.blit_hi.src_div, s);
                p_glUniform2i(g_gl.uniforms.blit_hi.src_off, tile.x0, 0);
                p_glUniform1f(g_gl.uniforms.blit_hi.shift, g_gl.hiwin.shift_hi);
                p_glUniform1f(g_gl.uniforms.blit_hi.xoff, static_cast<float>(-tile.x0));
                p_glUniform1f(g_gl.uniforms.blit_hi.xhalf, static_cast<float>(tile.x1 - tile.x0) * 0.5f);
                p_glBindVertexArray(g_gl.arrays.blit_vao);
                p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.blit_vbo);
                glEnable(GL_STENCIL_TEST);
                glStencilMask(1);
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                bound = true;
            }
            const i32 part[4] = {lo, r[1], hi - 1, r[3]};
            blit_upload_rect(part, s, tile.x0, g_gl.uniforms.blit_hi.stp_pass);
        }
        if (bound)
            gl_state_reset();
    }
}

}  // namespace

// While this is nonzero, gl_mark_card_write records no readback and ensure_cpu discards one that
// was already owed.
int gl_cpu_authority()
{
    return g_gl.mode.dual_raster || g_gl.mode.hd_native_authority || g_gl.mode.depth24_skip_uploads;
}

// Grows r to the bounding box of both areas, so it may cover pixels nobody wrote: {0, 0, 15, 15}
// plus {100, 100, 115, 115} becomes {0, 0, 115, 115}. An area that is empty after clamping leaves
// r as it was, and the old coordinates of an invalid r are ignored.
void rect_add(GlRect* r, int x0, int y0, int x1, int y1)
{
    x1 = std::min(x1, 1023);
    x0 = std::max(x0, 0);
    y1 = std::min(y1, 511);
    y0 = std::max(y0, 0);
    if (x1 < x0 || y1 < y0)
        return;
    if (r->valid) {
        r->x0 = std::min(r->x0, x0);
        r->y0 = std::min(r->y0, y0);
        r->x1 = std::max(r->x1, x1);
        r->y1 = std::max(r->y1, y1);
    } else {
        *r = {x0, y0, x1, y1, 1};
    }
}

int gl_present_dirty_mark(int x0, int y0, int x1, int y1)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023);
    y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0)
        return 0;
    // The map has one 64-bit word per band of 16 lines and one bit per 16 columns, which covers
    // 1024 x 512 with 32 words.
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    // Columns 40 to 100 give b0 = 2 and b1 = 6, so five bits shifted up by two, 0x7C. The full
    // width is a case of its own because shifting a 64-bit value by 64 is undefined.
    const u64 bits = (b1 - b0 == 63 ? ~u64{0} : ((u64{1} << (b1 - b0 + 1)) - 1)) << b0;
    for (int row = y0 >> 4; row <= y1 >> 4; ++row)
        g_gl.coh.present_dirty[row] |= bits;
    return 1;
}

void present_dirty_rect(int x0, int y0, int x1, int y1, int set)
{
    if (set) {
        if (gl_present_dirty_mark(x0, y0, x1, y1))
            ++g_gl.coh.probe_dirty_marks;
        return;
    }
    // The tile is the smallest unit, so clearing columns 8 to 23 clears tiles 0 and 1 entirely.
    // Clearing leaves probe_dirty_marks alone.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023);
    y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0)
        return;
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    const u64 bits = (b1 - b0 == 63 ? ~u64{0} : ((u64{1} << (b1 - b0 + 1)) - 1)) << b0;
    for (int row = y0 >> 4; row <= y1 >> 4; ++row)
        g_gl.coh.present_dirty[row] &= ~bits;
}

void gl_coh_push(u8 kind, int x0, int y0, int x1, int y1)
{
    if (!debug_histories_on())
        return;  // only the debug server reads the ring
    // coh_seq counts every event pushed and is never wrapped here. Its remainder picks the slot,
    // so event 65536 lands in slot 0 again and replaces the oldest entry.
    GlCohEntry& e = g_gl.coh.coh_ring[g_gl.coh.coh_seq % kGlCohRingSize];
    e = {static_cast<u32>(frame_count_read()),
         kind,
         static_cast<s16>(x0),
         static_cast<s16>(y0),
         static_cast<s16>(x1),
         static_cast<s16>(y1)};
    ++g_gl.coh.coh_seq;
}

void gl_mark_card_write(int x0, int y0, int x1, int y1)
{
    // Noted even when the CPU mirror is the authority, since pack_flush then uses the same
    // rectangle to refresh the native copy from the mirror.
    rect_add(&g_gl.coh.pack_dirty, x0, y0, x1, y1);
    // Only without CPU authority does the mirror become stale. gpu_dirty says that a readback is
    // owed and cpu_dirty says where.
    if (!gl_cpu_authority()) {
        rect_add(&g_gl.coh.cpu_dirty, x0, y0, x1, y1);
        g_gl.coh.gpu_dirty = 1;
    }
    if (gl_present_dirty_mark(x0, y0, x1, y1))
        ++g_gl.coh.probe_dirty_marks;
}

// ---- the upload queue ----

void up_add(int x0, int y0, int x1, int y1)
{
    if (x1 < x0 || y1 < y0)
        return;
    // Only the far ends are clamped. Callers pass starts that already lie inside VRAM, as
    // up_add_transfer does by masking them.
    x1 = std::min(x1, 1023);
    y1 = std::min(y1, 511);
    for (int i = 0; i < g_gl.coh.up_nrects; ++i) {
        i32* q = g_gl.coh.up_rects[i];
        // Already covered: the words are read from the mirror at flush time, so the queued
        // rectangle will carry the new contents too.
        if (x0 >= q[0] && x1 <= q[2] && y0 >= q[1] && y1 <= q[3])
            return;
        if (x0 <= q[0] && x1 >= q[2] && y0 <= q[1] && y1 >= q[3]) {
            q[0] = x0, q[1] = y0, q[2] = x1, q[3] = y1;
            return;
        }
        // Rectangles on the same lines that overlap or touch are joined without taking in extra
        // words: columns 0 to 63 and 64 to 127 become 0 to 127. The next test does the same for
        // equal columns.
        if (q[1] == y0 && q[3] == y1 && q[2] >= x0 - 1 && q[0] <= x1 + 1) {
            q[0] = std::min(q[0], x0);
            q[2] = std::max(q[2], x1);
            return;
        }
        if (q[0] == x0 && q[2] == x1 && q[3] >= y0 - 1 && q[1] <= y1 + 1) {
            q[1] = std::min(q[1], y0);
            q[3] = std::max(q[3], y1);
            return;
        }
    }
    // The queue holds kGlUploadQueueMax rectangles and the new one could join none of them. With
    // rasterisation on they are uploaded to make room, so merely queueing a rectangle can issue GL
    // work.
    if (g_gl.coh.up_nrects == kGlUploadQueueMax) {
        if (g_gl.mode.raster_ok) {
            flush_cpu_upload();
        } else {
            // Nothing drains the queue without the card: it becomes one box that holds everything.
            i32* q = g_gl.coh.up_rects[0];
            for (int i = 1; i < g_gl.coh.up_nrects; ++i) {
                q[0] = std::min(q[0], g_gl.coh.up_rects[i][0]);
                q[1] = std::min(q[1], g_gl.coh.up_rects[i][1]);
                q[2] = std::max(q[2], g_gl.coh.up_rects[i][2]);
                q[3] = std::max(q[3], g_gl.coh.up_rects[i][3]);
            }
            q[0] = std::min(q[0], x0), q[1] = std::min(q[1], y0);
            q[2] = std::max(q[2], x1), q[3] = std::max(q[3], y1);
            g_gl.coh.up_nrects = 1;
            return;
        }
    }
    i32* q = g_gl.coh.up_rects[g_gl.coh.up_nrects++];
    q[0] = x0, q[1] = y0, q[2] = x1, q[3] = y1;
}

void up_add_transfer(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    // Splits the size at the edges. With x = 1000 and w = 64, w1 is 24 and w2 is 40, which queues
    // columns 1000 to 1023 and then 0 to 39. The corner piece is needed only when both directions
    // wrap.
    const int w1 = x + w <= 1024 ? w : 1024 - x, h1 = y + h <= 512 ? h : 512 - y;
    const int w2 = w - w1, h2 = h - h1;
    up_add(x, y, x + w1 - 1, y + h1 - 1);
    if (w2 > 0)
        up_add(0, y, w2 - 1, y + h1 - 1);
    if (h2 > 0) {
        up_add(x, 0, x + w1 - 1, h2 - 1);
        if (w2 > 0)
            up_add(0, 0, w2 - 1, h2 - 1);
    }
}

// Works in two stages: each rectangle is first converted and copied into the textures, then all of
// them are drawn into the high-resolution surface, so that the blit state is set only once.
void flush_cpu_upload()
{
    if (!g_gl.coh.up_nrects || !g_gl.mode.raster_ok || !g_gl.surfaces.cpu_mirror)
        return;
    const bool diag = perf_diag();
    // The slots of rt_up_diag are, in order: flushes, rectangles, words, and then nanoseconds
    // spent on conversion, on texture uploads and on blits.
    if (diag) {
        ++g_gl.coh.rt_up_diag[0];
        g_gl.coh.rt_up_diag[1] += static_cast<u64>(g_gl.coh.up_nrects);
    }
    // Work queued earlier must see VRAM as it was before this upload, so both queues are drained
    // before any texture changes.
    gl_flush_batches_at(2496, 2497);
    hiw_flush_queue();
    i32 rects[kGlUploadQueueMax][4];
    // The list is copied and the queue emptied before the upload starts. The loops below work on a
    // fixed set, and a rectangle added from here on waits for the next flush.
    const int n = g_gl.coh.up_nrects;
    std::memcpy(rects, g_gl.coh.up_rects, sizeof rects);
    g_gl.coh.up_nrects = 0;

    for (int i = 0; i < n; ++i) {
        const i32* r = rects[i];
        const int w = r[2] - r[0] + 1, h = r[3] - r[1] + 1;
        if (diag)
            g_gl.coh.rt_up_diag[2] += static_cast<u64>(w) * h;
        gl_coh_push(GL_COH_FLUSH, r[0], r[1], r[2], r[3]);
        if (gl_present_dirty_mark(r[0], r[1], r[2], r[3]))
            ++g_gl.coh.probe_dirty_marks;
        const u64 t0 = diag ? platform_monotonic_ns() : 0;
        // Filled without gaps between rows, four bytes a word. The whole-VRAM upload after a save
        // state needs 1024 x 512 x 4 bytes, 2 MiB.
        u8* out = g_gl.surfaces.upload_conv;
        for (int y = r[1]; y <= r[3]; ++y) {
            const u16* row = g_gl.surfaces.cpu_mirror + y * 1024 + r[0];
            for (int x = 0; x < w; ++x, out += 4) {
                const u16 word = row[x];
                // Five bits become eight by a plain shift, so 31 becomes 248 and not 255. The word
                // 0x801F turns into red 248, green 0, blue 0 and alpha 255, the alpha carrying the
                // mask bit.
                out[0] = static_cast<u8>((word & 31) << 3);
                out[1] = static_cast<u8>(((word >> 5) & 31) << 3);
                out[2] = static_cast<u8>(((word >> 10) & 31) << 3);
                out[3] = (word & 0x8000) ? 255 : 0;
            }
        }
        const u64 t1 = diag ? platform_monotonic_ns() : 0;
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.upload_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r[0], r[1], w, h, GL_RGBA, GL_UNSIGNED_BYTE, g_gl.surfaces.upload_conv);
        // The native copy takes the words unchanged, straight from the mirror, which is why an
        // upload does not add to pack_dirty.
        glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.raw_tex);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r[0], r[1], w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        g_gl.surfaces.cpu_mirror + r[1] * 1024 + r[0]);
        // The row length is context state. Left at 1024, it would make the next upload from the
        // gapless conversion buffer read the wrong rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (diag) {
            g_gl.coh.rt_up_diag[3] += t1 - t0;
            g_gl.coh.rt_up_diag[4] += platform_monotonic_ns() - t1;
        }
    }

    const u64 t2 = diag ? platform_monotonic_ns() : 0;
    const int s = g_gl.scale.hr;
    hr_begin(0);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    p_glUseProgram(g_gl.programs.blit);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.upload_tex);
    p_glUniform1i(g_gl.uniforms.blit.src, 0);
    p_glUniform1i(g_gl.uniforms.blit.maskset, 0);
    p_glUniform1i(g_gl.uniforms.blit.src_div, s);
    p_glUniform2i(g_gl.uniforms.blit.src_off, 0, 0);
    p_glBindVertexArray(g_gl.arrays.blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.blit_vbo);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < n; ++i)
        blit_upload_rect(rects[i], s);
    gl_state_reset();
    // The window tiles are surfaces of their own, so the same rectangles are drawn again into
    // them. upload_tex already holds the texels.
    if (g_gl.hiwin.hiw && g_gl.hiwin.hiw_n > 0)
        upload_into_tiles(rects, n);
    if (diag)
        g_gl.coh.rt_up_diag[5] += platform_monotonic_ns() - t2;
}

// ---- the native card copy and the readback ----

void pack_flush()
{
    // While bit 0 of framegen_drawing is set nothing is packed, and the dirty rectangle stays
    // pending for a later call.
    if (!g_gl.mode.raster_ok || !g_gl.coh.pack_dirty.valid || (g_gl.mode.framegen_drawing & 1))
        return;
    // Queued copies sample the native copy as it was when they were drawn.
    hiw_flush_queue();
    const GlRect r = g_gl.coh.pack_dirty;
    gl_coh_push(GL_COH_PACK, r.x0, r.y0, r.x1, r.y1);
    g_gl.coh.pack_dirty.valid = 0;
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    if (g_gl.mode.hd_native_authority) {
        // HD texture mode: the CPU mirror is the authority, so the native copy is refreshed from it.
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.raw_tex);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        const u16* first = g_gl.surfaces.cpu_mirror + r.y0 * 1024 + r.x0;
        if (pbo_upload() && !g_gl.coh.raw_pbo)
            p_glGenBuffers(1, &g_gl.coh.raw_pbo);
        if (pbo_upload() && g_gl.coh.raw_pbo) {
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, g_gl.coh.raw_pbo);
            // The size runs from the first word of the first line to the last word of the last
            // line. A 64 x 16 rectangle needs 15 * 2048 + 128 = 30848 bytes; sixteen full lines
            // could read past the end of the mirror.
            p_glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(r.y1 - r.y0) * 2048 + w * 2, first,
                           GL_STREAM_DRAW);
            // With an unpack buffer bound, the pointer argument is an offset into it, so nullptr
            // means its first byte. The buffer is unbound right after, or later uploads would have
            // their pointers taken as offsets.
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, first);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl.surfaces.raw_fbo);
    glViewport(0, 0, 1024, 512);
    glEnable(GL_SCISSOR_TEST);
    // The viewport spans all of VRAM, so the scissor box is what confines the pack to the dirty
    // rectangle.
    glScissor(r.x0, r.y0, w, h);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    p_glUseProgram(g_gl.programs.pack);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.hr_tex);
    p_glUniform1i(g_gl.uniforms.pack.hr, 0);
    p_glUniform1i(g_gl.uniforms.pack.scale, g_gl.scale.hr);
    p_glBindVertexArray(g_gl.arrays.empty_vao);
    // No vertex buffer feeds this draw: the vertex array is empty, so the program has to derive
    // its three positions itself.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl_state_reset();
}

void ensure_cpu()
{
    if (!g_gl.mode.raster_ok || !g_gl.coh.gpu_dirty || !g_gl.surfaces.cpu_mirror)
        return;
    // The mirror is the truth here, and a readback would overwrite it with older card contents.
    // The debt is cancelled instead.
    if (gl_cpu_authority()) {
        g_gl.coh.gpu_dirty = 0;
        g_gl.coh.cpu_dirty.valid = 0;
        return;
    }
    gl_flush_batches_at(3239, 3240);
    // Words still waiting in the queue are newer than the card's. Without this upload the readback
    // could replace them in the mirror with old ones. The pack comes last because it reads the
    // surface that the two calls before it draw into.
    flush_cpu_upload();
    pack_flush();
    // Taken after the flushes, so that it includes what they marked. If gpu_dirty is set without a
    // rectangle, all of VRAM is read.
    const GlRect r = g_gl.coh.cpu_dirty.valid ? g_gl.coh.cpu_dirty : GlRect{0, 0, 1023, 511, 1};
    glFinish();  // the pack must have landed before its words are read (see read_raw)
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.raw_fbo);
    // Makes each row land at its own place in the 1024-word mirror, leaving the words beside the
    // rectangle untouched.
    glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
    glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                 g_gl.surfaces.cpu_mirror + r.y0 * 1024 + r.x0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl.coh.gpu_dirty = 0;
    g_gl.coh.cpu_dirty.valid = 0;
    gl_coh_push(GL_COH_ENSURE, r.x0, r.y0, r.x1, r.y1);
}

void gl_renderer_sync_cpu()
{
    gl_rth_acquire("sync_cpu");
    ensure_cpu();
}

void gl_renderer_flush_cpu_uploads()
{
    gl_rth_acquire("flush_cpu_uploads");
    if (!g_gl.mode.raster_ok)
        return;
    // flush_cpu_upload returns early on an empty queue, so the batches are drawn here explicitly.
    gl_flush_batches_at(6945, 6946);
    flush_cpu_upload();
}

// ---- the 24-bit display ----

void depth24_upload_policy()
{
    if (!g_gl.mode.raster_ok)
        return;
    const int now = gl_display_depth24();
    if (now && !g_gl.mode.depth24_skip_uploads) {
        // The flag is still clear, so a stale CPU mirror is read back first. What is queued goes to the
        // card now: while the display stays 24-bit the mirror is the authority.
        ensure_cpu();
        flush_cpu_upload();
        // The rectangle collects the scanout areas of one stay in 24-bit mode, so it starts empty
        // on entry.
        g_gl.coh.d24_skip_fb.valid = 0;
        g_gl.mode.depth24_skip_uploads = 1;
        return;
    }
    if (!now && g_gl.mode.depth24_skip_uploads) {
        g_gl.mode.depth24_skip_uploads = 0;
        if (g_gl.coh.d24_skip_fb.valid) {
            // The scanout frames that were kept off the card are in the CPU mirror: upload them, so
            // that the card and the mirror go on from the last picture shown.
            gl_flush_batches_at(5699, 5700);
            up_add(g_gl.coh.d24_skip_fb.x0, g_gl.coh.d24_skip_fb.y0, g_gl.coh.d24_skip_fb.x1, g_gl.coh.d24_skip_fb.y1);
            g_gl.coh.d24_skip_fb.valid = 0;
        }
        flush_cpu_upload();
        gpu_depth24_upload_span_reset();
        gl_renderer_invalidate_present();
        return;
    }
    // Stored only on a change: the render thread replays every draw through here while the emulation
    // thread reads the flag at each frame boundary.
    if (g_gl.mode.depth24_skip_uploads != now)
        g_gl.mode.depth24_skip_uploads = now;
}

void depth24_mark_scanout_band()
{
    if (!gl_display_depth24())
        return;
    const GlRect band = scanout_band();
    rect_add(&g_gl.coh.d24_skip_fb, band.x0, band.y0, band.x1, band.y1);
}

// ---- whole-VRAM re-staging and the authority switch ----

void gl_renderer_restage_vram_after_savestate()
{
    gl_rth_acquire("restage_vram_after_savestate");
    // Stands before the checks, so it also runs when GL rasterisation is off.
    core_service_hd_textures_restage();
    if (!g_gl.mode.raster_ok || !g_gl.surfaces.cpu_mirror)
        return;
    // Whatever was queued is covered by the full rectangle added below.
    g_gl.coh.up_nrects = 0;
    g_gl.coh.d24_skip_fb.valid = 0;
    g_gl.mode.depth24_skip_uploads = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    // The flag is set directly instead of through depth24_upload_policy, whose entry path starts
    // with a readback. The marked band makes the shown picture go to the card when 24-bit mode
    // ends.
    if (gpu_display_is_depth24()) {
        g_gl.mode.depth24_skip_uploads = 1;
        depth24_mark_scanout_band();
    }
    if (g_gl.mode.dual_raster || g_gl.mode.hd_native_authority) {
        g_gl.coh.gpu_dirty = 0;
        g_gl.coh.cpu_dirty.valid = 0;
    }
}

int gl_renderer_set_cpu_auth_dual(int on)
{
    gl_rth_acquire("set_cpu_auth_dual");
    g_gl.mode.dual_raster = on != 0;
    // Switching on cancels a readback still owed, so card writes that have not reached the mirror
    // stay out of it. Switching off leaves the dirty flags as they are.
    if (g_gl.mode.dual_raster) {
        g_gl.coh.gpu_dirty = 0;
        g_gl.coh.cpu_dirty.valid = 0;
    }
    return g_gl.mode.dual_raster;
}

int gl_renderer_cpu_auth_dual() { return g_gl.mode.dual_raster; }

int gl_renderer_present_rect_dirty(int x, int y, int w, int h)
{
    gl_rth_acquire("present_rect_dirty");
    if (w <= 0 || h <= 0 || !g_gl.mode.raster_ok)
        return 0;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // These ends are exclusive, unlike those of the marking functions. With x = 0 and w = 320 the
    // last tile is 319 >> 4 = 19, so bits 0 to 19 are tested. The test clears nothing.
    const int x1 = std::min(x + w, 1024), y1 = std::min(y + h, 512);
    if (x1 <= x0 || y1 <= y0)
        return 0;
    const int b0 = x0 >> 4, b1 = (x1 - 1) >> 4;
    const u64 bits = (b1 - b0 == 63 ? ~u64{0} : ((u64{1} << (b1 - b0 + 1)) - 1)) << b0;
    for (int row = y0 >> 4; row <= (y1 - 1) >> 4; ++row)
        if (g_gl.coh.present_dirty[row] & bits)
            return 1;
    return 0;
}
