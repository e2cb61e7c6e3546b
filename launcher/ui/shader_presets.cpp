/*
 * Keeps the list of shader files found under the shader folder and draws the settings row that
 * picks one of them. Each refresh rebuilds the shared g_shader_presets from disk, and the row
 * refreshes it before it matches the current setting against the entries. Entries hold a display
 * name and a path under the root. A chosen entry's path is made relative to the asset base where
 * possible before it goes to the model, and matching resolves it again by file identity rather
 * than by text.
 */
#include "launcher/ui/shader_presets.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_settings.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/pickers.h"

namespace fs = std::filesystem;

std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

std::string forward_slashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Expects a path relative to the shader root, so a dot folder above the root hides nothing. One
// marked component is enough: "_include/common.glsl" is left out.
bool hidden_component(const fs::path& relative)
{
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '.' || s[0] == '_'))
            return true;
    }
    return false;
}

// Asks the file system, so different spellings of one file are equal. A failed lookup, as for a
// missing file, counts as no match.
bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

}  // namespace

std::string shader_presets_root() { return asset("assets/shaders"); }

// Folders become part of the name: "crt/my-shader_v2.glsl" loses its extension, then its
// separators, and ends as "Crt My Shader V2".
std::string shader_preset_name(const std::string& relative)
{
    std::string name = forward_slashes(fs::path(relative).replace_extension().string());
    for (char& c : name)
        if (c == '/' || c == '-' || c == '_')
            c = ' ';
    bool word_start = true;
    for (char& c : name) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space && word_start)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        word_start = space;
    }
    return name;
}

void refresh_shader_presets()
{
    g_shader_presets.clear();
    const fs::path root = shader_presets_root();
    std::error_code ec;
    if (!fs::exists(fs::status(root, ec)) || ec)
        return;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    // An error in ec ends the walk and keeps the entries found so far, while one in fe skips a
    // single file.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe) || fe)
            continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".glsl" && ext != ".glslp")
            continue;
        const fs::path relative = fs::relative(it->path(), root, fe);
        if (fe || relative.empty())
            continue;
        if (hidden_component(relative))
            continue;
        g_shader_presets.push_back(
            {shader_preset_name(relative.string()), forward_slashes((root / relative).string())});
    }
    // Directory order is unspecified, so sorting keeps the menu steady between refreshes.
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

bool shader_path_matches(const std::string& entry_path, const char* current)
{
    if (!current || !*current)
        return false;
    // A stored relative path belongs to the executable's folder; one from an older start may still name a
    // file below the working folder.
    return same_file(entry_path, asset(current)) || same_file(entry_path, current);
}

// Gives a path relative to the asset base for files below it, and the entry's own path for files
// elsewhere or when a path can't be resolved.
std::string shader_preset_stored_path(const std::string& entry_path)
{
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(asset(""), ec);
    if (ec)
        return entry_path;
    const fs::path target = fs::weakly_canonical(entry_path, ec);
    if (ec)
        return entry_path;
    const fs::path relative = target.lexically_relative(base);
    // An empty result means no relative path exists, as between two Windows drives; a leading ".."
    // means the file lies outside the base.
    if (relative.empty() || *relative.begin() == "..")
        return forward_slashes(entry_path);
    return forward_slashes(relative.string());
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m || !m->game || !m->game->shader_offered)
        return;
    const char* current = m->settings.shader_path;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s", launcher_i18n_text("Shader"));
    ImGui::SameLine(0, theme.space_m);
    refresh_shader_presets();
    // "Custom" stands for a set path that matches no listed entry, including one whose file is
    // gone.
    std::string preview = launcher_i18n_text(*current ? "Custom" : "None");
    bool matched = false;
    for (const ShaderPresetEntry& e : g_shader_presets)
        if (shader_path_matches(e.path, current)) {
            preview = e.name;
            matched = true;
            break;
        }
    const float s = theme.space_s;
    // Leaves room for the three buttons and their gaps: with 600 available and s at 8, the combo
    // gets 600 - 214 - 24 = 362. It never goes below 120.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * s));
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        refresh_shader_presets();
        if (ImGui::Selectable(launcher_i18n_text("None"), !*current))
            launcher_model_clear_shader_path(m);
        for (size_t i = 0; i < g_shader_presets.size(); ++i) {
            const ShaderPresetEntry& e = g_shader_presets[i];
            // Names can repeat, as "a.glsl" and "a.glslp" both show as "A", so the index keeps the
            // ImGui IDs apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(e.name.c_str(), shader_path_matches(e.path, current)))
                launcher_model_set_shader_path(m, shader_preset_stored_path(e.path).c_str());
            if (ui_item_hovered(true))
                ImGui::SetTooltip("%s", e.path.c_str());
            ImGui::PopID();
        }
        // Shows the state only; being disabled, it can't be chosen.
        if (*current && !matched)
            ImGui::Selectable(launcher_i18n_text("Custom"), true, ImGuiSelectableFlags_Disabled);
        ImGui::EndCombo();
    } else if (*current && ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", current);
    }
    ImGui::SameLine(0, s);
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char* path) {
                         // A null path leaves the setting as it was.
                         if (path)
                             launcher_model_set_shader_path(m, path);
                     });
    ImGui::SameLine(0, s);
    if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, 30))) {
        // The platform layer has no way to open a folder in the desktop's file manager, so this only
        // makes sure the folder is there to be filled.
        std::error_code ec;
        fs::create_directories(shader_presets_root(), ec);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Open assets/shaders to add presets."));
    ImGui::SameLine(0, s);
    ImGui::BeginDisabled(!*current);
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, 30)))
        launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}
