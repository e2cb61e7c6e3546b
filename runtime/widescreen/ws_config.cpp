/*
 * Holds the widescreen settings and derives from them the numbers that culling, display and the
 * wide render target work with. Setters normalise their input into shared globals, and those that
 * can affect the interpreter hooks or the wide target refresh them at once. The derived functions
 * store nothing: they recompute from the settings, the current display and the split-screen ages,
 * so their answers may change from one call to the next. ws_local_viewport_layout sits at the
 * bottom of most width and offset queries and takes priority whenever it succeeds. Guest memory
 * reads and a debug snapshot complete it.
 */
#include "widescreen/ws_config.h"

#include <algorithm>

#include "core/execution_hooks.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "psx_memory_map.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_cull_sites.h"
#include "widescreen/ws_hud_transforms.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_view.h"

i32 ws_mode = 0;
i32 ws_cfg_num = 4, ws_cfg_den = 3;
// The horizontal squash as a reduced fraction; it differs from 1/1 only in mode 1.
i32 ws_xnum = 1, ws_xden = 1;
// A negative value means no override; 0 is a real override that forces a margin of 0.
i32 ws_margin_override = -1;
i32 ws_cull_guard_pixels = 0, ws_activation_guard_pixels = 0;
i32 ws_local_view_only = 0, ws_local_view_scope = 0;
u32 ws_anchor_addr = 0;
i32 ws_hud_sprt = 0;
i32 ws_full_2d = 0;
i32 ws_auto_ui_squash = 0, ws_auto_ui_in_place = 0, ws_auto_ui_proportional = 0;
i32 ws_clear_reveal = 0;
i32 ws_gte_game_mode_cfg = 0;
i32 ws_precise_nclip_cfg = 0;
i32 ws_nw_phase_backdrop = 0, ws_nw_flat_backdrop = 0, ws_nw_backdrop = 0;
i32 ws_nw_textured_edges = 0, g_ws_tex_edge_pct = 0;
i32 ws_nw_hud_corners = 0, ws_nw_hud_tag_rects = 0;
u32 ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
i32 g_ws_bd_margin = 0;
i32 ws_auto_cull_on_cfg = 0, ws_auto_backdrop_on_cfg = 0;
i32 ws_local_viewport_cfg = 0, ws_local_viewport_native = 0, ws_local_viewport_slot = 0;

u32 ws_gameplay_state_addr = 0;
i32 ws_gameplay_state_value_count = 0;
u32 ws_gameplay_state_values[WS_GATE_VALUES] = {};

i32 g_psx_ws_hooks = 0;

static u32 s_lv_state_addr = 0;
static i32 s_lv_state_value_count = 0;
static u32 s_lv_state_values[WS_GATE_VALUES] = {};
static i32 s_local_width_count = 0;
static u32 s_local_width_sites[16] = {};

namespace {

constexpr u32 kCodeMask = 0x1FFFFFFF;

inline int flag(int on) { return on ? 1 : 0; }
inline int clamp_count(int count, int cap) { return std::clamp(count, 0, cap); }
// Cross-multiplied to stay in integers: 16:9 compares 48 with 36 and is wider, while 4:3 compares
// 12 with 12 and is not.
inline bool wider_than_43() { return 3 * ws_cfg_num > 4 * ws_cfg_den; }
// Both halves must have been seen lately; the allowance of 8 keeps a short gap in either one from
// ending the split.
inline bool split_recent() { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }

bool value_listed(u32 word, const u32* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (values[i] == word)
            return true;
    return false;
}

// Never returns 0, so the result can be divided by even if both inputs are 0.
int gcd(int a, int b)
{
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a ? a : 1;
}

GpuDisplayInfo display()
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info;
}

}  // namespace

