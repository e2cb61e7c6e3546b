// The built-in plug-ins and the parsers of their option texts. An option that cannot be read or makes
// no sense never fails an activation: it falls back to the default, or to "no preference", which leaves
// the user's own setting in force. The host's setters reject what is out of their range themselves.
#include "frontend/present/builtin_plugins.h"

#include <cstdio>
#include <cstring>

#include "config/video_table.h"
#include "core/memory.h"
#include "devices/pgxp.h"
#include "frontend/present/mod_presentation.h"
#include "launcher/launcher_rewind.h"
#include "mods/host_enh.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_versions.h"
#include "psx_mod_plugin.h"

namespace {

bool option_is(const char* text, const char* word) { return text && std::strcmp(text, word) == 0; }

// A decimal integer with nothing before or after it.
bool option_decimal(const char* text, s64* out) { return text && KivrelV4::parse_canonical_int64(text, *out); }

// An option of the named package and feature; empty when it cannot be read.
template <u32 N>
struct PluginOption {
    char text[N];
    PluginOption(const char* package, const char* feature, const char* option)
    {
        psx_mod_option_value(package, feature, option, text, N);
    }
    // Only the exact text "true" counts, so an empty text, "1" or "True" all read as off.
    bool on() const { return option_is(text, "true"); }
};

// ---- fast loading and drive speed ----

constexpr const char* kFastLoadingPackage = "psx.enhancement.fast-loading";
constexpr const char* kCdSpeedPackage = "psx.enhancement.cd-speed";
constexpr u32 kDefaultMultiplier = 4;
constexpr u32 kDefaultInstantBudget = 32;

// The uncapped switch is looked at first, and when it is on the multiplier is not read at all. The
// zero handed over there cannot come from the multiplier: psx_builtin_parse_count turns a typed
// "0" into the default, so "0" gives 4 and not an uncapped run.
void fast_loading_activate()
{
    if (PluginOption<16>(kFastLoadingPackage, "fast-loading", "uncapped").on()) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    const PluginOption<32> multiplier(kFastLoadingPackage, "fast-loading", "multiplier");
    psx_mod_set_load_acceleration(psx_builtin_parse_count(multiplier.text, kDefaultMultiplier), 0);
}

// One of the two arguments is zero on either path: instant reading passes a budget with a
// multiplier of 0, plain acceleration a multiplier with a budget of 0. Both defaults are above
// zero and the parser refuses 0, so the two forms cannot be confused. With instant on and a budget
// of "abc" the call is (0, 32).
void cd_speed_activate()
{
    if (PluginOption<16>(kCdSpeedPackage, "cd-speed", "instant").on()) {
        const PluginOption<32> budget(kCdSpeedPackage, "cd-speed", "instant_budget");
        psx_mod_set_disc_speed(0, psx_builtin_parse_count(budget.text, kDefaultInstantBudget));
        return;
    }
    const PluginOption<32> multiplier(kCdSpeedPackage, "cd-speed", "multiplier");
    psx_mod_set_disc_speed(psx_builtin_parse_count(multiplier.text, kDefaultMultiplier), 0);
}

// ---- geometry, artwork, memory, textures, audio ----

void pgxp_activate()
{
    // Both switches count as off unless their option says "true"; the first argument is 1 whatever
    // they say, since the activation itself is the request.
    constexpr const char* package = "psx.enhancement.pgxp";
    pgxp_mod_request(1, PluginOption<16>(package, "pgxp", "cpu_mode").on() ? 1 : 0,
                     PluginOption<16>(package, "pgxp", "culling").on() ? 1 : 0);
}

void bezel_activate()
{
    // Without a path nothing is set and only the message is printed, so enabling the package
    // before choosing an image is not an error.
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path))
        psx_mod_set_bezel_artwork(path);
    else
        std::printf("kivrel: bezel artwork enabled with no image selected\n");
}

void ram_8mb_activate() { psx_mod_set_main_ram_8mb(1); }

void hd_textures_activate()
{
    char value[16];
    // Replacements stay on unless the option says otherwise; dumping only when asked for.
    const int read = psx_mod_current_option_value("replacements", value, sizeof value);
    // The two switches default in opposite directions. A failed read leaves replacements on and
    // dumping off; a text that was read but is not "true", such as "yes", turns either one off.
    const int replacements = !read || option_is(value, "true") ? 1 : 0;
    const int dump = psx_mod_current_option_value("dump", value, sizeof value) && option_is(value, "true") ? 1 : 0;
    psx_mod_set_hd_texture_pack("pack", replacements, dump);
}

void enhanced_audio_activate() { psx_host_enh_request_audio(); }

// ---- the host enhancement requests ----

