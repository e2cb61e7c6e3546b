/*
 * Decides for each frame whether to present and by which route. A frame first passes the holds,
 * then a blanked display takes its own short path; otherwise the geometry is worked out once into
 * a frame description, logged in the present ring, and offered to the stereo, OpenGL, Vulkan and
 * CPU routes in that order. The 24-bit cutover state lives across frames and is fed before
 * scanout, and the load flags make the first frame after a window load present even when blank.
 */
#include "frontend/present/present_route.h"

#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "framegen/stereo.h"
#include "framegen/vk_backend.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/host_window.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/present_ring.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/host_pump.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_present.h"
#include "gpu/renderer_stereo.h"
#include "netplay/netplay.h"
#include "netplay/netplay_rollback.h"
#include "netplay/present_netplay.h"
#include "psx_cycles.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"

i32 s_disabled_frame_presented = 0;
i32 s_force_present_after_load = 0;

namespace {

constexpr int kCutoverBlackFrames = 2;

int s_d24_cutover_blank = 0;
// Armed while 1: the next start of decoding in 24-bit mode gets black frames.
int s_d24_saw_gap = 1;
int s_d24_prev_mdec = 0;
// Highest valid tick let through to presenting; it only rises.
u32 s_netplay_present_sim_watermark = 0;

bool valid_tick(u32 tick) { return tick != 0 && tick != 0xFFFFFFFFu; }

// While a rollback resimulates, frames already presented are held; true when this frame presents nothing
// else.
bool netplay_resimulation_holds()
{
    const u32 tick = psx_netplay_sim_tick();
    bool hold = false;
    if (psx_netplay_is_resimulating()) {
        const u32 remaining = psx_netplay_rb_confirmed_remaining();
        // With the watermark at 100, a replayed tick 98 is held unless the catch-up allows it,
        // while tick 101 counts as new.
        const bool presented_already = !valid_tick(tick) || tick <= s_netplay_present_sim_watermark;
        hold = psx_netplay_rb_fmv_media_active() ||
               (presented_already && !netplay_replay_catchup_should_live_present(remaining));
    }
    if (hold) {
        netplay_hold_last_present_tick();
        return true;
    }
    if (valid_tick(tick) && tick > s_netplay_present_sim_watermark)
        s_netplay_present_sim_watermark = tick;
    return false;
}

bool present_blank(const GpuDisplayInfo& info)
{
    // Drops the stored frame, so the first picture after the blank is not averaged with one from
    // before it.
    smooth_60_reset();
    present_ring_commit(PRESENT_BLANK, info.width, info.height, 0);
    // One black present serves a whole run of blanked frames; later ones return true without
    // drawing, unless a load forces one more.
    if (s_disabled_frame_presented && !s_force_present_after_load)
        return true;
    s_disabled_frame_presented = 1;
    s_force_present_after_load = 0;
    if (video_state().gl_active)
        g_renderer_present->present_blank();
    else if (video_state().vk_active)
        vk_renderer_present_blank();
    else if (!sw_present_black())
        return false;
    netplay_note_present();
    return true;
}

}  // namespace

// Starts the black frames when decoding goes from idle to recent in 24-bit mode. The short window
// finds that edge and the long one re-arms it, so a pause longer than 3 but within 30 resumes
// without another black cutover.
void depth24_cutover_tick(int is_24bit)
{
    if (!is_24bit) {
        s_d24_cutover_blank = 0;
        s_d24_prev_mdec = 0;
        s_d24_saw_gap = 1;
        return;
    }
    const int recent = mdec_recently_active(3) ? 1 : 0;
    if (!mdec_recently_active(30))
        s_d24_saw_gap = 1;
    if (recent && s_d24_saw_gap && !s_d24_prev_mdec) {
        s_d24_cutover_blank = kCutoverBlackFrames;
        s_d24_saw_gap = 0;
    }
    s_d24_prev_mdec = recent;
}

