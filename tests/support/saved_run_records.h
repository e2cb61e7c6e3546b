// The records a run's start-up phases write (game.toml, settings.toml, the launcher, the command line and
// the writable folder's settling), kept by a test that runs those phases in its own process and put back
// when it ends, so that the tests after it meet the program's values as they found them: the video and
// presentation record, the player's input settings, rewind choice and volume, the writable folder kept
// files go to, and the paths of settings.toml that the launcher and the in-game menu write. A fixture holds
// one as a member (made before its SetUp, put back after its TearDown); a plain test, as its first local.
#pragma once

#include <filesystem>
#include <string>

#include "config/active_files.h"
#include "frontend/input/input_settings.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "platform/kept_files.h"
#include "startup/entry_state.h"

class SavedRunRecords {
public:
    SavedRunRecords() = default;
    ~SavedRunRecords()
    {
        video_state() = m_video;
        input_settings() = m_input;
        player_rewind_choice() = m_rewind;
        host_volume_set(m_volume);
        kept_files_set_writable_folder(m_writable_folder);
        g_lnch_settings_path = m_launcher_settings_path;
        g_overlay_settings_path = m_menu_settings_path;
        g_lnch_lobby_url = m_lobby_url;
        s_picker_game_name = m_picker_game_name;
    }
    SavedRunRecords(const SavedRunRecords&) = delete;
    SavedRunRecords& operator=(const SavedRunRecords&) = delete;

private:
    SessionVideoState m_video = video_state();
    InputSettings m_input = input_settings();
    RewindChoice m_rewind = player_rewind_choice();
    i32 m_volume = host_volume_get();
    std::filesystem::path m_writable_folder = kept_files_writable_folder();
    std::string m_launcher_settings_path = g_lnch_settings_path;
    std::string m_menu_settings_path = g_overlay_settings_path;
    std::string m_lobby_url = g_lnch_lobby_url;
    std::string m_picker_game_name = s_picker_game_name;
};
