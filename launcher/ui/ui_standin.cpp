// Stand-in for the launcher's panels, views, footers, dialogs and binding capture that later changes build:
// each entry point below draws nothing yet, so the frame, the panel registry and the dashboard run around
// them. Each one leaves this file with the change that draws it.
#include "launcher/ui/capture.h"

#include "launcher/ui/dialogs.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/views.h"

void panel_controller_draw(LauncherModel*, const LauncherTheme&) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme&) {}

void draw_controller_config_view(LauncherModel*, const LauncherTheme&) {}
void draw_assist_tools_view(LauncherModel*, const LauncherTheme&) {}
void draw_credits_view(LauncherModel*, const LauncherTheme&) {}

void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme&) {}
void draw_bios_switch_modal(LauncherModel*, const LauncherTheme&) {}
void draw_bios_play_modal(LauncherModel*, const LauncherTheme&) {}
void draw_fmv_optimize_modal(LauncherModel*, const LauncherTheme&) {}
void draw_fmv_timing_modal(LauncherModel*, const LauncherTheme&) {}
void draw_skip_confirm_modal(LauncherModel*, const LauncherTheme&) {}
void draw_restore_defaults_modal(LauncherModel*, const LauncherTheme&) {}

// The binding capture comes with the controller page: no capture runs yet, so every event goes to ImGui.
bool capture_dispatch_event(LauncherModel*, const SDL_Event&) { return false; }
void capture_poll_frame(LauncherModel*) {}
