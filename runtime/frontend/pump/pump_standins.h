// Stand-in until the services the host pump and its loops call have headers of their own: the on-screen display,
// the save-state menu and its input guard, rewind, and the neighbours' per-frame hooks (mods, overlays, the
// heartbeats, the session teardown). Each is declared under its own name and defined by its owner; when a
// service's own header lands, it replaces this one where it is included.
#pragma once

#include "execution/freeze_watchdog.h"
#include "frontend/input/hotkey_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_config.h"
#include "frontend/input/input_state.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/input/player_devices.h"
#include "frontend/menus/disc_tray.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/host_osd.h"
#include "frontend/menus/menu_host.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/pump/load_accel.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_menu.h"
#include "mods/mod_input.h"
#include "mods/pump_hooks.h"
#include "overlays/pump_hooks.h"
#include "psx_types.h"

struct SDL_Renderer;
struct SDL_Window;

// ---- neighbours' per-frame hooks ----
// The orderly teardown before the process exits.
void shutdown_runtime();
void netplay_soft_exit(const char* reason);
void psx_netplay_finish_frame();
