// Writing settings.toml, and the in-place edit of one [controller] switch in game.toml. Both files are
// plain text written by this program, so the layout of each line is fixed here.
#include <cmath>
#include <cstdio>
#include <mutex>

#include "config/config_values.h"
#include "config/toml_read.h"
#include "config/user_settings.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/toml_text.h"
#include "startup/paths.h"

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

class Lines {
public:
    void line(const std::string& text) { m_text += text + "\n"; }
    void key(const char* padded_key, const std::string& value) { m_text += std::string(padded_key) + value + "\n"; }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

std::string settings_text(const UserSettings& s, const fs::path& folder)
{
    Lines out;
    out.line("# kivrel user settings - written by the launcher. Safe to hand-edit.");
    out.line("# Overrides the bundled game.toml; the command line overrides this file.");
    out.line("");
    out.line("[video]");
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

    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad || s.has_fast_forward_toggle_pad ||
        s.has_fast_forward_speed || s.has_fast_forward_mode) {
        out.line("");
        out.line("[hotkeys]");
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
    }
    if (s.has_skip_launcher) {
        out.line("");
        out.line("[launcher]");
        out.key("skip_launcher = ", boolean(s.skip_launcher));
    }
    bool name = s.has_player_name && !s.player_name.empty();
    bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        out.line("");
        out.line("[netplay]");
        if (name)
            out.key("player_name = ", platform_toml_quote(s.player_name));
        if (lobby)
            out.key("lobby_url = ", platform_toml_quote(s.lobby_url));
    }
    if (s.has_bios_path) {
        out.line("");
        out.line("[bios]");
        out.key("path = ", path_text(s.bios_path, folder));
    }
    if (s.has_disc_path || s.has_disc_selected) {
        out.line("");
        out.line("[disc]");
        if (s.has_disc_path)
            out.key("path = ", path_text(s.disc_path, folder));
        if (s.has_disc_selected)
            out.key("selected = ", std::to_string(s.disc_selected));
    }
    if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
        out.line("");
        out.line("[memcard]");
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
    }
    bool any_pad = s.has_deadzone || s.has_multitap || s.has_multitap_analog || s.has_jogcon_force_feedback;
    for (int p = 0; p < UserSettings::kPlayers; p++)
        any_pad |= s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
    if (any_pad) {
        out.line("");
        out.line("[controller]");
        for (int p = 0; p < UserSettings::kPlayers; p++) {
            std::string n = "p" + std::to_string(p + 1);
            if (s.has_pad_device[p])
                out.key((n + "_device = ").c_str(), platform_toml_quote(s.pad_device[p]));
            if (s.has_pad_mode[p])
                out.key((n + "_mode   = ").c_str(), platform_toml_quote(pad_mode_to_string(s.pad_mode[p])));
            if (s.has_pad_deadzone[p])
                out.key((n + "_deadzone = ").c_str(), std::to_string(s.pad_deadzone[p]));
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
    }
    if (s.has_language) {
        out.line("");
        out.line("[localization]");
        out.key("language = ", platform_toml_quote(s.language));
    }
    if (s.has_tolvesk_mode || s.has_tolvesk_extra_early || s.has_tolvesk_extra_late) {
        out.line("");
        out.line("[tolvesk_timing]");
        if (s.has_tolvesk_mode)
            out.key("mode = ", platform_toml_quote(s.tolvesk_mode));
        if (s.has_tolvesk_extra_early)
            out.key("extra_early = ", std::to_string(s.tolvesk_extra_early));
        if (s.has_tolvesk_extra_late)
            out.key("extra_late = ", std::to_string(s.tolvesk_extra_late));
    }
    return out.text();
}

bool save_locked(const fs::path& path, const UserSettings& s)
{
    fs::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);  // the write below decides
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
