/*
 * Turns the session's video record into a running picture, and later takes it down. The settings
 * pass runs first: it fixes the internal scale, lets environment variables override the record,
 * arms the geometry correction and pushes the look to the renderer. Host set-up then opens either
 * a headless session or a window with audio, input and a presenter, and reads the result back into
 * the record. Both passes share g_session_video, so later steps see what earlier ones corrected.
 * Closing goes in reverse, with the renderer ahead of the windows that its context belongs to.
 */
#include "startup/session_video.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/video_table.h"
#include "core/env.h"
#include "devices/gte_extensions.h"
#include "devices/pgxp.h"
#include "framegen/latency_ring.h"
#include "frontend/audio/audio_output.h"
#include "frontend/input/input_config.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/menus/menu_host.h"
#include "frontend/present/dynres.h"
#include "frontend/present/host_window.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/picture_file.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/renderer_choice.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/present/window_icon.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_dynres.h"
#include "gpu/renderer_look.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_present.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"
#include "spu/audio_trace.h"
#include "startup/entry_state.h"
#include "startup/notice.h"
#include "startup/session.h"

// Null unless a hidden OpenGL session is running. headless_setup creates it and destroys it again
// on failure; session_host_close destroys it otherwise.
SDL_Window* s_headless_gl_window = nullptr;

namespace {

// One display frame at 1x, as the staging buffer holds it: 640 x 576 pixels.
constexpr int kStagingPixelsAt1x = 640 * 576;
// Bounds the staging buffer and the software present texture, whose size grows with the square of
// the scale. The renderer's own scale may be higher.
constexpr int kSoftwarePresentMaxScale = 4;
// Read limit for the artwork file: 256 shifted left by 20 is 268435456 bytes, or 256 MiB.
constexpr uint64_t kBezelMaxBytes = 256ull << 20;

// Only 1 and 2 have names of their own; other codes read as "software".
const char* renderer_name(int renderer) { return renderer == 1 ? "opengl" : renderer == 2 ? "vulkan" : "software"; }

bool switch_on(const char* name) { return psx_env_on(name); }

// Returns false, with *out untouched, when the variable is unset or empty. The text is read as
// decimal, and text without digits counts as 0.
bool env_int(const char* name, long* out)
{
    const char* v = psx_env_value(name);
    if (!v || !v[0])
        return false;
    *out = std::strtol(v, nullptr, 10);
    return true;
}

// Leaves *out alone unless at least one character was parsed as a number. Text after the number is
// ignored, so "1.5x" gives 1.5.
bool env_float(const char* name, double* out)
{
    const char* v = psx_env_value(name);
    if (!v || !v[0])
        return false;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    if (end == v)
        return false;
    *out = d;
    return true;
}

// The current internal-resolution code: a mod's request, else the settings', with the environment's
// override winning; automatic counts as matching the display.
i32 internal_resolution_code()
{
    // The environment's value is kept in its own field, where 0 means "not set", so a later change
    // of the setting does not erase it.
    i32 code = g_session_video.video_internal_res;
    if (g_session_video.video_internal_res_env)
        code = g_session_video.video_internal_res_env;
    return code == -2 ? -1 : code;
}

// Must run before the scale is worked out in session_video_settings, which depends on these
// fields. Text that cannot be parsed is reported and leaves the field as the settings had it.
void read_resolution_overrides()
{
    if (const char* ir = psx_env_value("PSX_INTERNAL_RESOLUTION")) {
        i32 lines = 0;
        if (psx_ir_parse(ir, &lines))
            g_session_video.video_internal_res_env = lines;
        else
            std::printf("kivrel: PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                        "display, or lines)\n",
                        ir);
    }
    if (const char* ss = psx_env_value("PSX_SUPERSAMPLE")) {
        // Kept in thousandths, so 1.5 is held as 1500; 0 marks text that was not understood.
        i32 milli = psx_ss_parse_milli(ss);
        if (milli)
            g_session_video.video_ss_milli = milli;
        else
            std::printf("kivrel: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", ss);
    }
    if (const char* aa = psx_env_value("PSX_AA_MODE")) {
        if (!std::strcmp(aa, "off"))
            g_session_video.video_post_aa = 0;
        else if (!std::strcmp(aa, "fxaa"))
            g_session_video.video_post_aa = 1;
        else if (!std::strcmp(aa, "fxaa_hq"))
            g_session_video.video_post_aa = 2;
        else
            std::printf("kivrel: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", aa);
    }
}

