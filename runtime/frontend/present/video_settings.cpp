/*
 * Keeps the player's video settings, resolves them against the title's values and plug-in
 * requests, and applies what can change while a session runs. A session start loads resolution and
 * look into video_state(). Later changes come through psx_video_apply_live or the appliers
 * registered with the host enhancements. Both resolution routes end in
 * video_resolution_apply_live, which has the renderer accept a scale before it is recorded as
 * applied. The first psx_video_current after a reset takes the snapshot that later restart
 * decisions are measured against, so it has to run before settings are changed.
 */
#include "frontend/present/video_settings.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

#include "config/active_files.h"
#include "config/user_settings.h"
#include "config/video_table.h"
#include "frontend/input/host_actions.h"
#include "frontend/present/dynres.h"
#include "frontend/present/host_window.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_dynres.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_present.h"
#include "mods/host_enh.h"
#include "mods/mod_activation.h"
#include "netplay/netplay.h"

namespace {

// Snapshot of the settings, filled by the first psx_video_current after a reset. It is meaningful
// only while s_video_boot_valid is true.
PsxHostVideoSettings s_video_boot{};
bool s_video_boot_valid = false;

// The resolution actually applied: read by the in-game menu's thread and the debug server.
std::mutex s_video_res_applied_mutex;
// Lines and supersampling are written and read as a pair under the mutex, so a reader on another
// thread never sees half of a change. Lines hold -2 for dynamic resolution; supersampling is in
// thousandths, so 1000 is 1x.
i32 s_video_res_applied_ir = 0;
i32 s_video_res_applied_ss = 1000;
std::atomic<i32> s_video_res_live_capable{0};
// Set when a live resolution change could not be made, cleared by the next one that succeeds or by
// a session reset.
std::atomic<i32> s_video_res_live_failed{0};

// Rounds up for positive b: 1080 over 240 is 4.5 and gives 5. The sum is formed in 64 bits, so
// adding b - 1 cannot overflow for the line counts passed here.
i32 ceil_div(s64 a, s64 b) { return static_cast<i32>((a + b - 1) / b); }

void store_applied(i32 lines, i32 ss)
{
    std::lock_guard<std::mutex> lock(s_video_res_applied_mutex);
    s_video_res_applied_ir = lines;
    s_video_res_applied_ss = ss;
}

// Recomputes the answer and publishes it for other threads. It depends on the current back end and
// renderer, so callers ask again instead of trusting the stored flag.
bool update_live_capable()
{
    const bool capable = video_state().gl_active && video_state().video_scale_applies &&
                         g_renderer_dynres->internal_scale_live_capable() != 0;
    s_video_res_live_capable.store(capable ? 1 : 0);
    return capable;
}

// The look in force: the title's own, with what the plug-ins asked for over it.
struct HostLook {
    i32 screen, scanlines, strength_pct, aa, texfilter, fmv_filter;
};

// In each request group -1 means no opinion and leaves the title's value. Nothing is stored here,
// so the session start and the live path share the same merge.
HostLook requested_look(const PsxHostEnhRequests& r)
{
    HostLook look = {video_state().title_look[0], video_state().title_look[1] != 0, video_state().title_look[2],
                     video_state().title_look[3], video_state().title_look[4],      video_state().title_look[5]};
    if (r.crt_requested) {
        if (r.screen_kind != -1)
            look.screen = r.screen_kind;
        if (r.scanlines != -1) {
            look.scanlines = r.scanlines != 0;
            // The plug-in's strength counts only when it turns scanlines on itself. If it turns
            // them off or leaves them at -1, the title's strength stays.
            if (look.scanlines)
                look.strength_pct = r.scanline_strength;
        }
    }
    if (r.image_requested) {
        if (r.smoothing != -1)
            look.aa = r.smoothing != 0;
        if (r.texture_filter != -1)
            look.texfilter = r.texture_filter;
        if (r.fmv_filter != -1)
            look.fmv_filter = r.fmv_filter;
    }
    return look;
}

// Leaves the scanline strength out, because the two callers treat it differently: the session
// start takes it as it is, the live path checks its range first.
void store_look(const HostLook& look)
{
    video_state().video_scanlines = look.scanlines != 0;
    video_state().video_screen = look.screen;
    video_state().video_aa = look.aa;
    video_state().video_texfilter = look.texfilter;
    video_state().video_fmv_filter = look.fmv_filter;
}

// A resolution a plug-in asks for (0 none).
i32 plugin_resolution(const PsxHostEnhRequests& r) { return r.resolution_requested ? r.resolution : 0; }

// Only what the player changed in the menu is written: the other values may be the run's overrides (the
// environment's render thread, the command line's renderer), which are no setting of theirs.
void save_choice(const PsxHostVideoSettings& was, const PsxHostVideoSettings& r)
{
    // Without a settings path there is nowhere to save, and the choice lasts only for this run.
    if (g_overlay_settings_path.empty())
        return;
    // A file that does not parse is left as the user wrote it: writing the record back would replace it
    // with defaults.
    try {
        // Each has_ flag is set together with its value, and only for a field that differs between
        // the two records. Internal resolution, scale and supersampling are not written here.
        KivrelV4::update_user_settings(g_overlay_settings_path, [&](KivrelV4::UserSettings& s) {
            if (r.fullscreen != was.fullscreen)
                s.has_fullscreen = true, s.fullscreen = static_cast<i32>(r.fullscreen);
            if (r.frame_generation != was.frame_generation)
                s.has_frame_generation = true, s.frame_generation = r.frame_generation != 0;
            if (r.renderer != was.renderer)
                s.has_renderer = true, s.renderer = static_cast<i32>(r.renderer);
            if (r.render_thread != was.render_thread)
                s.has_render_thread = true, s.render_thread = r.render_thread != 0;
            if (r.present_thread != was.present_thread)
                s.has_present_thread = true, s.present_thread = r.present_thread != 0;
        });
    } catch (const std::exception&) {
    }
}

}  // namespace

