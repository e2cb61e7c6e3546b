// The capture of real frames inside the render thread's replay: every command a generated frame would
// replay goes into the frame being recorded, triangle commands also leave a raw record with their
// precise positions, depths and 3D sources, and a frame closes (rotation) when drawing moves to another
// display buffer or its buffer is shown. The display-buffer table lists the VRAM areas the guest showed.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/service_framegen.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_wide.h"

namespace {

constexpr int kFgFrames = 4, kFgBuffers = 4;

struct FgRect {
    i32 x, y, w, h;
};

FgFrame s_fg_l[kFgFrames];
i32 s_fg_cur = 2, s_fg_newer = 1, s_fg_older = 0;
// The display buffers the guest has shown, in order of first use, and the one the recording draws into.
FgRect s_fg_buf[kFgBuffers];
i32 s_fg_nbuf = 0;
i32 s_fg_cur_buf = -1;
u8 s_fg_partial = 0;  // the recording may miss commands: it closes as not valid
// Precise vertices, depths and the source note of the next triangle.
FgTriangleExtras s_fg_next;
FgRawList s_fg_raw;
// The last distinct present's origin and the VBlanks since it.
i32 s_fg_last_x = 0, s_fg_last_y = 0, s_fg_have_last = 0, s_fg_vblanks = 0;
// VRAM changed authority (set from any thread that holds the context): the frames closed before it
// were drawn under the other one.
std::atomic<i32> s_fg_broken{0};

bool captured(u16 op)
{
    return (op >= RT_SET_SEMI && op <= RT_FILL_RECT) || (op >= RT_FLAT_TRIANGLE && op <= RT_SHADED_LINE) ||
           op == RT_SET_DRAW_AREA || op == RT_SET_DRAW_OFFSET ||
           (op >= RT_WIDE_SET_VIEW && op <= RT_PROJECTED_TRIANGLE) || op == RT_WS_MODE || op == RT_SET_DEPTH_TRIANGLE ||
           op == RT_SET_DITHER;
}

// Payload words a triangle command must carry for its raw record.
u32 triangle_words(u16 op)
{
    switch (op) {
    case RT_FLAT_TRIANGLE:
        return 7;
    case RT_GOURAUD_TRIANGLE:
        return 9;
    case RT_TEXTURED_TRIANGLE:
        return 15;
    case RT_SHADED_TEXTURED_TRIANGLE:
        return 19;
    case RT_PROJECTED_TRIANGLE:
        return 52;
    default:
        return 0;
    }
}

void drop_triangle_state() { s_fg_next.pc_valid = s_fg_next.dz_valid = s_fg_next.src_valid = 0; }

void restart_recording()
{
    core_service_fg_frame_restart(&s_fg_l[s_fg_cur], gl_fg_draw_state());
    s_fg_raw.count = 0;
    s_fg_next.pc_valid = s_fg_next.src_valid = 0;
}

// Drawing at (px, py): a move to another known display buffer closes the recorded frame.
void follow_display_buffer(i32 px, i32 py)
{
    int found = -1;
    for (int i = 0; i < s_fg_nbuf && found < 0; ++i) {
        const FgRect& r = s_fg_buf[i];
        if (r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h)
            found = i;
    }
    if (found < 0 || found == s_fg_cur_buf)
        return;
    if (s_fg_cur_buf < 0) {
        restart_recording();
        s_fg_partial = 0;
    } else {
        fg_rotate();
    }
    s_fg_cur_buf = found;
}

i32 word_i(const u32* w, int k) { return static_cast<i32>(w[k]); }

}  // namespace

FgDrawState gl_fg_draw_state()
{
    const GlDrawState& d = g_gl.draw;
    return FgDrawState{d.semi_on,
                       d.semi_mode,
                       d.mask_set,
                       d.mask_check,
                       d.texwin_mask_x,
                       d.texwin_mask_y,
                       d.texwin_off_x,
                       d.texwin_off_y,
                       d.modulation_r,
                       d.modulation_g,
                       d.modulation_b,
                       d.modulation_raw,
                       d.area_x1,
                       d.area_y1,
                       d.area_x2,
                       d.area_y2,
                       d.offset_x,
                       d.offset_y,
                       g_gl.wide.wide_cur != 0 ? 1 : 0,
                       g_gl.wide.wide_cur_base,
                       g_gl.wide.view_enabled,
                       g_gl.wide.view_shift,
                       g_gl.wide.view_pad_left,
                       g_gl.wide.view_pad_right,
                       g_gl.rt.rths_flat_bd,
                       g_gl.rt.rths_vp_w,
                       g_gl.rt.rths_bg_full};
}

