/*
 * Takes presentation, pacing, disc and rumble requests from mods and turns them into globals and
 * shared video state that other code reads. A setter that refuses a value does so before it writes
 * anything, so the earlier setting stays in force. The widescreen part works in two steps: one
 * function picks a projection mode and ratio from its arguments alone, and the refresh gathers
 * those arguments, then hands a changed result to the GTE and the GPU. The last result is cached,
 * and a cached mode of -1 makes the next refresh that gets that far apply again.
 */
#include "frontend/present/mod_presentation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "config/active_files.h"
#include "devices/gte_extensions.h"
#include "execution/fntrace.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/renderer_choice.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_present.h"
#include "mods/mod_activation.h"
#include "netplay/netplay.h"
#include "netplay/netplay_entry.h"
#include "widescreen/ws_config.h"

i32 g_ws_adaptive_view = 0;
// The widest aspect the adaptive view may reach; 0:0 stands for no upper limit.
i32 g_ws_adaptive_max_num = 16, g_ws_adaptive_max_den = 9;

// The projection last applied. Mode -1 equals none of the modes 0 to 2 that can be chosen, so it
// forces a new application.
i32 g_ws_projection_mode = -1, g_ws_projection_num = 4, g_ws_projection_den = 3;
i32 g_frame_interpolation_blend = 0, g_frame_interpolation_source = 0;

namespace {

// In order of registration. Nothing removes an entry, so an index stays good once handed out; a
// hook registered twice is listed twice.
std::vector<PsxModFrameHook> s_mod_frame_hooks;

// Accepts 4:3 and wider, compared by cross-multiplying to stay in integers: 16:9 gives 48 >= 36
// and passes, 5:4 gives 15 >= 16 and fails. The limit of 99 is tested first, which keeps the
// products small.
bool aspect_valid(u32 num, u32 den) { return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4; }

void store_aspect(int num, int den)
{
    video_state().video_aspect_num = num;
    // The denominator goes last, with release order: a thread that loads it with acquire and sees
    // the new value also sees the numerator written before it.
    std::atomic_ref<i32>(video_state().video_aspect_den).store(den, std::memory_order_release);
}

void vsync_forced_off()
{
    video_state().video_vsync = 0;
    mod_runtime_note_vsync_forced_off();
}

}  // namespace

