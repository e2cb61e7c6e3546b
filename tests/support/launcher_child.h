// The whole program started the way a player starts it, with the launcher first: main's path in a child
// process (program_child.h), its launcher driven by a ZUZ_SCRIPT, and the installation's files beside the
// test executable put aside for the run. The script's captures are
// read back and searched for text drawn in the launcher's built-in font, which its window uses when no
// font files lie beside the program (as beside a test executable). Header-only: the test programs that
// include it link the start-up and the launcher's window.
#pragma once

#include <stb/stb_image.h>

#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/fonts.h"
#include "support/exe_side.h"
#include "support/program_child.h"
#include "support/ui_text_finder.h"

// The files a launcher visit and the session after it read and write beside the executable, kept aside
// and put back afterwards.
struct LauncherInstallFiles {
    SavedExeSideFile bios_cfg{"bios.cfg"}, disc_cfg{"disc.cfg"}, settings{"settings.toml"},
        settings_backup{"settings.toml.bad"}, config_ini{"config.ini"}, window_ini{"launcher-window.ini"},
        keybinds{"keybinds.ini"}, input{"input.ini"}, game_toml{"game.toml"};
};

// The script's commands as one ZUZ_SCRIPT value.
inline std::string launcher_script(const std::vector<std::string>& commands)
{
    std::string text;
    for (const std::string& c : commands)
        text += (text.empty() ? "" : ";") + c;
    return text;
}

// A script's capture as RGB rows; false when the file is no image.
inline bool launcher_shot_read(const std::string& png, UiShot* shot)
{
    int channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &shot->width, &shot->height, &channels, 3);
    if (!pixels)
        return false;
    shot->rgb.assign(pixels, pixels + static_cast<size_t>(shot->width) * shot->height * 3);
    stbi_image_free(pixels);
    return true;
}

// The launcher's built-in font at the psx theme's size, built once in an ImGui context of its own exactly as
// the window builds it when it finds no font files.
// The context lives until the program ends, its font with it, and is freed then.
inline const ImFont* launcher_builtin_font()
{
    struct OwnContext {
        ImGuiContext* context = nullptr;
        ImFont* font = nullptr;
        OwnContext()
        {
            ImGuiContext* previous = ImGui::GetCurrentContext();
            context = ImGui::CreateContext();
            ImGui::SetCurrentContext(context);
            apply_scale(launcher_theme_by_name("psx"), 1.0f, "", "", "", "");
            font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
            ImGui::SetCurrentContext(previous);
        }
        ~OwnContext() { ImGui::DestroyContext(context); }  // leaves another current context current
    };
    static OwnContext s_own;
    return s_own.font;
}

// Looks for `text` drawn in the launcher's built-in font in `colour` inside the rectangle (x, y, w, h) of a
// capture (the whole capture when w or h is 0); the hit nearest the rectangle's top-left corner.
inline UiTextHit launcher_shot_find(const UiShot& shot, const char* text, const LauncherThemeColor& colour, int x = 0,
                                    int y = 0, int w = 0, int h = 0, int tolerance = 60)
{
    const u8 rgb[3] = {static_cast<u8>(colour.r * 255.0f + 0.5f), static_cast<u8>(colour.g * 255.0f + 0.5f),
                       static_cast<u8>(colour.b * 255.0f + 0.5f)};
    if (w <= 0 || h <= 0) {
        w = shot.width - x;
        h = shot.height - y;
    }
    return ui_text_find_in(shot, launcher_builtin_font(), text, x, y, w, h, rgb, tolerance);
}
