// Stand-in until the mod runtime lands: no mod is installed, so no option is live, every change is
// refused, there is no selection to save and no provider for the launcher's pages.
#include "mods/mod_options.h"

int psx_mod_option_live_host_only(const char*, const char*) { return 0; }
int psx_mod_option_live_capable(const char*, const char*) { return 0; }
int psx_mod_feature_set_option(const char*, const char*, const char*, const char*) { return 0; }
int psx_mod_set_option_live(const char*, const char*, const char*, const char*) { return 0; }
int psx_mod_feature_enable(const char*, const char*, int) { return 0; }
int psx_mod_save_selection() { return 0; }
const void* mod_runtime_launcher_provider() { return nullptr; }
