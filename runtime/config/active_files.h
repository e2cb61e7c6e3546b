// The configuration files this run uses, which start-up sets as the program's entry finds them: the
// game.toml (null when there is none) and the settings.toml beside the executable that the in-game menu
// writes its changes to.
#pragma once

#include <string>

extern const char* g_active_config_path;
extern std::string g_overlay_settings_path;
