// One frame of the launcher window: the header with the brand, the title and the current view's buttons, the
// view's body, the footer with PLAY (RESUME over a running game), and the modal dialogs. The window loop calls
// `draw_ui` once per frame between Dear ImGui's new frame and its render; every decision is taken again each
// frame from the launcher model, and every effect goes into the model.
#pragma once

#include <cstddef>

#include "psx_launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;
struct LauncherModPreparation;

// The running loop's theme, set when the window opens; the drawing helpers take their colours from it.
extern const LauncherTheme* g_th;
// The launch's mod preparation, owned by the window loop: non-null exactly while the loop runs. Without one,
// PLAY commits the mods on the interface thread.
extern LauncherModPreparation* g_launch_commit;
// The lobby's settings were taken over from the room; cleared whenever the lobby view is entered or left.
extern bool g_lobby_settings_synced;
// The line drawn between the body and the footer on every page (trenlo_launcher_set_notice); null or empty
// for none.
extern const char* g_launcher_notice;

// `width` is the window's logical width (the dashboard's layout follows it); the height is not used.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int width, int height);

// Why PLAY is disabled, as its tooltip says it ("Select a valid Disc first", ...), into `out`.
void launcher_play_hint(const LauncherModel* model, char* out, size_t capacity);
// The lobby header's line about the room's mods: "LOBBY" without a provider, else "Mods: <name>",
// "Mods: <first> +<n> more" or "Mods: vanilla match", from the enabled features the listing shows.
void launcher_lobby_mods_summary(const TrenloLauncherCModProvider* provider, char* out, size_t capacity);
