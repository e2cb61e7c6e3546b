// The launcher's visit between the settings and the session: the run's effective values offered to the
// launcher in its records, the set-up checks that choose its first page, the window, and what its
// hand-off code means for the run: play (the choices go into the run, bios.cfg, disc.cfg and
// settings.toml), closed (the choices are kept in settings.toml and the program ends), not run (nothing
// changes), relaunch after a build, or a regional hand-off.
#pragma once

#include "config/user_settings.h"
#include "launcher/launcher_records.h"
#include "startup/run_state.h"

// The launcher's window call; tests put a scripted launcher in its place.
using LauncherWindowFn = int (*)(const char* title, TrenloLauncherCSettings* settings,
                                 const TrenloLauncherCGameInfo* game_info, const char* exe_dir, const char* rom_path,
                                 char* out_path, size_t out_size);
extern LauncherWindowFn g_launcher_window;

// The snapshot of the run's effective values, the command line's and the environment's overrides
// included: what the launcher is offered and what the run takes after "play".
KivrelV4::UserSettings launcher_snapshot(const StartupRun& run);
// The launcher's settings record filled from the run and the snapshot (zero-filled first).
void launcher_fill_settings(const StartupRun& run, const KivrelV4::UserSettings& snapshot,
                            TrenloLauncherCSettings* record);
// The launcher's choices back into the snapshot (and the volume, the pad count and multitap analog, which
// take effect at once). The disc is not copied here.
void launcher_copy_back(StartupRun& run, const TrenloLauncherCSettings& record, KivrelV4::UserSettings* snapshot);
// "Play": the snapshot becomes the run's values and globals, bios.cfg and disc.cfg.
void launcher_apply_play(StartupRun& run, KivrelV4::UserSettings& snapshot);
// What settings.toml becomes: `file` (the file as read) with the settings whose field of the launcher's
// record the user changed between `offered` and `chosen`, taken from the copied-back `snapshot`. A value
// that came from the command line or the environment and was left alone is never written.
KivrelV4::UserSettings launcher_user_choices(const KivrelV4::UserSettings& file, const TrenloLauncherCSettings& offered,
                                             const TrenloLauncherCSettings& chosen,
                                             const KivrelV4::UserSettings& snapshot);

// Runs the launcher when start-up decided it runs. True: go on to the session; false: the run ends with
// `run.exit_code` (closed, regional hand-off).
bool run_launcher(StartupRun& run);
