/*
 * Begin and end calls nest like a stack that remembers each child's border flag, because the end
 * must know whether to count the bottom padding.
 */
#include "launcher/ui/grow_child.h"

#include <algorithm>

namespace {

bool s_border_stack[32];
int s_depth = 0;

}  // namespace

void ui_grow_child_begin(const char* id, float width, float height, bool border, ImGuiWindowFlags flags)
{
    if (height <= 0.0f)
        height = std::max(ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 1.0f), 1.0f);
    if (s_depth < 32)
        s_border_stack[s_depth] = border;
    ++s_depth;
    ImGui::BeginChild(id, ImVec2(width, height), border, flags);
}

void ui_grow_child_end(const char* id, bool grow)
{
    --s_depth;
    const bool border = s_depth >= 0 && s_depth < 32 && s_border_stack[s_depth];
    // A bordered child also keeps its bottom padding below the last item.
    const float used = ImGui::GetCursorPosY() + (border ? ImGui::GetStyle().WindowPadding.y : 0.0f);
    // The height is measured inside the child but stored after it closes, so the id resolves in
    // the parent window, where begin looked it up.
    ImGui::EndChild();
    if (grow)
        ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), used);
}
