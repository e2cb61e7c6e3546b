// The launcher window's backdrop: a dark vertical gradient in the running theme's colours with a faint glow
// of the accent along the top, behind every window, and, for the themes that ask for it, CRT scanlines in
// front of every window. Drawn once a frame inside an ImGui frame, before the windows.
#pragma once

#include "imgui.h"

// Draws over the rectangle at `pos` of `size` (the main viewport's) with `g_th`'s colours; nothing without
// a running theme. Keeps no state.
void draw_crt_background(ImVec2 pos, ImVec2 size);
