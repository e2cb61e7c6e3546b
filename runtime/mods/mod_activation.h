// Activating the committed plan's plug-ins when the session starts, and the values they set for it.
// Stand-in until mod plug-ins land: activation claims nothing and no plug-in sets a value.
#pragma once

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
