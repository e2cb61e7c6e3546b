/*
 * Decides which drawing commands belong to a widescreen backdrop, measures how far a backdrop of
 * rectangles reaches and stretches one made of a single quad. Commands enter through
 * ws_bdx_track_command, which marks a frame's leading textured rectangles in a coverage grid; the
 * grid is evaluated once, and frames that stop short close together raise the veto.
 * ws_bg_phase_note ends the backdrop phase that psx_ws_prim_in_backdrop consults. Both restart
 * themselves when the frame number changes, so no explicit frame start is needed.
 */
#include "widescreen/ws_backdrop.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/mod_arenas.h"
#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_tags.h"

i32 g_ws_bd_stretch_on = 1;
i32 g_ws_bd_stretch_pct = 0;
WsBackdropTracker ws_bdx = {};
u32 s_bg_phase_frame = 0xFFFFFFFF;
i32 s_bg_phase_over = 0;
i32 g_dbg_mode = 0;
u32 g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
i32 g_dbg_match_n = 0, g_dbg_match_tagged = 0;
i32 g_ws_bd_phase_thresh = 0, g_ws_bd_phase_mode = 0;
u32 g_bdg_src_lo = 0xFFFFFFFF, g_bdg_src_hi = 0;

namespace {

constexpr u32 kUnknown = 0xFFFFFFFF;

// The per-frame source range and the debug gate's counters.
u32 bdg_src_frame = 0xFFFFFFFF;
u32 s_dbg_matches = 0, s_dbg_tagged = 0;

inline u32 frame_now() { return ws_frame(); }

void note_phase_frame()
{
    const u32 frame = frame_now();
    if (frame != s_bg_phase_frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
}

void clear_results()
{
    ws_bdx.eval_frame = 0;
    ws_bdx.eval_rects = ws_bdx.eval_min_x = ws_bdx.eval_max_x = ws_bdx.reveal = 0;
    ws_bdx.full = ws_bdx.short_of_edges = ws_bdx.cover_pct = ws_bdx.left_pct = ws_bdx.right_pct = 0;
    ws_bdx.have_last_short = ws_bdx.streak = 0;
    ws_bdx.last_short_frame = ws_bdx.streak_frame = 0;
    ws_bdx.evaluations = ws_bdx.short_frames = 0;
}

void arm(u32 frame)
{
    // The signed difference survives a wrap of the counter. A positive one means the frame number
    // went backwards: the old stamps can't be compared with new ones, so they are cleared and the
    // pending frame is dropped unevaluated.
    if (ws_bdx.armed && static_cast<s32>(ws_bdx.frame - frame) > 0)
        clear_results();
    else if (ws_bdx.pending)
        ws_bdx_evaluate();
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    WsBackdropTracker& t = ws_bdx;
    t.armed = t.pending = 1;
    t.frame = frame;
    t.w = gpu_ws_display_width();
    t.h = d.height ? d.height : 240;
    t.o = ws_nw_configured_offset();
    // The grid holds 1024 columns of 8 pixels, so a range wider than 8192 is cut to its centre.
    // With w 320 and o 53 the range is 426 pixels, origin is -53 and columns is (426 + 7) / 8 =
    // 54.
    if (t.w + 2 * t.o > 8192) {
        t.origin = (t.w - 8192) / 2;
        t.columns = 1024;
    } else {
        t.origin = -t.o;
        t.columns = (t.w + 2 * t.o + 7) / 8;
    }
    // Rounding up keeps bands at 32 or fewer, one bit each in a cell: 240 lines give 30 bands of
    // 8, 480 lines give 32 of 15.
    t.band_height = (t.h + 31) / 32;
    t.bands = (t.h + t.band_height - 1) / t.band_height;
    t.rect_min_x = 0x7FFFFFFF;
    t.rect_max_x = static_cast<i32>(0x80000000u);
    t.rect_count = 0;
    std::memset(t.cells, 0, sizeof t.cells);
}

// The textured rectangle of the executing command, from its first vertex and its size.
void rect_of_command(u32 op, i32* x, i32* y, i32* w, i32* h)
{
    parse_vertex(gp0_cmd_buf[1], x, y);
    if (op < 0x68) {
        *w = gp0_cmd_buf[3] & 0x3FF;
        *h = (gp0_cmd_buf[3] >> 16) & 0x1FF;
    } else {
        *w = *h = op < 0x70 ? 1 : op < 0x78 ? 8 : 16;
    }
}

bool textured_polygon(u32 op) { return op >= 0x20 && op <= 0x3F && (op & 0x04); }

// The debug gate's kinds: a textured polygon or a textured variable rectangle.
bool gate_kind(u32 op) { return textured_polygon(op) || (op >= 0x64 && op <= 0x67); }

int debug_gate_verdict(u32 op)
{
    const bool kind = gate_kind(op), tagged = psx_ws_prim_is_tagged() != 0;
    const u32 clut = gp0_cmd_buf[2] >> 16;
    const u32 source = gp0_cmd_source_addr;
    bool match = false;
    switch (g_dbg_mode) {
    case 1:
        match = source != kUnknown && source >= g_dbg_lo && source <= g_dbg_hi;
        break;
    case 2:
        match = kind && clut == (g_dbg_clut & 0xFFFF);
        break;
    case 3:
        match = kind && (clut & 0x1FF) == (g_dbg_clut & 0x1FF);
        break;
    case 4:
        match = tagged;
        break;
    case 5:
        match = kind && !tagged;
        break;
    case 6:
        match = kind;
        break;
    case 7:
        match = true;
        break;
    case 8:
        match = !kind;
        break;
    default:
        break;
    }
    if (match) {
        s_dbg_matches++;
        if (tagged)
            s_dbg_tagged++;
    }
    return match ? 1 : 0;
}

}  // namespace

// Gathers only the textured rectangles drawn before anything else in the frame. The first command
// that fails the test below evaluates the grid and clears pending, after which ws_bdx_rect ignores
// the rest of the frame.
void ws_bdx_track_command(u32 opcode)
{
    const u32 op = opcode & 0xFF, frame = frame_now();
    if (!ws_bdx.armed || ws_bdx.frame != frame)
        arm(frame);
    const bool textured_rect = op >= 0x60 && op <= 0x7F && (op & 0x04);
    if (textured_rect && !psx_ws_prim_is_tagged() && !psx_ws_prim_in_backdrop() && !ws_bg2d_host_packet()) {
        i32 x, y, w, h;
        rect_of_command(op, &x, &y, &w, &h);
        ws_bdx_rect(x, y, x + w, y + h);
        return;
    }
    if (ws_bdx.pending)
        ws_bdx_evaluate();
}

void ws_bdx_rect(i32 x0, i32 y0, i32 x1, i32 y1)
{
    WsBackdropTracker& t = ws_bdx;
    if (!t.armed || !t.pending || x1 <= x0 || y1 <= y0)
        return;
    t.rect_count++;
    t.rect_min_x = std::min(t.rect_min_x, x0);
    t.rect_max_x = std::max(t.rect_max_x, x1);
    // A column counts when its middle, at 8 * c + 4, lies in the rectangle, so both ends round by
    // it: rel0 4 starts at column 0, rel0 5 at column 1. An edge left of the grid becomes column
    // 0.
    const i32 rel0 = x0 - t.origin, rel1 = x1 - t.origin;
    const i32 c0 = rel0 < -3 ? 0 : (rel0 + 3) >> 3;
    const i32 c1 = std::min(rel1 < -3 ? 0 : (rel1 + 3) >> 3, t.columns);
    u32 bits = 0;
    for (i32 b = 0; b < t.bands; ++b) {
        const i32 middle = b * t.band_height + t.band_height / 2;
        if (y0 <= middle && middle < y1)
            bits |= 1u << b;
    }
    for (i32 c = c0; c < c1; ++c)
        t.cells[c] |= bits;
}

void ws_bdx_evaluate()
{
    WsBackdropTracker& t = ws_bdx;
    t.pending = 0;
    if (!t.armed || t.rect_count == 0 || t.o <= 0 || t.w <= 0 || t.h <= 0)
        return;
    t.evaluations++;
    const u32 band_mask = t.bands >= 32 ? 0xFFFFFFFFu : (1u << t.bands) - 1;
    // Screen columns: middles in [0, w).
    i32 s0 = t.columns, s1 = 0;
    // With w 320, o 53 and origin -53 the middles are 8 * c - 49, so columns 7 to 46 are on screen
    // and 7 margin columns lie on either side.
    for (i32 c = 0; c < t.columns; ++c) {
        const i32 middle = t.origin + 8 * c + 4;
        if (middle >= 0 && middle < t.w) {
            s0 = std::min(s0, c);
            s1 = std::max(s1, c + 1);
        }
    }
    const i32 screen_cols = s1 > s0 ? s1 - s0 : 0;
    s64 covered = 0;
    for (i32 c = s0; c < s1; ++c)
        covered += std::popcount(t.cells[c] & band_mask);
    const s64 cells = static_cast<s64>(t.bands) * screen_cols;
    t.eval_frame = t.frame;
    t.eval_rects = t.rect_count;
    t.eval_min_x = t.rect_min_x;
    t.eval_max_x = t.rect_max_x;
    t.reveal = t.o;
    if (cells == 0) {
        t.full = t.short_of_edges = t.cover_pct = t.left_pct = t.right_pct = 0;
        return;
    }
    t.cover_pct = static_cast<i32>(covered * 100 / cells);
    // Nine tenths is enough, so small gaps don't disqualify a backdrop: 30 bands by 40 columns
    // make 1200 cells, of which 1080 must be covered.
    t.full = covered * 100 >= cells * 90 ? 1 : 0;
    if (!t.full) {
        t.short_of_edges = 0;
        return;
    }
    // The margins are judged only in bands that are nine tenths covered on screen, so a strip the
    // backdrop leaves open there isn't demanded of the margins.
    u32 full_bands = 0;
    for (i32 b = 0; b < t.bands; ++b) {
        i32 n = 0;
        for (i32 c = s0; c < s1; ++c)
            n += (t.cells[c] >> b) & 1;
        if (n * 10 >= screen_cols * 9)
            full_bands |= 1u << b;
    }
    const i32 per_column = std::popcount(full_bands);
    s64 left = 0, right = 0, left_possible = 0, right_possible = 0;
    for (i32 c = 0; c < t.columns; ++c) {
        if (c >= s0 && c < s1)
            continue;
        const i32 n = std::popcount(t.cells[c] & full_bands);
        if (c < s0) {
            left += n;
            left_possible += per_column;
        } else {
            right += n;
            right_possible += per_column;
        }
    }
    t.left_pct = left_possible ? static_cast<i32>(left * 100 / left_possible) : 100;
    t.right_pct = right_possible ? static_cast<i32>(right * 100 / right_possible) : 100;
    if (left < left_possible || right < right_possible) {
        t.short_of_edges = 1;
    } else {
        const bool reach_left = t.origin <= -t.o || t.rect_min_x <= -t.o;
        const bool reach_right = t.origin + 8 * t.columns >= t.o + t.w && t.rect_max_x >= t.o + t.w;
        t.short_of_edges = reach_left && reach_right ? 0 : 1;
    }
    if (!t.short_of_edges)
        return;
    t.short_frames++;
    // The stamps use the tracked frame, since arm may evaluate it after the counter has moved on.
    // Short frames 100 and 106 make a streak, 100 and 107 don't.
    if (t.have_last_short && t.frame - t.last_short_frame <= 6) {
        t.streak_frame = t.frame;
        t.streak = 1;
    }
    t.last_short_frame = t.frame;
    t.have_last_short = 1;
}

int ws_bd_veto_active()
{
    const WsBackdropTracker& t = ws_bdx;
    // streak stays set until the results are cleared, so the age of its stamp ends the veto: short
    // frames 100 and 104 hold it through frame 110.
    return t.streak && t.last_short_frame == t.streak_frame && frame_now() - t.streak_frame < 7 ? 1 : 0;
}

// The tests run in order of authority: a background tag hit wins, then the debug gate, world tags,
// textured edges and last the backdrop phase.
int psx_ws_prim_in_backdrop()
{
    const u32 op = gp0_cmd_buf[0] >> 24, frame = frame_now(), source = gp0_cmd_source_addr;
    if (gpu_ws_background_stretch_active() && gp0_words_needed >= 1 && gp0_words_needed <= 12 && source != kUnknown &&
        (source & 3) == 0 && (source & 0x1FFFFFFF) < 0x200000) {
        const int r = ws_hud_anchor_lookup_result_ex(ws_background_tags, psx_gpu_packet_key(source),
                                                     static_cast<u32>(gp0_words_needed), frame, nullptr, nullptr);
        if (r == 1) {
            ws_background_tag_stats.hits++;
            ws_background_tag_stats.last_hit_frame = frame;
            return 1;
        }
        if (r == -1)
            ws_background_tag_stats.stale++;
        else if (r == -2)
            ws_background_tag_stats.guard_mismatches++;
    }
    // Recorded before the later verdicts, so the range spans each command with a known source that
    // gets past the tag lookup, even one answered 0.
    if (source != kUnknown) {
        if (bdg_src_frame != frame) {
            bdg_src_frame = frame;
            g_bdg_src_lo = 0xFFFFFFFF;
            g_bdg_src_hi = 0;
        }
        g_bdg_src_lo = std::min(g_bdg_src_lo, source);
        g_bdg_src_hi = std::max(g_bdg_src_hi, source);
    }
    if (g_dbg_mode != 0)
        return debug_gate_verdict(op);
    if (ws_tagged_world_primitive())
        return 0;
    if (ws_nw_textured_edges && textured_polygon(op))
        return 2;
    // s_bg_phase_over belongs to s_bg_phase_frame, so a new frame restarts the phase before the
    // flag is read. In this mode everything before the phase ends is backdrop; below, only tagged
    // primitives are.
    if (ws_nw_phase_backdrop) {
        if (s_bg_phase_frame != frame) {
            note_phase_frame();
            return 1;
        }
        return s_bg_phase_over ? 0 : 1;
    }
    note_phase_frame();
    return s_bg_phase_over ? 0 : psx_ws_prim_is_tagged();
}

void ws_bg_phase_note(u32 opcode)
{
    note_phase_frame();
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = static_cast<i32>(frame_now());
    }
}

