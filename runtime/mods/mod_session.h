// The mod runtime as the start-up and the session build use it: starting it, committing the user's
// selection for the session's disc, activating the selected plug-ins, and what the committed plan
// changes for the session (a derived disc, the save-state scope).
// Stand-in until the mod runtime lands: no mod is ever selected, so starting and committing succeed with
// nothing to apply, the plan uses the stock disc, and activation claims nothing.
#pragma once

#include <string>

#include "psx_types.h"

namespace KivrelV4 {

bool mod_runtime_initialize(const std::string& mods_folder, const std::string& game_id, u32 entry_pc,
                            const std::string& exe_path, std::string& error);
// Applies the selection for `disc`; `launch` marks the commit that starts a session.
bool mod_runtime_commit(const std::string& disc, std::string& error, bool launch);
// The derived disc of the committed plan; empty when the session mounts the stock disc.
std::string mod_runtime_effective_disc_path();
void mod_runtime_set_hide_hidden_features(bool hide);
void mod_runtime_set_netplay_content_negotiation(bool on);
// The content scope of the selected mods for save states ("" when no mod changes the game).
bool mod_runtime_savestate_scope(std::string& scope, std::string& error);
bool mod_runtime_netplay_view_active();
// The plan fingerprint a netplay session agreed on (64 hexadecimal digits); empty outside such a session.
const std::string& mod_runtime_session_plan_fp();
void mod_runtime_set_session_plan_fp(const std::string& fp);
void mod_runtime_end_netplay();

}  // namespace KivrelV4

// The mounted disc as the mod runtime asks for it: its roster path and its 1-based number.
void mod_runtime_set_mounted_disc_resolver(const char* (*path_fn)(), int (*number_fn)());
void mod_runtime_set_progress_hook(void (*hook)());
void mod_runtime_activate_plugins();
const char* mod_runtime_activation_error();  // null when activation succeeded
void mod_runtime_enable_disc_patches();
void func_override_install();

// A presentation setting of a mod turned vsync off; the runtime keeps it off for the session.
void mod_runtime_note_vsync_forced_off();
int mod_runtime_vsync_forced_off();

// Values a mod sets during activation; -1 while no mod set them.
extern int g_mod_load_wall_multiplier;
extern int g_mod_load_release_frames;
extern int g_mod_disc_speed_divisor;
extern int g_mod_disc_instant_rate;
extern int g_mod_texfilter;
extern int g_mod_native_vblank_rate;
// Load acceleration that a mod selected for the session.
extern int g_turbo_loads_enabled;
extern int g_turbo_load_wall_multiplier;
extern int g_turbo_load_release_frames;