// Works in two halves: variables that are set replace fields of the session record, then the
// renderer receives the fields. Code that later reads the record therefore sees the same values as
// the renderer.
void read_enhancement_overrides()
{
    long n = 0;
    double d = 0;
    if (env_int("PSX_TEXTURE_FILTER", &n))
        g_session_video.video_texfilter = static_cast<i32>(n);
    gr_set_texture_filter(g_session_video.video_texfilter);
    // Presence is tested apart from the value, so a variable set to an off value can switch the
    // setting off, while an unset one leaves it alone. Calling switch_on by itself would lose that
    // difference.
    if (psx_env_value("PSX_PGXP_DEPTH"))
        g_session_video.video_pgxp_depth_buffer = switch_on("PSX_PGXP_DEPTH");
    if (psx_env_value("PSX_PGXP_COLOR"))
        g_session_video.video_pgxp_color_correction = switch_on("PSX_PGXP_COLOR");
    if (env_int("PSX_PGXP_SEAM", &n))
        g_session_video.video_pgxp_seam = static_cast<i32>(n);
    if (psx_env_value("PSX_FMV_CHROMA"))
        g_session_video.video_fmv_chroma = switch_on("PSX_FMV_CHROMA");
    if (env_int("PSX_TEXTURE_LOD", &n))
        g_session_video.video_texture_lod = static_cast<i32>(n);
    if (env_int("PSX_ANISO", &n))
        g_session_video.video_aniso = static_cast<i32>(n);
    if (psx_env_value("PSX_ACCURATE_BLENDING"))
        g_session_video.video_accurate_blending = switch_on("PSX_ACCURATE_BLENDING");
    if (env_int("PSX_DITHERING", &n))
        g_session_video.video_dithering = static_cast<i32>(n);
    if (env_float("PSX_PGXP_DEPTH_THRESHOLD", &d))
        g_session_video.video_pgxp_depth_threshold = static_cast<float>(d);
    if (psx_env_value("PSX_RENDER_THREAD"))
        g_session_video.render_thread = switch_on("PSX_RENDER_THREAD");
    if (psx_env_value("PSX_PRESENT_THREAD"))
        g_session_video.present_thread = switch_on("PSX_PRESENT_THREAD");
    // Zero or a negative count selects 3 slots, so the field never receives a count below 1 from
    // here.
    if (env_int("PSX_PRESENT_THREAD_SLOTS", &n))
        g_session_video.present_thread_slots = n <= 0 ? 3 : static_cast<i32>(n);
    if (psx_env_value("PSX_FRAME_GEN"))
        g_session_video.frame_generation = switch_on("PSX_FRAME_GEN");
    // An unknown name keeps the configured method and is reported on standard error.
    if (const char* method = psx_env_value("PSX_FRAME_GEN_METHOD"); method && method[0]) {
        if (!std::strcmp(method, "reprojection"))
            g_session_video.frame_generation_method = 1;
        else if (!std::strcmp(method, "redraw"))
            g_session_video.frame_generation_method = 0;
        else
            std::fprintf(stderr, "kivrel: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", method);
    }
    // As with the slots, zero or less means a default, here 2 frames.
    if (env_int("PSX_RENDER_THREAD_FRAMES", &n))
        g_session_video.render_thread_frames = n <= 0 ? 2 : static_cast<i32>(n);
    // Has no field in the session record, so it goes straight to the renderer, and an unset
    // variable leaves the renderer's own choice.
    if (psx_env_value("PSX_GL_TEXWIN_BATCH"))
        g_renderer_look->set_texture_window_batching(switch_on("PSX_GL_TEXWIN_BATCH"));
    if (psx_env_value("PSX_SCANLINES"))
        g_session_video.video_scanlines = switch_on("PSX_SCANLINES");
    // Values outside 0 to 1 are dropped, not clamped: 1.5 keeps the configured strength. A NaN
    // fails both comparisons and is dropped too.
    if (env_float("PSX_SCANLINE_STRENGTH", &d) && d >= 0.0 && d <= 1.0)
        g_session_video.video_scanline_strength = static_cast<float>(d);
    // The renderer takes each value whether or not its variable was set.
    g_renderer_look->set_fmv_chroma_smoothing(g_session_video.video_fmv_chroma);
    g_renderer_look->set_texture_lod(g_session_video.video_texture_lod, g_session_video.video_aniso);
    g_renderer_look->set_accurate_blending(g_session_video.video_accurate_blending);
    g_renderer_look->set_dithering(g_session_video.video_dithering);
    g_renderer_look->set_pgxp_depth(g_session_video.video_pgxp_depth_buffer);
    g_renderer_look->set_pgxp_color_perspective(g_session_video.video_pgxp_color_correction);
    g_renderer_look->set_pgxp_seam(g_session_video.video_pgxp_seam);
    g_renderer_look->set_pgxp_depth_threshold(g_session_video.video_pgxp_depth_threshold);
    g_renderer_present->set_scanlines(g_session_video.video_scanlines ? 1 : 0, g_session_video.video_scanline_strength);
    // May already carry PSX_AA_MODE, which read_resolution_overrides applied earlier in the same
    // pass.
    g_renderer_look->set_post_aa(g_session_video.video_post_aa);
    g_renderer_look->set_bloom(g_session_video.video_bloom);
    g_renderer_look->set_post_shader(g_session_video.video_post_shader.c_str());
}

