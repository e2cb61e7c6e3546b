// The texture-pack session's debug commands: "hd_textures" reports the session's diagnostics and can switch
// its replacements or dumping or reload its pack.
#pragma once

#include "debug/debug_request.h"

// The table of these commands, for debug_commands_install.
const DebugCommand* hd_texture_commands();