// Hooks are on only if a margin can arise at all and at least one feature would use it. Every
// setter that changes one of these inputs must call this, or the flag goes stale.
void ws_hooks_refresh()
{
    const bool margin_possible = ws_mode != 0 || ws_margin_override >= 0;
    const bool something = ws_cull_sites_configured() || ws_aspect_cone_configured() ||
                           psx_ws_backdrop_sites_configured() || s_local_width_count > 0 || ws_auto_cull_on_cfg ||
                           ws_auto_backdrop_on_cfg;
    g_psx_ws_hooks = margin_possible && something ? 1 : 0;
    ws_site_pages_refresh();
    core_execution_interpreter_special_refresh();
}

// ---- guest memory ----

u32 ws_guest_read32(u32 address)
{
    // The mask drops the segment bits and aligns down to a word, so 0x80001003 reads the word at
    // 0x1000. The RAM mask then folds mirrored addresses onto the real memory.
    const u32 p = address & 0x1FFFFFFC;
    if (p < PSX_RAM_BUFFER_SIZE)
        return psx_load_le32(ram + (p & g_psx_ram_mask));
    if (p >= PSX_SCRATCHPAD_BASE && p < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE)
        return psx_load_le32(scratchpad + (p - PSX_SCRATCHPAD_BASE));
    // Addresses outside RAM and the scratchpad, such as hardware registers, read as 0 and are not
    // accessed.
    return 0;
}

u16 ws_guest_read16(u32 address)
{
    const u32 p = address & 0x1FFFFFFE;
    if (p < PSX_RAM_BUFFER_SIZE)
        return psx_load_le16(ram + (p & g_psx_ram_mask));
    if (p >= PSX_SCRATCHPAD_BASE && p < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE)
        return psx_load_le16(scratchpad + (p - PSX_SCRATCHPAD_BASE));
    return 0;
}

u8 ws_guest_read8(u32 address)
{
    const u32 p = address & 0x1FFFFFFF;
    if (p < PSX_RAM_BUFFER_SIZE)
        return ram[p & g_psx_ram_mask];
    if (p >= PSX_SCRATCHPAD_BASE && p < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE)
        return scratchpad[p - PSX_SCRATCHPAD_BASE];
    return 0;
}

// ---- setters ----

