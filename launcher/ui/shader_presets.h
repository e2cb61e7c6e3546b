// The shader row of the video page and the preset list behind it: every ".glsl" or ".glslp" file under
// assets/shaders beside the executable (folders and files starting with '.' or '_' skipped), named from its
// path, rebuilt from the disk each time it is asked for.
#pragma once

#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct ShaderPresetEntry {
    std::string name;  // "CRT/Geom-Deluxe.GLSLP" is "CRT Geom Deluxe"
    std::string path;  // the shader folder joined with the file's relative path, '/' separated
};
extern std::vector<ShaderPresetEntry> g_shader_presets;

// The shader folder, asset("assets/shaders"): it follows the executable's folder.
std::string shader_presets_root();
// Rebuilds g_shader_presets, sorted by name; a missing folder gives an empty list. Directory links are not
// followed, so a link loop cannot trap the walk.
void refresh_shader_presets();
// The display name of a relative preset path.
std::string shader_preset_name(const std::string& relative);
// True when `current` names the same file as `entry_path`, as given or resolved beside the executable
// first and then against the working folder; an empty or missing path never matches.
bool shader_path_matches(const std::string& entry_path, const char* current);
// The text stored for a picked preset: its path relative to the executable's folder, so that the choice
// still holds when the game is started from another folder; the path itself when it is not below it.
std::string shader_preset_stored_path(const std::string& entry_path);
// The "Shader" row: nothing unless the game offers a custom shader.
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme);
