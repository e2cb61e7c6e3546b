// Stand-in until the launcher's mod provider lands: there is no provider for the launcher's mod pages.
#include "mods/mod_options.h"

const void* mod_runtime_launcher_provider() { return nullptr; }
