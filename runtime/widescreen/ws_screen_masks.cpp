/*
 * Extends tagged game effects into the side margins that native-wide mode adds beyond the 4:3
 * picture. A tagging call reads the packet's command from guest memory, checks its opcode and
 * stores the address key, the frame and a guard of word count and fingerprint. When that command
 * executes, a lookup keyed by gp0_cmd_source_addr finds the entry, and the effect runs if the tag
 * is recent and the guard still matches gp0_cmd_buf. The tile row differs: it takes its tag from
 * ws_tags and runs in squash mode. The mask tables are cleared, saved and restored together.
 */
#include "widescreen/ws_screen_masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/mod_arenas.h"
#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "platform/zero_pages.h"
#include "psx_memory_map.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"

WsAnchorTag ws_reveal_clear_tags[WS_TAG_ENTRIES];
WsAnchorTag ws_screen_mask_tags[WS_TAG_ENTRIES];
WsRadialTag ws_radial_screen_mask_tags[WS_TAG_ENTRIES];
WsRectTag ws_repeat_rect_tags[WS_RECT_TAG_ENTRIES];
WsRectTag ws_feedback_rect_tags[WS_RECT_TAG_ENTRIES];
i32 ws_shared_ui_copy = -1;

namespace {

constexpr u32 kUnknown = 0xFFFFFFFF;

// The gate of every margin-effect tag: native wide at an aspect wider than 4:3 and a readable command
// after the header. Fills the command's words and count.
bool mask_tag_gate(u32 packet, u32* words, u32* count)
{
    // Cross-multiplying avoids a division: 16:9 gives 48 > 36 and passes, while 4:3 gives 12 <= 12
    // and is refused.
    if (ws_mode != 2 || 3 * ws_cfg_num <= 4 * ws_cfg_den)
        return false;
    // The upper bound keeps packet + 4 from wrapping round to address 0.
    if ((packet & 3) != 0 || packet >= 0xFFFFFFFCu)
        return false;
    return ws_hud_command_words(packet + 4, words, count) != 0;
}

// The executing command's source as the rectangle lookups key it: 29 bits, word-aligned, inside RAM.
bool rect_source_key(u32* key)
{
    // The top three address bits select a mirror of the same memory, so they are dropped for both
    // the range test and the key.
    const u32 source = gp0_cmd_source_addr;
    if (source == kUnknown || (source & 3) != 0 || (source & 0x1FFFFFFF) > g_psx_ram_mask)
        return false;
    *key = source & 0x1FFFFFFF;
    return true;
}

// Clamping a negative count to 0 keeps the conversion to unsigned from producing a huge word
// count.
u32 words_needed() { return gp0_words_needed > 0 ? static_cast<u32>(gp0_words_needed) : 0; }

// The width the split-screen or display-relative masks measure against.
i32 local_or_display_width()
{
    // A split-screen viewport takes precedence over the display, and 320 stands in while the
    // display reports a width of 0.
    i32 half = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr))
        return half;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width ? d.width : 320;
}

// The drawing area spans exactly the display width and lies inside VRAM.
bool area_spans_display(i32* display_width)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    *display_width = d.width;
    // The right edge is inclusive, hence the + 1: left 0 and right 319 make 320. The width is
    // written out even when the test fails.
    return d.width > 0 && draw_area_right - draw_area_left + 1 == d.width && draw_area_left >= 0 &&
           draw_area_right < 1024 && draw_area_top >= 0 && draw_area_bottom < 512;
}

bool in_widened_clip(i32 x, i32 y, i32 w, i32 h)
{
    i32 left, right;
    draw_area_widened(&left, &right);
    // Both clip edges are inclusive, so a rectangle that shares a single pixel with the widened
    // area counts as inside.
    return !(x + w - 1 < left || x > right || y + h - 1 < draw_area_top || y > draw_area_bottom);
}

i32 squash_about(i32 x, i32 anchor)
{
    // Half the divisor is added with the sign of the distance, so rounding is symmetric about the
    // anchor. At 3/4, a distance of 10 gives (30 + 2) / 4 = 8 and -10 gives -8; a fixed positive
    // half would pull the left side inwards.
    const i32 d = x - anchor, half = d < 0 ? -(ws_xden / 2) : ws_xden / 2;
    return anchor + (d * ws_xnum + half) / ws_xden;
}

