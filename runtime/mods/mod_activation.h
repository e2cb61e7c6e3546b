// Activating the committed plan's plug-ins when the session starts, and the values they set for it.
// Activation removes the previous session's package overrides, arms the overrides of the plan's plug-ins,
// runs each activation callback in plan order and only then builds the hook tables and the audio mix.
// The main-executable writes wait for the trigger address (mod_runtime_on_dispatch, mod_hooks.h).
#pragma once

#include "psx_types.h"

struct CPUState;

void mod_runtime_activate_plugins();
// The arming failure, "Cannot arm function override <name> (registration error <code>)"; null when
// activation succeeded. Start-up reports it and does not start the session.
const char* mod_runtime_activation_error();
void mod_runtime_enable_disc_patches();
// Installing a plan forgets the previous plan's rejection.
void mod_runtime_main_writes_reset();
// Before anything replaces the committed plan: its package overrides, hook tables and audio mix go, since
// each names one of the plan's plug-ins.
void mod_runtime_drop_plan_plugins();
// 1 when the executable guard refused the plan: nothing of it is written and its plug-ins are off.
int mod_runtime_main_writes_rejected();
// The wrapper a plug-in's override runs through: the handler under its plug-in's call context.
int invoke_package_override(CPUState* cpu, int (*handler)(CPUState* cpu), void* plugin);

extern u64 g_mod_vblanks;  // VBlank hook calls since start

// A presentation setting of a mod turned vsync off; the runtime keeps it off for the session, and says
// once per feature when the feature's manifest does not declare it (both in mod_options.cpp).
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