void fg_capture(const RtCommandHeader* header, const void* payload)
{
    const u16 op = header->op;
    const u32 n = header->payload;
    const u32* w = static_cast<const u32*>(payload);
    if (op == RT_FG_SOURCE) {
        if (n < sizeof(FgSourceNote))
            return;
        std::memcpy(&s_fg_next.src, payload, sizeof(FgSourceNote));
        s_fg_next.src_valid = 1;
        g_gl.fg.shared.src_seen.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!captured(op))
        return;
    if ((op >= RT_FLAT_TRIANGLE && op <= RT_SHADED_LINE) || op == RT_PROJECTED_TRIANGLE)
        follow_display_buffer(g_gl.draw.area_x1, g_gl.draw.area_y1);
    else if (op == RT_FILL_RECT && n >= 8)
        follow_display_buffer(word_i(w, 0), word_i(w, 1));

    const int index = core_service_fg_frame_append(&s_fg_l[s_fg_cur], op, header->flags, payload, n);
    if (index < 0)
        return;  // not captured: what applies to the next triangle stays as it was
    if (op == RT_SET_PRECISE_TRIANGLE && n >= 28) {
        s_fg_next.pc_valid = w[0] != 0;
        if (s_fg_next.pc_valid)
            for (int k = 0; k < 6; ++k)
                s_fg_next.pc[k] = word_i(w, 1 + k);
    } else if (op == RT_SET_DEPTH_TRIANGLE && n >= 16) {
        s_fg_next.dz_valid = w[0] != 0;
        if (s_fg_next.dz_valid)
            std::memcpy(s_fg_next.dz, w + 1, sizeof s_fg_next.dz);
    }
    const u32 words = triangle_words(op);
    if (!words)
        return;
    if (n >= 4 * words) {
        s_fg_next.area[0] = g_gl.draw.area_x1, s_fg_next.area[1] = g_gl.draw.area_y1;
        s_fg_next.area[2] = g_gl.draw.area_x2, s_fg_next.area[3] = g_gl.draw.area_y2;
        core_service_fg_raw_add(&s_fg_raw, op, w, static_cast<u32>(index), s_fg_next);
    }
    drop_triangle_state();
}

void fg_rotate()
{
    FgFrame& f = s_fg_l[s_fg_cur];
    if (s_fg_cur_buf >= 0) {
        const FgRect& r = s_fg_buf[s_fg_cur_buf];
        f.disp_x = r.x, f.disp_y = r.y, f.disp_w = r.w, f.disp_h = r.h;
    }
    f.wide_w = g_gl.wide.wide_w;
    f.wide_margin = g_gl.wide.wide_off;
    f.scale = g_gl.scale.out;
    // Without frame generation's service nothing converts, and the frame stays not valid.
    __atomic_store_n(&f.valid, 1, __ATOMIC_RELEASE);
    if (!core_service_fg_frame_convert(&f, s_fg_raw.items, s_fg_raw.count))
        __atomic_store_n(&f.valid, 0, __ATOMIC_RELEASE);
    if (s_fg_partial) {
        __atomic_store_n(&f.valid, 0, __ATOMIC_RELEASE);
        s_fg_partial = 0;
    }
    s_fg_older = s_fg_newer;
    s_fg_newer = s_fg_cur;
    // The pending sequence keeps the two frames it draws from; when no fifth is left it ends first.
    int next = 0;
    while (next < kFgFrames && (next == s_fg_older || next == s_fg_newer || gl_fg_sequence_uses(&s_fg_l[next])))
        ++next;
    if (next == kFgFrames) {
        gl_fg_sequence_flush();
        next = 0;
        while (next == s_fg_older || next == s_fg_newer)
            ++next;
    }
    s_fg_cur = next;
    restart_recording();
}

