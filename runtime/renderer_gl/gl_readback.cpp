/*
 * Reads back what the card holds, for captures, comparison and diagnostics. The VRAM readers draw
 * pending batches and uploads, pack the rectangle from the high-resolution surface into the 16-bit
 * native copy, then read that copy with glReadPixels. A deferred peek splits the work: the caller
 * claims a slot and gets a ticket, the read fills the slot when the request is replayed, and
 * collect copies the words out, with an atomic state handing the buffer over. The display reader
 * skips the pack and reads the drawn surface itself. The remaining functions give out the
 * coherence ring and its counters.
 */
#include "renderer_gl/gl_readback.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gpu/renderer_coherence.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"

namespace {

bool card_ready() { return g_gl.mode.raster_ok && g_gl.ctx.gl_context; }

// The native copy packed afresh over the rectangle, even where it was not dirty. The pending batches
// are drawn first: the words read must include every draw made so far.
void repack(int x0, int y0, int x1, int y1)
{
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    flush_cpu_upload();
    rect_add(&g_gl.coh.pack_dirty, x0, y0, x1, y1);
    pack_flush();
}

void read_raw(int x, int y, int w, int h, u16* dst)
{
    // The pack just drawn into the native copy must have landed: a threaded software rasteriser was
    // seen to return the words of the copy before that draw while its tiles were still being filled.
    glFinish();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.raw_fbo);
    // The rows lie tightly packed in dst. With the default alignment of 4 an odd width would be
    // padded: 3 words are 6 bytes, and the next row would start at byte 8.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace

int gl_renderer_fbo_peek(int x, int y, int w, int h, u16* dst)
{
    gl_rth_acquire("fbo_peek");
    if (!card_ready() || !dst || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512)
        return 0;
    repack(x, y, x + w - 1, y + h - 1);
    gl_coh_push(GL_COH_PEEK, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, dst);
    return 1;
}

namespace {

// A deferred peek's buffer. The emulation thread claims it and frees it on collect; the render thread
// fills it and then marks it ready.
enum : i32 { PEEK_FREE, PEEK_PENDING, PEEK_READY };
struct PeekSlot {
    // Hands the words over: the fill writes them and then stores READY with release, and collect
    // loads the state with acquire, so a reader that sees READY also sees the words.
    std::atomic<i32> state{PEEK_FREE};
    u64 ticket = 0;
    int w = 0, h = 0;
    u16* words = nullptr;
};
constexpr int kPeekSlots = 16;
PeekSlot s_peek[kPeekSlots];
// Starts at 1 because ticket 0 means refused, and is also what a slot that was never claimed still
// carries.
u64 s_peek_next = 1;

bool peek_args_ok(int x, int y, int w, int h)
{
    return card_ready() && x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1024 && y + h <= 512;
}

// A free buffer, else the one ready the longest (its reader never came back); -1 when all are pending.
int peek_claim()
{
    int oldest = -1;
    for (int i = 0; i < kPeekSlots; ++i) {
        const i32 st = s_peek[i].state.load(std::memory_order_acquire);
        if (st == PEEK_FREE)
            return i;
        if (st == PEEK_READY && (oldest < 0 || s_peek[i].ticket < s_peek[oldest].ticket))
            oldest = i;
    }
    return oldest;
}

}  // namespace

void gl_rth_peek_fill(u32 slot, int x, int y, int w, int h)
{
    if (slot >= kPeekSlots)
        return;
    PeekSlot& p = s_peek[slot];
    // A read refused at replay time still has to finish the slot, so the reader collects zeros
    // instead of words left from an earlier request.
    if (!gl_renderer_fbo_peek(x, y, w, h, p.words))
        std::memset(p.words, 0, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(u16));
    p.state.store(PEEK_READY, std::memory_order_release);
}

u64 gl_renderer_fbo_peek_deferred(int x, int y, int w, int h)
{
    const bool record = rth_record_mode() != 0;
    if (!peek_args_ok(x, y, w, h))
        return 0;
    const int i = peek_claim();
    if (i < 0)
        return 0;
    PeekSlot& p = s_peek[i];
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(u16);
    // The buffer is kept when the word count is the same, whatever the shape: 64 x 32 and 32 x 64
    // both need 2048 words. A claimed slot is never PENDING, so no fill is still due to write into
    // the words freed here.
    if (p.w * p.h != w * h || !p.words) {
        std::free(p.words);
        p.words = static_cast<u16*>(std::malloc(bytes));
        p.w = p.words ? w : 0, p.h = p.words ? h : 0;
        if (!p.words) {
            p.state.store(PEEK_FREE, std::memory_order_relaxed);
            return 0;
        }
    }
    p.w = w, p.h = h;
    // A slot taken over from a reader that never came back gets a new number, so the old ticket
    // then collects -1 instead of foreign words.
    p.ticket = s_peek_next++;
    p.state.store(PEEK_PENDING, std::memory_order_relaxed);
    if (record) {
        u32 words[6] = {static_cast<u32>(x), static_cast<u32>(y), static_cast<u32>(w),
                        static_cast<u32>(h), static_cast<u32>(i), 0};
        // When the request is not recorded, control falls through to fill the slot here, and the
        // ticket is ready before it is returned.
        if (gl_rth_record_words(RT_FBO_PEEK, 0, words, 6))
            return p.ticket;
    }
    gl_rth_peek_fill(static_cast<u32>(i), x, y, w, h);
    return p.ticket;
}

int gl_renderer_fbo_peek_collect(u64 ticket, u16* dst)
{
    for (PeekSlot& p : s_peek) {
        if (p.ticket != ticket || ticket == 0)
            continue;
        const i32 st = p.state.load(std::memory_order_acquire);
        if (st == PEEK_PENDING)
            return 0;
        if (st != PEEK_READY)
            return -1;
        // A null dst throws the words away but still frees the slot.
        if (dst)
            std::memcpy(dst, p.words, static_cast<size_t>(p.w) * static_cast<size_t>(p.h) * sizeof(u16));
        p.state.store(PEEK_FREE, std::memory_order_release);
        return 1;
    }
    return -1;
}

int gl_renderer_vram_diff(u32* count, i32 bbox[4], i32 sample_xy[16], u16 sample_words[16])
{
    gl_rth_acquire("vram_diff");
    if (!card_ready())
        return 0;
    u16* card = static_cast<u16*>(std::malloc(1024 * 512 * sizeof(u16)));
    if (!card)
        return 0;
    repack(0, 0, 1023, 511);
    gl_coh_push(GL_COH_DIFF, 0, 0, 1023, 511);
    read_raw(0, 0, 1024, 512, card);
    u32 n = 0;
    int samples = 0;
    // An inverted box, so the first difference sets all four sides through min and max. With no
    // difference it is returned as it stands.
    i32 box[4] = {1024, 512, -1, -1};
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const u16 a = card[y * 1024 + x], b = g_gl.surfaces.cpu_mirror[y * 1024 + x];
            if (a == b)
                continue;
            ++n;
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
            if (n % 977 == 1 && samples < 8) {
                sample_xy[samples * 2] = x, sample_xy[samples * 2 + 1] = y;
                sample_words[samples * 2] = a, sample_words[samples * 2 + 1] = b;
                ++samples;
            }
        }
    }
    std::free(card);
    *count = n;
    std::memcpy(bbox, box, sizeof box);
    return 1 + samples;
}

