#include "launcher/ui/crt_background.h"

#include "launcher/theme_imgui.h"
#include "launcher/ui/frame.h"

namespace {

// The gradient turns from the edge colour to the middle one this far down.
constexpr float k_gradient_middle = 0.42f;
// The glow band is this tall whatever the viewport's height.
constexpr float k_glow_height = 90.0f;
constexpr float k_glow_alpha = 0.1f;
constexpr float k_scanline_pitch = 3.0f;

}  // namespace

void draw_crt_background(ImVec2 pos, ImVec2 size)
{
    const LauncherTheme* th = g_th;
    if (!th || !ImGui::GetCurrentContext())
        return;
    const float x0 = pos.x, y0 = pos.y, x1 = x0 + size.x, y1 = y0 + size.y;
    const float ym = y0 + k_gradient_middle * size.y;
    const ImU32 edge = launcher_theme_u32(th->bg), middle = launcher_theme_u32(th->bg_alt);

    ImDrawList* back = ImGui::GetBackgroundDrawList();
    // Corners in the order upper left, upper right, lower right, lower left.
    back->AddRectFilledMultiColor(ImVec2(x0, y0), ImVec2(x1, ym), edge, edge, middle, middle);
    back->AddRectFilledMultiColor(ImVec2(x0, ym), ImVec2(x1, y1), middle, middle, edge, edge);
    const ImU32 glow_top = launcher_theme_u32(th->accent, k_glow_alpha),
                glow_bottom = launcher_theme_u32(th->accent, 0.0f);
    back->AddRectFilledMultiColor(ImVec2(x0, y0), ImVec2(x1, y0 + k_glow_height), glow_top, glow_top, glow_bottom,
                                  glow_bottom);

    if (!th->scanlines)
        return;
    ImDrawList* front = ImGui::GetForegroundDrawList();
    const ImU32 line = launcher_theme_u32(th->scanline);
    // Each line covers one whole pixel row, unsmoothed.
    for (float y = y0; y < y1; y += k_scanline_pitch)
        front->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + 1.0f), line);
}