constexpr const char* kCrtPackage = "psx.enhancement.crt-filter";
constexpr const char* kImagePackage = "psx.enhancement.image-filtering";
constexpr const char* kResolutionPackage = "psx.enhancement.internal-resolution";

// Reads all three options afresh and posts them as one request. Activation and a live change share
// it, so both read the texts by the same rules.
void request_crt()
{
    const PluginOption<32> model(kCrtPackage, "crt-filter", "screen_model");
    const PluginOption<16> scanlines(kCrtPackage, "crt-filter", "scanlines");
    const PluginOption<16> strength(kCrtPackage, "crt-filter", "scanline_strength");
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(model.text), psx_host_enh_parse_tristate(scanlines.text),
                             psx_host_enh_parse_strength(strength.text));
}

// The smoothing posted here is what apply_look later reads back; the two filters go into the same
// request but are not among the values apply_look passes on.
void request_image()
{
    const PluginOption<16> smoothing(kImagePackage, "image-filtering", "smoothing");
    const PluginOption<16> texture(kImagePackage, "image-filtering", "texture_filtering");
    const PluginOption<16> fmv(kImagePackage, "image-filtering", "fmv_filtering");
    psx_host_enh_request_image(psx_host_enh_parse_smoothing(smoothing.text),
                               psx_host_enh_parse_texture_filter(texture.text),
                               psx_host_enh_parse_fmv_filter(fmv.text));
}

// Called from the activation alone: rewind registers no option-changed callback, so an option
// edited during play does not come through here.
void request_rewind()
{
    const PluginOption<16> buffer("psx.feature.rewind", "rewind", "buffer");
    const PluginOption<16> interval("psx.feature.rewind", "rewind", "interval");
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(buffer.text),
                                psx_host_enh_parse_rewind_interval(interval.text));
}

// Returns the parsed value as well as posting it, so that a live change applies exactly what was
// requested without reading the option a second time.
i32 request_resolution()
{
    const PluginOption<16> resolution(kResolutionPackage, "internal-resolution", "resolution");
    const i32 value = psx_host_enh_parse_internal_resolution(resolution.text);
    psx_host_enh_request_resolution(value);
    return value;
}

// The current look as the applier takes it: screen kind, scanlines, smoothing.
int apply_look()
{
    // The requests are read back rather than passed in because the look is spread over two
    // packages: the CRT filter sets the screen kind and scanlines, image filtering the smoothing.
    // A change in one must be applied together with the other's current values.
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    return psx_host_enh_apply_live(r.screen_kind, r.scanlines, r.smoothing);
}

void crt_activate() { request_crt(); }
// The callback's arguments are ignored, as request_crt reads the whole set again. The request has
// to be posted before apply_look, which would otherwise apply the old values.
int crt_option_changed(const char*, const char*)
{
    request_crt();
    return apply_look();
}

void image_activate() { request_image(); }
int image_option_changed(const char*, const char*)
{
    request_image();
    return apply_look();
}

void rewind_activate() { request_rewind(); }

void resolution_activate() { request_resolution(); }
// The request is posted while the argument is being evaluated, so it is in place before the live
// applier runs.
int resolution_option_changed(const char*, const char*)
{
    return psx_host_enh_apply_resolution_live(request_resolution());
}

}  // namespace