// What the session's PGXP arming left in force; the stores behind it may not have been allocated.
struct PgxpInForce {
    // These flags describe what really runs and not what was asked for; print_look_notices bases
    // its line on them.
    bool geometry = false, texture = false, culling = false, mod = false;
};

// Arms the correction from the session settings, writes overrides back into the record, then
// checks that the large stores exist before reporting a feature as on.
PgxpInForce arm_pgxp(bool netplay)
{
    // The values are matched to the fields by position, so their order must follow the declaration
    // of PgxpSessionSettings. Swapping two of the same type would still compile.
    const PgxpSessionSettings settings = {g_session_video.video_geometry_correction,
                                          g_session_video.video_perspective_texturing,
                                          g_session_video.video_pgxp_cpu_mode,
                                          g_session_video.video_pgxp_tolerance,
                                          g_session_video.video_pgxp_position_fallback,
                                          g_session_video.video_pgxp_tolerance_set,
                                          g_session_video.video_pgxp_position_fallback_set,
                                          g_session_video.video_pgxp_preserve_projection,
                                          g_session_video.video_pgxp_mod_only,
                                          netplay ? 1 : 0};
    PgxpSessionPlan plan = {};
    PgxpSessionDiag diag = {};
    psx_pgxp_session_arm(&plan, settings, &diag);
    // A negative override means none was made. The others go back into the record, so that code
    // reading it later agrees with what was armed.
    if (diag.geometry_override >= 0)
        g_session_video.video_geometry_correction = diag.geometry_override;
    if (diag.texture_override >= 0)
        g_session_video.video_perspective_texturing = diag.texture_override;
    if (diag.cpu_override >= 0)
        g_session_video.video_pgxp_cpu_mode = diag.cpu_override;

    // The shadow store and the correction table are large; when either cannot be had the session runs
    // without what needs it, and says so instead of claiming it is on.
    PgxpInForce f;
    // True when the table is not needed or when it is there, so a session without geometry
    // correction prints no complaint about it. The store test below has the same form, but covers
    // texturing as well.
    const bool table = !plan.geometry || gte_geometry_correction_enabled();
    if (!table)
        std::printf("kivrel: geometry correction unavailable: the 64 MiB correction table could not be allocated\n");
    const bool store = !(plan.geometry || plan.texture) || pgxp_enabled();
    if (!store)
        std::printf("kivrel: geometry correction unavailable: the 153 MiB precise-vertex store could not be "
                    "allocated\n");
    // Geometry needs both allocations, texturing only the store, and culling needs geometry. With
    // the table missing and the store present, texturing can stay on while geometry and culling go
    // off; with the store missing, all three are off.
    f.geometry = plan.geometry && table && store;
    f.texture = plan.texture && store;
    f.culling = plan.culling && f.geometry;
    f.mod = diag.requested != 0;
    return f;
}

