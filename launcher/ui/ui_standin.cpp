// Stand-in for the launcher's pages that later changes build: each entry point below draws nothing yet, so the
// frame, the panel registry and the dashboard run around them. Each one leaves this file with the change that
// draws it.
#include "launcher/ui/panels.h"

void panel_game_draw(LauncherModel*, const LauncherTheme&) {}
void panel_controller_draw(LauncherModel*, const LauncherTheme&) {}
void panel_identity_draw(LauncherModel*, const LauncherTheme&) {}
void panel_save_draw(LauncherModel*, const LauncherTheme&) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme&) {}
void panel_video_draw(LauncherModel*, const LauncherTheme&) {}
void panel_audio_draw(LauncherModel*, const LauncherTheme&) {}
void panel_input_draw(LauncherModel*, const LauncherTheme&) {}
void panel_system_draw(LauncherModel*, const LauncherTheme&) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme&) {}
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme&) {}
void panel_controller_config_draw(LauncherModel*, const LauncherTheme&) {}