void gpu_ws_configure(int num, int den, u32 anchor_addr, int hud_sprt, int mode)
{
    if (num <= 0)
        num = 4;
    if (den <= 0)
        den = 3;
    ws_cfg_num = num;
    ws_cfg_den = den;
    ws_mode = mode;
    if (mode == 1) {
        // The squash is 4:3 divided by the configured aspect. For 16:9 that is 36/48, which
        // reduces by 12 to 3/4.
        const int n = 4 * den, d = 3 * num, g = gcd(n, d);
        ws_xnum = n / g;
        ws_xden = d / g;
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    // Both refreshes read the mode and the aspect, so they come after the assignments.
    ws_hooks_refresh();
    ws_nw_sync_target();
}

void gpu_ws_set_margin_override(int pixels)
{
    ws_margin_override = pixels;
    // An override of 0 or more can turn the hooks on even in mode 0.
    ws_hooks_refresh();
}

void gpu_ws_set_cull_guard_pixels(int pixels) { ws_cull_guard_pixels = std::clamp(pixels, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int pixels) { ws_activation_guard_pixels = std::clamp(pixels, 0, 256); }
void gpu_ws_set_full_2d(int on) { ws_full_2d = flag(on); }

void gpu_ws_set_auto_ui_squash(int on)
{
    ws_auto_ui_squash = flag(on);
    gpu_ws_ui_prepass_reset();
}

void gpu_ws_set_auto_ui_in_place(int on) { ws_auto_ui_in_place = flag(on); }
void gpu_ws_set_auto_ui_proportional(int on) { ws_auto_ui_proportional = flag(on); }
void gpu_ws_set_clear_reveal(int on) { ws_clear_reveal = flag(on); }
void gpu_ws_set_gte_game_mode(int on) { ws_gte_game_mode_cfg = flag(on); }
void gpu_ws_set_local_view_only(int on) { ws_local_view_only = flag(on); }
void gpu_ws_set_local_view_scope(int on) { ws_local_view_scope = flag(on); }
void gpu_ws_set_local_viewport_native_wide(int on) { ws_local_viewport_native = flag(on); }
void gpu_ws_set_nw_phase_backdrop(int on) { ws_nw_phase_backdrop = flag(on); }
void gpu_ws_set_nw_hud_corners(int on) { ws_nw_hud_corners = flag(on); }

int gpu_ws_set_nw_hud_tag_rects(int on)
{
    ws_nw_hud_tag_rects = flag(on);
    return ws_nw_hud_tag_rects;
}

void gpu_ws_set_nw_backdrop(int on) { ws_nw_backdrop = flag(on); }
void gpu_ws_set_nw_flat_backdrop(int on) { ws_nw_flat_backdrop = flag(on); }

void gpu_ws_set_precise_nclip(int on)
{
    ws_precise_nclip_cfg = flag(on);
    gpu_pgxp_rederive_enable();
}

void psx_mod_set_native_wide_near_clip() {}

void gpu_ws_set_nw_textured_edges(int on, int percent)
{
    ws_nw_textured_edges = flag(on);
    g_ws_tex_edge_pct = percent;
}

void gpu_ws_set_nw_left_hud_packet_range(u32 lo, u32 hi)
{
    // Stored without segment bits, so addresses compared with this range must be masked in the
    // same way.
    ws_nw_left_hud_packet_lo = lo & kCodeMask;
    ws_nw_left_hud_packet_hi = hi & kCodeMask;
}

void gpu_ws_set_adaptive_backdrop_preload(int on) { g_ws_bd_margin = on ? -2 : 0; }

void gpu_ws_set_auto_hooks(int cull, int backdrop)
{
    ws_auto_cull_on_cfg = flag(cull);
    ws_auto_backdrop_on_cfg = flag(backdrop);
    ws_hooks_refresh();
}

void gpu_ws_set_gameplay_state_gate(u32 address, const u32* values, int count)
{
    // A null list counts as empty whatever the count says; longer lists are cut to the array's
    // size.
    const int n = values ? clamp_count(count, WS_GATE_VALUES) : 0;
    ws_gameplay_state_value_count = 0;
    ws_gameplay_state_addr = address;
    std::copy(values, values + n, ws_gameplay_state_values);
    ws_gameplay_state_value_count = n;
}

void gpu_ws_set_local_viewport_state_gate(u32 address, const u32* values, int count)
{
    const int n = values ? clamp_count(count, WS_GATE_VALUES) : 0;
    s_lv_state_value_count = 0;
    // An empty list also clears the address, and either condition alone makes
    // ws_local_viewport_gate_passes let everything through.
    s_lv_state_addr = values && count > 0 ? address : 0;
    std::copy(values, values + n, s_lv_state_values);
    s_lv_state_value_count = n;
}

void gpu_ws_set_local_viewport_width_sites(const u32* addresses, int count)
{
    const int n = addresses ? clamp_count(count, 16) : 0;
    s_local_width_count = 0;
    for (int i = 0; i < n; ++i)
        s_local_width_sites[i] = addresses[i] & kCodeMask;
    s_local_width_count = n;
    // The number of width sites is one of the inputs of the hook flag.
    ws_hooks_refresh();
}

void gpu_ws_set_netplay_local_viewport(int on, int slot)
{
    ws_local_viewport_cfg = flag(on);
    // Any slot other than 1 becomes 0, the left half.
    ws_local_viewport_slot = slot == 1 ? 1 : 0;
    ws_nw_sync_target();
}

// ---- derived quantities ----

int ws_local_viewport_gate_passes()
{
    if (s_lv_state_addr == 0 || s_lv_state_value_count == 0)
        return 1;
    return value_listed(ws_guest_read32(s_lv_state_addr), s_lv_state_values, s_lv_state_value_count) ? 1 : 0;
}

// Works out how one half of a vertical split is shown across the whole wide screen. Returns 0 and
// leaves the outputs untouched when the mode, aspect, split, gate or display does not allow it;
// each output pointer may be null.
int ws_local_viewport_layout(i32* x, i32* half_width, i32* presented_width, i32* offset)
{
    if (!ws_local_viewport_cfg || ws_mode != 2 || !wider_than_43() || !split_recent() ||
        !ws_local_viewport_gate_passes())
        return 0;
    const GpuDisplayInfo info = display();
    const i32 w = info.width;
    if (info.depth24 || info.blanked || (w & 1) || w < 2 || info.height == 0)
        return 0;
    const i32 h = w / 2;
    // The full width scaled to the configured aspect and rounded to nearest. At 320 and 16:9 this
    // is 427; the half is 160, which leaves 267 extra pixels.
    const s64 t = (static_cast<s64>(w) * ws_cfg_num * 3 + ws_cfg_den * 2) / (static_cast<s64>(ws_cfg_den) * 4);
    const i32 e = static_cast<i32>(std::max<s64>(t, h) - h);
    if (e < 2)
        return 0;
    if (x)
        *x = info.x + (ws_local_viewport_slot == 1 ? h : 0);
    if (half_width)
        *half_width = h;
    // The extra is halved first so both sides get the same amount: 267 gives 133 a side and a
    // presented width of 426.
    if (presented_width)
        *presented_width = h + 2 * (e / 2);
    if (offset)
        *offset = e / 2;
    return 1;
}

int gpu_ws_display_width()
{
    i32 half = 0;
    // While the local viewport is active, the "display" is one half of the split, so every margin
    // derived from this width is relative to that half.
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr))
        return half;
    const i32 w = display().width;
    return w > 0 ? w : 320;
}

