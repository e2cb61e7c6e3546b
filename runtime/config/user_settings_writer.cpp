// Writing settings.toml, and the in-place edit of one [controller] switch in game.toml. A new settings.toml
// gets the fixed layout here; a rewrite edits only the keys that changed, so a hand-edited file stays as
// its user wrote it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "config/config_values.h"
#include "config/toml_line_edit.h"
#include "config/toml_read.h"
#include "config/user_settings.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

// One process-wide lock over every read-modify-write of settings.toml: the launcher, the pause menu and
// the debug server may save while another of them is between its read and its write.
std::mutex s_settings_lock;

const char* boolean(bool v) { return v ? "true" : "false"; }

// The %g form: at most six significant digits, no trailing zeros, so 1.0 is written 1.
std::string general(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// Paths inside the settings folder are stored relative to it, with "/" between components.
std::string path_text(const fs::path& p, const fs::path& folder)
{
    return platform_toml_quote(relative_to_folder(p, folder).generic_string());
}

// One key as the fixed layout writes it: its table, the key with the padding that aligns its "=", and its
// value as TOML text.
struct Entry {
    std::string table;
    std::string padded_key;
    std::string value;

    std::string key() const { return padded_key.substr(0, padded_key.find_first_of(" =")); }
    bool operator==(const Entry&) const = default;
};

class Entries {
public:
    explicit Entries(std::vector<Entry>& out) : m_out(out) {}
    void table(const char* name) { m_table = name; }
    void key(const std::string& padded_key, const std::string& value) { m_out.push_back({m_table, padded_key, value}); }

private:
    std::vector<Entry>& m_out;
    std::string m_table;
};

// Every key the record sets, table by table in the fixed layout's order.
std::vector<Entry> settings_entries(const UserSettings& s, const fs::path& folder)
{
    std::vector<Entry> entries;
    Entries out(entries);
    out.table("video");
    if (s.has_renderer)
        out.key("renderer          = ", platform_toml_quote(s.renderer == 2   ? "vulkan"
                                                            : s.renderer == 1 ? "opengl"
                                                                              : "software"));
    if (s.has_window_width)
        out.key("window_width      = ", std::to_string(s.window_width));
    if (s.has_fov_scale)
        out.key("fov_scale         = ", general(s.fov_scale));
    if (s.has_auto_skip_fmv)
        out.key("auto_skip_fmv     = ", boolean(s.auto_skip_fmv));
    if (s.has_fast_boot)
        out.key("fast_boot         = ", boolean(s.fast_boot));
    if (s.has_bios_hle)
        out.key("bios_hle          = ", boolean(s.bios_hle));
    if (s.has_fullscreen)
        out.key("fullscreen        = ", std::to_string(s.fullscreen));
    if (s.has_low_latency_input)
        out.key("low_latency_input = ", boolean(s.low_latency_input));
    if (s.has_render_thread)
        out.key("render_thread = ", boolean(s.render_thread));
    if (s.has_present_thread)
        out.key("present_thread = ", boolean(s.present_thread));
    if (s.has_frame_generation)
        out.key("frame_generation = ", boolean(s.frame_generation));
    if (s.has_vsync)
        out.key("vsync             = ", platform_toml_quote(s.vsync == 0   ? "immediate"
                                                            : s.vsync < 0  ? "adaptive"
                                                            : s.vsync == 2 ? "vrr"
                                                                           : "on"));
    if (s.has_frame_interpolation)
        out.key("frame_interpolation = ", boolean(s.frame_interpolation));
    if (s.has_frame_interpolation_fps)
        out.key("frame_interpolation_fps = ", std::to_string(s.frame_interpolation_fps));
    if (s.has_aspect_ratio)
        out.key("aspect_ratio      = ",
                platform_toml_quote(std::to_string(s.aspect_ratio_w) + ":" + std::to_string(s.aspect_ratio_h)));
    if (s.has_adaptive_view)
        out.key("adaptive_view     = ", boolean(s.adaptive_view));

    out.table("audio");
    if (s.has_volume)
        out.key("volume = ", std::to_string(s.volume));

    out.table("hotkeys");
    if (s.has_rewind_pad)
        out.key("rewind_pad = ", std::to_string(s.rewind_pad));
    if (s.has_save_state_menu_pad)
        out.key("save_state_menu_pad = ", std::to_string(s.save_state_menu_pad));
    if (s.has_fast_forward_speed) {
        double speed = 4.0;
        if (std::isfinite(s.fast_forward_speed))
            speed = std::floor(std::fmin(std::fmax(s.fast_forward_speed, 1.0), 5.0) * 10.0 + 0.5) / 10.0;
        out.key("fast_forward_speed = ", general(speed));
    }
    if (s.has_fast_forward_mode)
        out.key("fast_forward_mode = ", platform_toml_quote(s.fast_forward_mode ? "toggle" : "hold"));
    if (s.has_fast_forward_pad)
        out.key("fast_forward_pad = ", std::to_string(s.fast_forward_pad));
    if (s.has_fast_forward_toggle_pad)
        out.key("fast_forward_toggle_pad = ", std::to_string(s.fast_forward_toggle_pad));

    out.table("rewind");
    if (s.has_rewind_enabled)
        out.key("enabled  = ", boolean(s.rewind_enabled));
    if (s.has_rewind_depth)
        out.key("depth    = ", std::to_string(s.rewind_depth));
    if (s.has_rewind_interval)
        out.key("interval = ", std::to_string(s.rewind_interval));

    out.table("launcher");
    if (s.has_skip_launcher)
        out.key("skip_launcher = ", boolean(s.skip_launcher));

    out.table("netplay");
    if (s.has_player_name && !s.player_name.empty())
        out.key("player_name = ", platform_toml_quote(s.player_name));
    if (s.has_lobby_url && !s.lobby_url.empty())
        out.key("lobby_url = ", platform_toml_quote(s.lobby_url));

    out.table("bios");
    if (s.has_bios_path)
        out.key("path = ", path_text(s.bios_path, folder));

    out.table("disc");
    if (s.has_disc_path)
        out.key("path = ", path_text(s.disc_path, folder));
    if (s.has_disc_selected)
        out.key("selected = ", std::to_string(s.disc_selected));

    out.table("memcard");
    if (s.has_memcard_dir)
        out.key("dir     = ", path_text(s.memcard_dir, folder));
    if (s.has_card1)
        out.key("card1   = ", path_text(s.card1, folder));
    if (s.has_card2)
        out.key("card2   = ", path_text(s.card2, folder));
    if (s.has_enable1)
        out.key("enable1 = ", boolean(s.enable1));
    if (s.has_enable2)
        out.key("enable2 = ", boolean(s.enable2));

    out.table("controller");
    for (int p = 0; p < UserSettings::kPlayers; p++) {
        std::string n = "p" + std::to_string(p + 1);
        if (s.has_pad_device[p])
            out.key(n + "_device = ", platform_toml_quote(s.pad_device[p]));
        if (s.has_pad_mode[p])
            out.key(n + "_mode   = ", platform_toml_quote(pad_mode_to_string(s.pad_mode[p])));
        if (s.has_pad_deadzone[p])
            out.key(n + "_deadzone = ", std::to_string(s.pad_deadzone[p]));
    }
    if (s.has_multitap)
        out.key("multitap  = ", boolean(s.multitap));
    if (s.has_multitap_analog)
        out.key("multitap_analog = ", boolean(s.multitap_analog));
    if (s.has_jogcon_force_feedback)
        out.key("jogcon_force_feedback = ", boolean(s.jogcon_force_feedback));
    // The table-wide key is player 1's own dead zone when there is one.
    if (s.has_deadzone || s.has_pad_deadzone[0])
        out.key("deadzone  = ", std::to_string(s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone));

    out.table("localization");
    if (s.has_language)
        out.key("language = ", platform_toml_quote(s.language));

    out.table("tolvesk_timing");
    if (s.has_tolvesk_mode)
        out.key("mode = ", platform_toml_quote(s.tolvesk_mode));
    if (s.has_tolvesk_extra_early)
        out.key("extra_early = ", std::to_string(s.tolvesk_extra_early));
    if (s.has_tolvesk_extra_late)
        out.key("extra_late = ", std::to_string(s.tolvesk_extra_late));
    return entries;
}

// The fixed layout of a new file: the two comment lines, [video] always, every other table with a key.
std::string settings_text(const UserSettings& s, const fs::path& folder)
{
    std::string text = "# kivrel user settings - written by the launcher. Safe to hand-edit.\n"
                       "# Overrides the bundled game.toml; the command line overrides this file.\n"
                       "\n"
                       "[video]\n";
    std::string table = "video";
    for (const Entry& e : settings_entries(s, folder)) {
        if (e.table != table) {
            table = e.table;
            text += "\n[" + table + "]\n";
        }
        text += e.padded_key + e.value + "\n";
    }
    return text;
}

// The edits that turn the keys of `from` into those of `to`, in the fixed layout's order.
std::vector<TomlKeyEdit> settings_edits(const std::vector<Entry>& from, const std::vector<Entry>& to)
{
    std::vector<TomlKeyEdit> edits;
    auto same_key = [](const Entry& a, const Entry& b) { return a.table == b.table && a.key() == b.key(); };
    for (const Entry& e : to) {
        auto old = std::find_if(from.begin(), from.end(), [&](const Entry& o) { return same_key(o, e); });
        if (old == from.end() || old->value != e.value)
            edits.push_back({e.table, e.key(), e.value, e.padded_key + e.value});
    }
    for (const Entry& o : from)
        if (std::none_of(to.begin(), to.end(), [&](const Entry& e) { return same_key(o, e); }))
            edits.push_back({o.table, o.key(), std::nullopt, {}});
    return edits;
}

// The user's file with only the changed keys edited, or none when it cannot be kept: then the record is
// written in the fixed layout, as for a new file.
std::optional<std::string> edited_settings_text(const fs::path& path, const UserSettings& s, const fs::path& folder)
{
    std::vector<unsigned char> bytes;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) ||
        !platform_read_file(path.string().c_str(), &bytes, nullptr, kConfigFileMaxBytes))
        return std::nullopt;
    std::string text(bytes.begin(), bytes.end());
    const UserSettings old = parse_user_settings_text(text, path.string());
    if (old.toml_syntax_error || !old.read_error.empty())
        return std::nullopt;
    const std::vector<Entry> wanted = settings_entries(s, folder);
    std::vector<TomlKeyEdit> edits = settings_edits(settings_entries(old, folder), wanted);
    if (edits.empty())
        return text;
    // The retired key goes with the first real change, as start-up's notice about it says.
    if (old.has_turbo_loads)
        edits.push_back({"video", "turbo_loads", std::nullopt, {}});
    // What the file means after the edit must be what the record says. A key one key implies (the
    // table-wide dead zone fills in every player's) can make it differ; its players are then written
    // out, and a second pass settles it.
    const std::vector<Entry> meant =
        settings_entries(parse_user_settings_text(settings_text(s, folder), "record"), folder);
    for (int pass = 0; pass < 2 && !edits.empty(); pass++) {
        if (!toml_edit_keys(text, edits))
            return std::nullopt;
        const UserSettings now = parse_user_settings_text(text, path.string());
        if (now.toml_syntax_error || !now.read_error.empty())
            return std::nullopt;
        edits = settings_edits(settings_entries(now, folder), meant);
    }
    if (!edits.empty())
        return std::nullopt;
    return text;
}