int gl_read_display_argb(int x, int y, int w, int h, u32* dst, int stride, int capacity, int* out_w, int* out_h)
{
    const int s = g_gl.scale.out;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || !dst || !card_ready() || x + w > 1024 || y + h > 512)
        return 0;
    const s64 ow = s64{w} * s, oh = s64{h} * s;
    // The capacity counts pixels, the stride bytes. A 320 x 240 area at scale 2 needs 640 * 480 =
    // 307200 pixels and a stride of at least 2560. The products are 64-bit so that large scales
    // cannot wrap.
    if (capacity < ow * oh || stride % 4 != 0 || stride < ow * 4)
        return 0;
    gl_flush_batches_at(6447, 6448);
    flush_cpu_upload();
    if (!g_gl.surfaces.hr_fbo)
        return 0;
    // At the output scale the display lives in the high-resolution window's tile, when one covers it.
    GLuint source = g_gl.surfaces.hr_fbo;
    int col0 = x;
    if (g_gl.hiwin.hiw) {
        hiw_flush_queue();
        const HiwTile* tile = nullptr;
        for (int i = 0; i < g_gl.hiwin.hiw_n && !tile; ++i)
            if (g_gl.hiwin.hiw_t[i].x0 <= x && x + w <= g_gl.hiwin.hiw_t[i].x1)
                tile = &g_gl.hiwin.hiw_t[i];
        // The area's columns must lie within a single tile; a span across two tiles is refused,
        // not stitched together.
        if (!tile)
            return 0;
        source = tile->fbo;
        col0 = x - tile->x0;
    }
    GLint read_fb = 0, pack_buffer = 0, row_length = 0, alignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // With a pixel pack buffer bound, glReadPixels would take dst as an offset into that buffer
    // instead of a memory address.
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    // GL counts the row length in pixels, hence the division, and the earlier test that the stride
    // is a multiple of 4.
    glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(col0 * s, y * s, static_cast<GLsizei>(ow), static_cast<GLsizei>(oh), GL_BGRA, GL_UNSIGNED_BYTE, dst);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    for (s64 row = 0; row < oh; ++row) {
        u32* p = reinterpret_cast<u32*>(reinterpret_cast<u8*>(dst) + row * stride);
        for (s64 i = 0; i < ow; ++i)
            p[i] |= 0xFF000000u;
    }
    if (out_w)
        *out_w = static_cast<int>(ow);
    if (out_h)
        *out_h = static_cast<int>(oh);
    return static_cast<int>(ow * oh);
}