// Call it once per frame: it zeroes the running counters, so a second call would latch zeros over
// the result.
int psx_ws_dbg_gate_frame_snapshot()
{
    const int tagged = static_cast<int>(s_dbg_tagged);
    g_dbg_match_n = static_cast<i32>(s_dbg_matches);  // the frame that ends is the one the tools read
    g_dbg_match_tagged = tagged;
    s_dbg_matches = s_dbg_tagged = 0;
    return tagged;
}

void ws_nw_backdrop_stretch_quad(i32 xs[4], i32 ys[4])
{
    if (!ws_nw_backdrop || ws_mode != 2 || gpu_ws_present_native_43())
        return;
    const i32 o = ws_nw_configured_offset();
    i32 side = 0, projected = 0;
    if (o < 1 || ws_explicit_hud_anchor_ex(&side, &projected))
        return;
    i32 vx = 0;
    ws_local_viewport_layout(&vx, nullptr, nullptr, nullptr);
    const i32 w = gpu_ws_display_width();
    const i32 x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const i32 y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // The quad must come within 24 pixels of both screen edges or pass them, and be at least 64
    // lines tall, so smaller panels keep their shape.
    if (x0 > vx + 24 || x1 < vx + w - 24 || y1 - y0 < 64)
        return;
    for (int i = 0; i < 4; ++i) {
        const bool near_x = xs[i] - x0 <= 24 || x1 - xs[i] <= 24, near_y = ys[i] - y0 <= 24 || y1 - ys[i] <= 24;
        if (!near_x || !near_y)
            return;
    }
    const i32 c = vx + w / 2;
    for (int i = 0; i < 4; ++i) {
        // Scales about the centre by (w + 2 * o) / w, adding half of w away from zero because
        // division truncates. With w 320, o 53 and vx 0, x 0 gives -68320 / 320 = -213, so 160 -
        // 213 = -53, and x 320 gives 373.
        const s64 d = static_cast<s64>(xs[i] - c) * (w + 2 * o);
        xs[i] = c + static_cast<i32>((d + (xs[i] - c >= 0 ? w / 2 : -(w / 2))) / w);
    }
}

