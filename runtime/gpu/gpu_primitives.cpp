/*
 * Decodes the executing command's vertex words, tests triangles for size and position, and hands
 * the renderer sub-pixel positions, depths and perspective weights. The buffered word gives the
 * integer vertex, and its source address is the key under which a finer value may be found. The
 * precise-vertex step also disarms the perspective weights, so the texture step has to come after
 * it for the same triangle. The split-screen record is separate state, filled during a frame and
 * folded into ages at each VBlank.
 */
#include "gpu/gpu_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/frame_count.h"
#include "core/mod_arenas.h"
#include "core/service_framegen.h"
#include "devices/gte_extensions.h"
#include "devices/gte_precision.h"
#include "devices/pgxp.h"
#include "gpu/draw_state.h"
#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_hud_transforms.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_view.h"

u8 split_recent_left_age = 255, split_recent_right_age = 255;
s16 split_recent_display_w = 0, split_recent_display_h = 0;

static i32 s_texture_correction_enabled = 0;
static u64 s_texcorr[5] = {};  // attempts, armed, no_correction, no_source, no_depth
static i32 s_native_wide_projection_correction = 0;
static u64 s_native_wide_projection_vertices = 0;
static i32 s_render_projective = 0;
// Set only while s_render_pgxp_scope is open, so a second begin opens nothing and an end without a
// begin does nothing.
static i32 s_render_scope = 0;
static PgxpProjectiveScope s_render_pgxp_scope = {};

static i32 sq_cap_armed = 0;
static i32 sq_cap_count = 0;
static ShadedQuadCapture sq_cap_buf[SHADED_QUAD_CAPTURE_MAX];

static SplitTraceRecord split_trace_this = {};

namespace {

constexpr u32 kUnknown = 0xFFFFFFFF;

// Shifting left first drops the bits above the field, so callers need not mask: with 11 bits 0x3FF
// gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
inline i32 sign_extend(u32 v, int bits) { return static_cast<i32>(v << (32 - bits)) >> (32 - bits); }

inline bool is_opengl() { return gr_backend() == GR_OPENGL; }

// The widescreen state under which native-wide precise positions may stand in for clamped ones.
bool native_wide_recovery_possible()
{
    return s_native_wide_projection_correction && ws_mode == 2 && !gpu_ws_present_native_43() &&
           ws_nw_configured_offset() > 0;
}

// Words per vertex of a polygon opcode: the vertex word, plus a texture word, plus a colour word.
int polygon_vertex_stride(u32 op) { return 1 + ((op & 0x04) ? 1 : 0) + ((op & 0x10) ? 1 : 0); }

u32 word_address(int index)
{
    // Adding an offset to the unknown marker would wrap to a plausible address (0xFFFFFFFF + 4 is
    // 3), so the marker is passed through unchanged.
    return gp0_cmd_source_addr == kUnknown ? kUnknown : gp0_cmd_source_addr + 4u * static_cast<u32>(index);
}

// Native-wide recovery of one vertex of an oversized triangle: its precise shadow must agree with the
// word, and lie beyond the clamp only where the word was clamped.
bool vertex_vouched(u32 address, u32 word)
{
    float px, py, pz;
    if (!gte_precision_load_word(address, word, &px, &py, &pz))
        return false;
    i32 x, y;
    parse_vertex(word, &x, &y);
    // A y on either clamp limit is refused outright, because only x can be recovered. Otherwise
    // the precise y, rounded down, must equal the word's y, so -0.5 belongs to row -1.
    if (static_cast<i32>(std::floor(py)) != y || y == 1023 || y == -1024)
        return false;
    if (!(px > -4096.0f && px < 4096.0f))
        return false;
    // At a limit the word says only that x was at least that far out, so a precise 1500.0 vouches
    // for 1023. For -1024 the bound is -1023 because flooring puts -1023.5 on -1024 without any
    // clamping.
    if (x == 1023)
        return px >= 1023.0f;
    if (x == -1024)
        return px < -1023.0f;
    return static_cast<i32>(std::floor(px)) == x;
}

// For a vertex with two frame-generation candidates, which one the other vertices' sources support.
int decide_candidate(const GteFgSource cands[3][2], const int counts[3], int v)
{
    static const int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    // A candidate from the same call site as a neighbour with exactly one source wins first.
    for (int o : kOthers[v])
        if (counts[o] == 1)
            for (int c = 0; c < 2; ++c)
                if (cands[o][0].call_site == cands[v][c].call_site)
                    return c;
    // Failing that, the candidate closer in view depth to the first neighbour with one source
    // wins, a tie going to candidate 0: against a reference of 500, depths 900 and 520 pick 1.
    // With no such neighbour the answer is -1.
    for (int o : kOthers[v]) {
        if (counts[o] != 1)
            continue;
        const s64 ref = cands[o][0].view[2];
        return std::llabs(cands[v][1].view[2] - ref) < std::llabs(cands[v][0].view[2] - ref) ? 1 : 0;
    }
    return -1;
}

void note_frame_generation_sources(const int words[3], const i32* xs, const i32* ys)
{
    GteFgSource cands[3][2] = {};
    int counts[3];
    for (int v = 0; v < 3; ++v)
        counts[v] = std::clamp(gte_fg_source_lookup(gp0_cmd_buf[words[v]], cands[v]), 0, 2);
    GteFgSource chosen[3] = {};
    for (int v = 0; v < 3; ++v) {
        // A vertex left without a pick keeps its zeroed entry, so gr_fg_source still gets three
        // entries in vertex order.
        int pick = counts[v] == 1 ? 0 : counts[v] == 2 ? decide_candidate(cands, counts, v) : -1;
        if (pick >= 0)
            chosen[v] = cands[v][pick];
    }
    gr_fg_source(chosen, xs, ys);
}

}  // namespace