void psx_video_current(PsxHostVideoSettings* out)
{
    PsxHostVideoSettings r{};
    r.fullscreen = static_cast<u32>(psx_window_fullscreen_mode());
    r.frame_generation = video_state().frame_generation ? 1 : 0;
    r.renderer = static_cast<u32>(video_state().video_renderer);
    // Dynamic resolution is reported as -2, stored in an unsigned field; readers cast it back to
    // i32 before comparing.
    r.internal_resolution = static_cast<u32>(video_state().video_dynres ? -2 : video_state().video_internal_res);
    // Once the snapshot exists its scale is reported, so a scale changed live does not show up in
    // this field.
    r.scale = static_cast<u32>(s_video_boot_valid ? static_cast<i32>(s_video_boot.scale) : video_state().video_scale);
    r.render_thread = video_state().render_thread ? 1 : 0;
    r.present_thread = video_state().present_thread ? 1 : 0;
    r.supersampling_milli = static_cast<u32>(video_state().video_ss_milli);
    update_live_capable();
    // The first call also seeds the applied resolution, since at that point the configured one is
    // taken as in force. A null `out` is allowed and still takes the snapshot.
    if (!s_video_boot_valid) {
        s_video_boot = r;
        s_video_boot_valid = true;
        store_applied(static_cast<i32>(r.internal_resolution), static_cast<i32>(r.supersampling_milli));
    }
    if (out)
        *out = r;
}

// Leaves *out untouched until psx_video_current has taken a snapshot, so the caller should
// initialise it.
void psx_video_baseline(PsxHostVideoSettings* out)
{
    if (out && s_video_boot_valid)
        *out = s_video_boot;
}

// Makes the next psx_video_current take a fresh snapshot, which also overwrites the applied
// resolution pair.
void psx_video_reset_session()
{
    s_video_boot = PsxHostVideoSettings{};
    s_video_boot_valid = false;
    s_video_res_live_failed.store(0);
}

// Any pointer may be null. The pair is copied under one lock; the two flags are independent
// atomics read after it.
void psx_video_resolution_applied(i32* lines, i32* ss_milli, i32* live_capable, i32* live_failed)
{
    {
        std::lock_guard<std::mutex> lock(s_video_res_applied_mutex);
        if (lines)
            *lines = s_video_res_applied_ir;
        if (ss_milli)
            *ss_milli = s_video_res_applied_ss;
    }
    if (live_capable)
        *live_capable = s_video_res_live_capable.load();
    if (live_failed)
        *live_failed = s_video_res_live_failed.load();
}