void ws_backdrop_reset()
{
    ws_bdx = WsBackdropTracker{};
    s_bg_phase_frame = 0xFFFFFFFF;
    s_bg_phase_over = 0;
    bdg_src_frame = 0xFFFFFFFF;
    s_dbg_matches = s_dbg_tagged = 0;
}

u32 ws_backdrop_checkpoint_bytes() { return sizeof ws_bdx + sizeof s_bg_phase_frame + sizeof s_bg_phase_over; }

// The order and sizes must match ws_backdrop_checkpoint_restore and the byte count above. The
// debug counters aren't part of the copy.
void ws_backdrop_checkpoint_save(u8* out)
{
    std::memcpy(out, &ws_bdx, sizeof ws_bdx);
    out += sizeof ws_bdx;
    std::memcpy(out, &s_bg_phase_frame, sizeof s_bg_phase_frame);
    out += sizeof s_bg_phase_frame;
    std::memcpy(out, &s_bg_phase_over, sizeof s_bg_phase_over);
}

void ws_backdrop_checkpoint_restore(const u8* in)
{
    std::memcpy(&ws_bdx, in, sizeof ws_bdx);
    in += sizeof ws_bdx;
    std::memcpy(&s_bg_phase_frame, in, sizeof s_bg_phase_frame);
    in += sizeof s_bg_phase_frame;
    std::memcpy(&s_bg_phase_over, in, sizeof s_bg_phase_over);
}