bool save_locked(const fs::path& path, const UserSettings& s)
{
    fs::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);  // the write below decides
    }
    if (std::optional<std::string> kept = edited_settings_text(path, s, folder)) {
        std::vector<unsigned char> bytes;
        if (platform_read_file(path.string().c_str(), &bytes, nullptr, kConfigFileMaxBytes) &&
            std::string(bytes.begin(), bytes.end()) == *kept)
            return true;  // nothing changed: the file is not touched
        return psx::atomic_write_file(path.string(), *kept);
    }
    return psx::atomic_write_file(path.string(), settings_text(s, folder));
}

size_t skip_blanks(const std::string& line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    return i;
}

bool is_controller_header(const std::string& line)
{
    size_t i = skip_blanks(line);
    if (i >= line.size() || line[i] != '[')
        return false;
    size_t close = line.find(']', i);
    return close != std::string::npos && line.compare(i + 1, close - i - 1, "controller") == 0;
}

bool starts_table(const std::string& line)
{
    size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '[';
}

// The line sets `key`: the key, then any blanks, then "=". A line of another key that begins with the same
// letters ("multitap" against "multitap_analog") does not match.
bool sets_key(const std::string& line, const std::string& key)
{
    size_t i = skip_blanks(line);
    if (line.compare(i, key.size(), key) != 0)
        return false;
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    return i < line.size() && line[i] == '=';
}