void modulate()
{
    // Word 0 carries the colour in its low 24 bits, the raw-texture flag in bit 24 and the
    // semi-transparency flag in bit 25.
    const u32 w0 = gp0_cmd_buf[0];
    gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, (w0 >> 24) & 1);
    gr_set_semi_transparency((w0 >> 25) & 1, semi_transparency);
}

}  // namespace

// ---- tags ----

void gpu_ws_tag_black_reveal_rect(u32 packet)
{
    u32 words[16], n = 0;
    // The subtraction is unsigned, so a smaller first word wraps to a large value and fails too.
    // What passes is opcode 0x64 or 0x65, the opaque textured rectangle of variable size.
    if (!mask_tag_gate(packet, words, &n) || words[0] - 0x64000000u >= 0x2000000u)
        return;
    WsGuard guard;
    ws_prepass_packet_guard(&guard, words, n);
    // The key is that of packet + 4, past the header, because lookups use the address of the
    // command's first word. Side and projection stay 0, as the reveal lookup asks for neither.
    ws_hud_anchor_insert_stored(ws_reveal_clear_tags, psx_gpu_packet_key(packet + 4), 0, 0, guard, ws_tag_frame());
}

void gpu_ws_tag_repeat_rect(u32 packet, i32 period)
{
    if (period < 1 || period > 4096)
        return;
    u32 words[16], n = 0;
    if (!mask_tag_gate(packet, words, &n) || (words[0] & 0xFE000000u) != 0x64000000u)
        return;
    const u32 size = words[3], width = size & 0xFFFF;
    // The size word holds the height above the width, so these bounds mean a width of 1 to 256 and
    // a height of 1 to 511. The last test keeps u + width within the 256-texel page: u = 200 with
    // width 64 reaches 264 and is refused.
    if (width < 1 || width > 256 || size < 0x10000u || size > 0x1FFFFFFu || (words[2] & 0xFF) + width > 256)
        return;
    WsGuard guard;
    ws_prepass_packet_guard(&guard, words, n);
    ws_repeat_rect_tag_insert(ws_repeat_rect_tags, psx_gpu_packet_key(packet + 4), period, guard, ws_tag_frame());
}

void gpu_ws_tag_feedback_rect(u32 packet)
{
    u32 words[16], n = 0;
    // The range is twice that of the reveal rectangle: opcodes 0x64 to 0x67, so semi-transparent
    // rectangles are accepted as well.
    if (!mask_tag_gate(packet, words, &n) || words[0] - 0x64000000u >= 0x4000000u)
        return;
    WsGuard guard;
    ws_prepass_packet_guard(&guard, words, n);
    // The value 1 is just a non-zero marker, since the lookup returns 0 for a miss.
    ws_repeat_rect_tag_insert(ws_feedback_rect_tags, psx_gpu_packet_key(packet + 4), 1, guard, ws_tag_frame());
}

void gpu_ws_tag_screen_mask_quad(u32 packet)
{
    u32 words[16], n = 0;
    // Masking out bit 25 accepts both the opaque and the semi-transparent flat quad, 0x28 and
    // 0x2A. ws_screen_mask_tagged looks up with the same fixed count of five words.
    if (!mask_tag_gate(packet, words, &n) || n != 5 || (words[0] & 0xFD000000u) != 0x28000000u)
        return;
    WsGuard guard;
    ws_prepass_packet_guard(&guard, words, 5);
    ws_hud_anchor_insert_stored(ws_screen_mask_tags, psx_gpu_packet_key(packet + 4), 0, 0, guard, ws_tag_frame());
}

void gpu_ws_tag_radial_screen_mask_quad(u32 packet, float factor)
{
    u32 words[16], n = 0;
    if (!mask_tag_gate(packet, words, &n))
        return;
    const u32 kind = words[0] & 0xFD000000u;
    // A flat quad takes five words and a Gouraud quad eight; bit 25 is masked out of the opcode,
    // so either may be semi-transparent.
    if (!((n == 5 && kind == 0x28000000u) || (n == 8 && kind == 0x38000000u)))
        return;
    // The factor must be at least 1, so a mask can grow but not shrink, and the finite test also
    // rejects NaN, which would pass both comparisons.
    if (!std::isfinite(factor) || factor < 1.0f || factor > 64.0f)
        return;
    const u32 key = psx_gpu_packet_key(packet + 4), frame = ws_tag_frame();
    // The slot may still hold another packet's tag, so every field is written again. The probe
    // length of 8 must agree with the loop in ws_nw_radial_mask_transform, or entries could land
    // where the lookup does not search.
    WsRadialTag* e = ws_tag_insert_slot(ws_radial_screen_mask_tags, WS_TAG_ENTRIES, key, frame, 8);
    e->key = key;
    e->frame = frame;
    e->side = 0;
    e->used = 1;
    e->projected = 0;
    ws_prepass_packet_guard(&e->guard, words, n);
    e->factor = factor;
}

