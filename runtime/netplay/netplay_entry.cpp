/*
 * Gives the netplay switches their storage, all zero or false at first.
 */
#include "netplay/netplay_entry.h"

i32 g_netplay_local_viewport = 0;
i32 g_netplay_local_viewport_aspect = 0;
i32 g_netplay_local_viewport_projection = 0;
bool g_netplay_content_negotiation = false;
bool g_netplay_from_lobby = false;
