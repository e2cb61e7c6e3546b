// Stand-in until the services the host pump and its loops call land: the on-screen display, the save-state menu and
// its input guard, rewind, the game menu, the disc tray, load acceleration and the audio step, the
// in-game menu host, and the neighbours' per-frame hooks (mods, overlays, the debug timeline, the
// heartbeats, the session teardown). Each is declared under its own name; the least behaviour is in
// pump_standins.cpp and in one small stand-in file in each neighbour's folder. When a service lands,
// its stand-in definitions go and its own header replaces this one where it is included.
#pragma once

#include "core/freeze_watchdog.h"
#include "debug/host_timeline.h"
#include "frontend/host_osd.h"
#include "frontend/hotkey_actions.h"
#include "frontend/savestate.h"
#include "frontend/rewind.h"
#include "frontend/savestate_menu.h"
#include "frontend/hotkeys.h"
#include "frontend/input_config.h"
#include "frontend/input_state.h"
#include "frontend/keybinds.h"
#include "frontend/mod_presentation.h"
#include "frontend/mouse_policy.h"
#include "frontend/player_devices.h"
#include "mods/mod_input.h"
#include "mods/pump_hooks.h"
#include "overlays/pump_hooks.h"
#include "psx_types.h"

struct SDL_Renderer;
struct SDL_Window;

// ---- save-state menu, its input guard, rewind ----
extern i32 g_rewind_enabled;

// ---- game menu, disc tray ----
int psx_runtime_menu_is_open();
int psx_runtime_menu_open();
void psx_runtime_menu_close();
void psx_runtime_menu_input(int event, int argument);
int psx_disc_tray_auto_poll(int disc, int enabled);
int psx_disc_tray_cycle(int disc, int origin);

// ---- in-game menu host ----
extern i32 g_ovl_on;  // the in-game menu is attached

// ---- load acceleration, the audio step, telemetry ----
// Decides the frame's acceleration, pumps or gates audio; returns the frame's turbo flag.
int sdl_audio_update();

// ---- neighbours' per-frame hooks ----
// The orderly teardown before the process exits.
void shutdown_runtime();
void netplay_soft_exit(const char* reason);
void psx_netplay_finish_frame();

// ---- self-check, load acceleration ----
void psx_selfcheck_flush_load();
int psx_selfcheck_replay_input();
int psx_selfcheck_input_locked();
// An override pad word for a headless run; false without one.
bool psx_selfcheck_mash_override(u16* buttons);
void psx_selfcheck_finish_frame(int unused);
// Present skipping of accelerated loads and skipped movies: true when this frame is not presented;
// `paced` is set when the frame was paced at the accelerated period.
bool load_accel_present_skip(int turbo, bool* paced);