void ws_repeat_rect_tag_insert(WsRectTag* table, u32 key, i32 value, const WsGuard& guard, u32 frame)
{
    if (!table)
        return;
    // Repeat and feedback tags share this insertion; the probe length of 8 has to match
    // ws_repeat_rect_tag_lookup.
    WsRectTag* e = ws_tag_insert_slot(table, WS_RECT_TAG_ENTRIES, key, frame, 8);
    e->used = 1;
    e->key = key;
    e->frame = frame;
    e->value = value;
    e->guard = guard;
}

i32 ws_repeat_rect_tag_lookup(const WsRectTag* table, u32 key, u32 word_count, u32 frame)
{
    if (!table)
        return 0;
    // Keys are word addresses, so the low two bits are dropped to spread neighbours over the
    // slots. Key 0x3FC starts at slot 255 and the probe wraps to slots 0 to 6.
    const u32 start = (key >> 2) % WS_RECT_TAG_ENTRIES;
    for (int i = 0; i < 8; ++i) {
        const WsRectTag& e = table[(start + i) % WS_RECT_TAG_ENTRIES];
        if (!e.used || e.key != key)
            continue;
        // A tag made in frame 10 is honoured in frames 10, 11 and 12. The first entry with the key
        // decides, so a stale tag or a changed command ends the search with 0. The count is
        // compared before the fingerprint, which saves hashing on a mismatch.
        if (frame < e.frame || frame - e.frame >= 3 || e.guard.count != word_count ||
            e.guard.fingerprint != ws_command_fingerprint(word_count))
            return 0;
        return e.value;
    }
    return 0;
}

// ---- lookups of the executing command ----

int ws_nw_radial_mask_transform(i32 xs[4], i32 ys[4])
{
    if (ws_mode != 2 || gpu_ws_present_native_43() || psx_ws_x_margin() <= 0 || gp0_cmd_source_addr == kUnknown)
        return 0;
    const u32 key = psx_gpu_packet_key(gp0_cmd_source_addr), n = words_needed(), f = ws_tag_frame();
    const u32 start = (key >> 2) % WS_TAG_ENTRIES;
    const WsRadialTag* found = nullptr;
    for (int i = 0; i < 8 && !found; ++i) {
        const WsRadialTag& e = ws_radial_screen_mask_tags[(start + i) % WS_TAG_ENTRIES];
        if (e.used && e.key == key)
            found = &e;
    }
    // The guard catches a packet address that has been reused for a different command since it was
    // tagged.
    if (!found || f < found->frame || f - found->frame >= 3 || found->guard.count != n ||
        found->guard.fingerprint != ws_command_fingerprint(n))
        return 0;
    const i32 t = local_or_display_width();
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const i32 h = d.height ? d.height : 240;
    const double k = found->factor;
    // The quad is still reported as a radial mask when it cannot be scaled; its vertices are then
    // left untouched.
    if (t <= 0 || h <= 0 || !std::isfinite(k) || k < 1.0 || k > 64.0)
        return 1;
    // Vertices move away from the centre of the viewport or display. With a width of 320 and a
    // factor of 1.5, x = 0 becomes -80 and x = 320 becomes 400.
    const double cx = t / 2.0, cy = h / 2.0;
    for (int i = 0; i < 4; ++i) {
        xs[i] = static_cast<i32>(std::llround((xs[i] - cx) * k + cx));
        ys[i] = static_cast<i32>(std::llround((ys[i] - cy) * k + cy));
    }
    return 1;
}

int ws_screen_mask_tagged()
{
    if (gp0_cmd_source_addr == kUnknown)
        return 0;
    // The lookup also returns negative codes for a stale tag or a changed command, so the result
    // is compared with 1 rather than tested for non-zero.
    return ws_hud_anchor_lookup_result_ex(ws_screen_mask_tags, psx_gpu_packet_key(gp0_cmd_source_addr), 5,
                                          ws_tag_frame(), nullptr, nullptr) == 1
               ? 1
               : 0;
}

