// Game-text translation as start-up arms it: the project's translation tables and the language.
#pragma once

#include <filesystem>
#include <string>

// Starts translation: the language becomes PSX_LANG when set and not empty, else `language` when not empty
// (else it stays "en"); tables come from "translations" under the project root when one is given.
// PSX_XLATE_CAPTURE starting with '1' turns capture of untranslated strings on, with '0' off. The tables
// are read at once; the summary line on standard error says what was loaded.
void text_xlate_init(const std::filesystem::path& project_root, const std::string& language);
// The language the user chose in the launcher (PSX_LANG still wins); a change reads the tables again.
void text_xlate_set_language(const std::string& code);