// ---- vertices and tests ----

void parse_vertex(u32 word, i32* x, i32* y)
{
    *y = sign_extend(word >> 16, 11);
    // The 16-bit reading keeps x values that the 11-bit one would fold: a low half of 0x0500 is
    // 1280 when wide but -768 when narrow.
    bool wide = false;
    if (g_bg2d_host_size != 0)
        wide =
            ws_bg2d_host_packet() != 0 || (ws_mode == 2 && !gpu_ws_present_native_43() && ws_tagged_world_primitive());
    *x = wide ? sign_extend(word, 16) : sign_extend(word, 11);
}

int gpu_triangle_rejected(const i32* xs, const i32* ys, int i, int j)
{
    const int v[3] = {i, 1, j};
    const i32 x_lo = std::min({xs[i], xs[1], xs[j]}), x_hi = std::max({xs[i], xs[1], xs[j]});
    const i32 y_lo = std::min({ys[i], ys[1], ys[j]}), y_hi = std::max({ys[i], ys[1], ys[j]});
    if (x_hi - x_lo < 1024 && y_hi - y_lo < 512)
        return 0;
    if (!native_wide_recovery_possible() || !is_opengl() || gp0_cmd_source_addr == kUnknown)
        return 1;
    const u32 op = gp0_cmd_buf[0] >> 24;
    // Vertex k's word sits at k * s + 1, after the command word. For a gouraud textured polygon s
    // is 3, which puts the vertices at 1, 4, 7 and 10. A single vertex that is not vouched for
    // rejects the triangle.
    const int s = polygon_vertex_stride(op);
    for (int k : v) {
        const int index = k * s + 1;
        if (!vertex_vouched(word_address(index), gp0_cmd_buf[index]))
            return 1;
    }
    return 0;
}

void draw_area_widened(i32* left, i32* right)
{
    *left = draw_area_left;
    *right = draw_area_right;
    const i32 m = draw_area_wide_x_margin();
    if (m <= 0)
        return;
    WsView view;
    ws_view_packet(&view);
    // The right edge is measured from draw_area_left plus the display width. With an area of 0 to
    // 319, width 320, margin 53 and shift 0, the result is -53 to 372. A shift of 10 moves only
    // the left edge, to -63, and a shift of -10 only the right, to 382. The min and max keep the
    // area from shrinking.
    const i32 w = gpu_ws_display_width();
    *left = std::min(draw_area_left, draw_area_left - m - std::max(view.shift, 0));
    *right = std::max(draw_area_right, draw_area_left + w + m - 1 - std::min(view.shift, 0));
}

