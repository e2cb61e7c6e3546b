// The one call through which start-up hands control to the launcher before a session is built: a netplay
// hand-off prepared by another process (no window), or the launcher window, whose end says what start-up
// does next. Main thread only, after start-up initialised SDL's video and gamepads.
#pragma once

#include <cstddef>

#include "launcher/launcher_records.h"

// Runs the launcher and returns its code (TrenloLauncherCResult): 0 play, 1 closed, 2 not run (the
// picker self-test, or no window), 3 relaunch after a build, 4 regional hand-off. `settings` is read at
// the start and written back when the window closes; `game_info`, `rom_path` and `out_path` may be absent.
// `out_path` (of `out_size` bytes) receives the game file to start. The executable folder is not read.
int trenlo_launcher_run_window(const char* title, TrenloLauncherCSettings* settings,
                               const TrenloLauncherCGameInfo* game_info, const char* exe_dir, const char* rom_path,
                               char* out_path, size_t out_size);

// The settings record as the last window opened with it, after the model repaired the values it cannot
// offer (a window size not in its list, a keyboard player's pad mode): what the user saw before changing
// anything. Non-zero once per window, with the record in `out`; zero when no window opened since.
int trenlo_launcher_take_opened_settings(TrenloLauncherCSettings* out);

// Non-zero keeps SDL initialised when the launcher window closes, for the session that follows.
void trenlo_launcher_set_preserve_sdl(int preserve);

// A line the window shows above its footer on every page, for as long as it is open: start-up's word on
// what the run cannot keep. Null or empty for none; the text is copied.
void trenlo_launcher_set_notice(const char* text);
