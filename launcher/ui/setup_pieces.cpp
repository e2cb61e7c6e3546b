#include "launcher/ui/setup_pieces.h"

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_theme.h"
#include "launcher/open_url.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/frame.h"

bool setup_url_link(const char* label, const char* url)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return false;
    // The address is part of the ID, so that two links of one label on a page stay apart.
    ImGui::PushID(url ? url : "");
    const ImGuiID id = window->GetID(label);
    ImGui::PopID();
    const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(box, id))
        return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(box, id, &hovered, &held);
    // The running theme's accent; the style's pressed-button colour is the same accent when no theme is set.
    const ImVec4 colour = g_th ? launcher_theme_vec4(g_th->accent) : ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderText(box.Min, label);
    ImGui::PopStyleColor();
    if (hovered) {
        window->DrawList->AddLine(ImVec2(box.Min.x, box.Max.y - 1.0f), ImVec2(box.Max.x, box.Max.y - 1.0f),
                                  ImGui::GetColorU32(colour), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url ? url : "");
    }
    if (pressed)
        launcher_open_url(url);
    return pressed;
}
