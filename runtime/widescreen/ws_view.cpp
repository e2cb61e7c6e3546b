/*
 * Keeps one shared view, ws_view, of how the extra picture width is split between left and right,
 * and turns it into the shift and pads the back end gets for each command. Sampling the camera, or
 * setting a manual view, fills ws_view and stamps it with the frame. While a command is prepared,
 * old margins are cleared first, then a view is chosen for its packet, HUD packets are put back to
 * zero shift, and the result goes to gr_wide_set_view. A stamp older than the previous frame falls
 * back to the centred split.
 */
#include "widescreen/ws_view.h"

#include <algorithm>
#include <cstring>

#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_tags.h"

i32 ws_view_manual = 0;
u32 ws_view_camera_addr = 0, ws_view_min_addr = 0, ws_view_max_addr = 0, ws_view_active_addr = 0;
i32 ws_view_bounds_override = 0, ws_view_bounds_min = 0, ws_view_bounds_max = 0;
WsView ws_view = {};
i32 ws_view_frame = -1;

namespace {

constexpr u32 kUnknown = 0xFFFFFFFF;

// Rows whose widened margins were cleared: the frame + 1 and the host-ring generation of the clear.
u32 s_row_frame[512];
// Both memories hold their value plus one, so zeroed rows read as never cleared.
u32 s_row_generation[512];

i32 offset_now() { return ws_mode == 2 && !gpu_ws_present_native_43() ? ws_nw_configured_offset() : 0; }

i32 now() { return static_cast<i32>(ws_frame()); }

void clear_rows_once(bool view_enabled, bool margin_flag)
{
    // A host ring needs no configured view here, but the same native-wide and width limits still
    // apply.
    const bool host = g_bg2d_host_size != 0;
    if (!view_enabled && !(host && ws_mode == 2 && !gpu_ws_present_native_43() && gpu_ws_display_width() <= 384))
        return;
    if (draw_area_top < 0 || draw_area_top >= 512 || !(host || margin_flag))
        return;
    const u32 row = static_cast<u32>(draw_area_top), mark = ws_frame() + 1;
    // With a host ring, rows are cleared once per ring generation; otherwise once per frame.
    if (host ? s_row_generation[row] == g_bg2d_host_generation + 1 : s_row_frame[row] == mark)
        return;
    // Rows are cleared just for drawing areas whose left edge is a known framebuffer base; other
    // targets keep their contents.
    if (std::find(ws_fb_base, ws_fb_base + ws_fb_n, draw_area_left) == ws_fb_base + ws_fb_n)
        return;
    s_row_frame[row] = mark;
    s_row_generation[row] = g_bg2d_host_generation + 1;
    gr_wide_clear_margins(draw_area_left, draw_area_top, draw_area_bottom - draw_area_top + 1, 0, 3);
}

}  // namespace

void gpu_ws_set_view_anchor(u32 camera, u32 min, u32 max, u32 active)
{
    // Replacing the addresses also drops the manual view and the bounds override, so set those
    // afterwards.
    ws_view_camera_addr = camera;
    ws_view_min_addr = min;
    ws_view_max_addr = max;
    ws_view_active_addr = active;
    ws_view_manual = 0;
    ws_view_bounds_override = 0;
    ws_view = {};
    ws_view_frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
}

int gpu_ws_set_view_bounds_override(int enable, int min, int max)
{
    // Reversed bounds are stored but not used; the result tells the caller whether the override is
    // in force.
    ws_view_bounds_override = enable && max >= min ? 1 : 0;
    ws_view_bounds_min = min;
    ws_view_bounds_max = max;
    return ws_view_bounds_override;
}

void gpu_ws_set_manual_view_anchor(int enable, int anchor)
{
    if (enable) {
        const i32 o = ws_nw_configured_offset();
        // The two sides add up to 2 * o: with o = 53, an anchor of 20 gives 73 and 33, and 80 is
        // clamped to 53, giving 106 and 0. The stamp is not renewed by ws_view_sample, so the
        // caller must repeat this to keep the view fresh.
        const i32 a = std::clamp(anchor, -o, o);
        ws_view_manual = 1;
        ws_view = {o + a, o - a, a, 0, 0};
        ws_view_frame = now();
        gr_wide_set_view(ws_view_enabled(), a, 0, 0);
        return;
    }
    // With a camera configured, the next sample replaces the manual view, so no reset is needed.
    if (ws_view_manual && ws_view_camera_addr == 0) {
        ws_view_frame = -1;
        gr_wide_set_view(0, 0, 0, 0);
    }
    ws_view_manual = 0;
}

int ws_view_configured() { return ws_view_manual || ws_view_camera_addr != 0 ? 1 : 0; }

int ws_view_enabled()
{
    const bool configured =
        ws_view_manual || (ws_view_camera_addr && ws_view_min_addr && ws_view_max_addr && ws_view_active_addr);
    return configured && ws_mode == 2 && !gpu_ws_present_native_43() && gpu_ws_display_width() <= 384 ? 1 : 0;
}