// Applies the live part of a request, saves the player's changes and returns the bits for what
// still needs a restart. Fullscreen may change during netplay; resolution and frame generation may
// not.
u32 psx_video_apply_live(const PsxHostVideoSettings* requested)
{
    if (!requested)
        return 0;
    const PsxHostVideoSettings req = *requested;
    PsxHostVideoSettings cur;
    psx_video_current(&cur);
    const u32 changes = psx_host_video_live_changes(&cur, &req);
    const bool netplay = psx_netplay_active() != 0;

    if (changes & 0x01) {
        // Only a switch that succeeded (0) has the present cadence worked out again.
        if (psx_window_fullscreen_switch(static_cast<i32>(req.fullscreen)) == 0) {
            apply_present_cadence();
            log_present_cadence();
        }
    }
    if ((changes & 0x80) && !netplay) {
        const i32 lines = static_cast<i32>(req.internal_resolution);
        const i32 ss = static_cast<i32>(req.supersampling_milli);
        // Zero or an unchanged resolution means only the supersampling is new. The stored lines
        // and dynamic flag are passed back, so a dynamic session keeps its underlying line count
        // instead of having it replaced by -2.
        if (lines == 0 || lines == static_cast<i32>(cur.internal_resolution))
            video_resolution_apply_live(video_state().video_internal_res, video_state().video_dynres, ss);
        else
            video_resolution_apply_live(lines, lines == -2 ? 1 : 0, ss);
    }
    if ((changes & 0x40) && !netplay && video_state().gl_active) {
        // The wish is stored even when the render thread is not running; the renderer is told 1
        // only when both hold.
        video_state().frame_generation = req.frame_generation != 0;
        // Frame generation exists only while the render thread runs.
        const bool on = video_state().frame_generation && g_renderer_pacing->render_thread_active();
        g_renderer_pacing->set_frame_generation(on ? 1 : 0);
    }
    // `cur` was read before anything was switched, so it still shows what the player changed. A
    // frame generation change held back by netplay is saved too.
    save_choice(cur, req);

    // Restart needs are measured against the snapshot, except for resolution, which uses the
    // applied pair. A live change that worked therefore no longer counts as pending, while a
    // failed one still differs from the request.
    PsxHostVideoSettings applied = s_video_boot;
    i32 ir = 0, ss = 1000;
    psx_video_resolution_applied(&ir, &ss, nullptr, nullptr);
    applied.internal_resolution = static_cast<u32>(ir);
    applied.supersampling_milli = static_cast<u32>(ss);
    u32 bits = psx_host_video_restart_bits_backend(&applied, &req, 0);
    // During netplay, any requested change besides fullscreen also sets bit 8.
    if (netplay && (changes & ~0x01u))
        bits |= 8;
    return bits;
}