// The field of view as the GTE takes it: H x 1000 / (fov_scale x 1000), 1/1 for the console's own.
void apply_fov_scale()
{
    // Zero, negative, NaN and infinite scales all fall back to 1/1. A scale of 1.25 rounds to 1250
    // and gives 1000/1250, so H drops to 0.8 of its value and the view widens.
    const double f = g_session_video.fov_scale;
    if (!(f > 0.0) || f == 1.0 || !std::isfinite(f)) {
        gte_set_fov_scale(1, 1);
        return;
    }
    long a = std::lround(f * 1000.0);
    // Keeps the divisor at 1 or more: a scale of 0.0001 rounds to 0, which would otherwise reach
    // the GTE as a zero denominator.
    if (a < 2)
        a = 1;
    gte_set_fov_scale(1000, static_cast<int>(a));
}

// Does more than print: it also hands the display aspect and the screen kind to the renderer and
// the GPU and engages widescreen, so it cannot be dropped as mere logging. It expects the final
// scale and the result of arm_pgxp.
void print_look_notices(const PgxpInForce& pgxp)
{
    if (pgxp.geometry || pgxp.texture)
        std::printf("kivrel: geometry correction %s, perspective texturing %s%s%s%s\n", pgxp.geometry ? "on" : "off",
                    pgxp.texture ? "on" : "off", pgxp.culling ? ", precise culling" : "", pgxp.mod ? " (PGXP mod)" : "",
                    pgxp.geometry && g_session_video.video_scale < 2
                        ? " (needs an internal resolution of 2x or more to be visible)"
                        : "");
    g_renderer_present->set_display_aspect(g_session_video.video_aspect_num, g_session_video.video_aspect_den);
    // Compares with 4:3 without dividing. 16:9 gives 48 against 36 and engages widescreen; 4:3
    // gives 12 on both sides and does not, and neither does an unreduced 8:6.
    if (3 * g_session_video.video_aspect_num != 4 * g_session_video.video_aspect_den) {
        g_session_video.ws_engaged = true;
        std::printf("kivrel: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_session_video.video_aspect_num,
                    g_session_video.video_aspect_den, "GTE X-squash + stretched present", "", "");
    }
    gpu_set_screen_kind(g_session_video.video_screen);
    i32 code = internal_resolution_code();
    // Code 0 means that no internal resolution was requested, so nothing is printed.
    if (code) {
        const char* label = psx_ir_label_for(code);
        char lines[32];
        std::snprintf(lines, sizeof lines, "%d lines", code);
        // A display-matching request whose scale is still below 2 is announced as pending, since
        // there is no window to measure yet.
        if (code == -1 && g_session_video.video_scale < 2)
            std::printf("kivrel: internal resolution %s (reference %d lines): measured when the game window opens\n",
                        label ? label : lines, g_session_video.video_ref_lines);
        else
            std::printf("kivrel: internal resolution %s (reference %d lines): %dx requested\n", label ? label : lines,
                        g_session_video.video_ref_lines, g_session_video.video_scale);
    }
    if (g_session_video.video_scale > 1 || g_session_video.video_texfilter)
        std::printf("kivrel: supersampling %dx (antialiasing %s, texture filter %s)\n", g_session_video.video_scale,
                    g_session_video.video_aa ? "on" : "off", g_session_video.video_texfilter ? "bilinear" : "nearest");
    if (g_session_video.video_screen)
        std::printf("kivrel: screen-colour model %s\n", g_session_video.video_screen == 1   ? "crt"
                                                        : g_session_video.video_screen == 2 ? "composite"
                                                                                            : "trinitron");
}

