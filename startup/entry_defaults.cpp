// The starting values of the entry's shared state (entry_state.h). They are set before main runs.
#include "startup/entry_state.h"

#include "startup/command_line.h"

int g_main_argc = 0;
char** g_main_argv = nullptr;

bool g_hidden_window = false;

std::string s_picker_game_name = "Kivrel";
std::string s_bundled_bios_rel = kBundledBiosRel;
std::string s_bios_exe_dir;
bool s_videdozu_allowed = true;

i32 g_ws_auto_ui_proportional_cfg = 0;

std::string g_lnch_argv0;
bool g_lnch_can_regen = false;
std::string g_lnch_settings_path;
std::string g_lnch_lobby_url;
