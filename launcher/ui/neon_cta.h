// The launcher's call-to-action button (PLAY, hosting a lobby, automatch): an invisible button with a layered
// glow in the running theme's accent colours (`g_th`), a focus ring when keyboard or gamepad focus is on it,
// and its label centred, after a small play triangle when asked.
#pragma once

#include "imgui.h"

// True only when the button is enabled and was pressed this frame. A disabled one is drawn dimmed and never
// reports a press.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon);