const WsTag* ws_screen_tag()
{
    if (ws_mode != 1 || ws_xnum == ws_xden || gpu_ws_present_native_43() || gp0_cmd_source_addr == kUnknown)
        return nullptr;
    // Screen tags are keyed by the packet's header, one word before the command, unlike the mask
    // tables here.
    const u32 key = psx_gpu_packet_key(gp0_cmd_source_addr - 4), n = words_needed(), f = ws_tag_frame();
    const u64 fingerprint = ws_command_fingerprint(n);
    const u32 start = (key >> 2) % WS_TAG_ENTRIES;
    for (int i = 0; i < 8; ++i) {
        const WsTag& e = ws_tags[(start + i) % WS_TAG_ENTRIES];
        // Entries of kind 0 come from psx_ws_sprite_tag, which stores no guard, so they are passed
        // over here.
        if (e.key == key && e.kind != 0 && ws_tag_fresh(f, e.frame) && e.guard.count == n &&
            e.guard.fingerprint == fingerprint)
            return &e;
    }
    return nullptr;
}

int ws_feedback_rect_spans(i32 x, i32 w, i32 tx, i32 display_left, i32 display_width, i32 margin, i32 spans[6])
{
    if (w <= 0 || display_width <= 0)
        return 0;
    int n = 0;
    const i32 l = display_left, r = display_left + display_width;
    // The rectangle must cover the display's left edge to be continued there. With x = 0, w = 320,
    // tx = 320 and a margin of 53, the left span is {-53, 267, 53} and the right one {320, 640,
    // 53}.
    if (x <= l && l < x + w) {
        spans[0] = l - margin;
        spans[1] = tx + (l - margin - x);
        spans[2] = margin;
        n = 1;
    }
    // Reaching the right edge exactly is enough. The index 3 * n puts this span first when there
    // was no left one, so callers can read the spans as a packed list.
    if (x < r && r <= x + w) {
        spans[3 * n] = r;
        spans[3 * n + 1] = tx + (r - x);
        spans[3 * n + 2] = margin;
        ++n;
    }
    return n;
}

// ---- the textured rectangle's margin effects ----

void ws_reveal_clear_rect(i32 y, i32 h)
{
    u32 key;
    if (ws_mode != 2 || gpu_ws_present_native_43() || h == 0 || !rect_source_key(&key))
        return;
    if (ws_hud_anchor_lookup_result_ex(ws_reveal_clear_tags, key, words_needed(), ws_tag_frame(), nullptr, nullptr) !=
        1)
        return;
    // The rows are clipped to the drawing area: y = 200 and h = 60 with a bottom of 239 leaves
    // rows 200 to 239, or 40 rows.
    const i32 first = std::max(y, draw_area_top), last = std::min(y + h - 1, draw_area_bottom);
    if (last < first)
        return;
    // Finds which buffer the margins belong to: the split-screen viewport if the drawing area
    // overlaps it, then the displayed buffer, then a recorded base equal to the area's left edge.
    // If none fits, base stays -1 and nothing is cleared.
    i32 base = -1, lx = 0, lw = 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (ws_local_viewport_layout(&lx, &lw, nullptr, nullptr) && draw_area_right >= lx && draw_area_left < lx + lw)
        base = lx;
    else if (d.width > 0 && d.height > 0 && draw_area_right >= d.x && draw_area_left < d.x + d.width)
        base = d.x;
    else if (std::find(ws_fb_base, ws_fb_base + ws_fb_n, draw_area_left) != ws_fb_base + ws_fb_n)
        base = draw_area_left;
    if (base >= 0)
        gr_wide_clear_margins(base, first, last - first + 1, 0, 3);
}

