/*
 * Finds the HUD elements of a GPU linked list before the list is executed. The prepass walks the
 * nodes, measures their drawing commands, and keeps the items of the highest rank with the panels
 * and parts that belong to them; grouping then gives each item an anchor. During execution the
 * validators compare each node with what was walked, and the drawing code asks for the item of its
 * current command. One mismatch discards the whole list, so later primitives find no item. A
 * generation counter ties the sorted node index to the list it was built from.
 */
#include "widescreen/ws_linked_list.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "core/mod_arenas.h"
#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_tags.h"

WsUiNode ws_ui_prepass_nodes[WS_UI_NODES];
u32 ws_ui_prepass_node_count = 0;
WsUiItem ws_ui_prepass[WS_UI_ITEMS];
u32 ws_ui_prepass_count = 0;
// Starts at 1 while the order index starts at 0, so the index cannot pass for current before it is
// first built.
u32 ws_ui_prepass_gen = 1;
u16 ws_ui_prepass_rank = 0xFFFF;
i32 ws_auto_ui_dense = 0;
u64 ws_auto_ui_candidate_count = 0;
// Cleared at each prepass, unlike the stale reasons below, which keep adding up.
u32 ws_ui_reject[WS_UI_REJECTS] = {};
u32 ws_ui_stale_why[6] = {};
u32 ws_ui_stale_addr = 0;

