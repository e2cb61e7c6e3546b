// The mod options that the in-game menu changes while a game runs: setting an option, applying it live,
// enabling a feature, saving the selection, and the provider table the launcher's mod pages use.
#pragma once

int psx_mod_option_live_host_only(const char* package, const char* feature);
int psx_mod_option_live_capable(const char* package, const char* feature);
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
int psx_mod_feature_enable(const char* package, const char* feature, int enable);
int psx_mod_save_selection();
const void* mod_runtime_launcher_provider();