// The wanted values are stored first and stay stored even if the renderer refuses; the applied
// pair changes only on success. Returns whether the renderer took the new scale.
bool video_resolution_apply_live(i32 lines, i32 dynamic, i32 ss_milli)
{
    // Read before the state below changes, to tell later whether dynamic resolution was already
    // running.
    const bool dynres_was_on = dynres_enabled();
    video_state().video_internal_res = lines;
    video_state().video_dynres = dynamic ? 1 : 0;
    // Values outside 1000..4000 keep the current supersampling; host_resolution_apply_live passes
    // 0 for this purpose.
    if (ss_milli >= 1000 && ss_milli <= 4000)
        video_state().video_ss_milli = ss_milli;
    const i32 applied_lines = dynamic ? -2 : lines;

    bool ok = false;
    // apply_internal_resolution writes video_scale before the renderer has agreed, so the old
    // value is kept for a refusal.
    const i32 previous_scale = video_state().video_scale;
    if (update_live_capable()) {
        // With no preset from environment, mod or settings, apply_internal_resolution returns
        // without touching the scale. The title's scale is put back first, or the scale of the
        // previous preset would remain.
        if (!video_state().video_internal_res_env && psx_mod_internal_resolution_request() == 0 &&
            video_state().video_internal_res == 0)
            video_state().video_scale = video_state().title_scale;
        apply_internal_resolution(match_display_px_h(sdl_window));
        // Zero means refused. Otherwise the returned scale is the one recorded, even if it differs
        // from the one asked for.
        const int scale = g_renderer_dynres->set_internal_scale_live(video_state().video_scale);
        if (scale != 0) {
            std::printf("kivrel: internal scale %dx (live)\n", scale);
            video_state().video_scale = scale;
            store_applied(applied_lines, video_state().video_ss_milli);
            s_video_res_live_failed.store(0);
            dynres_setup();
            ok = true;
        }
    }
    if (!ok) {
        video_state().video_scale = previous_scale;
        s_video_res_live_failed.store(1);
        std::printf("kivrel: internal resolution change needs a relaunch (live change unavailable)\n");
    }

    // An environment value of 0 or more overrides the setting; a negative one leaves the decision
    // to it.
    const bool wanted =
        video_state().video_dynres_env >= 0 ? video_state().video_dynres_env != 0 : video_state().video_dynres != 0;
    if (wanted) {
        // Setup is skipped only if dynamic resolution was on before and still is. If setup leaves
        // it off, it is switched on by hand, provided the ceiling is at least 2.
        if (!(dynres_was_on && dynres_enabled())) {
            dynres_setup();
            if (!dynres_enabled() && g_renderer_dynres->dynamic_resolution_ceiling() >= 2)
                dynres_set_enabled(1);
        }
    } else {
        dynres_set_enabled(0);
    }
    return ok;
}

// Reads a factor such as "1.5x" as thousandths, without floating point: whole 1 and fraction 500
// give 1500. Returns 0 for null, text not starting with a digit, trailing characters or a result
// outside 1000..4000, so "4.5" gives 0.
i32 psx_ss_parse_milli(const char* text)
{
    if (!text || text[0] < '0' || text[0] > '9')
        return 0;
    const char* p = text;
    i32 whole = 0;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + (*p++ - '0');
        // Stopping here keeps a long run of digits from overflowing the integer.
        if (whole > 100)
            return 0;
    }
    i32 fraction = 0, digits = 0;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') {
            // Digits past the third are read but dropped: "1.2345" gives 1234.
            if (digits < 3) {
                fraction = fraction * 10 + (*p - '0');
                digits++;
            }
            p++;
        }
    }
    // Pads the fraction to thousandths: ".5" goes from 5 to 50 to 500.
    while (digits < 3) {
        fraction *= 10;
        digits++;
    }
    if (*p == 'x' || *p == 'X')
        p++;
    if (*p != '\0')
        return 0;
    i32 milli = whole * 1000 + fraction;
    return milli >= 1000 && milli <= 4000 ? milli : 0;
}

const char* psx_ir_label_for(i32 code)
{
    for (int i = 0; i < k_psx_ir_preset_count; i++)
        if (k_psx_ir_presets[i].lines == code)
            return k_psx_ir_presets[i].label;
    return nullptr;
}

// Turns a line count into a whole scale of the reference height. r is a line count, or -1 or -2 to
// match the display; other values up to 1 give scale 1. With display 1080, ss 1500 and ref 240 the
// target is 1620 lines, 6.75 rounds up to 7, and a max_scale of 4 would then make it 4.
i32 psx_resolve_internal_scale_ss_cap(i32 r, i32 ref, i32 display, i32 max_scale, i32 ss, i32 cap)
{
    if (r == -2)
        r = -1;
    bool match = r == -1;
    s64 t;
    if (ss > 1000) {
        ss = std::min(ss, 4000);
        if (match)
            t = display > 0 ? ceil_div(static_cast<s64>(display) * ss, 1000) : display;
        else if (r > 1)
            t = static_cast<s64>(r) * ss > 34560000 ? 34560 : ceil_div(static_cast<s64>(r) * ss, 1000);
        else
            return 1;
    } else {
        if (match)
            t = display;
        else if (r <= 1)
            return 1;
        else
            t = r;
    }
    if (ref <= 0)
        ref = 240;
    i32 scale = t > 0 ? std::min(ceil_div(t, ref), max_scale) : 1;
    // A target no taller than the reference stays at 1. This also raises a max_scale below 1 to a
    // usable scale.
    if (!(ref < t && scale > 1))
        scale = 1;
    // The cap applies only when matching the display, and after supersampling. Display 1080 at ss
    // 2000 with ref 240 gives 9, and a cap of 1080 lines lowers it to 5. A cap below 1 means no
    // cap.
    if (match && cap >= 1) {
        if (cap < 2 || ref >= cap)
            scale = 1;
        else
            scale = std::min(scale, std::max(1, std::min(ceil_div(cap, ref), max_scale)));
    }
    return scale;
}

