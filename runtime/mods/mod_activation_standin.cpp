// Stand-in until mod plug-ins land: see mod_activation.h.
#include "mods/mod_activation.h"

// Does nothing, so callers may activate unconditionally; the null error below then reads as
// success.
void mod_runtime_activate_plugins() {}
const char* mod_runtime_activation_error() { return nullptr; }
void mod_runtime_enable_disc_patches() {}
void func_override_install() {}

int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_mod_texfilter = -1;
int g_mod_native_vblank_rate = 0;
static int s_vsync_forced_off = 0;

// Nothing here clears the flag, so one call holds until the process ends.
void mod_runtime_note_vsync_forced_off() { s_vsync_forced_off = 1; }
int mod_runtime_vsync_forced_off() { return s_vsync_forced_off; }
// Acceleration starts off, with the release frames already at 6.
int g_turbo_loads_enabled = 0;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;