void gl_fg_history_break() { s_fg_broken.store(1, std::memory_order_release); }

int gl_fg_capture_present(int wide, int x, int y, int w, int h, int linear, int four_three)
{
    if (s_fg_broken.exchange(0, std::memory_order_acq_rel)) {
        for (int i = 0; i < kFgFrames; ++i)
            if (i != s_fg_cur)
                __atomic_store_n(&s_fg_l[i].valid, 0, __ATOMIC_RELEASE);
        s_fg_have_last = 0;
        s_fg_partial = 1;
    }
    // The table: the same rectangle again, or one at the same origin replaced, or a new one (the oldest
    // dropped when four are listed, which leaves the recording's buffer unknown).
    int at = -1;
    for (int i = 0; i < s_fg_nbuf && at < 0; ++i)
        if (s_fg_buf[i].x == x && s_fg_buf[i].y == y && s_fg_buf[i].w == w && s_fg_buf[i].h == h)
            at = i;
    for (int i = 0; i < s_fg_nbuf && at < 0; ++i)
        if (s_fg_buf[i].x == x && s_fg_buf[i].y == y) {
            s_fg_buf[i].w = w, s_fg_buf[i].h = h;
            at = i;
        }
    if (at < 0) {
        if (s_fg_nbuf == kFgBuffers) {
            std::memmove(s_fg_buf, s_fg_buf + 1, sizeof(FgRect) * (kFgBuffers - 1));
            --s_fg_nbuf;
            s_fg_cur_buf = -1;
        }
        s_fg_buf[s_fg_nbuf++] = FgRect{x, y, w, h};
    }

    // The same origin again is the same picture shown for one more VBlank.
    ++s_fg_vblanks;
    if (s_fg_have_last && s_fg_last_x == x && s_fg_last_y == y) {
        g_gl.fg.shared.dups.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    // A new picture ends the generated frames still planned before the held one.
    if (gl_fg_sequence_pending() || g_gl.fg.fg_held.held)
        gl_fg_sequence_flush();
    g_gl.fg.shared.flips.fetch_add(1, std::memory_order_relaxed);
    core_service_fg_set_flip_vblanks(s_fg_have_last ? std::min(s_fg_vblanks, 4) : 1);
    s_fg_vblanks = 0;
    s_fg_last_x = x, s_fg_last_y = y, s_fg_have_last = 1;

    if (s_fg_cur_buf >= 0 && s_fg_buf[s_fg_cur_buf].x == x && s_fg_buf[s_fg_cur_buf].y == y) {
        fg_rotate();
        s_fg_cur_buf = -1;
    }
    FgFrame& newer = s_fg_l[s_fg_newer];
    if (newer.valid && newer.disp_x == x && newer.disp_y == y) {
        newer.wide_present = wide ? 1 : 0;
        newer.linear = linear;
        newer.four_three = wide ? 0 : four_three;
    }
    return 0;
}

void gl_fg_capture_reset()
{
    // The held frame is shown before the frames it was generated from are forgotten.
    if (gl_fg_sequence_pending() || g_gl.fg.fg_held.held)
        fg_present_real();
    for (FgFrame& f : s_fg_l)
        __atomic_store_n(&f.valid, 0, __ATOMIC_RELEASE);
    s_fg_have_last = 0;
    s_fg_vblanks = 0;
    s_fg_cur_buf = -1;
    s_fg_partial = 0;
    restart_recording();
    s_fg_next = FgTriangleExtras{};
}

void gl_fg_capture_free()
{
    for (FgFrame& f : s_fg_l)
        core_service_fg_frame_free(&f);
    core_service_fg_raw_free(&s_fg_raw);
}

int gl_fg_slot_of(const FgFrame* frame)
{
    for (int i = 0; i < kFgFrames; ++i)
        if (frame == &s_fg_l[i])
            return i;
    return -1;
}

const FgFrame* gl_fg_recording() { return &s_fg_l[s_fg_cur]; }
const FgFrame* gl_fg_newer() { return s_fg_newer >= 0 ? &s_fg_l[s_fg_newer] : nullptr; }
const FgFrame* gl_fg_older() { return s_fg_older >= 0 ? &s_fg_l[s_fg_older] : nullptr; }
