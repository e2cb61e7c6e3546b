// The mod options that the in-game menu and the launcher change while a game runs: setting an option,
// applying it live, enabling a feature and saving the selection. The plug-in side (option-changed callbacks, option and resource reads) is in
// runtime/include/psx_mod_plugin.h.
#pragma once

#include <string>

int psx_mod_option_live_host_only(const char* package, const char* feature);
int psx_mod_option_live_capable(const char* package, const char* feature);
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
// 1 when a plug-in took the value, 0 when none did (the earlier value is back), -1 refused in netplay.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
int psx_mod_feature_enable(const char* package, const char* feature, int enable);
int psx_mod_save_selection();

namespace KivrelV4 {
// The selection edits behind psx_mod_feature_enable and psx_mod_feature_set_option, which the launcher's
// provider calls too: each re-resolves the preview plan, and a failure's text becomes the runtime's error.
int feature_enable_impl(const char* package, const char* feature, int enable);
int feature_set_option_impl(const char* package, const char* feature, const char* option, const char* value);
// Whether a plug-in of the feature turned vsync off during this process.
bool mod_feature_forced_vsync_off(const std::string& package, const std::string& feature);
// Forgets every live option value; a plan installation calls it.
void reset_live_option_overrides();
}  // namespace KivrelV4
