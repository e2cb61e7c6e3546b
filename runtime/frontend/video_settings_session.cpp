// Stand-in until the live video settings land: see video_settings_session.h.
#include "frontend/video_settings_session.h"

#include <algorithm>

#include "config/video_table.h"
#include "mods/mod_session.h"
#include "startup/video_globals.h"

// Works in integers, so the result does not depend on locale or rounding. "1.5" gives whole 1 and
// fraction 5, padded to 500, hence 1500.
i32 psx_ss_parse_milli(const char* text)
{
    if (!text || text[0] < '0' || text[0] > '9')
        return 0;
    const char* p = text;
    i32 whole = 0;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + (*p++ - '0');
        // Stopping here keeps a long run of digits from overflowing `whole`.
        if (whole > 100)
            return 0;
    }
    i32 fraction = 0, digits = 0;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') {
            // Digits past the third are read but dropped, so "1.2345" is cut to 1234, not rounded.
            if (digits < 3) {
                fraction = fraction * 10 + (*p - '0');
                digits++;
            }
            p++;
        }
    }
    while (digits < 3) {
        fraction *= 10;
        digits++;
    }
    if (*p == 'x' || *p == 'X')
        p++;
    // Anything left after the optional x rejects the whole text, for example "2xx" or "2 ".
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

namespace {
// Rounds up for a non-negative a and positive b: 1080 over 240 gives 5.
i32 ceil_div(s64 a, s64 b) { return static_cast<i32>((a + b - 1) / b); }
}  // namespace

// Turns the code into a target line count t, then takes the smallest whole multiple of ref that
// covers it, limited to max_scale. With r 720, ss 1500 and ref 240, t is 1080 and the scale 5, or
// 4 if max_scale is 4. The result is at least 1.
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
    if (!(ref < t && scale > 1))
        scale = 1;
    // The cap applies only when matching the display; 0 or less means no cap. A cap of 480 with
    // ref 240 limits the scale to 2.
    if (match && cap >= 1) {
        if (cap < 2 || ref >= cap)
            scale = 1;
        else
            scale = std::min(scale, std::max(1, std::min(ceil_div(cap, ref), max_scale)));
    }
    return scale;
}

i32 display_supersample(i32 display_lines)
{
    if (g_video_ss_disable_at_lines > 0 && display_lines >= g_video_ss_disable_at_lines)
        return 1000;
    return g_video_ss_milli;
}

void apply_internal_resolution(i32 display_lines, i32 primary_display_lines)
{
    // A nonzero environment value wins over the configured code.
    i32 preset = g_video_internal_res_env ? g_video_internal_res_env : g_video_internal_res;
    if (preset == 0)
        return;
    i32 max_scale = g_video_renderer == 1 ? 32 : 4;
    g_video_scale = psx_resolve_internal_scale_ss_cap(preset, g_video_ref_lines, display_lines, max_scale,
                                                      display_supersample(primary_display_lines),
                                                      g_video_match_max_lines);
}

void session_internal_resolution()
{
    g_video_internal_res = g_title_resolution[0];
    g_video_dynres = g_title_resolution[1];
    g_video_scale = g_title_scale;
    g_video_ss_milli = g_title_ss_milli;
}

// Width is settled first and height always follows from it, so the aspect holds up to integer
// truncation.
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
                // Picks a multiple of 240 lines near two thirds of the usable height: 1080 gives k
                // = 3, a 960 x 720 window at 4:3.
                i32 k = usable_h / 360;
                if (k < 3)
                    k = 2;
                w = std::max(640, num * 240 * k / den);
            }
        } else {
            w = std::max(640, w);
        }
        if (usable_h > 0) {
            w = std::min(w, usable_w);
            // This limit comes after the 640 minimum, so on a small screen the width may end below
            // 640.
            if (den * w / num > usable_h)
                w = num * usable_h / den;
        }
    } else {
        w = w > 0 ? std::max(640, w) : std::max(640, num * 480 / den);
    }
    *width = w;
    *height = den * w / num;
}