int ws_screen_tag_tiles(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y, i32 page)
{
    const WsTag* tag = ws_screen_tag();
    // Plain and stretched screen tags have a count of 0, so they return here and the caller draws
    // the rectangle itself.
    if (!tag || tag->count <= 0 || w == 0 || h == 0)
        return 0;
    const i32 period = tag->width / tag->count;
    if (period <= 0)
        return 0;
    // One tile per period across the widened display, each squeezed about the tag's anchor.
    const i32 m = psx_ws_x_margin(), width = gpu_ws_display_width();
    // Division truncates towards zero, so one more period is subtracted to start left of the
    // margin. With m = 53, x = 100 and a period of 64, -153 / 64 is -2, k0 is -3 and the first
    // tile starts at -92.
    i32 k0 = (-m - x) / period - 1;
    // The width is rounded to nearest, so 64 at 3/4 becomes 48, and a narrow tile keeps at least
    // one pixel.
    const i32 tw = std::max(1, (w * ws_xnum + ws_xden / 2) / ws_xden);
    modulate();
    for (int tiles = 0; tiles < 128; ++tiles, ++k0) {
        const i32 tx = x + k0 * period;
        if (tx >= width + m)
            break;
        // Squeezing happens before the draw offset is added, because the anchor is in the
        // command's own coordinates.
        const i32 sx = squash_about(tx, tag->anchor) + draw_offset_x, sy = y + draw_offset_y;
        if (in_widened_clip(sx, sy, tw, h))
            gr_draw_textured_rect_scaled(sx, sy, tw, h, u, v, u + w, v + h, clut_x, clut_y, page);
    }
    // The command counts as drawn even if every tile was clipped away.
    return 1;
}

void ws_repeat_rect_margins(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y, i32 page)
{
    u32 key;
    i32 display_width = 0;
    const i32 m = psx_ws_x_margin();
    if (m <= 0 || m > 2048 || !rect_source_key(&key) || !area_spans_display(&display_width))
        return;
    const i32 p = ws_repeat_rect_tag_lookup(ws_repeat_rect_tags, key, words_needed(), ws_tag_frame());
    // These limits keep the copy arithmetic small and the sampled texels inside one 256-wide page.
    // A lookup miss gives 0 and leaves here too.
    if (p < 1 || p > 4096 || w < 1 || w > 256 || u + w > 256 || x < -8192 || x > 8192 || h < 1)
        return;
    // Half-open ranges on either side of the 4:3 area. For a display of 320 at 0 and m = 53 they
    // are [-53, 0) and [320, 373).
    const i32 margins[2][2] = {{draw_area_left - m, draw_area_left},
                               {draw_area_left + display_width, draw_area_left + display_width + m}};
    int copies = 0;
    for (const auto& margin : margins) {
        // Copies at x + k p that reach into [lo, hi).
        const i32 lo = margin[0], hi = margin[1];
        // Starts at or before the first copy that can reach the margin. With x = 0 and w = p = 64,
        // the left margin gives -117 / 64 = -1, a copy at -64; the right gives 256 / 64 = 4, a
        // copy at 256 that ends at 320 and is skipped.
        i32 k = (lo - w - x) / p;
        // The limit of 128 copies is shared by both margins, so a very small period may fill the
        // left one and leave fewer for the right.
        for (; copies < 128; ++k) {
            const i32 cx = x + k * p;
            if (cx >= hi)
                break;
            // Copy 0 is the rectangle itself, which is not repeated here.
            if (k == 0 || cx + w <= lo)
                continue;
            // Clipping to the margin avoids painting over the 4:3 picture, and u advances by the
            // part cut off: the copy at -64 is drawn from -53 with u + 11.
            const i32 a = std::max(cx, lo), b = std::min(cx + w, hi);
            ++copies;
            if (b > a && in_widened_clip(a, y, b - a, h))
                gr_draw_textured_rect(a, y, b - a, h, u + (a - cx), v, clut_x, clut_y, page);
        }
    }
}