int ws_view_fresh()
{
    if (ws_view_frame < 0 || !ws_view_enabled())
        return 0;
    const i32 age = now() - ws_view_frame;
    return age == 0 || age == 1 ? 1 : 0;
}

void ws_view_sample()
{
    if (ws_view_manual || !ws_view_enabled())
        return;
    const i32 o = offset_now();
    const i32 c = static_cast<s16>(ws_guest_read16(ws_view_camera_addr));
    const i32 min = ws_view_bounds_override ? ws_view_bounds_min : static_cast<s16>(ws_guest_read16(ws_view_min_addr));
    const i32 max = ws_view_bounds_override ? ws_view_bounds_max : static_cast<s16>(ws_guest_read16(ws_view_max_addr));
    // A camera outside its bounds gives no usable distances, so the split stays centred.
    if (max < c || c < min || o <= 0 || max < min) {
        ws_view = {o, o, 0, 0, 0};
    } else {
        // With o = 53 and the camera 20 past min, far from max, right is 86, left 20 and shift
        // -33. With 30 left to max instead, right is 30, left 20, and the slack of 56 becomes two
        // pads of 28 with shift -5.
        const i32 d = c - min;
        const i32 right = std::min(2 * o - std::min(d, o), max - c);
        const i32 left = std::min(2 * o - right, d);
        const i32 slack = 2 * o - right - left, pad_left = slack / 2;
        ws_view = {left, right, left - o + pad_left, pad_left, slack - pad_left};
    }
    // A zero active byte overrides the sampled split with the centred one.
    if (ws_guest_read8(ws_view_active_addr) == 0) {
        const i32 full = ws_nw_configured_offset();
        ws_view = {full, full, 0, 0, 0};
    }
    ws_view_frame = now();
}

void ws_view_packet(WsView* out)
{
    const i32 o = offset_now();
    const bool enabled = ws_view_enabled() != 0;
    // The most specific source wins: host ring packet, then background layer, then the fresh
    // sampled view, then the centred split.
    if (g_bg2d_host_size != 0) {
        if (const u32 slot = ws_bg2d_host_packet()) {
            WsView v = {};
            if (enabled && ws_view_fresh())
                v = ws_view;
            else
                v.right = o;
            const u32 marker = ws_guest_read32(slot + 24) & 0x7FFFFFFF;
            i32 x = static_cast<i32>(ws_guest_read32(slot + 12));
            // Banked packets carry x in the low half as a signed value, so the upper half must be
            // dropped.
            if (marker == WS_HOST_PACKET_MARKER_BANKED)
                x = static_cast<s16>(x & 0xFFFF);
            v.shift = x;
            v.pad_left = static_cast<i32>(ws_guest_read32(slot + 16));
            v.pad_right = static_cast<i32>(ws_guest_read32(slot + 20));
            if (ws_mode == 2) {
                x += o;
                v.left = x - v.pad_left;
                v.right = 2 * o - v.pad_right - x;
            } else {
                v.left = x - v.pad_left;
                v.right = -v.pad_right - x;
            }
            *out = v;
            return;
        }
    }
    if (enabled && gp0_cmd_source_addr != kUnknown && ws_bg2d_view_layer_lookup(gp0_cmd_source_addr & 0x1FFFFFFF, out))
        return;
    if (enabled && ws_view_fresh()) {
        *out = ws_view;
        return;
    }
    *out = {o, o, 0, 0, 0};
}

void ws_view_prepare_command(u32 opcode)
{
    const bool enabled = ws_view_enabled() != 0;
    const bool fresh = enabled && ws_view_fresh();
    const bool margin_flag = fresh && (ws_view.pad_left > 0 || ws_view.pad_right > 0);
    // Clearing must come before the command draws into the margins.
    if (opcode >= 0x20 && opcode <= 0x7F)
        clear_rows_once(enabled, margin_flag);
    WsView v;
    ws_view_packet(&v);
    if (ws_mode == 2 && !gpu_ws_present_native_43()) {
        const u32 source = gp0_cmd_source_addr & 0x1FFFFFFF;
        const bool left_hud = gp0_cmd_source_addr != kUnknown && ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi &&
                              source >= ws_nw_left_hud_packet_lo && source < ws_nw_left_hud_packet_hi;
        i32 side = 0, projected = 0;
        // With a host ring, a fresh world tag keeps a packet out of the HUD anchor test, so it
        // still moves with the view.
        if (left_hud ||
            ((g_bg2d_host_size == 0 || !ws_tagged_world_primitive()) && ws_explicit_hud_anchor_ex(&side, &projected)))
            v = {};
    }
    gr_wide_set_view(enabled ? 1 : 0, v.shift, v.pad_left, v.pad_right);
}

void ws_view_reset_rows()
{
    std::memset(s_row_frame, 0, sizeof s_row_frame);
    std::memset(s_row_generation, 0, sizeof s_row_generation);
}
