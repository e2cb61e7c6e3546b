// The netplay switches of the program's entry, which start-up sets from game.toml, the title's netplay
// profile and the launcher's lobby, and a netplay session reads.
#pragma once

#include "psx_types.h"

// game.toml's [netplay] local viewport: 1 for "vertical_split"; the aspect 1 "16:9", 2 "21:9", 3 "adaptive",
// 4 "fixed", 0 none; 1 when its renderer is "projection".
extern i32 g_netplay_local_viewport;
extern i32 g_netplay_local_viewport_aspect;
extern i32 g_netplay_local_viewport_projection;
// Mods take part in netplay content negotiation (game.toml, or a title netplay profile with a settings
// package).
extern bool g_netplay_content_negotiation;
// The netplay match came from the launcher's lobby (the lobby route ends its session).
extern bool g_netplay_from_lobby;