void ws_feedback_rect(i32 x, i32 y, i32 w, i32 h, i32, i32 v, i32 page)
{
    u32 key;
    i32 display_width = 0;
    const i32 m = psx_ws_x_margin();
    if (m <= 0 || m > 2048 || !rect_source_key(&key) || !area_spans_display(&display_width))
        return;
    if (ws_repeat_rect_tag_lookup(ws_feedback_rect_tags, key, words_needed(), ws_tag_frame()) == 0)
        return;
    // Texture depth 2 is 15-bit direct colour, where one texel is one VRAM pixel; the address
    // arithmetic below depends on that.
    if (((page >> 7) & 3) != 2)
        return;
    // Texture pages step by 64 pixels across and 256 lines down, which turns u and v into absolute
    // VRAM coordinates.
    const i32 tx = texpage_x * 64 + static_cast<i32>(gp0_cmd_buf[2] & 0xFF), ty = texpage_y * 256 + v;
    // The source must lie within a display width of a recorded base; otherwise there is no wide
    // buffer to continue from.
    const i32* base =
        std::find_if(ws_fb_base, ws_fb_base + ws_fb_n, [&](i32 b) { return tx >= b && tx < b + display_width; });
    if (base == ws_fb_base + ws_fb_n)
        return;
    i32 spans[6];
    const int n = ws_feedback_rect_spans(x, w, tx, draw_area_left, display_width, m, spans);
    const u32 w0 = gp0_cmd_buf[0];
    // The blend mode is passed when the command is semi-transparent, and -1 otherwise.
    const int blend = (w0 >> 25) & 1 ? semi_transparency : -1;
    for (int i = 0; i < n; ++i)
        gr_wide_feedback_rect(*base, spans[3 * i + 1], ty, spans[3 * i], y, spans[3 * i + 2], h, w0 & 0xFF,
                              (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, (w0 >> 24) & 1, blend);
}

// ---- shared split-screen UI ----

i32 ws_shared_ui_delta()
{
    if (ws_shared_ui_copy < 0)
        return 0;
    const i32 a = local_or_display_width();
    // Moves an element centred at half the width to the quarter points: for 320, copy 0 shifts by
    // 80 - 160 = -80 and copy 1 by 240 - 160 = 80.
    return ws_shared_ui_copy == 0 ? a / 4 - a / 2 : 3 * a / 4 - a / 2;
}

int ws_shared_ui_dispatch_count(u32)
{
    // An explicitly tagged primitive is dispatched once, ahead of the automatic detection of UI
    // items.
    if (!ws_local_viewport_gate_passes() || psx_ws_prim_is_tagged())
        return 1;
    const WsUiItem* item = ws_auto_ui_item();
    return item && item->shared ? 2 : 1;
}

// ---- lifecycle ----

void ws_mask_tables_clear()
{
    // Zero bytes mean empty here, because the lookups skip entries whose used flag is 0.
    platform_zero_pages(ws_reveal_clear_tags, sizeof ws_reveal_clear_tags);
    platform_zero_pages(ws_screen_mask_tags, sizeof ws_screen_mask_tags);
    platform_zero_pages(ws_radial_screen_mask_tags, sizeof ws_radial_screen_mask_tags);
    platform_zero_pages(ws_repeat_rect_tags, sizeof ws_repeat_rect_tags);
    platform_zero_pages(ws_feedback_rect_tags, sizeof ws_feedback_rect_tags);
}

u32 ws_mask_checkpoint_bytes()
{
    return sizeof ws_reveal_clear_tags + sizeof ws_screen_mask_tags + sizeof ws_radial_screen_mask_tags +
           sizeof ws_repeat_rect_tags + sizeof ws_feedback_rect_tags;
}

void ws_mask_checkpoint_save(u8* out)
{
    // The tables are copied as raw memory with no header, so their order, sizes and struct layouts
    // form the checkpoint format. The list must stay in step with ws_mask_checkpoint_restore and
    // ws_mask_checkpoint_bytes.
    for (const auto& [p, n] : {std::pair<const void*, size_t>{ws_reveal_clear_tags, sizeof ws_reveal_clear_tags},
                               {ws_screen_mask_tags, sizeof ws_screen_mask_tags},
                               {ws_radial_screen_mask_tags, sizeof ws_radial_screen_mask_tags},
                               {ws_repeat_rect_tags, sizeof ws_repeat_rect_tags},
                               {ws_feedback_rect_tags, sizeof ws_feedback_rect_tags}}) {
        std::memcpy(out, p, n);
        out += n;
    }
}

void ws_mask_checkpoint_restore(const u8* in)
{
    // Reads the tables back in the order they were saved; the input must hold
    // ws_mask_checkpoint_bytes() bytes.
    for (const auto& [p, n] : {std::pair<void*, size_t>{ws_reveal_clear_tags, sizeof ws_reveal_clear_tags},
                               {ws_screen_mask_tags, sizeof ws_screen_mask_tags},
                               {ws_radial_screen_mask_tags, sizeof ws_radial_screen_mask_tags},
                               {ws_repeat_rect_tags, sizeof ws_repeat_rect_tags},
                               {ws_feedback_rect_tags, sizeof ws_feedback_rect_tags}}) {
        std::memcpy(p, in, n);
        in += n;
    }
}