i32 match_display_px_h(SDL_Window* window)
{
    i32 h = host_display_pixel_height(window);
    if (video_state().video_match_max_lines > 0)
        h = std::min(h, video_state().video_match_max_lines);
    return h;
}

// Compares the real display height, not the one capped by match_display_px_h. At or above the
// threshold supersampling is off, which is 1000.
i32 display_supersample(SDL_Window* window)
{
    if (video_state().video_ss_disable_at_lines > 0 &&
        host_display_pixel_height(window) >= video_state().video_ss_disable_at_lines)
        return 1000;
    return video_state().video_ss_milli;
}

// Environment first, then the mod's request, then the setting. If all are 0 video_scale is left as
// it was, so callers must have put a sensible value there.
void apply_internal_resolution(i32 display_lines)
{
    const i32 mod_lines = static_cast<i32>(psx_mod_internal_resolution_request());
    const i32 preset = video_state().video_internal_res_env ? video_state().video_internal_res_env
                       : mod_lines                          ? mod_lines
                                                            : video_state().video_internal_res;
    if (preset == 0)
        return;
    i32 max_scale = video_state().video_renderer == 1 ? 32 : 4;
    video_state().video_scale =
        psx_resolve_internal_scale_ss_cap(preset, video_state().video_ref_lines, display_lines, max_scale,
                                          display_supersample(nullptr), video_state().video_match_max_lines);
}

// Loads the session's starting resolution into the state without calling the renderer. A plug-in's
// resolution replaces the title's, and -2 also turns the dynamic flag on.
void session_internal_resolution()
{
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    if (const i32 lines = plugin_resolution(r)) {
        video_state().video_internal_res = lines;
        video_state().video_dynres = lines == -2 ? 1 : 0;
        const char* label = psx_ir_label_for(lines);
        std::printf("kivrel: host enhancements: Internal Resolution %s\n", label ? label : "?");
    } else {
        video_state().video_internal_res = video_state().title_resolution[0];
        video_state().video_dynres = video_state().title_resolution[1];
    }
    video_state().video_scale = video_state().title_scale;
    video_state().video_ss_milli = video_state().title_ss_milli;
}

namespace {
// The player's choice is kept apart from the one in force, so a plug-in's rewind settings for one
// session do not overwrite it.
RewindChoice s_rewind_choice;
RewindChoice s_session_rewind;
}  // namespace

RewindChoice& player_rewind_choice() { return s_rewind_choice; }

RewindChoice& session_rewind_in_force() { return s_session_rewind; }

// Only fills the state for a starting session; host_look_apply_live is the counterpart that also
// tells the renderer.
void session_host_look()
{
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    const HostLook look = requested_look(r);
    store_look(look);
    video_state().video_scanline_strength = static_cast<float>(look.strength_pct) / 100.0f;
    // A plug-in can switch the enhanced audio on, but not off when the title has it on.
    video_state().audio_spu_hq = video_state().title_look[6] != 0 || r.audio_requested != 0;
    // The rewind package switched on for this session brings its own depth and interval; without it the
    // player's choice holds.
    s_session_rewind.enabled = r.rewind_requested ? 1 : s_rewind_choice.enabled;
    s_session_rewind.depth = r.rewind_requested ? r.rewind_depth : s_rewind_choice.depth;
    s_session_rewind.interval = r.rewind_requested ? r.rewind_interval : s_rewind_choice.interval;
    if (r.crt_requested || r.image_requested || r.audio_requested || r.rewind_requested)
        std::printf("kivrel: host enhancements:%s%s%s%s\n", r.crt_requested ? " CRT Filter" : "",
                    r.image_requested ? " Image Filtering" : "", r.audio_requested ? " Enhanced Audio" : "",
                    r.rewind_requested ? " Rewind" : "");
}

