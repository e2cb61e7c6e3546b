/*
 * Runs one launcher session from start to result. A netplay record in the environment is handled
 * first and returns without opening a window. Otherwise the settings are loaded into a fresh
 * model, the window loop edits that model, and its result decides the return code. The model must
 * be committed to the caller's settings before they are saved and before the game path is chosen.
 * A snapshot taken before the loop outlives the call, until it is taken or the next run starts.
 */
#include "launcher/ui/launcher_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/env.h"
#include "launcher/binds_glue.h"
#include "launcher/boot_timing.h"
#include "launcher/file_picker.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_media.h"
#include "launcher/netplay_handoff.h"
#include "launcher/platform.h"
#include "launcher/relaunch_path.h"
#include "launcher/settings_store.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/window_loop.h"
#include "launcher/window_size_file.h"

namespace {

// The settings as the last window opened with them, once the model had repaired what it cannot show.
std::unique_ptr<TrenloLauncherCSettings> s_opened_settings;
// Owns the characters that `g_launcher_notice` points at, so the pointer has to be set again after
// each assignment.
std::string s_notice;

}  // namespace

void trenlo_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve == 0); }

void trenlo_launcher_set_notice(const char* text)
{
    s_notice = text ? text : "";
    g_launcher_notice = s_notice.c_str();
}

int trenlo_launcher_take_opened_settings(TrenloLauncherCSettings* out)
{
    if (!s_opened_settings)
        return 0;
    if (out)
        *out = *s_opened_settings;
    // The record is given up even when `out` is null, so a second call returns 0 until another
    // window opens.
    s_opened_settings.reset();
    return 1;
}

int trenlo_launcher_run_window(const char* title, TrenloLauncherCSettings* settings,
                               const TrenloLauncherCGameInfo* game_info, const char* exe_dir, const char* rom_path,
                               char* out_path, size_t out_size)
{
    (void)exe_dir;
    trenlo_launcher_record_relaunch_exe(nullptr);
    s_opened_settings.reset();
    if (launcher_file_picker_selftest())
        return TRENLO_LAUNCHER_NOT_RUN;

    if (const char* record = psx_env_value("TRENLO_NETPLAY_LAUNCH"); record && record[0]) {
        // Copied before the variable is removed, since a pointer into the environment may not
        // survive `unsetenv`.
        const std::string path = record;
        // A child process started by the match must not hand the same record over again.
        unsetenv("TRENLO_NETPLAY_LAUNCH");
        return launcher_netplay_handoff(path.c_str(), settings, game_info, rom_path, out_path, out_size);
    }

    launcher_boot_timing_mark("tlui:run_window:enter");
    std::string size_file;
    const bool has_size_file = launcher_window_size_path(game_info ? game_info->config_ini_path : nullptr, &size_file);
    i32 width = k_launcher_default_width, height = k_launcher_default_height;
    if (has_size_file)
        launcher_window_size_read(size_file, &width, &height);

    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title, width, height))
        return TRENLO_LAUNCHER_NOT_RUN;
    launcher_platform_set_icon(&platform, game_info ? game_info->window_icon_path : nullptr);

    // The store reads config.ini only for the games that keep their settings there.
    if (settings)
        launcher_settings_load(settings, game_info);
    // The model is large; it lives for this call only.
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, game_info, rom_path);
    launcher_binds_load(model.get(), game_info ? game_info->config_ini_path : nullptr,
                        game_info ? game_info->keybinds_path : nullptr);
    // Taken after the model and binds are loaded, so the record handed out later and the baseline
    // passed to the save both hold the repaired values rather than the raw ones.
    const TrenloLauncherCSettings snapshot = model->settings;
    s_opened_settings = std::make_unique<TrenloLauncherCSettings>(snapshot);
    launcher_boot_timing_mark("tlui:model+binds_ready");

    const LauncherTheme theme = launcher_theme_by_name(game_info ? game_info->platform_id : nullptr);
    const int result = launcher_backend_run(&platform, model.get(), theme);

    // The size is read before the platform closes, and it is written only when both dimensions are
    // valid; otherwise the size file keeps its earlier contents.
    if (has_size_file && launcher_window_size_valid(platform.logical_width) &&
        launcher_window_size_valid(platform.logical_height))
        launcher_window_size_write(size_file, platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("tlui:platform_closed");

    // A regional hand-off leaves before the commit and the save below, and `out_path` is not
    // filled.
    if (model->regional_handoff)
        return TRENLO_LAUNCHER_REGIONAL;
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(&model->settings, &snapshot, game_info);

    if (result != LAUNCHER_ACTION_PLAY && result != LAUNCHER_ACTION_RELAUNCH) {
        // Cleared after the commit has written to `settings`, so a closed window leaves no netplay
        // launch in the caller's record.
        if (settings)
            std::memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
        return TRENLO_LAUNCHER_CLOSED;
    }
    if (out_path && out_size) {
        const char* chosen = launcher_model_effective_rom_path(model.get());
        // The model's path comes first, then the caller's `rom_path`, then an empty string; a path
        // longer than `out_size` is cut but still terminated.
        std::snprintf(out_path, out_size, "%s", chosen && chosen[0] ? chosen : (rom_path ? rom_path : ""));
    }
    if (result == LAUNCHER_ACTION_PLAY)
        return TRENLO_LAUNCHER_PLAY;
    if (model->build_output_path[0])
        trenlo_launcher_record_relaunch_exe(model->build_output_path);
    return TRENLO_LAUNCHER_RELAUNCH;
}
