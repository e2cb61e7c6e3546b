// game.toml's [video] table: rendering and presentation defaults of the game.
#include "config/video_table.h"

#include <cmath>
#include <strings.h>

#include "config/config_values.h"
#include "config/toml_read.h"
#include "platform/install_paths.h"

// The header must be included before this definition: its extern declaration gives the const array
// external linkage. psx_ir_parse tries these rows before it reads digits, so "4k" gives 2160 while
// a plain "4" means four lines. The values 1, -1 and -2 lie outside the numeric range, so a typed
// number cannot collide with them.
const PsxIrPreset k_psx_ir_presets[] = {
    {"native", "Native", 1}, {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},      {"5k", "5K", 2880},    {"8k", "8K", 4320},       {"display", "Match display", -1},
    {"auto", "Auto", -2},
};
// Has to be computed here, where the array's size is known; the header declares it without bounds,
// so sizeof would not compile there.
const int k_psx_ir_preset_count = sizeof k_psx_ir_presets / sizeof k_psx_ir_presets[0];

namespace {

// Starts at 2 because 1 already means native.
constexpr i32 kLinesMin = 2;
constexpr i32 kLinesMax = 8640;

}  // namespace

bool psx_ir_parse(const char* text, i32* lines)
{
    // Null has to be caught before strcasecmp and the digit loop, which both dereference the text.
    if (!text || !text[0])
        return false;
    for (const PsxIrPreset& p : k_psx_ir_presets) {
        if (strcasecmp(text, p.name) == 0) {
            *lines = p.lines;
            return true;
        }
    }
    i32 value = 0;
    for (const char* c = text; *c; c++) {
        // Digits only, so "-2" cannot select the automatic mode by number. Leading zeros are
        // harmless: "0720" gives 720.
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        // Testing after every digit keeps value at 8640 or less before the next multiplication, so
        // it cannot pass 86409 and a very long digit string is refused without overflowing.
        if (value > kLinesMax)
            return false;
    }
    if (value < kLinesMin)
        return false;
    *lines = value;
    return true;
}

