// A theme colour as Dear ImGui takes it, with its alpha scaled (a fade, a glow layer, a dimmed state).
#pragma once

#include "imgui.h"
#include "launcher/launcher_theme.h"

inline ImVec4 launcher_theme_vec4(const LauncherThemeColor& c, float alpha_scale = 1.0f)
{
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

inline ImU32 launcher_theme_u32(const LauncherThemeColor& c, float alpha_scale = 1.0f)
{
    return ImGui::ColorConvertFloat4ToU32(launcher_theme_vec4(c, alpha_scale));
}
