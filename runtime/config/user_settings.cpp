// Reading settings.toml. The reader never stops the program over a bad file: whatever it cannot use it
// leaves out, key by key.
#include "config/user_settings.h"

#include <cctype>
#include <cmath>

#include "config/config_values.h"
#include "config/toml_read.h"

namespace KivrelV4 {

namespace {

// The largest mask of 21 bits is 2,097,151, and adding the base of 1000 gives 2,098,151. The four
// pad keys in [hotkeys] share this bound; a larger code is left out rather than cut down.
constexpr s64 kPadCodeMax = 2098151;  // 1000 plus a chord mask of at most 21 bits
constexpr s64 kStickRangeMax = 32767;

// Lenient lookups: each returns false, leaving `out` alone, when the key is missing or has another type.
bool get_bool(const toml::value& t, const char* key, bool& out)
{
    // The contains test has to come first, because at() throws for a missing key.
    // load_user_settings runs these lookups outside its try block, so a throw here would reach its
    // caller.
    if (!t.contains(key) || !t.at(key).is_boolean())
        return false;
    out = t.at(key).as_boolean();
    return true;
}

bool get_string(const toml::value& t, const char* key, std::string& out)
{
    if (!t.contains(key) || !t.at(key).is_string())
        return false;
    out = toml::get<std::string>(t.at(key));
    return true;
}

// Reads into a local first, so an empty string leaves the default in `out`: p1_device = "" keeps
// "keyboard" and its has_ flag stays false.
bool get_nonempty_string(const toml::value& t, const char* key, std::string& out)
{
    std::string text;
    if (!get_string(t, key, text) || text.empty())
        return false;
    out = text;
    return true;
}

// An integer checked on its full value.
bool get_int_in(const toml::value& t, const char* key, s64 lo, s64 hi, i32& out)
{
    if (!t.contains(key) || !t.at(key).is_integer())
        return false;
    // The range test runs on 64 bits, before narrowing. For window_width, 4294967936 is 2^32 + 640
    // and would narrow to an acceptable 640; here it is refused.
    s64 v = t.at(key).as_integer();
    if (v < lo || v > hi)
        return false;
    out = static_cast<i32>(v);
    return true;
}

// The low 32 bits of an integer, as a signed value.
bool get_int32(const toml::value& t, const char* key, i32& out)
{
    if (!t.contains(key) || !t.at(key).is_integer())
        return false;
    // Going through the unsigned types keeps the value modulo 2^32, so 4294967297 reads as 1 and
    // 4294967295 as -1. Callers apply their own limits to the wrapped result.
    out = static_cast<i32>(static_cast<u32>(static_cast<u64>(t.at(key).as_integer())));
    return true;
}

// Integers are accepted as well as floats because the writer's %g form turns 1.0 into 1, which
// TOML reads back as an integer. Without that branch a saved fov_scale of 1.0 would be dropped on
// the next load.
bool get_number(const toml::value& t, const char* key, double& out)
{
    if (!t.contains(key))
        return false;
    const toml::value& v = t.at(key);
    if (v.is_integer())
        out = static_cast<double>(v.as_integer());
    else if (v.is_floating())
        out = v.as_floating();
    else
        return false;
    return true;
}

bool get_path(const toml::value& t, const char* key, std::filesystem::path& out)
{
    std::string text;
    if (!get_nonempty_string(t, key, text))
        return false;
    out = std::filesystem::path(text);
    return true;
}

bool get_choice(const toml::value& t, const char* key, std::initializer_list<TomlEnumName> names, i32& out)
{
    std::string text;
    return get_string(t, key, text) && toml_enum_value(text, names, out);
}

// The pointer refers into `root` and is good only while `root` lives. A name that holds something
// other than a table, such as video = 3, gives null just as a missing one does.
const toml::value* table_or_null(const toml::value& root, const char* name)
{
    if (!root.contains(name) || !root.at(name).is_table())
        return nullptr;
    return &root.at(name);
}

// The lookups report success exactly when they store a value, so joining their result into the
// has_ flag with |= keeps flag and value in step: a refused key leaves the flag false and the
// default in place.
void read_video(const toml::value& t, UserSettings& s)
{
    s.has_renderer |= get_choice(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, s.renderer);
    s.has_window_width |= get_int_in(t, "window_width", 640, 7680, s.window_width);
    s.has_fov_scale |= get_number(t, "fov_scale", s.fov_scale);
    s.has_auto_skip_fmv |= get_bool(t, "auto_skip_fmv", s.auto_skip_fmv);
    // The writer emits no line for this key, but it uses the flag to remove the key from an
    // existing file along with the first real change.
    s.has_turbo_loads |= get_bool(t, "turbo_loads", s.turbo_loads);
    s.has_fast_boot |= get_bool(t, "fast_boot", s.fast_boot);
    s.has_bios_hle |= get_bool(t, "bios_hle", s.bios_hle);
    // Unlike window_width, an out-of-range integer still counts as chosen: fullscreen = 7 becomes
    // 0, windowed, with has_fullscreen set.
    if (get_int32(t, "fullscreen", s.fullscreen)) {
        if (s.fullscreen < 0 || s.fullscreen > 2)
            s.fullscreen = 0;
        s.has_fullscreen = true;
    }
    s.has_low_latency_input |= get_bool(t, "low_latency_input", s.low_latency_input);
    s.has_render_thread |= get_bool(t, "render_thread", s.render_thread);
    s.has_present_thread |= get_bool(t, "present_thread", s.present_thread);
    s.has_frame_generation |= get_bool(t, "frame_generation", s.frame_generation);
    // Two names may share a number. The writer compares values after reading, so a file that says
    // "off" is not rewritten as "immediate" while the record still holds 0.
    s.has_vsync |= get_choice(
        t, "vsync", {{"immediate", 0}, {"off", 0}, {"on", 1}, {"vsync", 1}, {"vrr", 2}, {"adaptive", -1}}, s.vsync);
    s.has_frame_interpolation |= get_bool(t, "frame_interpolation", s.frame_interpolation);
    // A local is needed because get_int32 stores before the limit is tested. 0 and 120 are kept;
    // 60 is left out, and the member keeps its default.
    i32 fps = 0;
    if (get_int32(t, "frame_interpolation_fps", fps) && (fps == 0 || fps >= 90)) {
        s.frame_interpolation_fps = fps;
        s.has_frame_interpolation_fps = true;
    }
    std::string text;
    if (get_string(t, "aspect_ratio", text))
        s.has_aspect_ratio |= parse_aspect_ratio(text, s.aspect_ratio_w, s.aspect_ratio_h);
    s.has_adaptive_view |= get_bool(t, "adaptive_view", s.adaptive_view);
}

void read_hotkeys(const toml::value& t, UserSettings& s)
{
    s.has_rewind_pad |= get_int_in(t, "rewind_pad", 0, kPadCodeMax, s.rewind_pad);
    s.has_save_state_menu_pad |= get_int_in(t, "save_state_menu_pad", 0, kPadCodeMax, s.save_state_menu_pad);
    double speed = 0;
    // The range is tested before rounding to tenths: 1.26 becomes floor(12.6 + 0.5) / 10 = 1.3,
    // while 5.04 is refused although it would round to 5.0. The writer rounds the same way, so a
    // loaded speed keeps its value when compared or saved.
    if (get_number(t, "fast_forward_speed", speed) && std::isfinite(speed) && speed >= 1.0 && speed <= 5.0) {
        s.fast_forward_speed = std::floor(speed * 10.0 + 0.5) / 10.0;
        s.has_fast_forward_speed = true;
    }
    std::string mode;
    // The match is case-sensitive, so "Toggle" is left out and the default, hold, stays.
    if (get_string(t, "fast_forward_mode", mode) && (mode == "hold" || mode == "toggle")) {
        s.fast_forward_mode = mode == "toggle";
        s.has_fast_forward_mode = true;
    }
    s.has_fast_forward_pad |= get_int_in(t, "fast_forward_pad", 0, kPadCodeMax, s.fast_forward_pad);
    s.has_fast_forward_toggle_pad |=
        get_int_in(t, "fast_forward_toggle_pad", 0, kPadCodeMax, s.fast_forward_toggle_pad);
}

// The bounds are rewind's own: at most 200 snapshots kept, at most 60 frames between two.
void read_rewind(const toml::value& t, UserSettings& s)
{
    s.has_rewind_enabled |= get_bool(t, "enabled", s.rewind_enabled);
    s.has_rewind_depth |= get_int_in(t, "depth", 1, 200, s.rewind_depth);
    s.has_rewind_interval |= get_int_in(t, "interval", 1, 60, s.rewind_interval);
}

void read_disc(const toml::value& t, UserSettings& s)
{
    s.has_disc_path |= get_path(t, "path", s.disc_path);
    i32 selected = 0;
    if (get_int32(t, "selected", selected)) {
        // Anything below 2, including 0 and negative numbers, selects disc 1 and still counts as
        // the user's choice.
        s.disc_selected = selected >= 2 ? selected : 1;
        s.has_disc_selected = true;
    }
}

void read_memcard(const toml::value& t, UserSettings& s)
{
    s.has_memcard_dir |= get_path(t, "dir", s.memcard_dir);
    s.has_card1 |= get_path(t, "card1", s.card1);
    s.has_card2 |= get_path(t, "card2", s.card2);
    s.has_enable1 |= get_bool(t, "enable1", s.enable1);
    s.has_enable2 |= get_bool(t, "enable2", s.enable2);
}

void read_tolvesk_timing(const toml::value& t, UserSettings& s)
{
    std::string mode;
    if (get_string(t, "mode", mode)) {
        // Lowercases ASCII letters only, without regard to locale, so "Easy" matches "easy". The
        // lowercased name is what gets stored; an unknown one leaves "stock" with its flag false.
        for (char& c : mode)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        for (const char* known : {"off", "easy", "stock", "medium", "custom", "permissive"}) {
            if (mode == known) {
                s.tolvesk_mode = mode;
                s.has_tolvesk_mode = true;
            }
        }
    }
    s.has_tolvesk_extra_early |= get_int_in(t, "extra_early", 0, 60, s.tolvesk_extra_early);
    s.has_tolvesk_extra_late |= get_int_in(t, "extra_late", 0, 60, s.tolvesk_extra_late);
}

void read_controller(const toml::value& t, UserSettings& s)
{
    for (int p = 0; p < UserSettings::kPlayers; p++) {
        std::string n = "p" + std::to_string(p + 1);
        s.has_pad_device[p] |= get_nonempty_string(t, (n + "_device").c_str(), s.pad_device[p]);
        bool analog = false;
        // The boolean pN_analog key is read before pN_mode so that the mode string wins when both
        // are present. The writer relies on this: it saves only pN_mode, which then overrides a
        // pN_analog still in the file.
        if (get_bool(t, (n + "_analog").c_str(), analog)) {
            s.pad_mode[p] = analog ? kPadModeAnalog : kPadModeDigital;
            s.has_pad_mode[p] = true;
        }
        std::string mode;
        if (get_string(t, (n + "_mode").c_str(), mode)) {
            s.pad_mode[p] = pad_mode_from_settings_string(mode, kPadModeAnalog);
            s.has_pad_mode[p] = true;
        }
        s.has_pad_deadzone[p] |= get_int_in(t, (n + "_deadzone").c_str(), 0, kStickRangeMax, s.pad_deadzone[p]);
    }
    s.has_multitap |= get_bool(t, "multitap", s.multitap);
    s.has_multitap_analog |= get_bool(t, "multitap_analog", s.multitap_analog);
    s.has_jogcon_force_feedback |= get_bool(t, "jogcon_force_feedback", s.jogcon_force_feedback);
    // The table-wide dead zone fills in every player without a key of their own.
    if (get_int_in(t, "deadzone", 0, kStickRangeMax, s.deadzone)) {
        s.has_deadzone = true;
        // This must follow the player loop, which settles who has a dead zone of their own. With
        // deadzone = 5000 and p2_deadzone = 1000, player 2 keeps 1000 and the other four get 5000.
        // A player whose own key was refused is filled in too.
        for (int p = 0; p < UserSettings::kPlayers; p++) {
            if (!s.has_pad_deadzone[p]) {
                s.pad_deadzone[p] = s.deadzone;
                s.has_pad_deadzone[p] = true;
            }
        }
    }
}

}  // namespace

namespace {

// Starts from a default record and lets each table that is present fill its own members, so the
// order of tables in the file has no effect.
UserSettings settings_from_root(const toml::value& root)
{
    UserSettings s;
    if (const toml::value* t = table_or_null(root, "video"))
        read_video(*t, s);
    if (const toml::value* t = table_or_null(root, "audio"))
        s.has_volume |= get_int_in(*t, "volume", 0, 100, s.volume);
    if (const toml::value* t = table_or_null(root, "hotkeys"))
        read_hotkeys(*t, s);
    if (const toml::value* t = table_or_null(root, "rewind"))
        read_rewind(*t, s);
    if (const toml::value* t = table_or_null(root, "launcher"))
        s.has_skip_launcher |= get_bool(*t, "skip_launcher", s.skip_launcher);
    if (const toml::value* t = table_or_null(root, "netplay")) {
        // An empty name or address counts as not chosen, matching the writer, which omits both
        // when empty.
        s.has_player_name |= get_nonempty_string(*t, "player_name", s.player_name);
        s.has_lobby_url |= get_nonempty_string(*t, "lobby_url", s.lobby_url);
    }
    if (const toml::value* t = table_or_null(root, "bios"))
        s.has_bios_path |= get_path(*t, "path", s.bios_path);
    if (const toml::value* t = table_or_null(root, "disc"))
        read_disc(*t, s);
    if (const toml::value* t = table_or_null(root, "memcard"))
        read_memcard(*t, s);
    if (const toml::value* t = table_or_null(root, "localization"))
        s.has_language |= get_nonempty_string(*t, "language", s.language);
    if (const toml::value* t = table_or_null(root, "tolvesk_timing"))
        read_tolvesk_timing(*t, s);
    if (const toml::value* t = table_or_null(root, "controller"))
        read_controller(*t, s);
    return s;
}

}  // namespace

UserSettings load_user_settings(const std::filesystem::path& path)
{
    // An absent file returns defaults with neither error member set. update_user_settings depends
    // on that: it refuses to write after an error, but goes on to create a file that was not
    // there.
    if (!config_file_present(path))
        return {};
    UserSettings s;
    toml::value root;
    // The toml::exception handler must stay first: that type derives from std::exception, so the
    // general handler would otherwise take syntax errors and report them as read errors.
    try {
        root = config_parse_toml_file(path);
    } catch (const toml::exception& e) {
        s.toml_syntax_error = true;
        s.toml_syntax_error_text = config_syntax_error_text(path.string(), e);
        return s;
    } catch (const std::exception& e) {
        s.read_error = e.what();  // the reader's "cannot read" line
        return s;
    }
    return settings_from_root(root);
}

// The writer uses this to read the file's current text and to check its own edits before they
// reach the disk. Here the lookups also run inside the try, so an exception from them ends up in
// read_error.
UserSettings parse_user_settings_text(const std::string& text, const std::string& name)
{
    UserSettings s;
    try {
        return settings_from_root(config_parse_toml_text(std::vector<unsigned char>(text.begin(), text.end()), name));
    } catch (const toml::exception& e) {
        s.toml_syntax_error = true;
        s.toml_syntax_error_text = config_syntax_error_text(name, e);
    } catch (const std::exception& e) {
        s.read_error = e.what();
    }
    return s;
}

}  // namespace KivrelV4
