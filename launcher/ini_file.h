// Setting one key of an INI file the launcher shares with the game (config.ini and the other key
// stores): the key's line inside its section is replaced, every other line and comment is kept, and the
// file is replaced atomically, so a crash leaves the old file or the new one.
#pragma once

#include <string>
#include <vector>

// Sets "key = value" in `section` of the INI text `text` (held as read, CR before LF already dropped or
// not): the section's first active line of the key is replaced; else its first commented line of the key
// ("#", optional blanks, the key); else the line goes after the section's last non-blank line. A missing
// section is added at the end, after an empty line when the last line is not empty. Section and key match
// without regard to case. The result has line-feed line ends and ends with one.
std::string launcher_ini_set(const std::string& text, const char* section, const char* key, const char* value);

// The same on the file at `path` (created when nothing is there). False, with the reason in `error`, and
// the file left as it was, when it cannot be read (other than missing), is too large to be an INI file,
// a value holds a line end, or the new file cannot be written.
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error = nullptr);

// One change of launcher_ini_apply.
struct LauncherIniEdit {
    std::string section, key, value;
};
// Several changes in one replacement of the file, under the rules of launcher_ini_kv_write.
bool launcher_ini_apply(const char* path, const LauncherIniEdit* edits, size_t count, std::string* error = nullptr);

// The lines of `text` split at line feeds, each without the CRs that end it; a last piece without a line
// feed is a line only when it is not empty.
std::vector<std::string> launcher_ini_lines(const std::string& text);

// `text` without white space at either end.
std::string launcher_ini_trim(const std::string& text);

// The text of a section header line ("[" first): up to its first "]", or to the line's end without one.
std::string launcher_ini_header_text(const std::string& line);

// The decimal integer at the start of `text` (blanks, a sign, then digits), held to the range of an int;
// `fallback` when no digit follows. `digits` says whether one did.
int launcher_ini_leading_int(const char* text, int fallback = 0, bool* digits = nullptr);

// Reads the INI file at `path` for a loader: false when nothing is there or it cannot be read (the reason
// in `error`); files above 4 MiB are refused.
bool launcher_ini_read(const char* path, std::string* text, std::string* error = nullptr);
