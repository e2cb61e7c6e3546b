// The in-game menu host: attaches a menu provider to the running game and hands it PsxMenuHost, the
// table through which the menu reads and changes the game. The menu may call these operations from the
// thread that draws it, so each one reads a snapshot or posts a request into a mailbox under one mutex;
// the emulation thread empties the mailbox in host_pause_service.
#pragma once

#include <string>

#include "core/host_services.h"
#include "launcher/menu_provider.h"
#include "psx_types.h"

extern const PsxMenuHost& g_menu_host;

extern i32 g_ovl_on;  // a provided in-game menu is attached

// Attaches the registered provider (else the built-in one) once, when OpenGL presents and the run has a
// window. `argc`/`argv` are the program's own, for a relaunch the menu asks for.
void trenlo_overlay_setup(const char* argv0, int argc, char** argv);
// The game's name the menu shows, which start-up hands over before the setup ("Kivrel" until then).
void trenlo_overlay_set_game_name(const std::string& name);
// Detaches the menu at the session's end; the game menu serves again.
void trenlo_overlay_shutdown();
// The mailbox's side of host_pause_service: snapshot, disc, pause, video, mods, bindings, exit.
void menu_host_pause_service();
// JSON members for the debug server (no braces); the length written.
int psx_debug_menu_host_json(char* buffer, int size);
