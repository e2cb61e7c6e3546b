// Small pieces every settings page and panel draws with: the game's description even without one, the
// hover tooltip (at once, or after the usual hover delay; optionally also over a disabled control) and
// the dimmed label.
#pragma once

#include "launcher/launcher_model.h"

struct LauncherTheme;

// The model's game description, or an all-zero one (nothing offered).
const TrenloLauncherCGameInfo& ui_game_info(const LauncherModel* model);
// Whether the last item is hovered, after the usual delay when `delayed`.
bool ui_item_hovered(bool delayed = false, bool when_disabled = false);
// Shows the translated `text` while the last item is hovered.
void ui_tooltip(const char* text, bool delayed = false, bool when_disabled = false);
// Closes the popup `title` of the current window, and those above it, without drawing it again; nothing when
// it is not open.
void ui_close_popup(const char* title);
// The translated text in the theme's dimmed colour.
void ui_text_dim(const LauncherTheme& theme, const char* text);
// Puts the next item on this line with its right edge at the content region's, or right after the previous
// item when the line is too short for `width`.
void ui_same_line_right(float width);