namespace KivrelV4 {

namespace {

// An internal resolution given as a line count or as a preset text; anything else fails with `message`.
bool read_resolution(const toml::value& t, const char* key, bool allow_auto, const char* message, i32& out)
{
    // An absent key leaves `out` as it was, so the value already in the config stands.
    if (!t.contains(key))
        return false;
    const toml::value& v = toml::find(t, key);
    i32 lines = 0;
    bool ok = false;
    if (v.is_integer()) {
        // The range is tested on the full integer; the narrowed copy below is used only when this
        // test passed. An integer 1 fails, so native has to be given as text.
        ok = v.as_integer() >= kLinesMin && v.as_integer() <= kLinesMax;
        lines = static_cast<i32>(v.as_integer());
    } else if (v.is_string()) {
        // With allow_auto false the parser's -2 for "auto" is turned into a failure, while -1 for
        // "display" still passes.
        ok = psx_ir_parse(toml::get<std::string>(v).c_str(), &lines) && (allow_auto || lines != -2);
    }
    if (!ok)
        config_fail(message);
    out = lines;
    return true;
}

// An integer key kept as its low 32 bits.
bool read_low32(const toml::value& t, const char* key, i32& out)
{
    toml::integer v = 0;
    if (!toml_read(t, key, v))
        return false;
    // Same bits, signed type: 2147549184 (0x80010000) is stored as -2147418112, so a pattern with
    // the top bit set can be written as a positive number.
    out = static_cast<i32>(static_cast<u32>(static_cast<u64>(v)));
    return true;
}

// `out` is written only when toml_read_int_in reports a value. The ranges passed in this file fit
// in i32, so the cast loses nothing.
void read_int(const toml::value& t, const char* key, s64 lo, s64 hi, const char* message, i32& out)
{
    s64 v = 0;
    if (toml_read_int_in(t, key, lo, hi, message, v))
        out = static_cast<i32>(v);
}

}  // namespace

// Walks the table key by key and writes straight into rc; a value that fails a check goes to
// config_fail. The locals n, text and n32 are scratch shared by several keys, so each use must
// stay behind its reader's true result, or the value of an earlier key would leak into a later
// field.
void runtime_read_video_table(const toml::value& t, const std::filesystem::path& project_root, RuntimeConfig& rc)
{
    read_int(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}", rc.supersampling);
    read_int(t, "depth24_trailing_margin", 0, 64, "[video] depth24_trailing_margin out of range (0..64): {}",
             rc.depth24_trailing_margin);
    read_resolution(t, "internal_resolution", true,
                    "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a "
                    "number of lines",
                    rc.internal_resolution);
    toml_read(t, "dynamic_resolution", rc.dynamic_resolution);
    read_resolution(t, "dynamic_resolution_min", false,
                    "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
                    "number of lines",
                    rc.dynamic_resolution_min);
    read_int(t, "resolution_reference_lines", 120, 1024,
             "[video] resolution_reference_lines out of range (120..1024): {}", rc.resolution_reference_lines);
    s64 n = 0;
    if (toml_read(t, "match_display_max_lines", n)) {
        // Zero is let through ahead of the range as "no cap"; 239 fails and 240 passes. The test
        // runs on the 64-bit value, before the cast.
        if (n != 0 && (n < 240 || n > kLinesMax))
            config_fail(fmt::format("[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}", n));
        rc.match_display_max_lines = static_cast<i32>(n);
    }
    if (toml_read(t, "supersample_disable_at_lines", n)) {
        if (n != 0 && (n < 240 || n > kLinesMax))
            config_fail(fmt::format("[video] supersample_disable_at_lines must be 0 or 240..8640: {}", n));
        rc.supersample_disable_at_lines = static_cast<i32>(n);
    }
    read_int(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}", rc.window_width);
    toml_read(t, "antialiasing", rc.antialiasing);
    toml_read_enum(t, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
                   "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}", rc.antialiasing_mode);
    if (t.contains("bloom")) {
        double bloom = toml_number(t, "bloom");
        // Negating the in-range test also rejects NaN, for which both comparisons are false;
        // testing `bloom < 0.0 || bloom > 2.0` would let it pass.
        if (!(bloom >= 0.0 && bloom <= 2.0))
            config_fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", bloom));
        rc.bloom = static_cast<float>(bloom);
    }
    std::string text;
    if (toml_read(t, "post_shader", text) && !text.empty())
        rc.post_shader = host_resolve(project_root, std::filesystem::path(text));
    if (t.contains("supersample")) {
        double factor = toml_number(t, "supersample");
        if (!(factor >= 1.0 && factor <= 4.0))
            config_fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", factor));
        // Stored in thousandths, rounded to the nearest: 1.5 becomes 1500 and the upper limit 4.0
        // becomes 4000.
        rc.supersample = static_cast<i32>(factor * 1000.0 + 0.5);
    }
    // No text yields 2 here, so the numbers are not list positions, and they differ from
    // fmv_filter, where 3 is bicubic.
    toml_read_enum(t, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
                   "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}", rc.texture_filtering);
    toml_read_enum(t, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
                   "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}", rc.fmv_filter);
    toml_read_enum(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
                   "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", rc.renderer);
    toml_read(t, "offer_vulkan", rc.offer_vulkan);
    toml_read(t, "geometry_correction", rc.geometry_correction);
    toml_read(t, "perspective_texturing", rc.perspective_texturing);
    toml_read(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    // The flag records that the key was present, which the number alone cannot show.
    if (t.contains("pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.has_pgxp_tolerance = true;
    }
    // `|=` keeps a flag that is already true when the key is absent, and unlike `||` it still
    // makes the call, so the value is read either way.
    rc.has_pgxp_position_fallback |= toml_read(t, "pgxp_position_fallback", rc.pgxp_position_fallback);
    toml_read(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    toml_read(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    toml_read_enum(t, "texture_lod", {{"off", 0}, {"mipmap", 1}},
                   "[video] texture_lod must be \"off\" or \"mipmap\": {}", rc.texture_lod);
    i32 n32 = 0;
    if (read_low32(t, "anisotropic_filtering", n32)) {
        if (n32 < 1 || n32 > 16)
            config_fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", n32));
        rc.anisotropic_filtering = n32;
    }
    toml_read(t, "accurate_blending", rc.accurate_blending);
    toml_read_enum(t, "dithering", {{"on", 1}, {"scaled", 1}, {"off", 0}, {"fine", 2}},
                   "[video] dithering must be \"on\", \"fine\" or \"off\": {}", rc.dithering);
    toml_read(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
    toml_read(t, "pgxp_color_correction", rc.pgxp_color_correction);
    if (t.contains("pgxp_depth_threshold"))
        rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    toml_read_enum(t, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}},
                   "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"", rc.pgxp_seam);
    toml_read(t, "pgxp_mod_only", rc.pgxp_mod_only);
    toml_read_enum(t, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
                   "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}", rc.crt_filter);
    toml_read(t, "scanlines", rc.scanlines);
    if (t.contains("scanline_strength")) {
        double s = toml_number(t, "scanline_strength");
        // Clamps where the neighbouring keys fail: 1.7 becomes 1.0 and -0.2 becomes 0.0.
        rc.scanline_strength = !(s >= 0.0) ? 0.0 : (s > 1.0 ? 1.0 : s);  // NaN counts as below the range
    }
    toml_read(t, "auto_skip_fmv", rc.auto_skip_fmv);
    toml_read(t, "offer_skip_fmv", rc.offer_skip_fmv);
    read_low32(t, "fmv_skip_total_table", rc.fmv_skip_total_table);
    read_low32(t, "fmv_skip_movie_id", rc.fmv_skip_movie_id);
    read_low32(t, "fmv_skip_end_total", rc.fmv_skip_end_total);
    toml_read(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (read_low32(t, "fmv_skip_no_xa_hold", n32)) {
        if (n32 < 4 || n32 > 3600)
            config_fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = n32;
    }
    toml_read(t, "low_latency_input", rc.low_latency_input);
    toml_read(t, "texture_window_batching", rc.texture_window_batching);
    toml_read(t, "render_thread", rc.render_thread);
    toml_read(t, "offer_render_pipeline", rc.offer_render_pipeline);
    toml_read(t, "present_thread", rc.present_thread);
    toml_read(t, "frame_generation", rc.frame_generation);
    toml_read_enum(t, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
                   "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}",
                   rc.frame_generation_method);
    // "on" and "vsync" are synonyms, as are "off" and "immediate"; "adaptive" is -1, so the field
    // must stay signed.
    toml_read_enum(t, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
                   "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}", rc.vsync);
    toml_read(t, "frame_interpolation", rc.frame_interpolation);
    if (read_low32(t, "frame_interpolation_fps", n32)) {
        // Zero is exempt from the minimum of 90; a negative number is below it and is refused.
        if (n32 != 0 && n32 < 90)
            config_fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = n32;
    }
    toml_read(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    // The parser runs only when the key was read, so an absent key leaves both halves of the ratio
    // alone.
    if (toml_read(t, "aspect_ratio", text) && !parse_aspect_ratio(text, rc.aspect_ratio_w, rc.aspect_ratio_h))
        config_fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 "
                                "(e.g. \"4:3\", \"16:9\"): {}",
                                text));
}

}  // namespace KivrelV4