namespace {

// The rank before the first empty node. Adding 1 in 16 bits wraps it to 0, so that node begins
// rank 0 without a special case.
constexpr u32 kNone = 0xFFFF;
constexpr u32 kUnknown = 0xFFFFFFFF;
constexpr u32 kEndMarker = 0xFFFFFF;
// Ends the walk of a list that links back into itself.
constexpr u32 kMaxWalk = 0x40001;

// The first eight items that the last prepass dropped for their rank, kept for the JSON report
// alone.
struct RankDrop {
    u8 op;
    u16 rank;
    i32 x, w, y, h;
};
RankDrop s_rank_dropped[8];
u32 s_rank_dropped_count = 0;

// Node indices are held in 16 bits, which limits how far WS_UI_NODES can be raised.
u16 s_order[WS_UI_NODES];
u32 s_order_gen = 0, s_order_count = 0;

// Working storage of finish_list, indexed by item, or by group root for the group arrays. It is
// shared by all calls, so two lists cannot be finished at once.
u8 s_keep[WS_UI_ITEMS];
i32 s_group_top[WS_UI_ITEMS], s_group_bottom[WS_UI_ITEMS];
i32 s_group_left[WS_UI_ITEMS], s_group_right[WS_UI_ITEMS];
u8 s_group_full[WS_UI_ITEMS];
WsUiGroupRecord s_records[WS_UI_ITEMS];
WsUiItem s_compacted[WS_UI_ITEMS];

inline bool squash_active() { return ws_auto_ui_squash && ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

// Moves the field's sign bit to bit 31 and shifts it back arithmetically: 0x7FF in 11 bits gives
// -1 and 0x400 gives -1024.
inline i32 sext(u32 v, int bits) { return static_cast<i32>(v << (32 - bits)) >> (32 - bits); }

// Raising the generation makes the next node lookup rebuild its index. Rank and the dense flag are
// left to the caller.
void discard()
{
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_gen++;
}

// Reasons used here are 2 for an unknown node, 3 for a changed header, 4 for a changed word count
// and 5 for changed contents. With the item count at 0 the validators return at once, so a list
// goes stale only once.
void go_stale(int reason, u32 key)
{
    ws_ui_stale_why[reason]++;
    ws_ui_stale_addr = key;
    discard();
    ws_ui_prepass_rank = kNone;
    ws_auto_ui_dense = 0;
    ws_ui_reject[WS_UI_REJECT_STALE]++;
}

u64 words_fingerprint(u32 address, u32 count)
{
    // Node payloads are at most 255 words (the header's count byte).
    u32 words[256];
    for (u32 i = 0; i < count; ++i)
        words[i] = ws_packet_word(address + 4 * i);
    return ws_fingerprint(words, count);
}

// The list's display quantities.
struct Screen {
    i32 w, vx, h;
};
Screen screen()
{
    Screen s;
    s.w = gpu_ws_display_width();
    s.vx = 0;
    ws_local_viewport_layout(&s.vx, nullptr, nullptr, nullptr);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // May be 0; users of h then fall back to limits worked out for 240 lines.
    s.h = d.height;
    return s;
}

// Strict comparisons: boxes that merely touch do not overlap.
bool boxes_overlap_x(const WsUiItem& a, const WsUiItem& b) { return a.x < b.x + b.w && b.x < a.x + a.w; }
bool boxes_overlap(const WsUiItem& a, const WsUiItem& b)
{
    return boxes_overlap_x(a, b) && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool encloses(const WsUiItem& a, const WsUiItem& b)
{
    return a.x <= b.x && a.y <= b.y && a.x + a.w >= b.x + b.w && a.y + a.h >= b.y + b.h;
}
// Distance between two intervals, 0 when they touch or overlap: 0 to 10 and 14 to 20 give 14 - 10
// = 4.
i32 gap(i32 a0, i32 a1, i32 b0, i32 b1) { return std::max(0, std::max(a0, b0) - std::min(a1, b1)); }

// Untextured quads, flat or shaded, and untextured rectangles of variable size: the kinds that can
// serve as a backing panel.
bool plain_kind(u8 op) { return (op & 0xEC) == 0x28 || (op & 0xFC) == 0x60; }

// The union of the kept axis-aligned items that overlap `t` covers its box.
bool covered_by_kept(const WsUiItem& t, u32 count)
{
    // Overlapping items past the 64th are ignored, which can only make the answer false, not
    // wrongly true.
    u32 idx[64];
    u32 n = 0;
    for (u32 i = 0; i < count && n < 64; ++i)
        if (s_keep[i] && !ws_ui_prepass[i].not_axis && boxes_overlap(ws_ui_prepass[i], t))
            idx[n++] = i;
    if (n == 0 || t.w <= 0 || t.h <= 0)
        return false;
    // Two edges of the target and two for each of 64 boxes make 130.
    i32 xs[130], ys[130];
    int nx = 0, ny = 0;
    xs[nx++] = t.x;
    xs[nx++] = t.x + t.w;
    ys[ny++] = t.y;
    ys[ny++] = t.y + t.h;
    for (u32 k = 0; k < n; ++k) {
        const WsUiItem& b = ws_ui_prepass[idx[k]];
        // Clamping needs a positive width and height, which the test above ensures.
        xs[nx++] = std::clamp(b.x, t.x, t.x + t.w);
        xs[nx++] = std::clamp(b.x + b.w, t.x, t.x + t.w);
        ys[ny++] = std::clamp(b.y, t.y, t.y + t.h);
        ys[ny++] = std::clamp(b.y + b.h, t.y, t.y + t.h);
    }
    std::sort(xs, xs + nx);
    std::sort(ys, ys + ny);
    nx = static_cast<int>(std::unique(xs, xs + nx) - xs);
    ny = static_cast<int>(std::unique(ys, ys + ny) - ys);
    // The edges cut the target into cells that no box edge crosses, so each cell is either inside
    // a box or uncovered in part. For a target of 0 to 10, boxes of 0 to 6 and 6 to 10 cover both
    // cells; if the second begins at 7, the cell beginning at 6 fails.
    for (int i = 0; i + 1 < nx; ++i)
        for (int j = 0; j + 1 < ny; ++j) {
            bool hit = false;
            for (u32 k = 0; k < n && !hit; ++k) {
                const WsUiItem& b = ws_ui_prepass[idx[k]];
                hit = b.x <= xs[i] && b.x + b.w >= xs[i + 1] && b.y <= ys[j] && b.y + b.h >= ys[j + 1];
            }
            if (!hit)
                return false;
        }
    return true;
}

struct WalkState {
    // rank is that of the node being walked; top is the highest rank at which a drawing command
    // was seen, including commands that measure rejects.
    u16 rank = kNone;
    u16 top = kNone;
    i32 area_left, area_right;
    Screen s;
    i32 display_width;
};

// One measurable drawing command of the walk becomes an item of the list (its bounds, rank, kind and key),
// or is rejected with its reason (a line, the list full, no size, too big).
void measure(WalkState& st, u32 address, const u32* cmd, u32 count)
{
    const u32 op = cmd[0] >> 24;
    if (op >= 0x40 && op <= 0x5F) {
        ws_ui_reject[WS_UI_REJECT_OPCODE]++;
        return;
    }
    if (ws_ui_prepass_count >= WS_UI_ITEMS) {
        ws_ui_reject[WS_UI_REJECT_CAP]++;
        return;
    }
    const bool host = g_bg2d_host_size != 0 && ws_bg2d_is_host_packet(address);
    // Host packets carry a full 16-bit x, so they can reach beyond the GPU's 11-bit range; y has
    // 11 bits in both.
    auto vx_of = [&](u32 word) { return host ? sext(word, 16) : sext(word, 11); };
    auto vy_of = [&](u32 word) { return sext(word >> 16, 11); };
    i32 x0, x1, y0, y1;
    bool not_axis = false;
    const bool polygon = op < 0x40;
    if (polygon) {
        const bool quad = (op & 0x08) != 0;
        // Words from one vertex to the next: the position, plus a texture word and a colour word
        // where the opcode has them. A shaded textured polygon has 3.
        const int stride = 1 + ((op & 0x04) ? 1 : 0) + ((op & 0x10) ? 1 : 0), n = quad ? 4 : 3;
        i32 xs[4], ys[4];
        for (int k = 0; k < n; ++k) {
            xs[k] = vx_of(cmd[1 + k * stride]);
            ys[k] = vy_of(cmd[1 + k * stride]);
        }
        x0 = *std::min_element(xs, xs + n);
        x1 = *std::max_element(xs, xs + n);
        y0 = *std::min_element(ys, ys + n);
        y1 = *std::max_element(ys, ys + n);
        // A triangle is marked without a rejection count; it can still be kept later as a part
        // covered by other items.
        if (!quad) {
            not_axis = true;
        } else if (!ws_axis_aligned_quad(xs, ys)) {
            ws_ui_reject[WS_UI_REJECT_NOT_AXIS]++;
            not_axis = true;
        }
    } else {
        x0 = vx_of(cmd[1]);
        y0 = vy_of(cmd[1]);
        i32 w, h;
        if (op >= 0x78) {
            w = h = 16;
        } else if (op >= 0x70) {
            w = h = 8;
        } else if (op >= 0x68) {
            w = h = 1;
        } else if (op & 0x04) {
            // A textured rectangle has its size one word later than an untextured one, after the
            // texture word. Masking turns a width of 1024 into 0, which the next test rejects.
            w = cmd[3] & 0x3FF;
            h = (cmd[3] >> 16) & 0x1FF;
        } else {
            w = std::min<i32>(cmd[2] & 0xFFFF, 1023);
            h = std::min<i32>(cmd[2] >> 16, 511);
        }
        if (w == 0 || h == 0) {
            ws_ui_reject[WS_UI_REJECT_DEGENERATE]++;
            return;
        }
        x1 = x0 + w;
        y1 = y0 + h;
    }
    const i32 W = st.s.w, vx = st.s.vx, H = st.s.h;
    // On a 320x240 picture this rejects a box that reaches from x <= 5 to x >= 315 whatever its
    // height, and one over 160 wide and 60 high.
    if ((x0 <= vx + W / 64 && x1 >= vx + W - W / 64) || (x1 - x0 > W / 2 && y1 - y0 > (H ? H / 4 : 60))) {
        ws_ui_reject[WS_UI_REJECT_TOO_BIG]++;
        return;
    }
    WsUiItem& it = ws_ui_prepass[ws_ui_prepass_count];
    it = WsUiItem{};
    // x is stored relative to the view and y as it is; finish_list adds the view's x back to the
    // anchors.
    it.x = x0 - vx;
    it.w = x1 - x0;
    it.y = it.y2 = y0;
    it.h = it.h2 = y1 - y0;
    it.root = ws_ui_prepass_count;
    it.src = psx_gpu_packet_key(address);
    it.rank = st.rank;
    it.op = static_cast<u8>(op);
    // The area's right edge is inclusive, so 0 to 319 counts as 320.
    it.full_width = st.area_right - st.area_left + 1 >= st.display_width ? 1 : 0;
    it.not_axis = not_axis ? 1 : 0;
    it.word_count = count;
    it.fingerprint = ws_fingerprint(cmd, count);
    // The key is a likeness for grouping, not an identity: textured polygons with the same CLUT,
    // texture page and vertical band get the same one.
    u32 key = 0;
    const bool textured = (op & 0x04) != 0;
    if (!(polygon && !textured)) {
        key = (cmd[2] >> 16) * 0x9E3779B1u;
        if (polygon)
            key ^= (cmd[(op & 0x10) ? 5 : 4] >> 5) & 0xFF800;
    }
    const i32 c = y0 + it.h / 2;
    if (c >= 0)
        key ^= (static_cast<u32>(c) * 43691u >> 17) & 0xF8;
    if (polygon)
        key = key == 1 ? 1 : key ^ 1;
    else
        key ^= 2;
    it.key = key;
    ws_ui_prepass_count++;
}

// The walk's end, over the items it measured: ranks, backing panels, enclosed parts, grouping and anchors.
void finish_list(const WalkState& st)
{
    const u32 n = ws_ui_prepass_count;
    if (n == 0)
        return;
    if (st.top == kNone) {
        ws_ui_reject[WS_UI_REJECT_RANK] += n;
        ws_ui_prepass_count = 0;
        return;
    }
    // Ranks grow along the list and later nodes draw over earlier ones, so the highest rank is the
    // layer on top. g is the nearest lower rank that has an axis-aligned item.
    const u16 f = st.top;
    ws_ui_prepass_rank = f;
    u32 g = kUnknown;
    for (u32 i = 0; i < n; ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        if (!it.not_axis && it.rank < f && (g == kUnknown || it.rank > g))
            g = it.rank;
    }
    for (u32 i = 0; i < n; ++i)
        s_keep[i] = ws_ui_prepass[i].rank == f && !ws_ui_prepass[i].not_axis;
    const i32 W = st.s.w, big_h = st.s.h ? st.s.h / 4 : 60;
    if (g != kUnknown) {
        // Repeated until nothing changes, because a panel that has just been kept can be the
        // reason to keep another one.
        for (bool promoted = true; promoted;) {
            promoted = false;
            for (u32 i = 0; i < n; ++i) {
                const WsUiItem& p = ws_ui_prepass[i];
                if (s_keep[i] || p.rank != g || p.not_axis)
                    continue;
                // An item over a quarter of the screen in either direction must be a plain panel
                // around a kept item. A smaller one also qualifies by overlapping a kept item in x
                // with less than 5 lines between them.
                const bool big = p.w > W / 4 || p.h > big_h;
                for (u32 k = 0; k < n; ++k) {
                    if (!s_keep[k] || k == i)
                        continue;
                    const WsUiItem& kept = ws_ui_prepass[k];
                    bool ok;
                    if (big) {
                        ok = plain_kind(p.op) && encloses(p, kept);
                    } else {
                        const bool near = gap(p.y, p.y + p.h, kept.y, kept.y + kept.h) < 5;
                        ok = (plain_kind(p.op) && encloses(p, kept)) || (boxes_overlap_x(p, kept) && near);
                    }
                    if (ok) {
                        s_keep[i] = 1;
                        ws_ui_reject[WS_UI_REJECT_BACKING_PANELS]++;
                        promoted = true;
                        break;
                    }
                }
            }
        }
    }
    for (u32 i = 0; i < n; ++i) {
        const WsUiItem& t = ws_ui_prepass[i];
        // Only axis-aligned items count as cover, so the parts kept here do not influence each
        // other and their order does not matter.
        if (!s_keep[i] && t.not_axis && t.rank == f && covered_by_kept(t, n)) {
            s_keep[i] = 1;
            ws_ui_reject[WS_UI_REJECT_ENCLOSED_PARTS]++;
        }
    }
    u32 kept = 0;
    for (u32 i = 0; i < n; ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        if (s_keep[i]) {
            // Compaction keeps list order, which the grouping needs for its test of neighbours,
            // and renumbers each root to the item's new index.
            s_compacted[kept] = it;
            s_compacted[kept].root = kept;
            kept++;
            continue;
        }
        if (s_rank_dropped_count < 8)
            s_rank_dropped[s_rank_dropped_count++] = {it.op, it.rank, it.x, it.w, it.y, it.h};
        ws_ui_reject[WS_UI_REJECT_RANK]++;
    }
    std::copy(s_compacted, s_compacted + kept, ws_ui_prepass);
    ws_ui_prepass_count = kept;

    const bool live_split = ws_local_viewport_cfg && ws_local_viewport_native && split_recent_left_age <= 8 &&
                            split_recent_right_age <= 8 && ws_local_viewport_gate_passes();
    // From 32 kept items on, grouping is skipped and each item is anchored at the centre, unless a
    // game mode is configured or a split screen is live.
    ws_auto_ui_dense = kept >= 32 && !ws_gte_game_mode_cfg && !live_split ? 1 : 0;

    for (u32 i = 0; i < kept; ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        s_records[i] = {it.key, it.x, it.w, it.y, it.h, 0, i};
    }
    ws_ui_group_assign(s_records, static_cast<int>(kept), W, ws_auto_ui_dense, ws_auto_ui_in_place);
    for (u32 i = 0; i < kept; ++i) {
        // Grouping works relative to the view, so the view's x is added back here.
        ws_ui_prepass[i].anchor = st.s.vx + s_records[i].anchor;
        ws_ui_prepass[i].root = s_records[i].root;
    }

    for (u32 i = 0; i < kept; ++i) {
        // Opposite extremes, so that the first member of a group sets all its bounds.
        s_group_top[i] = 0x7FFFFFFF;
        s_group_bottom[i] = static_cast<i32>(0x80000000u);
        s_group_left[i] = 0x7FFFFFFF;
        s_group_right[i] = static_cast<i32>(0x80000000u);
        s_group_full[i] = 1;
    }
    for (u32 i = 0; i < kept; ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        const u32 r = it.root < kept ? it.root : i;
        s_group_top[r] = std::min(s_group_top[r], it.y);
        s_group_bottom[r] = std::max(s_group_bottom[r], it.y + it.h);
        s_group_left[r] = std::min(s_group_left[r], it.x + st.s.vx);
        s_group_right[r] = std::max(s_group_right[r], it.x + st.s.vx + it.w);
        s_group_full[r] = s_group_full[r] && it.full_width;
    }
    const i32 half_h = st.s.h ? st.s.h / 2 : 120;
    for (u32 i = 0; i < kept; ++i) {
        WsUiItem& it = ws_ui_prepass[i];
        const u32 r = it.root < kept ? it.root : i;
        const i32 middle = s_group_top[r] + (s_group_bottom[r] - s_group_top[r]) / 2;
        // Scaling then happens about the group's outer edge. With 240 lines a group from 200 to
        // 220 has its middle at 210, in the lower half, so its bottom edge at 220 stays fixed.
        it.vertical_anchor = middle < half_h ? s_group_top[r] : s_group_bottom[r];
    }

    if (ws_local_viewport_cfg && ws_mode != 2 && ws_vertical_split_active()) {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        const i32 wd = d.width, hd = d.height ? d.height : 240;
        for (u32 i = 0; i < kept; ++i) {
            WsUiItem& it = ws_ui_prepass[i];
            const u32 r = it.root < kept ? it.root : i;
            const i32 gl = s_group_left[r], gr = s_group_right[r];
            // A small group that straddles the middle, all drawn with a full-width area, belongs
            // to neither half of the split screen. On 320x240 a box from 120 to 200 qualifies if
            // it is at most 60 high; one that ends exactly at 160 does not.
            if (s_group_full[r] && gl < wd / 2 && wd / 2 < gr && gr - gl <= wd / 2 &&
                s_group_bottom[r] - s_group_top[r] <= hd / 4) {
                it.shared = 1;
                it.anchor = st.s.vx + wd / 2;
            }
        }
    }
}

// The order index: node indices sorted by key, ties by index, rebuilt once per generation.
void ensure_order()
{
    // Both the generation and the node count must match. The prepass raises the generation before
    // it adds nodes, so the count catches an index built too early.
    if (s_order_gen == ws_ui_prepass_gen && s_order_count == ws_ui_prepass_node_count)
        return;
    const u32 n = ws_ui_prepass_node_count;
    for (u32 i = 0; i < n; ++i)
        s_order[i] = static_cast<u16>(i);
    std::sort(s_order, s_order + n, [](u16 a, u16 b) {
        const u32 ka = ws_ui_prepass_nodes[a].key, kb = ws_ui_prepass_nodes[b].key;
        return ka != kb ? ka < kb : a < b;
    });
    s_order_gen = ws_ui_prepass_gen;
    s_order_count = n;
}

// Where nodes share a key, the tie order makes this return the one walked first.
const WsUiNode* find_node(u32 key)
{
    ensure_order();
    u16* end = s_order + s_order_count;
    u16* it = std::lower_bound(s_order, end, key, [](u16 i, u32 k) { return ws_ui_prepass_nodes[i].key < k; });
    return it != end && ws_ui_prepass_nodes[*it].key == key ? &ws_ui_prepass_nodes[*it] : nullptr;
}

}  // namespace

void gpu_ws_begin_linked_list() { gp0_ot_rank = kNone; }
void gpu_ws_end_linked_list() { gp0_ot_rank = kNone; }
// Narrowing to 16 bits turns -1 into the value for no rank.
void gpu_ws_restore_linked_list_rank(i32 rank) { gp0_ot_rank = static_cast<u16>(rank); }

void gpu_ws_ui_prepass_reset()
{
    discard();
    ws_ui_prepass_rank = kNone;
    ws_auto_ui_dense = 0;
    gp0_ot_rank = kNone;
}

void gpu_ws_prepass_linked_list(u32 start)
{
    // The old list is dropped before the squash test, so switching squash off cannot leave items
    // of an earlier list behind.
    ws_ui_prepass_gen++;
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = kNone;
    ws_auto_ui_dense = 0;
    std::fill(ws_ui_reject, ws_ui_reject + WS_UI_REJECTS, 0u);
    s_rank_dropped_count = 0;
    if (!squash_active())
        return;
    WalkState st;
    // The walk follows the area commands in the list itself, starting from the area in force when
    // it begins.
    st.area_left = draw_area_left;
    st.area_right = draw_area_right;
    st.s = screen();
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    st.display_width = d.width;
    u32 address = psx_mod_gpu_dma_resolve_address(start);
    for (u32 walked = 0;; ++walked) {
        if (walked >= kMaxWalk) {
            discard();
            return;
        }
        const u32 header = ws_packet_word(address);
        // A list with too many nodes is given up whole, since a later node could hold a higher
        // rank and change which items count.
        if (ws_ui_prepass_node_count >= WS_UI_NODES) {
            ws_ui_reject[WS_UI_REJECT_CAP]++;
            discard();
            return;
        }
        const u32 count = header >> 24;
        ws_ui_prepass_nodes[ws_ui_prepass_node_count++] = {psx_gpu_packet_key(address), header, count,
                                                           words_fingerprint(address + 4, count)};
        // Empty nodes act as ordering-table entries and advance the rank. Commands ahead of the
        // first one have no rank and are not measured.
        if (count == 0)
            st.rank = static_cast<u16>(st.rank + 1);
        for (u32 pos = 0; pos < count;) {
            const u32 at = address + 4 + 4 * pos, first = ws_packet_word(at), op = first >> 24;
            const int n = gp0_command_word_count(op);
            // Parsing of a node stops at an unknown length, at an image upload, whose data words
            // would be read as commands, or at a command that runs past the node's end.
            if (n <= 0 || (op >> 5) == 5 || pos + static_cast<u32>(n) > count)
                break;
            if (op >= 0x20 && op <= 0x7F) {
                // Raised before measuring, so a top layer whose commands are all rejected still
                // hides the layers below it from the HUD choice.
                if (st.rank != kNone)
                    st.top = st.top == kNone ? st.rank : std::max(st.top, st.rank);
                if (st.rank != kNone) {
                    u32 cmd[16];
                    for (int i = 0; i < n; ++i)
                        cmd[i] = ws_packet_word(at + 4 * static_cast<u32>(i));
                    measure(st, at, cmd, static_cast<u32>(n));
                }
            } else if (op == 0xE3) {
                st.area_left = first & 0x3FF;
            } else if (op == 0xE4) {
                st.area_right = first & 0x3FF;
            }
            pos += static_cast<u32>(n);
        }
        const u32 next = header & 0xFFFFFF;
        if (next == kEndMarker)
            break;
        address = psx_mod_gpu_dma_resolve_address(next);
    }
    finish_list(st);
}

// Checks the header alone; the words of the node are compared by the next function. Without items
// there is nothing to protect, so both return at once.
void gpu_ws_validate_linked_list_header(u32 address, u32 header)
{
    if (ws_ui_prepass_count == 0)
        return;
    const u32 key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const WsUiNode* node = find_node(key);
    if (!node)
        go_stale(2, key);
    else if (node->header != header)
        go_stale(3, key);
}

void gpu_ws_validate_linked_list_node(u32 address, u32 word_count)
{
    if (ws_ui_prepass_count == 0)
        return;
    // The resolved address is used for the key and for reading, as in the prepass, so that both
    // sides compare the same words.
    const u32 resolved = psx_mod_gpu_dma_resolve_address(address), key = psx_gpu_packet_key(resolved);
    const WsUiNode* node = find_node(key);
    if (!node)
        go_stale(2, key);
    else if (node->word_count != word_count)
        go_stale(4, key);
    else if (node->fingerprint != words_fingerprint(resolved + 4, word_count))
        go_stale(5, key);
}

// Finds the item by packet key, then demands the same word count and contents as at the prepass.
// The pointer refers to the shared item table, so it must not be kept beyond the next prepass or
// discard.
const WsUiItem* ws_auto_ui_item()
{
    if (ws_ui_prepass_count == 0 || gp0_cmd_source_addr == kUnknown || !squash_active())
        return nullptr;
    const u32 key = psx_gpu_packet_key(gp0_cmd_source_addr);
    for (u32 i = 0; i < ws_ui_prepass_count; ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        if (it.src != key)
            continue;
        // A negative count of needed words is treated as 0, which matches no measured item.
        const u32 n = gp0_words_needed > 0 ? static_cast<u32>(gp0_words_needed) : 0;
        if (it.word_count == n && it.fingerprint == ws_command_fingerprint(n)) {
            ws_auto_ui_candidate_count++;
            return &it;
        }
        // A changed command has the same effect as go_stale with reason 1: the whole list goes,
        // not just this item.
        ws_ui_stale_why[1]++;
        ws_ui_stale_addr = key;
        discard();
        ws_ui_prepass_rank = kNone;
        ws_auto_ui_dense = 0;
        ws_ui_reject[WS_UI_REJECT_STALE]++;
        return nullptr;
    }
    return nullptr;
}

int ws_axis_aligned_quad(const i32 xs[4], const i32 ys[4])
{
    const i32 x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const i32 y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    int seen = 0;  // bit per corner: (min, min), (max, min), (min, max), (max, max)
    for (int i = 0; i < 4; ++i) {
        const bool left = xs[i] == x0, right = xs[i] == x1, top = ys[i] == y0, bottom = ys[i] == y1;
        // Each vertex must lie on a corner of the bounding box and all four corners must be taken,
        // in whatever order. Two vertices at (0, 0) and two at (10, 10) set bits 1 and 8, so 9 is
        // refused.
        if (!(left || right) || !(top || bottom))
            return 0;
        seen |= (left && top ? 1 : 0) | (right && top ? 2 : 0) | (left && bottom ? 4 : 0) | (right && bottom ? 8 : 0);
    }
    return seen == 15;
}

int ws_ui_anchor_for_bounds(int x, int w, int width)
{
    // d is six times the box's centre, so the comparisons test thirds without division. At width
    // 320, x = 20 and w = 40 give 240, below 640, hence the left edge; exactly 640 already counts
    // as the centre.
    const int d = 6 * x + 3 * w;
    if (d < 2 * width)
        return 0;
    if (d > 4 * width)
        return width;
    return width / 2;
}

void ws_ui_group_assign(WsUiGroupRecord* r, int count, int width, int dense, int in_place)
{
    if (count <= 0 || width <= 0)
        return;
    if (dense) {
        for (int i = 0; i < count; ++i) {
            r[i].anchor = width / 2;
            r[i].root = static_cast<u32>(i);
        }
        return;
    }
    u32* parent = new (std::nothrow) u32[static_cast<size_t>(count)];
    if (!parent) {
        // Without memory for grouping each item is anchored on its own, by the same thirds.
        for (int i = 0; i < count; ++i) {
            const int d = 6 * r[i].x + 3 * r[i].w;
            r[i].anchor = in_place ? r[i].x + r[i].w / 2 : d < 2 * width ? 0 : d <= 4 * width ? width / 2 : width;
            r[i].root = static_cast<u32>(i);
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        parent[i] = static_cast<u32>(i);
    auto find = [parent](u32 i) {
        u32 root = i;
        while (parent[root] != root)
            root = parent[root];
        // Shortens the path so that later lookups reach the root directly.
        while (parent[i] != root) {
            const u32 next = parent[i];
            parent[i] = root;
            i = next;
        }
        return root;
    };
    for (int j = 0; j < count; ++j)
        for (int l = j + 1; l < count; ++l) {
            const WsUiGroupRecord &a = r[j], &b = r[l];
            const i32 hgap = gap(a.x, a.x + a.w, b.x, b.x + b.w), vgap = gap(a.y, a.y + a.h, b.y, b.y + b.h);
            const bool overlap_x = a.x < b.x + b.w && b.x < a.x + a.w;
            // Items join when one sits above the other within 4 lines, when they have equal keys
            // within 24 pixels, or when they are neighbours in the list and close both ways. Joins
            // chain: digits at x = 10, 26 and 42, each 8 wide, form one group although the outer
            // two are 24 apart.
            if ((overlap_x && vgap <= 4) || (a.key == b.key && hgap <= 24) || (l == j + 1 && hgap <= 24 && vgap <= 4)) {
                const u32 ra = find(static_cast<u32>(j)), rb = find(static_cast<u32>(l));
                // The earlier item's root becomes the parent, but that root need not be the lowest
                // index of the group.
                if (ra != rb)
                    parent[rb] = ra;
            }
        }
    // Each group's horizontal extent, kept at its representative.
    std::vector<i32> left(static_cast<size_t>(count), 0x7FFFFFFF), right(static_cast<size_t>(count), INT32_MIN);
    for (int i = 0; i < count; ++i) {
        const u32 g = find(static_cast<u32>(i));
        left[g] = std::min(left[g], r[i].x);
        right[g] = std::max(right[g], r[i].x + r[i].w);
    }
    for (int i = 0; i < count; ++i) {
        const u32 g = find(static_cast<u32>(i));
        // s is six times the centre of the whole group, so all its members get one anchor and keep
        // their spacing in proportion.
        const i32 lo = left[g], hi = right[g], s = 3 * lo + 3 * hi;
        r[i].anchor = in_place ? lo + (hi - lo) / 2 : s < 2 * width ? 0 : s <= 4 * width ? width / 2 : width;
        r[i].root = g;
    }
    delete[] parent;
}

// Writes the members of a JSON object without the enclosing braces and returns the length written,
// at most size - 1.
int psx_ws_ui_groups_json(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const Screen s = screen();
    int len = std::snprintf(
        buffer, static_cast<size_t>(size),
        "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
        "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
        "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
        "\"enclosed_parts\":%u,\"n\":%u,",
        ws_xnum != ws_xden && !gpu_ws_present_native_43() ? 1 : 0, ws_auto_ui_squash, ws_auto_ui_dense,
        ws_ui_prepass_rank == kNone ? -1 : static_cast<int>(ws_ui_prepass_rank), s.vx, s.w, 24, ws_ui_reject[0],
        ws_ui_reject[1], ws_ui_reject[2], ws_ui_reject[3], ws_ui_reject[4], ws_ui_reject[5], ws_ui_reject[6],
        ws_ui_stale_why[1], ws_ui_stale_why[2], ws_ui_stale_why[3], ws_ui_stale_why[4], ws_ui_stale_why[5],
        ws_ui_stale_addr, ws_ui_reject[7], ws_ui_reject[8], ws_ui_prepass_count);
    auto append = [&](const char* text) {
        if (len < 0 || len >= size)
            return;
        const int n = std::snprintf(buffer + len, static_cast<size_t>(size - len), "%s", text);
        // snprintf returns the length it wanted, not what fitted, so the length is capped to keep
        // later appends inside the buffer.
        len = n < 0 ? len : std::min(size - 1, len + n);
    };
    if (len < 0 || len >= size)
        return std::max(0, std::min(len, size - 1));
    append("\"rank_dropped\":[");
    char item[320];
    for (u32 i = 0; i < s_rank_dropped_count && size - len > 120; ++i) {
        const RankDrop& d = s_rank_dropped[i];
        std::snprintf(item, sizeof item, "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}",
                      i ? "," : "", d.op, d.rank, d.x, d.w, d.y, d.h);
        append(item);
    }
    append("],\"items\":[");
    // Stops early enough to leave room for the closing text, so a small buffer lists fewer items.
    for (u32 i = 0; i < ws_ui_prepass_count && size - len > 220; ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        const i32 c = it.y2 + it.h2 / 2;
        // The same band as in the item's key. x is printed relative to the view, while the anchor
        // includes the view's x.
        const u32 band = c < 0 ? 0 : static_cast<u32>(c / 24) & 31;
        std::snprintf(item, sizeof item,
                      "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
                      "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                      i ? "," : "", i, it.op, it.key, it.root, it.x, it.w, it.y2, it.h2, band, it.op < 0x60 ? 1u : 2u,
                      it.anchor, it.src);
        append(item);
    }
    append("]");
    return len;
}
