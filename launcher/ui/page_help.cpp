/*
 * Small Dear ImGui helpers that act on its global context: the tooltip reads the last drawn item,
 * so it must follow that item directly, and missing model data falls back to one shared zeroed
 * record.
 */
#include "launcher/ui/page_help.h"

#include <algorithm>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/i18n.h"

namespace {

// How long the pointer rests on a control before its longer explanations appear.
constexpr float k_hover_delay_s = 0.5f;

}  // namespace

const TrenloLauncherCGameInfo& ui_game_info(const LauncherModel* model)
{
    static const TrenloLauncherCGameInfo none{};
    return model && model->game ? *model->game : none;
}

bool ui_item_hovered(bool delayed, bool when_disabled)
{
    if (!ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        return false;
    // The timer restarts when the hovered ID changes, so moving to another control waits the half
    // second again.
    return !delayed || GImGui->HoveredIdTimer >= k_hover_delay_s;
}

void ui_tooltip(const char* text, bool delayed, bool when_disabled)
{
    if (text && ui_item_hovered(delayed, when_disabled))
        ImGui::SetTooltip("%s", launcher_i18n_text(text));
}

void ui_close_popup(const char* title)
{
    ImGuiContext& g = *GImGui;
    // The ID depends on the window and its ID stack, so call this from the scope that opened the
    // popup.
    const ImGuiID id = g.CurrentWindow->GetID(title);
    for (int level = 0; level < g.OpenPopupStack.Size; ++level)
        if (g.OpenPopupStack[level].PopupId == id) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
}

void ui_text_dim(const LauncherTheme& theme, const char* text)
{
    ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s", launcher_i18n_text(text));
}

void ui_same_line_right(float width)
{
    const float x = ImGui::GetWindowContentRegionMax().x - width;
    ImGui::SameLine(std::max(x, ImGui::GetCursorPosX()));
}