int host_look_apply_live()
{
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    const HostLook look = requested_look(r);
    store_look(look);
    // A strength outside 0..100 percent keeps the one in force.
    if (look.strength_pct >= 0 && look.strength_pct <= 100)
        video_state().video_scanline_strength = static_cast<float>(look.strength_pct) / 100.0f;
    const RendererPresent& gl = *g_renderer_present;
    gl.set_scanlines(video_state().video_scanlines ? 1 : 0, video_state().video_scanline_strength);
    gpu_set_screen_kind(video_state().video_screen);
    // A mod's own texture filter (0 or more) stays in force; the look's filter is then only
    // stored.
    if (g_mod_texfilter < 0)
        gr_set_texture_filter(video_state().video_texfilter);
    if (video_state().gl_active)
        gl.set_fmv_filter(video_state().video_fmv_filter);
    return 1;
}

// Returns 0 without changing the stored resolution during netplay or when the renderer cannot
// switch live. With no plug-in request it goes back to the title's resolution.
int host_resolution_apply_live()
{
    if (psx_netplay_active() || !update_live_capable())
        return 0;
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    if (const i32 lines = plugin_resolution(r))
        return video_resolution_apply_live(lines, lines == -2 ? 1 : 0, 0) ? 1 : 0;
    return video_resolution_apply_live(video_state().title_resolution[0], video_state().title_resolution[1], 0) ? 1 : 0;
}

void video_settings_register_enh_appliers()
{
    // The arguments are ignored: both appliers fetch the full set of requests again, so every
    // field is merged afresh over the title's values.
    psx_host_enh_set_live_applier([](i32, i32, i32) { return host_look_apply_live(); });
    psx_host_enh_set_resolution_applier([](i32) { return host_resolution_apply_live(); });
}

// Picks a window width and derives the height from the aspect, falling back to 4:3 for an invalid
// one. A width of 0 or less asks for a default size; otherwise at least 640 is used before the
// usable area is applied.
void clamp_window_aspect(i32* width, i32* height, i32 num, i32 den, i32 usable_w, i32 usable_h)
{
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    i32 w = *width;
    if (usable_w > 0) {
        if (w <= 0) {
            if (usable_h <= 0) {
                w = std::max(640, num * 480 / den);
            } else {
                // The default height is a multiple of 240 lines, at least two. A usable height of
                // 1080 gives k = 3, so 960x720 at 4:3; 720 gives 640x480.
                i32 k = usable_h / 360;
                if (k < 3)
                    k = 2;
                w = std::max(640, num * 240 * k / den);
            }
        } else {
            w = std::max(640, w);
        }
        // Width is limited first, then recomputed from the height if the picture is still too
        // tall. At 4:3 in 1920x1040, a width of 1920 would need 1440 lines, so it becomes 1386 and
        // the height 1039. On a small area this can go below 640.
        if (usable_h > 0) {
            w = std::min(w, usable_w);
            if (den * w / num > usable_h)
                w = num * usable_h / den;
        }
    } else {
        w = w > 0 ? std::max(640, w) : std::max(640, num * 480 / den);
    }
    *width = w;
    *height = den * w / num;
}

void video_settings_register_host_actions()
{
    // Starts from the table already set and replaces three entries, so actions registered
    // elsewhere are kept.
    PsxHostActions a = psx_host_actions();
    a.fullscreen_toggle = psx_window_fullscreen_toggle;
    a.scanlines_toggle = [] {
        psx_video_set_scanlines(psx_video_get_scanlines(nullptr) ? 0 : 1, -1.0f);
        return psx_video_get_scanlines(nullptr);
    };
    a.fast_forward_multiplier = manual_fast_forward_multiplier;
    psx_host_actions_set(&a);
}