void psx_register_builtin_speed_plugins()
{
    psx_mod_register_activation_plugin("psx.fast-loading", fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", cd_speed_activate);
}

void psx_register_builtin_pgxp_plugin() { psx_mod_register_activation_plugin("psx.pgxp", pgxp_activate); }
void psx_register_builtin_bezel_plugin() { psx_mod_register_activation_plugin("psx.bezel", bezel_activate); }
void psx_register_builtin_ram_plugins() { psx_mod_register_activation_plugin("psx.8mb-ram", ram_8mb_activate); }
void psx_register_builtin_hd_textures_plugin()
{
    psx_mod_register_activation_plugin("psx.hd-textures", hd_textures_activate);
}

void psx_register_builtin_crt_filter_plugin()
{
    // Activation and live change are registered under the same plug-in name in two registries; a
    // change to the name has to be made in both calls.
    psx_mod_register_activation_plugin("psx.crt-filter", crt_activate);
    psx_mod_register_option_changed_plugin("psx.crt-filter", crt_option_changed);
}

void psx_register_builtin_image_filtering_plugin()
{
    psx_mod_register_activation_plugin("psx.image-filtering", image_activate);
    psx_mod_register_option_changed_plugin("psx.image-filtering", image_option_changed);
}

void psx_register_builtin_enhanced_audio_plugin()
{
    psx_mod_register_activation_plugin("psx.enhanced-audio", enhanced_audio_activate);
}

void psx_register_builtin_rewind_plugin() { psx_mod_register_activation_plugin("psx.rewind", rewind_activate); }

void psx_register_builtin_internal_resolution_plugin()
{
    psx_mod_register_activation_plugin("psx.internal-resolution", resolution_activate);
    psx_mod_register_option_changed_plugin("psx.internal-resolution", resolution_option_changed);
}

namespace {

// Before the program's entry, like every trusted plug-in module; the registries are built on first use.
const bool s_builtin_plugins_registered = [] {
    psx_register_builtin_speed_plugins();
    psx_register_builtin_pgxp_plugin();
    psx_register_builtin_bezel_plugin();
    psx_register_builtin_ram_plugins();
    psx_register_builtin_hd_textures_plugin();
    psx_register_builtin_crt_filter_plugin();
    psx_register_builtin_image_filtering_plugin();
    psx_register_builtin_enhanced_audio_plugin();
    psx_register_builtin_rewind_plugin();
    psx_register_builtin_internal_resolution_plugin();
    return true;
}();

}  // namespace

void builtin_plugins_keep_linked() { (void)s_builtin_plugins_registered; }

// ---- parsers ----

i32 psx_host_enh_parse_screen_kind(const char* text)
{
    // Matching is exact and case-sensitive: "CRT" or an empty text gives -1, no preference.
    return option_is(text, "crt") ? 1 : option_is(text, "composite") ? 2 : option_is(text, "trinitron") ? 3 : -1;
}

i32 psx_host_enh_parse_tristate(const char* text)
{
    // Three results are needed because 0 is an explicit "off", whereas -1 leaves the choice open.
    return option_is(text, "on") ? 1 : option_is(text, "off") ? 0 : -1;
}

i32 psx_host_enh_parse_strength(const char* text)
{
    s64 v = 0;
    // This parser has no "no preference" result: "0", "101" and "50%" all give 50, while "75"
    // gives 75.
    return option_decimal(text, &v) && v >= 1 && v <= 100 ? static_cast<i32>(v) : 50;
}

i32 psx_host_enh_parse_smoothing(const char* text)
{
    return option_is(text, "smooth") ? 1 : option_is(text, "sharp") ? 0 : -1;
}

i32 psx_host_enh_parse_texture_filter(const char* text)
{
    // 2 is not a texture filter; bicubic is for movies only.
    return option_is(text, "nearest") ? 0 : option_is(text, "bilinear") ? 1 : option_is(text, "xbr") ? 3 : -1;
}

i32 psx_host_enh_parse_fmv_filter(const char* text)
{
    return option_is(text, "nearest")    ? 0
           : option_is(text, "bilinear") ? 1
           : option_is(text, "sharp")    ? 2
           : option_is(text, "bicubic")  ? 3
                                         : -1;
}

i32 psx_host_enh_parse_rewind_depth(const char* text)
{
    s64 v = 0;
    // The range is checked in 64 bits before the cast. Without it 4294967306 would shrink to 10
    // and could pass as a valid depth. The launcher's own check then decides which of the
    // remaining values are offered.
    if (option_decimal(text, &v) && v > 0 && v <= 0x7FFFFFFF && launcher_rewind_depth_valid(static_cast<i32>(v)))
        return static_cast<i32>(v);
    return k_launcher_rewind_default_depth;
}

i32 psx_host_enh_parse_rewind_interval(const char* text)
{
    s64 v = 0;
    // The same guard as for the depth: the value must fit an i32 before the launcher's check sees
    // it, and what fails either test gives the default interval.
    if (option_decimal(text, &v) && v > 0 && v <= 0x7FFFFFFF && launcher_rewind_interval_valid(static_cast<i32>(v)))
        return static_cast<i32>(v);
    return k_launcher_rewind_default_interval;
}

i32 psx_host_enh_parse_internal_resolution(const char* text)
{
    // Zero serves for a null text, for "default" and, after the loop, for an unknown key, so a
    // caller cannot tell a misspelt preset from the title's own resolution.
    if (!text || option_is(text, "default"))
        return 0;
    // The keys are lower case; a label ("4K") is not a key.
    for (int i = 0; i < k_psx_ir_preset_count; ++i)
        if (option_is(text, k_psx_ir_presets[i].name))
            return k_psx_ir_presets[i].lines;
    return 0;
}

u32 psx_builtin_parse_count(const char* text, u32 fallback)
{
    s64 v = 0;
    // The upper limit keeps the cast exact: 4294967296 would become 0, a value the speed plug-ins
    // use with a meaning of its own. It gives the fallback instead, as do "0", "-3" and "4x".
    return option_decimal(text, &v) && v > 0 && v <= 0xFFFFFFFF ? static_cast<u32>(v) : fallback;
}
