/*
 * Lets ImGui handle the input through an invisible button and paints the visible one by hand into
 * the window's draw list. The input comes first because hover and focus choose the colours. The
 * painting then goes from back to front: glow, body, border, focus ring, icon and label. The
 * disabled block encloses all of it, since the colours take their fade from the style at the
 * moment they are computed.
 */
#include "launcher/ui/neon_cta.h"

#include "imgui_internal.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/frame.h"

namespace {

// Draw-list colours do not pass through the style, so the disabled block's fade is applied here.
ImU32 cta_colour(const LauncherThemeColor& c, float alpha = 1.0f)
{
    return launcher_theme_u32(c, alpha * ImGui::GetStyle().Alpha);
}

}  // namespace

bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon)
{
    // A copy of the running theme, or the one looked up with a null name while none is set.
    const LauncherTheme theme = g_th ? *g_th : launcher_theme_by_name(nullptr);
    const float r = theme.radius_s;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);

    if (!enabled)
        ImGui::BeginDisabled(true);
    // An invisible button takes part in keyboard and gamepad navigation like any other item.
    const bool clicked = ImGui::InvisibleButton(id, size);
    // Hover and focus are asked right after the button, since both queries refer to the last item.
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::GetFocusID() == ImGui::GetItemID() && !GImGui->NavDisableHighlight;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Six glow layers, outermost first; the innermost is the strongest.
    const float strength = hovered ? 0.16f : 0.10f;
    // The layers grow by 12, 10, 8, 6, 4 and 2 pixels while their alpha rises from a sixth of
    // `strength` to all of it. They overlap, so the glow thickens towards the button.
    for (int k = 1; k <= 6; ++k) {
        const float grow = 14.0f - 2.0f * static_cast<float>(k);
        dl->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                          cta_colour(theme.accent, static_cast<float>(k) * strength / 6.0f), r + grow);
    }
    dl->AddRectFilled(min, max, cta_colour(theme.accent_active), r);
    dl->PushClipRect(min, max, true);
    // The corner colours go clockwise from the top left, which makes `accent` at the top run into
    // `accent_active` at the bottom.
    dl->AddRectFilledMultiColor(min, max, cta_colour(theme.accent), cta_colour(theme.accent),
                                cta_colour(theme.accent_active), cta_colour(theme.accent_active));
    dl->PopClipRect();
    dl->AddRect(min, max, cta_colour(theme.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), cta_colour(theme.focus), r + 2, 0,
                    theme.focus_width);

    const char* text = label ? label : "";
    // ImGui's "##" suffix ends the visible text, so it is neither measured nor drawn.
    const char* text_end = ImGui::FindRenderedTextEnd(text);
    const float text_w = ImGui::CalcTextSize(text, text_end).x;
    // The 21 pixels are the 11-pixel triangle and a gap of 10. In a 200-pixel button a 79-pixel
    // label makes 100 in all, so the triangle starts at 50 and the text at 71.
    const float content_w = play_icon ? 21.0f + text_w : text_w;
    float x = min.x + (size.x - content_w) / 2.0f;
    const float centre = min.y + size.y / 2.0f;
    const ImU32 on_accent = cta_colour(theme.on_accent);
    if (play_icon) {
        dl->AddTriangleFilled(ImVec2(x, centre - 6.05f), ImVec2(x, centre + 6.05f), ImVec2(x + 11.0f, centre),
                              on_accent);
        x += 21.0f;
    }
    dl->AddText(ImVec2(x, centre - ImGui::GetTextLineHeight() / 2.0f), on_accent, text, text_end);

    if (!enabled)
        ImGui::EndDisabled();
    return enabled && clicked;
}
