// The bodies of the launcher's views other than the dashboard, the footers of the netplay pages and the
// window's animated backdrop. Each draws into the current window from the launcher model.
#pragma once

#include "imgui.h"

struct LauncherModel;
struct LauncherTheme;

void draw_settings_view(LauncherModel* model, const LauncherTheme& theme);      // view 1
void draw_controller_view(LauncherModel* model, const LauncherTheme& theme);    // view 2
void draw_netplay(LauncherModel* model, const LauncherTheme& theme);            // view 3, the lobby browser
void draw_mods_view(LauncherModel* model, const LauncherTheme& theme);          // view 4
void draw_assist_tools_view(LauncherModel* model, const LauncherTheme& theme);  // view 5
void draw_credits_view(LauncherModel* model, const LauncherTheme& theme);       // view 6
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);              // view 7
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme& theme);  // view 8
void draw_sign_in_page(LauncherModel* model, const LauncherTheme& theme);       // view 9

// The footer rows of the lobby browser (view 3) and of the lobby (view 7), in place of PLAY.
void draw_footer(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme);
