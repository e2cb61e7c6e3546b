/*
 * Answers debug queries by reading the live video, window, renderer, pacing and SPU state at the
 * moment of the call and writing it to the caller's buffers or outputs. The two JSON reports are
 * built in fixed-size buffers and end early when space runs out. Both resolution reports take the
 * preset from one helper, so they agree on it. The window and aspect requests validate first and
 * change the presentation afterwards.
 */
#include "frontend/diag/debug_getters.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "devices/video_timing.h"
#include "frontend/input/hotkey_actions.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/present/host_window.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_present.h"
#include "spu/spu_shadow.h"

namespace {

// Sample numbers are reduced modulo this, so g_stack_prof must hold at least 512 entries. A power
// of two also keeps the slots in sequence when the u32 sample count wraps.
constexpr u32 kStackRing = 512;
// The longest sample, a comma and two ten-digit numbers, takes 33 characters, so 48 leaves room
// for the closing "]}" and the terminator.
constexpr int kSampleRoom = 48;

i32 preset_in_force()
{
    // A non-zero environment value wins over the setting: 4 over 2 gives 4, while 0 in the
    // environment leaves 2 in force.
    const i32 preset =
        video_state().video_internal_res_env ? video_state().video_internal_res_env : video_state().video_internal_res;
    return preset == -2 ? -1 : preset;
}

// Appends with snprintf, keeping `at` within the buffer (a cut write leaves it at the end).
void append(char* buffer, int size, int* at, const char* format, ...) __attribute__((format(printf, 4, 5)));
void append(char* buffer, int size, int* at, const char* format, ...)
{
    // At size - 1 there is room for the terminator alone, so later pieces are dropped whole.
    if (*at >= size - 1)
        return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + *at, static_cast<size_t>(size - *at), format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote. With size 100 and `at` 90, a
    // 20-character piece would give 110 and is held at 99; a negative result leaves `at` unmoved.
    if (n > 0)
        *at = std::min(*at + n, size - 1);
}

}  // namespace

int psx_display_timing_json(char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const bool pal = psx_video_timing_is_pal() != 0;
    SpuShadowInfo shadow;
    spu_shadow_get_info(&shadow);
    char swaps[2048];
    // An empty string keeps the report well formed: the member then reads "swaps":{}.
    if (g_renderer_diag->swap_timing_json(swaps, sizeof swaps) <= 0)
        swaps[0] = 0;
    // When the buffer is too small this returns the length the whole text would have had, so a
    // caller must compare it with `size` before using it as an offset.
    return std::snprintf(
        buffer, static_cast<size_t>(size),
        "\"pal\":%s,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,"
        "\"swap_requested\":%d,\"vsync_owns_clock\":%s,\"fast_forward\":%u,\"spu_hq_enabled\":%u,"
        "\"spu_hq_proven\":%u,\"spu_hq_reverts\":%llu,\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,"
        "\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal ? "true" : "false", pal ? 50.0 : 59.94, g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0,
        g_host_refresh_hz, video_state().video_vsync, present_effective_swap_interval(),
        present_vsync_owns_cadence() ? "true" : "false", s_presentation_fast_forward, shadow.enabled, shadow.accepted,
        static_cast<unsigned long long>(shadow.reverts), shadow.correlation, shadow.level_ratio, shadow.gain,
        manual_fast_forward_multiplier(), input_settings().fast_forward_toggle_mode, swaps);
}

int stack_profile_json(char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    int at = 0;
    buffer[0] = 0;
    // Read once, so the count and the slot numbers below agree even if a sample is added
    // meanwhile.
    const u32 taken = g_stack_prof_seq.load(std::memory_order_acquire);
    const u32 n = taken < kStackRing ? taken : kStackRing;
    append(buffer, size, &at, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":128,\"count\":%u,\"samples\":[",
           g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, n);
    for (u32 i = 0; i < n && size - at >= kSampleRoom; ++i) {
        // With 600 samples taken, n is 512 and i = 0 gives slot 88, the oldest one still held.
        const StackProfileEntry& e = g_stack_prof[(taken - n + i) % kStackRing];
        append(buffer, size, &at, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", e.frame.load(std::memory_order_relaxed),
               e.kb.load(std::memory_order_relaxed));
    }
    append(buffer, size, &at, "]}");
    return at;
}

void psx_video_resolution_info(i32* preset, i32* reference_lines, i32* requested_scale, i32* high_dpi, i32* window_w,
                               i32* window_h, i32* pixel_w, i32* pixel_h)
{
    if (preset)
        *preset = preset_in_force();
    if (reference_lines)
        *reference_lines = video_state().video_ref_lines;
    if (requested_scale)
        *requested_scale = video_state().video_requested_scale;
    if (high_dpi)
        *high_dpi = video_state().video_hidpi_window ? 1 : 0;
    int w = 0, h = 0, pw = 0, ph = 0;
    // Both queries must succeed; otherwise all four sizes become 0, so a caller is not given a
    // window size without its pixel size.
    if (!host_window_size(&w, &h) || !host_window_pixel_size(&pw, &ph))
        w = h = pw = ph = 0;
    if (window_w)
        *window_w = w;
    if (window_h)
        *window_h = h;
    if (pixel_w)
        *pixel_w = pw;
    if (pixel_h)
        *pixel_h = ph;
}

void psx_video_config_telemetry(i32 out[5])
{
    if (!out)
        return;
    // The order decides: OpenGL is tested before Vulkan, and software counts only with a window
    // outside headless mode.
    out[0] = video_state().gl_active                   ? 2
             : video_state().vk_active                 ? 3
             : (!video_state().headless && sdl_window) ? 1
                                                       : 0;
    out[1] = preset_in_force();
    out[2] = video_state().video_aspect_num;
    out[3] = video_state().video_aspect_den;
    // Cross-multiplying compares the ratio without division, so 8:6 (24 = 24) also counts as 4:3,
    // while 16:9 gives 48 against 36.
    const bool four_three = video_state().video_aspect_num * 3 == video_state().video_aspect_den * 4;
    out[4] = video_state().ws_engaged != 1 && !four_three ? 1 : 0;
}

int psx_debug_window_size(int width, int height)
{
    if (width < 64 || width > 16384 || height < 64 || height > 16384 || !sdl_window)
        return 0;
    host_window_set_size(width, height);
    return 1;
}

int psx_debug_display_aspect(u32 num, u32 den, int adaptive)
{
    if (adaptive) {
        if (!psx_mod_set_adaptive_display_aspect(num, den))
            return 0;
    } else {
        if (!psx_mod_set_fixed_display_aspect(num, den))
            return 0;
        g_renderer_present->set_display_aspect(static_cast<int>(num), static_cast<int>(den));
        if (sdl_renderer) {
            const int scale = video_state().video_scale > 0 ? video_state().video_scale : 1;
            // Multiplying before dividing rounds once: 16:9 at scale 2 is 15360 / 9, a logical
            // size of 1706 by 960.
            video_state().logical_w = static_cast<i32>(num) * scale * 480 / static_cast<i32>(den);
            psx_sdl_set_render_logical_presentation(sdl_renderer, video_state().logical_w, scale * 480);
        }
    }
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    return 1;
}

int psx_debug_toggle_key(const char*, char* buffer, int size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "unavailable (debug tools not built)");
    return 0;
}
