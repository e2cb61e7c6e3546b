// The launcher's modal dialogs. Each opens itself, centred on the main viewport, on a frame in which its model
// flag is set, sizes itself to its contents and acts only through the model; the frame calls them every frame
// in a fixed order, except while a launch preparation runs.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_bios_switch_modal(LauncherModel* model, const LauncherTheme& theme);          // "Switch BIOS?"
void draw_bios_play_modal(LauncherModel* model, const LauncherTheme& theme);            // "BIOS not ready to Play"
void draw_bios_prepare_failed_modal(LauncherModel* model, const LauncherTheme& theme);  // "BIOS Not Prepared"
void draw_fmv_optimize_modal(LauncherModel* model, const LauncherTheme& theme);         // "Optimize FMV Playback?"
void draw_fmv_timing_modal(LauncherModel* model, const LauncherTheme& theme);           // "Apply FMV Timing Opt?"
void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme);       // the built-in file browser
void draw_skip_confirm_modal(LauncherModel* model, const LauncherTheme& theme);         // "Skip the launcher on boot?"
void draw_player_name_modal(LauncherModel* model, const LauncherTheme& theme);          // "Player Name"
void draw_network_settings_modal(LauncherModel* model, const LauncherTheme& theme);     // "Network Settings"
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme);         // "Host Lobby"
void draw_join_lobby_modal(LauncherModel* model, const LauncherTheme& theme);           // "Join Lobby"
void draw_join_direct_modal(LauncherModel* model, const LauncherTheme& theme);          // "Join Direct"
void draw_automatch_modal(LauncherModel* model, const LauncherTheme& theme);            // "Automatch"
void draw_match_found_modal(LauncherModel* model, const LauncherTheme& theme);          // "Match found"
void draw_moderation_modal(LauncherModel* model, const LauncherTheme& theme);           // "Ignored & Blocked"
void draw_report_modal(LauncherModel* model, const LauncherTheme& theme);               // "Report Message"
void draw_restore_defaults_modal(LauncherModel* model, const LauncherTheme& theme);     // "Restore default settings?"
