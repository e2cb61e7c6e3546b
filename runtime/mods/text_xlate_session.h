// Game-text translation as the start-up arms it: the translation tables of the project and the language.
// Stand-in until text translation lands: the chosen language is kept, and no table is read.
#pragma once

#include <filesystem>
#include <string>

// Starts translation: the language is PSX_LANG when set and not empty, else `language` when not empty;
// tables come from "translations" under the project root.
void text_xlate_init(const std::filesystem::path& project_root, const std::string& language);
void text_xlate_set_language(const std::string& code);
// The language in force ("" before text_xlate_init).
const std::string& text_xlate_language();