// Prints the reason, sets exit code 1 and returns false, so that callers can return its result
// directly. The format must hold exactly one %s, which takes the detail.
bool fail(StartupRun& run, const char* format, const char* detail)
{
    std::fprintf(stderr, format, detail);
    run.exit_code = 1;
    return false;
}

// A plain headless session opens only the audio output and creates no window. The hidden OpenGL
// mode has to undo each step it took when it fails, because its caller gets nothing but false.
bool headless_setup(StartupRun& run)
{
    audio_trace_init();
    audio_output_open(run.run_audio_buffer_ms, true);
    if (!g_session_video.headless_opengl) {
        std::printf("kivrel: headless frontend enabled\n");
        return true;
    }
    // The hidden OpenGL validation: the renderer on a hidden window, no present, no input, no audio
    // device. It never falls back to software.
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return fail(run, "kivrel: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
    configure_core_gl_context_attributes();
    s_headless_gl_window = SDL_CreateWindow("kivrel hidden OpenGL validation", SDL_WINDOWPOS_UNDEFINED,
                                            SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!s_headless_gl_window) {
        // The result is not returned at once, because SDL still has to be shut down; the message
        // is printed first, while SDL's error text is still available.
        fail(run, "kivrel: hidden OpenGL window failed: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    g_renderer_present->set_swap_interval(0);
    g_session_video.gl_active = g_renderer_present->init_context(s_headless_gl_window);
    // The flag is read back from the window instead of being assumed from the creation flags, so a
    // window that came up visible counts as a failure.
    const bool hidden = (SDL_GetWindowFlags(s_headless_gl_window) & SDL_WINDOW_HIDDEN) != 0;
    if (g_session_video.gl_active && gr_backend() == GR_OPENGL && hidden) {
        // Takes over the scale the renderer really uses, except when netplay fixes the
        // presentation.
        if (!netplay_presentation_flag())
            g_session_video.video_scale = gr_scale();
        std::printf("kivrel: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
        return true;
    }
    std::fprintf(stderr, "kivrel: hidden OpenGL validation unavailable; refusing fallback\n");
    // The renderer goes before its window, and the window before SDL, as each depends on the next.
    g_renderer_present->shutdown();
    g_session_video.gl_active = 0;
    SDL_DestroyWindow(s_headless_gl_window);
    s_headless_gl_window = nullptr;
    SDL_Quit();
    run.exit_code = 1;
    return false;
}

// Opens things in the order of their needs: hints, SDL, devices and audio, the window, the OpenGL
// context, then the software presenter if there is no context. Losing OpenGL is survivable at two
// points, when the window is refused and when the context fails; both end with the software
// renderer.
bool windowed_setup(StartupRun& run)
{
    // SDL reads the joystick hints when its subsystems start and the scale quality when a texture
    // is created, so they are all set before host_window_sdl_init.
    psx_sdl_set_hint(SDL_HINT_RENDER_SCALE_QUALITY, g_session_video.video_aa ? "1" : "0");
    psx_sdl_set_hint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    psx_sdl_set_hint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    psx_sdl_set_hint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    psx_sdl_set_hint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
    if (!host_window_sdl_init())
        return fail(run, kNoWindowFormat, host_window_error());
    player_devices_init();
    load_input_config(run.argv0);
    // A negative value means unset. The global dead zone then becomes 3277, about a tenth of
    // 32767, and player 1 takes the global one. Larger values are capped: 40000 becomes 32767.
    int global_deadzone = run.run_global_deadzone < 0 ? 3277 : std::min(run.run_global_deadzone, 32767);
    int p1_deadzone = run.run_p1_deadzone < 0 ? global_deadzone : std::min(run.run_p1_deadzone, 32767);
    local_player(0).deadzone = p1_deadzone;
    input_settings().controller_deadzone = p1_deadzone;
    refresh_player_devices();
    audio_trace_init();
    // Without a device the session runs silent; the audio output has said why in one line.
    audio_output_open(run.run_audio_buffer_ms, false);

    u32 flags = PSX_SDL_WINDOW_RESIZABLE;
    // Stays true even if the OpenGL window is refused below; the fallback to the software renderer
    // further down depends on that. gl_window records what was really opened.
    const bool want_gl = g_session_video.video_renderer == 1;
    if (want_gl) {
        configure_core_gl_context_attributes();
        flags |= PSX_SDL_WINDOW_OPENGL;
        const i32 code = internal_resolution_code();
        // High pixel density is requested only when the extra pixels can be used: the scale must
        // apply, and either 2x or more was requested or the resolution follows the display.
        // Netplay sessions therefore do not get it.
        if (g_session_video.video_scale_applies && (g_session_video.video_requested_scale >= 2 || code == -1)) {
            flags |= PSX_SDL_WINDOW_HIGH_PIXEL_DENSITY;
            g_session_video.video_hidpi_window = true;
        }
    }
    // Full screen is switched off as well, since it would bring a hidden window into view.
    if (g_hidden_window) {
        flags |= PSX_SDL_WINDOW_HIDDEN;
        g_session_video.fullscreen = 0;
    }
    SDL_Rect usable = {0, 0, 0, 0};
    // Cleared again after a failure, so that partly written bounds cannot reach the size
    // calculation.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        usable = {0, 0, 0, 0};
    // The height starts at 0 because it follows from the width and the aspect in the call below.
    i32 width = g_session_video.video_win_w, height = 0;
    clamp_window_aspect(&width, &height, g_session_video.video_aspect_num, g_session_video.video_aspect_den, usable.w,
                        usable.h);
    bool gl_window = want_gl;
    if (!host_window_open(run.run_window_title.c_str(), width, height, flags)) {
        if (!want_gl)
            return fail(run, kNoWindowFormat, host_window_error());
        // A driver that refuses OpenGL windows can still show the software picture.
        std::printf("kivrel: OpenGL window refused (%s); using the software renderer\n", host_window_error());
        gl_window = false;
        // High density was added only for the sake of OpenGL, so it goes together with the OpenGL
        // flag before the second attempt.
        flags &= ~(PSX_SDL_WINDOW_OPENGL | PSX_SDL_WINDOW_HIGH_PIXEL_DENSITY);
        g_session_video.video_hidpi_window = false;
        if (!host_window_open(run.run_window_title.c_str(), width, height, flags))
            return fail(run, kNoWindowFormat, host_window_error());
    }
    psx_apply_window_icon(host_window(), run.argv0);
    // A failed switch to full screen is only reported; the session goes on in its window.
    if (psx_window_fullscreen_start(g_session_video.fullscreen) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
    refresh_host_display_cadence(1, 1);

    g_session_video.gl_active = 0;
    if (gl_window) {
        g_renderer_present->set_swap_interval(present_effective_swap_interval());
        // Only 0 and 1 count as an override from PSX_DYNRES; any other value means it was not set,
        // and the setting decides.
        const bool dynres = g_session_video.video_dynres_env == 0 || g_session_video.video_dynres_env == 1
                                ? g_session_video.video_dynres_env == 1
                                : g_session_video.video_dynres;
        // Told before init_context, because the renderer fixes its resolution bounds during that
        // set-up and dynres_setup reads them afterwards.
        if (g_session_video.video_scale_applies)
            g_renderer_dynres->set_dynamic_resolution(dynres ? 1 : 0);
        g_session_video.gl_active = g_renderer_present->init_context(host_window());
        if (g_session_video.gl_active)
            session_load_bezel(run);
        // The controllers start from the renderer's bounds, which its set-up has just fixed.
        if (g_session_video.gl_active && dynres)
            dynres_setup();
    }
    // The set-up said why in its line; the session goes on with the software renderer.
    if (want_gl && !g_session_video.gl_active)
        renderer_request(RENDERER_FROM_WINDOW, -1);
    // Read back only now, after a possible change to the software renderer, because the sizes
    // below depend on the scale really in use.
    if (!netplay_presentation_flag())
        g_session_video.video_scale = gr_scale();
    latency_ring_set_backend(g_session_video.gl_active ? "opengl" : "software");
    latency_ring_set_present_mode(present_effective_swap_interval());
    apply_frame_interpolation();

    // The SDL renderer presents only when no GPU context does.
    bool netplay_locked = netplay_presentation_flag();
    if (!g_session_video.gl_active &&
        !sw_present_open_renderer(netplay_locked ? 480 : 480 * g_session_video.video_scale))
        return fail(run, "SDL_CreateRenderer failed: %s\n", psx_sdl_error());

    // The staging buffer and the present texture are sized from the same clamped scale, so the texture
    // never outgrows what the buffer can fill.
    int s = netplay_locked ? 1 : std::min(g_session_video.video_scale, kSoftwarePresentMaxScale);
    // Both sides grow with the scale, hence s * s. A scale of 6 is cut to 4 and needs 16 * 368640
    // = 5898240 pixels. The cast comes first so that the whole product is computed as size_t. The
    // buffer is allocated with OpenGL active too.
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(s) * s * kStagingPixelsAt1x)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
        run.exit_code = 1;
        return false;
    }
    // Only the software path needs the texture. At scale 4 it measures 2560 x 2304, exactly the
    // pixels the staging buffer was sized for.
    if (!g_session_video.gl_active && ensure_sdl_present_texture(640 * s, 576 * s) != 0)
        return fail(run, "SDL_CreateTexture failed: %s\n", psx_sdl_error());
    log_present_cadence();
    return true;
}

}  // namespace

// Needs a live renderer context, so windowed_setup calls it only after init_context has succeeded.
// Artwork is optional: an unreadable, empty or undecodable file costs one line of output and the
// session continues without it.
void session_load_bezel(const StartupRun& run)
{
    if (g_session_video.bezel_path.empty())
        return;
    const std::string path = KivrelV4::host_resolve(exe_dir_from_argv(run.argv0), g_session_video.bezel_path).string();
    std::vector<unsigned char> bytes;
    int w = 0, h = 0;
    u8* pixels = nullptr;
    if (platform_read_file(path.c_str(), &bytes, nullptr, kBezelMaxBytes) && !bytes.empty())
        pixels = picture_decode_rgba(bytes.data(), bytes.size(), &w, &h);
    if (!pixels) {
        std::printf("kivrel: bezel artwork not loaded: %s\n", path.c_str());
        return;
    }
    // The pixels are freed right after this call whatever it returns, so the renderer must be
    // finished with them by then.
    if (g_renderer_present->set_bezel(pixels, w, h))
        std::printf("kivrel: bezel artwork %dx%d from %s\n", w, h, path.c_str());
    picture_free(pixels);
}

// OpenGL may scale up to 32x and every other renderer up to 4x, so a 6x request stays 6x on OpenGL
// and becomes 4x in software.
int session_scale_limit(int renderer) { return renderer == 1 ? 32 : 4; }

// The order carries the meaning: the overrides feed the scale, the scale is clamped for the chosen
// renderer, and only then does the renderer receive it. The PGXP arming comes before the notices,
// which report its outcome.
void session_video_settings(const StartupRun&, bool netplay)
{
    session_internal_resolution();
    read_resolution_overrides();
    i32 ss = display_supersample(nullptr);
    if (ss != 1000 && g_session_video.video_ss_disable_at_lines == 0)
        std::printf("kivrel: supersample %.3gx on the internal-resolution target\n", ss / 1000.0);
    // No window exists yet, so the display is measured without one. A scale that is still zero or
    // negative afterwards becomes 1, which keeps the later size calculations valid.
    apply_internal_resolution(match_display_px_h(nullptr));
    if (g_session_video.video_scale <= 0)
        g_session_video.video_scale = 1;
    if (psx_env_value("PSX_DYNRES"))
        g_session_video.video_dynres_env = switch_on("PSX_DYNRES") ? 1 : 0;
    if (const char* min = psx_env_value("PSX_DYNRES_MIN")) {
        i32 lines = 0;
        if (psx_ir_parse(min, &lines))
            g_session_video.video_dynres_min_env = lines;
        else
            std::printf("kivrel: PSX_DYNRES_MIN=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
                        "lines)\n",
                        min);
    }
    int limit = session_scale_limit(g_session_video.video_renderer);
    if (g_session_video.video_scale > limit) {
        std::printf("kivrel: supersampling %dx clamped to %dx (%s maximum)\n", g_session_video.video_scale, limit,
                    renderer_name(g_session_video.video_renderer));
        g_session_video.video_scale = limit;
    }
    if (netplay || g_session_video.netplay_sim_native_scale) {
        if (g_session_video.video_scale >= 2)
            std::printf("kivrel: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
                        g_session_video.video_scale);
        // Netplay runs at 1x whatever was asked. With a setting of 4, video_requested_scale below
        // still keeps 4, while video_scale_applies becomes false and stops windowed_setup from
        // acting on it.
        gr_set_scale(1);
    } else {
        gr_set_scale(g_session_video.video_scale);
    }
    g_session_video.video_requested_scale = g_session_video.video_scale;
    g_session_video.video_scale_applies = !netplay && !g_session_video.netplay_sim_native_scale;
    // From here on the field holds the renderer's real scale, no longer the request, which was
    // saved just above.
    g_session_video.video_scale = gr_scale();
    // The in-game menu applies the plug-ins' look and resolution changes through these.
    session_host_look();
    video_settings_register_enh_appliers();
    apply_fov_scale();
    const PgxpInForce pgxp = arm_pgxp(netplay);
    read_enhancement_overrides();
    print_look_notices(pgxp);
}

bool session_host_setup(StartupRun& run)
{
    if (g_session_video.headless)
        return headless_setup(run);
    return windowed_setup(run);
}

// Also used alone by the lobby route, which keeps SDL running until the lobby has been left; for
// that reason SDL is not shut down here.
void session_host_close()
{
    // The render thread hands the context back first, so that the menu's detach finds it current here and
    // frees the menu's GL objects while their context still exists.
    g_renderer_pacing->render_thread_stop();
    trenlo_overlay_shutdown();
    // The renderer brings the CPU mirror up to date before its context goes.
    g_renderer_present->shutdown();
    g_session_video.gl_active = 0;
    host_window_close();
    if (s_headless_gl_window)
        SDL_DestroyWindow(s_headless_gl_window);
    // Clearing the pointer keeps a second close from destroying the same window again.
    s_headless_gl_window = nullptr;
}

void session_host_teardown()
{
    // The windows and the context must go while SDL is still up, so the close comes before
    // SDL_Quit.
    session_host_close();
    SDL_Quit();
}