int draw_area_out_bbox(const i32* xs, const i32* ys, int n)
{
    const i32 x_lo = *std::min_element(xs, xs + n), x_hi = *std::max_element(xs, xs + n);
    const i32 y_lo = *std::min_element(ys, ys + n), y_hi = *std::max_element(ys, ys + n);
    i32 left, right;
    draw_area_widened(&left, &right);
    return draw_area_bottom < y_lo || right < x_lo || y_hi < draw_area_top || x_hi < left;
}

void prim_sx_extent(u32 opcode, i32* min_x, i32* max_x)
{
    const u32 op = opcode & 0xFF;
    i32 x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    *min_x = *max_x = x;
    // The stride rule holds for polygon opcodes alone, so for others the extent is just the first
    // vertex's x.
    if (op < 0x20 || op > 0x3F)
        return;
    const int s = polygon_vertex_stride(op), n = (op & 0x08) ? 4 : 3;
    for (int k = 1; k < n; ++k) {
        parse_vertex(gp0_cmd_buf[1 + k * s], &x, &y);
        *min_x = std::min(*min_x, x);
        *max_x = std::max(*max_x, x);
    }
}

// ---- precise vertices and perspective weights ----

void prepare_precise_triangle(int i, int j, int k, const i32* xs, const i32* ys)
{
    // These are indexes into gp0_cmd_buf, unlike the vertex numbers gpu_triangle_rejected takes;
    // xs and ys hold three entries in the same order.
    const int words[3] = {i, j, k};
    const bool gl = is_opengl();
    if (gl) {
        i32 rx[3], ry[3];
        for (int v = 0; v < 3; ++v)
            parse_vertex(gp0_cmd_buf[words[v]], &rx[v], &ry[v]);
        const i32 span_x = std::max({rx[0], rx[1], rx[2]}) - std::min({rx[0], rx[1], rx[2]});
        const i32 span_y = std::max({ry[0], ry[1], ry[2]}) - std::min({ry[0], ry[1], ry[2]});
        if (s_native_wide_projection_correction && ws_mode == 2 && !gpu_ws_present_native_43() &&
            (span_x >= 1024 || span_y >= 512))
            gr_note_wide_triangle_recovery(1);
        const int fg = gr_frame_generation();
        gte_fg_source_set(fg);
        if (fg)
            note_frame_generation_sources(words, xs, ys);
    }
    const bool depth_wanted = gl && gr_pgxp_render_wanted();
    // Cleared up front so that an early return below cannot leave this triangle with the weights
    // or depths of the one before.
    gr_set_perspective_triangle(0, 0, 0, 0);
    if (depth_wanted)
        gr_set_depth_triangle(0, 0, 0, 0);
    const bool geom = gte_geometry_correction_enabled() != 0;
    if (!geom && !s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    i32 px[3], py[3];
    float z[3];
    int precise = 0;
    bool widened = false;
    for (int v = 0; v < 3; ++v) {
        const u32 word = gp0_cmd_buf[words[v]];
        const u32 address = word_address(words[v]);
        i32 rx, ry;
        parse_vertex(word, &rx, &ry);
        px[v] = rx * 65536;
        py[v] = ry * 65536;
        z[v] = 0;
        if (geom && pgxp_get_precise_vertex(address, word, rx, ry, &px[v], &py[v], &z[v]) != 0) {
            ++precise;
            // 65535 is the ceiling of the GTE's 16-bit depth, so the true depth may be larger; the
            // unclamped value is used when there is a positive one.
            if (z[v] == 65535.0f) {
                const i32 unclamped = pgxp_get_unclamped_depth(address, word);
                if (unclamped > 0)
                    z[v] = static_cast<float>(unclamped);
            }
        }
        float fx, fy, fz;
        // Only an x on a clamp limit is replaced, and only where the precise x lies strictly
        // beyond it, with a precise y that falls on the word's row. The y position is left alone.
        if (native_wide_recovery_possible() && address != kUnknown && (rx == -1024 || rx == 1023) &&
            gte_precision_load_word(address, word, &fx, &fy, &fz) && static_cast<i32>(std::floor(fy)) == ry &&
            fx > -4096.0f && fx < 4096.0f && (rx == -1024 ? fx < -1024.0f : fx >= 1024.0f)) {
            px[v] = static_cast<i32>(std::lround(fx * 65536.0f));
            s_native_wide_projection_vertices++;
            widened = true;
        }
        // The draw offset and every widescreen shift carry over to the precise position.
        px[v] += (xs[v] - rx) * 65536;
        // Only whole units are added, so the fraction survives: a raw 100 with precise 100.25 and
        // final position 420 gives 420.25, stored in 16.16 fixed point as 27541504.
        py[v] += (ys[v] - ry) * 65536;
    }
    if (geom) {
        pgxp_note_triangle(precise);
        pgxp_note_triangle_detail(static_cast<u32>(s_frame_count), gp0_cmd_source_addr, gp0_cmd_buf[0] >> 24);
    }
    // A z of 0 marks a vertex without depth, and one such vertex withholds depth from the whole
    // triangle.
    const bool use_depth = depth_wanted && z[0] != 0 && z[1] != 0 && z[2] != 0;
    if (precise > 0 || widened || use_depth) {
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
        if (use_depth)
            gr_set_depth_triangle(1, z[0], z[1], z[2]);
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

void prepare_texture_triangle(int i, int j, int k)
{
    gr_set_perspective_triangle(0, 0, 0, 0);
    // Each call adds one attempt and exactly one of the four outcomes, so the attempts equal the
    // sum of the rest. The weights are already disarmed, so the early returns leave the triangle
    // without any.
    s_texcorr[0]++;
    if (!s_texture_correction_enabled) {
        s_texcorr[2]++;
        return;
    }
    if (gp0_cmd_source_addr == kUnknown) {
        s_texcorr[3]++;
        return;
    }
    const int words[3] = {i, j, k};
    float inv[3];
    for (int v = 0; v < 3; ++v) {
        const u32 key = psx_gpu_packet_key(word_address(words[v]));
        const u32 word = gp0_cmd_buf[words[v]];
        float px, py, z;
        if (!gte_precision_load_word(key, word, &px, &py, &z) || z == 0) {
            s_texcorr[4]++;
            return;
        }
        if (z == 65535.0f) {
            const i32 unclamped = pgxp_get_unclamped_depth(key, word);
            if (unclamped > 0)
                z = static_cast<float>(unclamped);
        }
        inv[v] = 1.0f / z;
    }
    // Dividing by the largest reciprocal gives the nearest vertex weight 1 and keeps the ratios:
    // depths 1000, 2000 and 4000 become 1, 0.5 and 0.25.
    const float w = std::max({inv[0], inv[1], inv[2]});
    if (!(w > 0)) {
        s_texcorr[4]++;
        return;
    }
    s_texcorr[1]++;
    gr_set_perspective_triangle(1, inv[0] / w, inv[1] / w, inv[2] / w);
}

void gpu_pgxp_rederive_enable()
{
    pgxp_set_enabled(s_texture_correction_enabled || gte_geometry_correction_enabled() ||
                     gpu_ws_precise_nclip_enabled() || s_native_wide_projection_correction);
}

void gpu_texture_correction_set(int on)
{
    s_texture_correction_enabled = on != 0;
    gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled() { return s_texture_correction_enabled; }
u64 gpu_texture_correction_hits() { return g_perspective_triangles; }

void gpu_texture_correction_stats(u64* attempts, u64* armed, u64* no_correction, u64* no_source, u64* no_depth)
{
    u64* out[5] = {attempts, armed, no_correction, no_source, no_depth};
    for (int n = 0; n < 5; ++n)
        if (out[n])
            *out[n] = s_texcorr[n];
}

void psx_mod_set_native_wide_projection_correction(int on)
{
    s_native_wide_projection_correction = on != 0;
    s_native_wide_projection_vertices = 0;
    pgxp_set_projection_tracking(s_native_wide_projection_correction || s_render_projective);
    gpu_pgxp_rederive_enable();
}

int gpu_ws_native_wide_projection_correction(u64* corrected_vertices)
{
    if (corrected_vertices)
        *corrected_vertices = s_native_wide_projection_vertices;
    return s_native_wide_projection_correction;
}

void psx_mod_set_render_projective(int on)
{
    s_render_projective = on != 0;
    // Tracking serves both projection switches, so turning this one off leaves it running while
    // the other is on.
    pgxp_set_projection_tracking(s_render_projective || s_native_wide_projection_correction);
}

int gpu_render_projective_begin()
{
    // A begin inside an open scope reports success without nesting, so a single end closes it.
    if (!s_render_projective || s_render_scope)
        return 1;
    if (!pgxp_projective_scope_begin(&s_render_pgxp_scope))
        return 0;
    s_render_scope = 1;
    return 1;
}

void gpu_render_projective_end()
{
    if (!s_render_scope)
        return;
    pgxp_projective_scope_end(&s_render_pgxp_scope);
    s_render_scope = 0;
}

int gpu_render_projective_enabled() { return g_psx_render_pass_active && s_render_projective && s_render_scope; }

int psx_mod_texture_banks_supported() { return is_opengl() && gr_texture_banks_supported(); }

// ---- gouraud-quad capture ----

void gpu_arm_shaded_quad_capture()
{
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

int gpu_get_shaded_quad_capture(const ShadedQuadCapture** out)
{
    // The captured quads stay in static storage after disarming and are overwritten by the next
    // armed capture, so they must be read before then.
    sq_cap_armed = 0;
    if (out)
        *out = sq_cap_buf;
    return sq_cap_count;
}

void shaded_quad_capture_note(const i32 xs[4], const i32 ys[4], const u32 colors[4])
{
    if (!sq_cap_armed || sq_cap_count >= SHADED_QUAD_CAPTURE_MAX)
        return;
    ShadedQuadCapture& q = sq_cap_buf[sq_cap_count++];
    for (int v = 0; v < 4; ++v) {
        q.x[v] = xs[v];
        q.y[v] = ys[v];
        q.color[v] = colors[v] & 0xFFFFFF;
    }
}

// ---- split-screen detector ----

void split_trace_note_draw_area()
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const i32 x = d.x, y = d.y, w = d.width, h = d.height;
    if ((w & 1) || h < 128 || w < 256 || d.depth24 || d.blanked || x + w > 1024 || y + h > 512 ||
        draw_area_left >= draw_area_right || draw_area_top >= draw_area_bottom)
        return;
    // The tolerance t is a thirty-second of the width, at least 8. For a 320-wide display at x 0,
    // t is 10 and the centre c is 160: the left half needs a left edge of at most 10 and a right
    // edge of 149 to 169, the right half a left edge of 150 to 170 and a right edge of 309 or
    // more.
    const i32 t = w < 288 ? 8 : w / 32, c = x + w / 2;
    const i32 left = draw_area_left, right = draw_area_right;
    if ((split_trace_this.display_w || split_trace_this.display_h) &&
        (split_trace_this.display_w != w || split_trace_this.display_h != h))
        split_trace_this.left_seen = 0;
    split_trace_this.display_w = static_cast<s16>(w);
    split_trace_this.display_h = static_cast<s16>(h);
    if (x + t >= left && right >= c - t - 1 && c + t - 1 >= right)
        split_trace_this.left_seen = 1;
    if (left >= c - t && c + t >= left && right >= x + w - t - 1)
        split_trace_this.right_seen = 1;
}

void split_trace_vblank()
{
    const bool sized = split_trace_this.display_w || split_trace_this.display_h;
    if (sized && (split_trace_this.display_w != split_recent_display_w ||
                  split_trace_this.display_h != split_recent_display_h)) {
        // Ages from another display size say nothing about this one, so both are dropped before
        // this frame is counted; a half seen in this frame still ends at 0.
        split_recent_left_age = split_recent_right_age = 255;
        split_recent_display_w = split_trace_this.display_w;
        split_recent_display_h = split_trace_this.display_h;
    }
    auto age = [](u8 a, bool seen) { return static_cast<u8>(seen ? 0 : a < 255 ? a + 1 : 255); };
    split_recent_left_age = age(split_recent_left_age, split_trace_this.left_seen);
    split_recent_right_age = age(split_recent_right_age, split_trace_this.right_seen);
    split_trace_this = {};
}

void split_trace_reset()
{
    split_trace_this = {};
    split_recent_left_age = split_recent_right_age = 255;
}

SplitTraceRecord split_trace_current() { return split_trace_this; }
void split_trace_set_current(const SplitTraceRecord& record) { split_trace_this = record; }

// A half seen at one VBlank has age 0, so it stays recent through eight more VBlanks without it
// and stops at the ninth.
int split_screen_recent() { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }
