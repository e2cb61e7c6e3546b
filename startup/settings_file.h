// What start-up does with a settings.toml that cannot be parsed: it keeps the broken file under another
// name and tells the user that every setting in it was ignored this run.
#pragma once

#include <filesystem>
#include <string>

// Title of the warning.
inline constexpr const char* kSettingsIgnoredTitle = "Settings file ignored";

// No more backups than this are kept: ".bad", then ".bad.2" up to ".bad.9".
inline constexpr int kSettingsBackupNames = 9;

// Renames `settings_path` to the same name with ".bad" appended, or to the first of ".bad.2" to ".bad.9"
// that is free when an older backup holds the name (an older backup is never replaced), writes
// "Settings file ignored: <text>" to standard error and returns the text, which says what is wrong and
// where (`syntax_error`, the reader's "TOML syntax error in <path>: ..." line) and names where the broken
// file now is. The caller shows it in a message box unless the run has no window. A fresh settings.toml
// is written only when the user next saves.
std::string settings_move_aside_broken(const std::filesystem::path& settings_path, const std::string& syntax_error);

// For a settings.toml that is there but cannot be read (`read_error`, the reader's "cannot read <path>:
// <reason>" line, "not a regular file (a FIFO)" among the reasons): the path is left exactly as it is.
// Writes "Settings file ignored: <text>" to standard error and returns the text for the message box.
std::string settings_unreadable_notice(const std::string& read_error);