int ws_disp_w() { return gpu_ws_display_width(); }

int ws_disp_x()
{
    i32 x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int gpu_ws_netplay_local_viewport_base_x() { return ws_disp_x(); }

int gpu_ws_netplay_local_viewport_width()
{
    i32 w = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &w, nullptr) ? w : 0;
}

int ws_nw_configured_offset()
{
    if (ws_mode != 2 || !wider_than_43())
        return 0;
    i32 offset = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &offset))
        return offset;
    const s64 w = gpu_ws_display_width();
    // The extra width on one side, rounded to nearest. For 16:9 at 320 it is (12 * 320 + 36) / 72,
    // which gives 53.
    return static_cast<int>(((3 * ws_cfg_num - 4 * ws_cfg_den) * w + 4 * ws_cfg_den) / (8 * ws_cfg_den));
}

int gpu_ws_configured_x_reveal() { return ws_nw_configured_offset(); }

// Both sides together, so 106 in the 16:9 example, and a presented width of 426.
int ws_nw_extra() { return ws_mode == 2 && !gpu_ws_present_native_43() ? 2 * ws_nw_configured_offset() : 0; }

int ws_nw_present_width()
{
    i32 presented = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, &presented, nullptr))
        return presented;
    return gpu_ws_display_width() + ws_nw_extra();
}

