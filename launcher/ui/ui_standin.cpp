// Stand-in for the launcher's panels, views, footers and dialogs that later changes build:
// each entry point below draws nothing yet, so the frame, the panel registry and the dashboard run around
// them. Each one leaves this file with the change that draws it.
#include "launcher/ui/dialogs.h"
#include "launcher/ui/views.h"

void draw_footer(LauncherModel*, const LauncherTheme&) {}
void draw_lobby_footer(LauncherModel*, const LauncherTheme&) {}

void draw_netplay_host_modal(LauncherModel*, const LauncherTheme&) {}
void draw_join_lobby_modal(LauncherModel*, const LauncherTheme&) {}
void draw_join_direct_modal(LauncherModel*, const LauncherTheme&) {}
void draw_automatch_modal(LauncherModel*, const LauncherTheme&) {}
void draw_match_found_modal(LauncherModel*, const LauncherTheme&) {}