void present_route_reset_after_window_load(int movie, int depth24_or_mdec)
{
    s_d24_cutover_blank = 0;
    if (!movie)
        return;
    // A movie restored midway is not a new start, so the cutover is disarmed until the decoder has
    // been idle for the long window or the display leaves 24-bit mode.
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = depth24_or_mdec ? 1 : 0;
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, u32* pixels, int width)
{
    if (!pixels || width == 0)
        return;
    const int staged = gpu_depth24_stage_scanout(info, pixels, width, video_state().video_depth24_trailing_margin);
    // The countdown moves only when staging returned non-zero, so a call that staged nothing does
    // not use up a black frame.
    if (staged && width >= 8 && s_d24_cutover_blank > 0) {
        --s_d24_cutover_blank;
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(info->field_height);
        for (size_t i = 0; i < n; ++i)
            pixels[i] = 0xFF000000u;
    }
}

int present_needs_drawing() { return host_osd_needs_present() || present_shot_pending() ? 1 : 0; }

bool present_route_frame()
{
    // A window the system may have lost the contents of is drawn again whole, whatever did not change.
    if (host_window_take_damage()) {
        // Without this a blanked display would count as already painted and skip its black
        // present.
        s_disabled_frame_presented = 0;
        sw_present_forget_shown();
        if (video_state().gl_active)
            g_renderer_present->invalidate_present();
    }
    if (gpu_depth24_present_hold_tick())
        return false;
    // Both holds return before the cutover tick and the ring commit, so a held frame changes
    // neither.
    if (netplay_resimulation_holds())
        return false;
    if (s_force_present_after_load && video_state().gl_active)
        g_renderer_coherence->flush_cpu_uploads();

    SwPresentFrame f{};
    gpu_get_display_info(&f.info);
    const GpuDisplayInfo& info = f.info;
    depth24_cutover_tick(info.depth24);
    if (info.blanked || info.width <= 0 || info.height <= 0)
        return present_blank(info);

    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    const bool depth24 = info.depth24 != 0;
    f.native43 = depth24 || video_state().ws_engaged || gpu_ws_present_native_43();
    // Interpolation is suspended for 4:3 presents and also while the movie decoder was recently
    // active.
    if (video_state().gl_active)
        g_renderer_present->set_interpolation_suspended(f.native43 ? 1 : (mdec_recently_active(2) ? 1 : 0));
    f.presented_height = depth24 && info.field_height ? info.field_height : info.height;

    // The local player's view or half of the picture (netplay only).
    f.local_view = netplay_game_local_view(&info, &f.view[0], &f.view[1], &f.view[2], &f.view[3]);
    // A local view takes precedence over a split-screen slot; a negative slot means that no half
    // is singled out.
    const int slot = f.local_view ? -1 : netplay_local_viewport_slot();
    f.local_wide_viewport = slot >= 0 && !video_state().ws_engaged && ws_native_wide_active() && gr_wide_supported() &&
                            gpu_ws_netplay_local_viewport_width() > 0;

    f.wide = !depth24 && !f.native43 && !video_state().ws_engaged && ws_native_wide_active() && gr_wide_supported() &&
             !f.local_view && (slot < 0 || f.local_wide_viewport);
    // A 320-pixel display with 106 extra columns is presented 426 wide; a local wide viewport
    // brings its own width instead.
    f.presented_width = !f.wide                 ? info.width
                        : f.local_wide_viewport ? gpu_ws_netplay_local_viewport_width()
                                                : info.width + ws_nw_extra();
    f.wide_x = f.local_wide_viewport ? gpu_ws_netplay_local_viewport_base_x() : info.x;

    // The larger scale wins, held to 1 to 4, and the buffer grows with its square: 320 x 240 at
    // scale 2 needs 307,200 pixels.
    int s = video_state().video_scale > gr_scale() ? video_state().video_scale : gr_scale();
    s = s < 1 ? 1 : s > 4 ? 4 : s;
    const int rows = info.height > f.presented_height ? info.height : f.presented_height;
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(f.presented_width) * rows * s * s))
        return true;

    if (video_state().ws_engaged)
        f.fill = false;
    else if (g_netplay_local_viewport != 1 || g_netplay_local_viewport_projection)
        f.fill = video_state().ws_native_wide != 0;
    else
        f.fill = g_ws_projection_mode == 2;

    // Committed before the route is known; the pointer is kept so that the CPU path can correct
    // the entry.
    PresentRingRecord* record = present_ring_commit(f.native43 ? PRESENT_NATIVE43
                                                    : f.wide   ? PRESENT_WIDE
                                                               : PRESENT_CANONICAL,
                                                    info.width, f.presented_height, f.presented_width);

    // With gl_fbo_present set, the direct OpenGL routes are passed over and the frame reaches the
    // CPU path at the end, as does a 24-bit picture without a local view.
    const bool direct_gl = video_state().gl_active && !video_state().gl_fbo_present;
    // A published stereo pair, side by side, while it is fresh.
    unsigned left = 0, right = 0;
    int eye_w = 0, eye_h = 0;
    u64 pair_cycle = 0;
    // The draw comes last in the condition, so it runs only for a fresh pair, and its failure
    // falls through to the ordinary routes.
    if (direct_gl && !depth24 && g_renderer_stereo->stereo_current(&left, &right, &eye_w, &eye_h, &pair_cycle) &&
        render_pass_stereo_pair_fresh(pair_cycle, psx_get_cycle_count(), g_psx_vblank_cycles) &&
        g_renderer_stereo->present_stereo_pair()) {
        netplay_note_present();
        return true;
    }
    if (direct_gl && f.local_view) {
        // The first two view values are offsets from the display origin, the last two the size.
        g_renderer_present->present_vram(f.view[0] + info.x, f.view[1] + info.y, f.view[2], f.view[3],
                                         video_state().video_aa, 1);
        netplay_note_present();
        return true;
    }
    if (direct_gl && !depth24 && slot >= 0 && !f.local_wide_viewport) {
        const int half = info.width / 2;
        // Slot 1 is aligned to the right edge: at width 320 it starts at column 160, and at 321 it
        // starts at 161, leaving out the middle column.
        g_renderer_present->present_vram(info.x + (slot == 1 ? info.width - half : 0), info.y, half, info.height,
                                         video_state().video_aa, 0);
        netplay_note_present();
        return true;
    }
    if (direct_gl && !depth24) {
        if (!f.wide) {
            g_renderer_present->present_vram(info.x, info.y, f.presented_width, info.height, video_state().video_aa,
                                             f.native43 || f.fill ? 1 : 0);
            netplay_note_present();
            return true;
        }
        if (g_renderer_present->present_wide_fbo(f.wide_x, info.y, info.height, video_state().video_aa)) {
            netplay_note_present();
            return true;
        }
        // The wide present failed: the CPU image of the same frame instead.
    }
    // A split-screen slot skips Vulkan's own presents and goes through the CPU image below.
    if (video_state().vk_active && slot < 0) {
        if (depth24) {
            depth24_stage_scanout(&info, sdl_pixel_buf, f.presented_width);
            sw_present_forget_shown();  // the buffer no longer holds the picture the window shows
            vk_renderer_present_cpu(sdl_pixel_buf, f.presented_width, f.presented_height, 0, f.native43 ? 1 : 0);
        } else if (!f.wide || !vk_renderer_present_wide(info.x, info.y, info.height, video_state().video_aa)) {
            vk_renderer_present_vram(info.x, info.y, f.presented_width, info.height, video_state().video_aa,
                                     f.native43 || f.fill ? 1 : 0);
        }
        netplay_note_present();
        return true;
    }

    if (video_state().gl_active && !depth24)
        g_renderer_coherence->sync_cpu();  // the CPU copy of VRAM must be current before it is scanned out
    if (!sw_present_frame(&f))
        return false;
    if (f.wide_fell_back) {
        // The entry was logged as wide before the outcome was known, so its kind and width now
        // follow what was shown.
        record->kind = PRESENT_CANONICAL;
        record->fallback = 1;
        record->presented_width = static_cast<u16>(info.width);
    }
    netplay_note_present();
    return true;
}