// The margin in display pixels on one side. The checks are in order of priority: the local-view
// restriction beats the override, and the override is returned without the guard pixels.
int psx_ws_x_margin()
{
    if (ws_local_view_only && !ws_local_view_scope)
        return 0;
    if (ws_margin_override >= 0)
        return ws_margin_override;
    if (ws_mode == 2 && wider_than_43()) {
        int o = ws_nw_configured_offset();
        // With a view configured the reveal is doubled, enough for the whole extra width to fall
        // on a single side.
        if (ws_view_configured())
            o *= 2;
        return o + ws_cull_guard_pixels;
    }
    if (ws_xnum == ws_xden || gpu_ws_present_native_43())
        return 0;
    const int w = gpu_ws_display_width(), half = w >= 64 ? w / 2 : 160;
    // In mode 1 a 3/4 squash at width 320 gives (160 * 1 + 1) / 3 = 53, the same reveal as mode 2.
    // The guard is added afterwards.
    return (half * (ws_xden - ws_xnum) + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}

int psx_ws_x_margin_320() { return psx_ws_pixels_to_320(psx_ws_x_margin()); }

// Rescales display pixels to a 320-wide screen, rounding to nearest: 100 pixels at width 512
// become 63. Widths of 320 and 321 have the same half of 160 and need no scaling; below 64 the
// value is passed through.
int psx_ws_pixels_to_320(int m)
{
    const int w = gpu_ws_display_width();
    if (w < 64 || w == 320 || w == 321)
        return m;
    return static_cast<int>((static_cast<s64>(m) * 160 + w / 4) / (w / 2));
}

int psx_ws_activation_margin()
{
    const int m = psx_ws_x_margin();
    // The guard only extends an existing margin; without one, activation stays exactly as the game
    // has it.
    return m <= 0 ? 0 : m + ws_activation_guard_pixels;
}

int gpu_ws_precise_nclip_enabled() { return ws_precise_nclip_cfg && psx_ws_x_margin() > 0 ? 1 : 0; }
int gpu_ws_local_view_only() { return ws_local_view_only; }
int gpu_ws_nw_flat_backdrop_enabled() { return ws_nw_flat_backdrop; }

int psx_ws_is_local_viewport_width_site(u32 address)
{
    const u32 a = address & kCodeMask;
    for (int i = 0; i < s_local_width_count; ++i)
        if (s_local_width_sites[i] == a)
            return 1;
    return 0;
}

// Widens a viewport width only when it is exactly half the display, the sign of one side of a
// split. In mode 1 at 16:9, 160 becomes 214, rounded up so the widened view leaves no gap;
// anything else is returned unchanged.
u32 psx_ws_local_viewport_width(u32 w)
{
    const s32 width = static_cast<s32>(w);
    if (!ws_local_viewport_cfg || ws_mode != 1 || !split_recent() || !ws_local_viewport_gate_passes() || width <= 0 ||
        2 * width != display().width)
        return w;
    const s64 num = static_cast<s64>(width) * ws_xden;
    return static_cast<u32>((num + ws_xnum - 1) / ws_xnum);
}

int ws_vertical_split_active() { return split_recent() && ws_local_viewport_gate_passes() ? 1 : 0; }
int gpu_last_frame_vertical_split_screen() { return ws_vertical_split_active(); }

void gpu_vertical_split_debug(int* active, int* left_age, int* right_age)
{
    if (active)
        *active = ws_vertical_split_active();
    if (left_age)
        *left_age = split_recent_left_age;
    if (right_age)
        *right_age = split_recent_right_age;
}

// Chooses which framebuffer the wide target follows, from the current display and drawing area.
// The cases run from most to least specific, and each one ends the search.
void ws_nw_sync_target()
{
    if (ws_mode != 2 || gpu_ws_present_native_43()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int offset = ws_nw_configured_offset();
    gr_wide_configure(ws_nw_present_width(), offset);
    const GpuDisplayInfo info = display();
    i32 lx = 0, lw = 0;
    if (ws_local_viewport_layout(&lx, &lw, nullptr, nullptr) && lw > 0 && info.height > 0) {
        // Only drawing that touches the local player's half selects it; other drawing makes no
        // target call here.
        if (draw_area_right >= lx && draw_area_left < lx + lw && draw_area_bottom >= draw_area_top)
            gr_wide_set_target(lx);
        return;
    }
    // The local viewport is wanted but its layout failed, so the wide target is turned off and the
    // full-screen cases below are not tried.
    if (ws_local_viewport_cfg) {
        gr_wide_disable_target();
        return;
    }
    // The drawing area overlaps the picture on screen, so the target follows the display's left
    // edge.
    if (!info.depth24 && !info.blanked && info.width > 0 && info.height > 0 && draw_area_right >= info.x &&
        draw_area_left < info.x + info.width && draw_area_bottom >= info.y && draw_area_top < info.y + info.height) {
        gr_wide_set_target(info.x);
        return;
    }
    // Drawing away from the displayed picture still counts if its left edge is one of the known
    // framebuffer bases, as when a back buffer is drawn before it is shown.
    if (std::find(ws_fb_base, ws_fb_base + ws_fb_n, draw_area_left) != ws_fb_base + ws_fb_n) {
        gr_wide_set_target(draw_area_left);
        return;
    }
    gr_wide_disable_target();
}

// ---- the debug record ----

void gpu_ws_get_debug(GpuWsDebug* out)
{
    if (!out)
        return;
    *out = {};
    const int native = gpu_ws_present_native_43();
    out->configured = ws_xnum != ws_xden;
    // Both flags follow the squash fraction, so they are 0 in mode 2, where nw_extra shows the
    // widening.
    out->active = out->configured && !native;
    out->game_mode = ws_game_mode();
    out->native_43 = native;
    out->margin = psx_ws_x_margin();
    out->activation_margin = psx_ws_activation_margin();
    out->squash_num = ws_xnum;
    out->squash_den = ws_xden;
    out->mode = ws_mode;
    out->nw_extra = ws_nw_extra();
    out->view_anchor = ws_view_configured();
    WsView view;
    ws_view_packet(&view);
    out->view_left = view.left;
    out->view_right = view.right;
    out->view_shift = view.shift;
    out->view_pad_left = view.pad_left;
    out->view_pad_right = view.pad_right;
    out->host_bg_generation = g_bg2d_host_generation;
    out->frame = ws_frame();
    out->last_tag_frame = ws_last_tag_stamp;
    out->last_3d_frame = ws_last_3d_stamp;
    out->gte_prev_verts = ws_gte_prev_verts;
    out->sust_world3d_frame = ws_sust_world3d_stamp;
    out->ovh_prev = ws_ovh_prev;
    out->sust_ovh_frame = ws_sust_ovh_stamp;
    out->ui_configured = ws_auto_ui_squash;
    out->ui_in_place = ws_auto_ui_in_place;
    out->ui_dense = ws_auto_ui_dense;
    // 0xFFFF is the "no rank" marker and is reported as -1.
    out->ui_list_rank = ws_ui_prepass_rank == 0xFFFF ? -1 : ws_ui_prepass_rank;
    out->ui_candidates = ws_auto_ui_candidate_count;
    out->ui_transforms = ws_auto_ui_transform_count;
    ws_aspect_cone_counters(out->cone, out->cone_queue_high);
    psx_ws_angle_stats(&out->angle_calls, &out->angle_identity, &out->angle_max_vanilla, &out->angle_max_widened);
    out->bd_veto = ws_bd_veto_active();
    const WsBackdropTracker& t = ws_bdx;
    out->bd_eval_frame = static_cast<i32>(t.eval_frame);
    out->bd_rect_count = t.eval_rects;
    out->bd_last_short_frame = static_cast<i32>(t.last_short_frame);
    out->bd_full = t.full;
    out->bd_short = t.short_of_edges;
    out->bd_rect_x0 = t.eval_min_x;
    out->bd_rect_x1 = t.eval_max_x;
    out->bd_reveal = t.reveal;
    out->bd_cover_pct = t.cover_pct;
    out->bd_cover_left_pct = t.left_pct;
    out->bd_cover_right_pct = t.right_pct;
    out->bd_evaluations = t.evaluations;
    out->bd_short_frames = t.short_frames;
}
