// A child region whose height follows its contents. Dear ImGui sizes a child before its contents are drawn,
// so the region takes the height its contents used last frame (kept under its id in the parent window),
// 1 on the first frame; the layout settles on the second frame.
#pragma once

#include "imgui.h"

// `height` above 0 fixes the height; 0 or less lets it follow its contents.
void ui_grow_child_begin(const char* id, float width, float height, bool border, ImGuiWindowFlags flags);
// Ends the child; `grow` records the height its contents used for the next frame.
void ui_grow_child_end(const char* id, bool grow);
