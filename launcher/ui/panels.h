// The panels of the dashboard, the settings page and the controller page: each draws one self-contained card
// of the current page from the launcher model, in the theme's colours.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_game_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme& theme);

// The hotkeys the hotkeys panel lists, bit n for hotkey n: the profile's own set (hotkeys 0 to 10 without
// one), the solar keys where the game has a sensor, and "Open launcher" where the game offers it.
unsigned launcher_hotkeys_shown(const LauncherModel* model);
