/*
 * Holds the storage for both paths, unset until start-up assigns them.
 */
#include "config/active_files.h"

const char* g_active_config_path = nullptr;
std::string g_overlay_settings_path;