int psx_mod_set_fixed_display_aspect(u32 num, u32 den)
{
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "kivrel: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    store_aspect(static_cast<int>(num), static_cast<int>(den));
    // The later call wins: a fixed aspect ends an adaptive view chosen before, though its stored
    // upper limit remains.
    g_ws_adaptive_view = 0;
    std::printf("kivrel: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(u32 max_num, u32 max_den)
{
    // Only both zeros together mean unlimited; 0:9 or 16:0 goes on to the range check and is
    // refused.
    const bool unlimited = max_num == 0 && max_den == 0;
    if (!unlimited && !aspect_valid(max_num, max_den)) {
        std::fprintf(stderr, "kivrel: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    // The aspect in force is left alone and serves as the initial one; only the switch and the
    // upper limit change.
    g_ws_adaptive_view = 1;
    g_ws_adaptive_max_num = static_cast<i32>(max_num);
    g_ws_adaptive_max_den = static_cast<i32>(max_den);
    if (unlimited)
        std::printf("kivrel: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    video_state().video_aspect_num, video_state().video_aspect_den);
    else
        std::printf("kivrel: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    video_state().video_aspect_num, video_state().video_aspect_den, max_num, max_den);
    return 1;
}

int psx_mod_set_native_vblank_rate(u32 fps)
{
    // Zero means uncapped and skips the range of 60 to 1000.
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "kivrel: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_mod_native_vblank_rate = 1;
    // Milliseconds per frame: 60 gives 16.6667 and 240 gives 4.1667. Zero needs its own case, as
    // the division would yield infinity.
    const double period = fps == 0 ? 0.0 : 1000.0 / fps;
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    // Waiting for a 60 Hz display would hold back a faster or uncapped rate. At exactly 60 the
    // user's vsync setting stays as it is.
    if (fps == 0 || fps > 60)
        vsync_forced_off();
    if (fps == 0)
        std::printf("kivrel: mod selected uncapped native guest VBlank pacing\n");
    else
        std::printf("kivrel: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    return 1;
}

int psx_mod_set_frame_interpolation(u32 fps)
{
    // Zero asks for the display's own refresh rate. Neither case touches the guest's frame period,
    // unlike the native VBlank rate above.
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "kivrel: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    renderer_request(RENDERER_FROM_MOD, 1);
    vsync_forced_off();
    video_state().frame_interpolation = true;
    video_state().frame_interpolation_fps = static_cast<i32>(fps);
    if (fps == 0)
        std::printf("kivrel: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                    "stock (no motion vectors)\n");
    else
        std::printf("kivrel: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
                    "stock (no motion vectors)\n",
                    fps);
    return 1;
}

int psx_mod_set_frame_interpolation_blend(u32 blend)
{
    static const char* const kNames[3] = {"linear crossfade", "motion-adaptive clarity",
                                          "hold (render passes supply in-between frames)"};
    // The limit also keeps the index into kNames within its three entries, so a new blend needs a
    // name there as well.
    if (blend > 2) {
        std::fprintf(stderr, "kivrel: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    g_frame_interpolation_blend = static_cast<i32>(blend);
    // The renderer gets the value at once, besides the global, so the pacing interface must be in
    // place before a mod calls this.
    g_renderer_pacing->set_interpolation_blend(static_cast<int>(blend));
    std::printf("kivrel: frame-interpolation blend = %s\n", kNames[blend]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(u32 source)
{
    // 0 samples every guest VBlank, 1 only the guest's frame flips.
    if (source > 1) {
        std::fprintf(stderr, "kivrel: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_frame_interpolation_source = static_cast<i32>(source);
    std::printf("kivrel: frame-interpolation source = %s\n", source ? "guest frame flips" : "every guest VBlank");
    return 1;
}

int psx_mod_set_auto_skip_fmv(int on)
{
    // The parameter is signed, so both ends need a test; values other than 0 and 1 are refused,
    // not treated as true.
    if (on < 0 || on > 1) {
        std::fprintf(stderr, "kivrel: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    video_state().auto_skip_fmv = on;
    std::printf("kivrel: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_bezel_artwork(const char* path)
{
    // As an empty path is refused, this call cannot be used to clear artwork selected earlier.
    if (!path || !path[0]) {
        std::fprintf(stderr, "kivrel: mod rejected empty bezel artwork path\n");
        return 0;
    }
    video_state().bezel_path = path;
    renderer_request(RENDERER_FROM_MOD, 1);
    std::printf("kivrel: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_load_acceleration(u32 multiplier, u32 release_frames)
{
    // Only the upper limits are checked; zero is accepted for either value.
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "kivrel: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = static_cast<int>(multiplier);
    g_mod_load_release_frames = static_cast<int>(release_frames);
    return 1;
}

int psx_mod_set_disc_speed(u32 divisor, u32 instant_budget)
{
    // Two exclusive forms: a divisor of 1 to 1024, where the budget is ignored, or divisor 0 with
    // a budget of 1 to 256. So (4, 100) stores divisor 4 and instant rate -1, (0, 16) stores 0 and
    // 16, and (0, 0) is refused.
    const bool divided = divisor >= 1 && divisor <= 1024,
               instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
    if (!divided && !instant) {
        std::fprintf(stderr, "kivrel: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                     instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = static_cast<int>(divisor);
    g_mod_disc_instant_rate = divided ? -1 : static_cast<int>(instant_budget);
    return 1;
}

int psx_mod_set_host_rumble(u32 player, u32 on, u32 strength)
{
    if (player != 0)
        return 0;
    // The request is dropped but still reported as accepted, so the mod gets the same answer
    // whether or not this host rumbles. During resimulation a frame runs again and would repeat
    // its rumble.
    if (psx_netplay_active() && (psx_netplay_is_resimulating() || psx_netplay_input_player() != 0))
        return 1;
    g_mod_rumble.on = on ? 1 : 0;
    // Larger strengths are clamped, not refused: 300 becomes 255.
    g_mod_rumble.strength = static_cast<i32>(strength > 255 ? 255 : strength);
    g_mod_rumble.stamp = g_rumble_vblank;
    // Must stay the last store: a reader that takes the pending flag with acquire then finds on,
    // strength and stamp complete.
    std::atomic_ref<i32>(g_mod_rumble.pending).store(1, std::memory_order_release);
    return 1;
}

void psx_mod_set_texture_filter(int filter)
{
    // There is no return value, so an unknown filter is ignored without notice.
    if (filter < 0 || filter > 2)
        return;
    std::atomic_ref<int>(g_mod_texfilter).store(filter, std::memory_order_release);
    gr_set_texture_filter(filter);
}

int psx_mod_set_widescreen_hud_size(int mode)
{
    if (mode < 0 || mode > 1)
        return 0;
    gpu_ws_set_auto_ui_proportional(mode);
    return 1;
}

int psx_mod_set_savestate_blocked(int blocked)
{
    savestate_set_title_blocked(blocked);
    return 1;
}

int psx_mod_set_rewind_blocked(int blocked)
{
    psx_rewind_set_title_blocked(blocked);
    return 1;
}

int mod_register_frame_hook(PsxModFrameHook hook)
{
    if (!hook)
        return 0;
    s_mod_frame_hooks.push_back(hook);
    return 1;
}

int mod_frame_hook_count() { return static_cast<int>(s_mod_frame_hooks.size()); }

PsxModFrameHook mod_frame_hook_at(int index)
{
    // An index out of range gives null. Access by index also survives a hook that registers
    // another during a walk, when the vector may move its storage.
    return index >= 0 && index < mod_frame_hook_count() ? s_mod_frame_hooks[static_cast<size_t>(index)] : nullptr;
}

int psx_smooth_60fps_set(int on)
{
    video_state().smooth_60fps = on != 0;
    // Returns the state now in force, not success: switching off returns 0.
    return video_state().smooth_60fps ? 1 : 0;
}

void psx_video_set_scanlines(int on, float strength)
{
    video_state().video_scanlines = on != 0;
    // A strength outside 0 to 1, or NaN, keeps the stored one, so passing -1 only switches the
    // effect. The renderer below gets the stored strength, not the argument.
    if (strength >= 0.0f && strength <= 1.0f)
        video_state().video_scanline_strength = strength;
    g_renderer_present->set_scanlines(on, video_state().video_scanline_strength);
}

int psx_video_get_scanlines(float* strength)
{
    if (strength)
        *strength = video_state().video_scanline_strength;
    return video_state().video_scanlines ? 1 : 0;
}

void psx_ws_set_native_wide(int on)
{
    video_state().ws_native_wide = on != 0 ? 1 : 0;
    // Drops the cached projection so that the refresh reaches the GTE and GPU even if the choice
    // comes out the same.
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide() { return video_state().ws_native_wide; }

u32 psx_presentation_fast_forward() { return s_presentation_fast_forward; }

// Each output pointer may be null and is then skipped; without an active configuration the path is
// the text "(null)", not a null pointer.
void debug_get_fmv_config(i32* auto_skip, i32* total_table, i32* movie_id, i32* no_xa_hold, const char** config_path)
{
    if (auto_skip)
        *auto_skip = video_state().auto_skip_fmv;
    if (total_table)
        *total_table = video_state().fmv_skip_total_table;
    if (movie_id)
        *movie_id = video_state().fmv_skip_movie_id;
    if (no_xa_hold)
        *no_xa_hold = video_state().fmv_skip_no_xa_hold;
    if (config_path)
        *config_path = g_active_config_path ? g_active_config_path : "(null)";
}

WsProjection widescreen_projection_choice(const WsProjectionInputs& in)
{
    const bool local_view = in.local_viewport == 1;
    // A local viewport with its own projection rules native drawing out; in netplay a local
    // viewport uses it only while the screen is split vertically; otherwise the setting decides.
    int native;
    if (local_view && in.local_projection)
        native = 0;
    else if (local_view && in.netplay_active)
        native = in.vertical_split;
    else
        native = in.native_wide;
    WsProjection p = {1, in.num, in.den};
    // Cross-multiplied, so 8:6 counts as 4:3 too. This comes before the native test: a 4:3 picture
    // gets mode 0 even with native wide on.
    if (in.num * 3 == in.den * 4) {
        p.mode = 0;
    } else if (native) {
        p.mode = 2;
    } else if (in.local_view_only) {
        p.mode = 0;
    } else if (local_view && in.netplay_active && in.vertical_split && in.num * 3 > in.den * 4 && !in.display_blanked &&
               !in.display_depth24 && in.display_width >= 2 && in.display_height != 0) {
        // Reached only with the local projection set, since a vertical split would otherwise have
        // chosen mode 2 above. The aspect is doubled and reduced: 16:9 becomes 32:9, and 21:9
        // becomes 42:9, then 14:3.
        const int g = std::gcd(2 * in.num, in.den);
        p.num = 2 * in.num / g;
        p.den = in.den / g;
    }
    return p;
}

void refresh_widescreen_projection()
{
    // Until the game has started the picture is put at plain 4:3, once, with ws_engaged as the
    // mark. These calls bypass the cache, so it is invalidated here.
    if (!video_state().ws_engaged && !fntrace_is_game_started()) {
        video_state().ws_engaged = 1;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, video_state().ws_anchor_addr, 0, 0);
    }
    const float fov = video_state().fov_scale;
    // The scale is passed as a ratio to 1000, rounded to the nearest: 1.25 becomes 1250. The lower
    // bound of 1 keeps a tiny scale from rounding to zero. This runs before the return below, so
    // the field of view follows its setting even while ws_engaged is set.
    if (fov > 0.0f && fov != 1.0f)
        gte_set_fov_scale(1000, std::max(1, static_cast<int>(fov * 1000.0f + 0.5f)));
    else
        gte_set_fov_scale(1, 1);
    if (video_state().ws_engaged)
        return;

    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // Filled by position: the order must match the fields of WsProjectionInputs, and a swap of two
    // integers could pass the compiler.
    const WsProjectionInputs in = {video_state().video_aspect_num,
                                   video_state().video_aspect_den,
                                   video_state().ws_native_wide,
                                   psx_netplay_active(),
                                   g_netplay_local_viewport,
                                   g_netplay_local_viewport_projection,
                                   gpu_last_frame_vertical_split_screen(),
                                   gpu_ws_local_view_only(),
                                   d.blanked,
                                   d.depth24,
                                   d.width,
                                   d.height};
    const WsProjection p = widescreen_projection_choice(in);
    const int mode = p.mode, num = p.num, den = p.den;
    // Only mode and ratio are compared. A new anchor address or HUD setting alone does not get
    // past this; reset the cached mode to -1 to push one through.
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den)
        return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    // Only mode 1 widens the GTE's projection. Modes 0 and 2 keep it at 4:3, while the GPU still
    // receives the chosen ratio along with the mode.
    if (mode == 1)
        gte_set_display_aspect(num, den);
    else
        gte_set_display_aspect(4, 3);
    gpu_ws_configure(num, den, video_state().ws_anchor_addr, video_state().ws_hud_sprt, mode);
}

namespace {

// The display aspect numerator:9 that a netplay split screen asks for, with the adaptive view off.
void set_fixed_aspect(u32 numerator)
{
    video_state().video_aspect_num = static_cast<i32>(numerator);
    video_state().video_aspect_den = 9;
    g_ws_adaptive_view = 0;
    std::printf("kivrel: mod selected fixed display aspect %u:%u\n", numerator, 9u);
}

}  // namespace

void apply_netplay_local_viewport_aspect(bool netplay)
{
    // Outside netplay, or without a local viewport or a requested aspect, only the viewport is
    // switched off; the display aspect stays as it was.
    if (!netplay || g_netplay_local_viewport != 1 || g_netplay_local_viewport_aspect == 0) {
        gpu_ws_set_netplay_local_viewport(false, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(true, psx_netplay_local_port());
    switch (g_netplay_local_viewport_aspect) {
    case 1:
        set_fixed_aspect(16);
        break;
    case 2:
        set_fixed_aspect(21);
        break;
    case 3:
        set_fixed_aspect(16);
        // Has to follow set_fixed_aspect, which clears the adaptive switch.
        g_ws_adaptive_view = 1;
        g_ws_adaptive_max_num = 21;
        g_ws_adaptive_max_den = 9;
        std::printf("kivrel: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n", 16, 9,
                    21u, 9u);
        break;
    case 4:
        // Keeps 21:9 if that is the current aspect and otherwise takes 16:9. An equal ratio such
        // as 7:3 also matches (63 == 63), while 4:3 does not (36 against 63).
        set_fixed_aspect(video_state().video_aspect_num * 9 == video_state().video_aspect_den * 21 ? 21 : 16);
        break;
    // An unknown code leaves the aspect alone, though the local viewport is already on.
    default:
        break;
    }
}
