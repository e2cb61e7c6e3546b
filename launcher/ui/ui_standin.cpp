// Stand-in for the launcher's panels, views, footers, dialogs, pickers and binding capture that later changes build:
// each entry point below draws nothing yet, so the frame, the panel registry and the dashboard run around
// them. Each one leaves this file with the change that draws it.
#include "launcher/ui/capture.h"

#include "launcher/file_picker.h"
#include "launcher/model_bios.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/views.h"

void panel_game_draw(LauncherModel*, const LauncherTheme&) {}
void panel_controller_draw(LauncherModel*, const LauncherTheme&) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme&) {}
void draw_save_row(LauncherModel*, const LauncherTheme&) {}

void draw_controller_config_view(LauncherModel*, const LauncherTheme&) {}
void draw_netplay(LauncherModel*, const LauncherTheme&) {}
void draw_mods_view(LauncherModel*, const LauncherTheme&) {}
void draw_assist_tools_view(LauncherModel*, const LauncherTheme&) {}
void draw_credits_view(LauncherModel*, const LauncherTheme&) {}
void draw_lobby(LauncherModel*, const LauncherTheme&) {}
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme&) {}
void draw_sign_in_page(LauncherModel*, const LauncherTheme&) {}
void draw_footer(LauncherModel*, const LauncherTheme&) {}
void draw_lobby_footer(LauncherModel*, const LauncherTheme&) {}

void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme&) {}
void draw_bios_switch_modal(LauncherModel*, const LauncherTheme&) {}
void draw_bios_play_modal(LauncherModel*, const LauncherTheme&) {}
void draw_fmv_optimize_modal(LauncherModel*, const LauncherTheme&) {}
void draw_fmv_timing_modal(LauncherModel*, const LauncherTheme&) {}
void draw_builtin_picker_modal(LauncherModel*, const LauncherTheme&) {}
void draw_skip_confirm_modal(LauncherModel*, const LauncherTheme&) {}
void draw_player_name_modal(LauncherModel*, const LauncherTheme&) {}
void draw_network_settings_modal(LauncherModel*, const LauncherTheme&) {}
void draw_netplay_host_modal(LauncherModel*, const LauncherTheme&) {}
void draw_join_lobby_modal(LauncherModel*, const LauncherTheme&) {}
void draw_join_direct_modal(LauncherModel*, const LauncherTheme&) {}
void draw_automatch_modal(LauncherModel*, const LauncherTheme&) {}
void draw_match_found_modal(LauncherModel*, const LauncherTheme&) {}
void draw_moderation_modal(LauncherModel*, const LauncherTheme&) {}
void draw_report_modal(LauncherModel*, const LauncherTheme&) {}
void draw_restore_defaults_modal(LauncherModel*, const LauncherTheme&) {}

// The binding capture comes with the controller page: no capture runs yet, so every event goes to ImGui.
bool capture_dispatch_event(LauncherModel*, const SDL_Event&) { return false; }
void capture_poll_frame(LauncherModel*) {}

// The pickers open the desktop's dialog only; without one they report a cancel, and the built-in browser
// that would take over comes with the pickers' own change.
void ui_pick(LauncherModel*, PickRequest request)
{
    std::vector<const char*> patterns;
    for (const std::string& p : request.patterns)
        patterns.push_back(p.c_str());
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    const char* description = request.description.empty() ? nullptr : request.description.c_str();
    char path[512];
    int chosen = 0;
    if (request.kind == 2)
        chosen = launcher_try_pick_folder(title, path, sizeof path);
    else if (request.kind == 1)
        chosen = launcher_try_pick_save_file(title, patterns.data(), static_cast<int>(patterns.size()), description,
                                             path, sizeof path);
    else
        chosen = launcher_try_pick_file(title, patterns.data(), static_cast<int>(patterns.size()), description, path,
                                        sizeof path);
    if (request.callback)
        request.callback(chosen == 1 ? path : nullptr);
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* description,
                  PickCallback callback)
{
    PickRequest request;
    request.title = title ? title : "";
    request.patterns = std::move(patterns);
    request.description = description ? description : "";
    request.callback = std::move(callback);
    ui_pick(model, std::move(request));
}

void ui_pick_folder(LauncherModel* model, const char* title, PickCallback callback)
{
    PickRequest request;
    request.kind = 2;
    request.title = title ? title : "";
    request.callback = std::move(callback);
    ui_pick(model, std::move(request));
}

void request_bios_picker(LauncherModel* model, const char* title, bool)
{
    ui_pick_file(model, title && *title ? title : "Select BIOS file", {"*.bin", "*.rom"}, "BIOS image (.bin .rom)",
                 [model](const char* path) {
                     if (path)
                         launcher_model_request_bios_path(model, path);
                 });
}