u64 gl_renderer_coh_total()
{
    gl_rth_acquire("coh_total");
    return g_gl.coh.coh_seq;
}

int gl_renderer_coh_get(u64 n, GlCohEntry* out)
{
    gl_rth_acquire("coh_get");
    // Event n sits at n % kGlCohRingSize until the event one ring size later overwrites it. With
    // coh_seq at ring size + 5, events 0 to 4 are gone and 5 is the oldest still readable.
    if (n >= g_gl.coh.coh_seq || g_gl.coh.coh_seq - n > kGlCohRingSize)
        return 0;
    *out = g_gl.coh.coh_ring[n % kGlCohRingSize];
    return 1;
}

void gl_renderer_present_probe_reset()
{
    gl_rth_acquire("present_probe_reset");
    g_gl.coh.probe_skip = g_gl.coh.probe_swap = g_gl.coh.probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(u64* skipped, u64* swaps, u64* dirty_marks, i32* forced_remaining)
{
    gl_rth_acquire("present_probe_take");
    if (skipped) {
        *skipped = g_gl.coh.probe_skip;
        g_gl.coh.probe_skip = 0;
    }
    if (swaps) {
        *swaps = g_gl.coh.probe_swap;
        g_gl.coh.probe_swap = 0;
    }
    if (dirty_marks) {
        *dirty_marks = g_gl.coh.probe_dirty_marks;
        g_gl.coh.probe_dirty_marks = 0;
    }
    if (forced_remaining)
        *forced_remaining = g_gl.coh.force_present_remaining;
}

void gl_renderer_runtime_diag(u64 out[6]) { std::memcpy(out, g_gl.coh.rt_up_diag, sizeof g_gl.coh.rt_up_diag); }