bool is_blank_or_comment(const std::string& line)
{
    size_t i = skip_blanks(line);
    return i == line.size() || line[i] == '#';
}

}  // namespace

bool save_user_settings(const fs::path& path, const UserSettings& settings)
{
    std::lock_guard<std::mutex> lock(s_settings_lock);
    return save_locked(path, settings);
}

bool update_user_settings(const fs::path& path, const std::function<void(UserSettings&)>& change)
{
    std::lock_guard<std::mutex> lock(s_settings_lock);
    UserSettings s = load_user_settings(path);
    if (s.toml_syntax_error || !s.read_error.empty())
        return false;
    change(s);
    return save_locked(path, s);
}

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value)
{
    if (!key || !key[0])
        return false;
    std::string name = path.string();
    std::string old_text;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) {
        // A game.toml that is there but cannot be read is never replaced by a file holding one table.
        std::vector<unsigned char> bytes;
        if (!platform_read_file(name.c_str(), &bytes, nullptr, kConfigFileMaxBytes))
            return false;
        old_text.assign(bytes.begin(), bytes.end());
    }
    std::string new_line = std::string(key) + " = " + boolean(value);
    std::string new_text;

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < old_text.size()) {
        size_t end = old_text.find('\n', start);
        std::string line = old_text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); i++)
        if (is_controller_header(lines[i]))
            header = i;
    if (header == lines.size()) {
        new_text = old_text;
        if (!new_text.empty() && new_text.back() != '\n')
            new_text += "\n";
        new_text += "\n[controller]\n" + new_line + "\n";
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !starts_table(lines[end]))
            end++;
        size_t found = lines.size();
        size_t last_filled = header;
        for (size_t i = header + 1; i < end; i++) {
            if (!is_blank_or_comment(lines[i]) && found == lines.size() && sets_key(lines[i], key))
                found = i;
            if (lines[i].find_first_not_of(" \t") != std::string::npos)
                last_filled = i;
        }
        if (found != lines.size())
            lines[found] = new_line;
        else
            lines.insert(lines.begin() + static_cast<long>(last_filled + 1), new_line);
        bool final_newline = !old_text.empty() && old_text.back() == '\n';
        for (size_t i = 0; i < lines.size(); i++) {
            new_text += lines[i];
            if (i + 1 < lines.size() || final_newline)
                new_text += "\n";
        }
    }
    // game.toml is the game's own configuration; a crash mid-write must not leave it half written.
    return psx::atomic_write_file(name, new_text);
}

}  // namespace KivrelV4
