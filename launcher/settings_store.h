// config.ini as a settings store, for the games that keep their user settings in that INI file and read
// it themselves: the launcher loads 26 keys of it into its settings record before the window opens and
// writes back only the keys the user changed, keeping every other line and comment. Only a game whose
// system name is "SUPER NINTENDO" uses it; for this console's own game it never reads or writes a file.
#pragma once

#include "launcher/launcher_records.h"

// 1 when `game` names the system "SUPER NINTENDO" (in any case), else 0.
int launcher_settings_supported(const TrenloLauncherCGameInfo* game);
// The file the store reads and writes: the game's config path when it has one, else "config.ini".
const char* launcher_settings_path(const TrenloLauncherCGameInfo* game);

// Fills the store's members of `settings` from the file. A value that does not parse, lies outside its
// range or is too long for its member leaves that member as it was; a missing file changes nothing.
void launcher_settings_load(TrenloLauncherCSettings* settings, const TrenloLauncherCGameInfo* game);
// The same from the file's text, for the loader and its fuzz target.
void launcher_settings_load_text(TrenloLauncherCSettings* settings, const TrenloLauncherCGameInfo* game,
                                 const char* text, size_t size);

// Writes the keys whose values differ between `current` and `previous` in one atomic replacement of the
// file. True when there was nothing to write or the file was written; false, with a line on stderr and
// the stored file left whole, when it could not be.
bool launcher_settings_save(const TrenloLauncherCSettings* current, const TrenloLauncherCSettings* previous,
                            const TrenloLauncherCGameInfo* game);
