// Where the program keeps what it writes back (settings.toml, bios.cfg, disc.cfg, keybinds.ini, the mods'
// state ...): beside the executable, as an installation the player owns has it, or, when the program's
// folder cannot be written (a package-managed folder, run as another user), in the writable folder the
// player named (--memcard-dir, settings.toml's [memcard] dir). A file already in the writable folder is
// read and written there first, so a choice kept there once wins at every later start. Paths are UTF-8.
#pragma once

#include <filesystem>

// The writable folder of this run; empty (the default) for none. Start-up sets it once the folder is
// settled and made; a folder that is the program's own counts as none.
void kept_files_set_writable_folder(const std::filesystem::path& folder);
const std::filesystem::path& kept_files_writable_folder();

// Where `name` (a path relative to the program's folder: "settings.toml", "mods") is kept:
// - in the writable folder when something of that name is there already;
// - else beside the executable when the folder it would be written into takes new files;
// - else in the writable folder when that one does, which first gets a copy of a file the program's folder
//   holds under that name (the installation's defaults, or a player's file from before the folder became
//   read-only), so that an edit of the file in place keeps what it had;
// - else beside the executable: read from there, and not kept.
std::filesystem::path kept_file_path(const char* argv0, const std::filesystem::path& name);

// Whether a new file can be made in `folder` now, or in its nearest existing parent when it does not
// exist yet: a real try (a file made and removed again), since permission bits do not tell a read-only
// mount apart, nor stop a process that may write anyway.
bool platform_folder_writable(const std::filesystem::path& folder);
