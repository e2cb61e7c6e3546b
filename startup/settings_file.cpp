/*
 * Handles the two ways a settings.toml can be unusable: one that does not parse is renamed so its
 * contents survive, and one that cannot be read is left in place. Both functions write the same
 * text to standard error that they return.
 */
#include "startup/settings_file.h"

#include <cstdio>

std::string settings_move_aside_broken(const std::filesystem::path& settings_path, const std::string& syntax_error)
{
    // An older backup is never replaced: it may be the one that holds the settings the user wants back.
    // The broken file takes the first free name; with every name taken it stays where it is.
    std::filesystem::path backup;
    // The error set here lets the loop start; if every name is taken it is still set, so the text
    // says the file was left in place.
    std::error_code ec = std::make_error_code(std::errc::file_exists);
    for (int n = 1; n <= kSettingsBackupNames && ec; n++) {
        backup = settings_path;
        backup += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
        std::error_code status_ec;
        // The link itself is looked at, not its target, so a dangling link also counts as taken. A
        // rename could replace it.
        if (std::filesystem::exists(std::filesystem::symlink_status(backup, status_ec)))
            continue;
        ec.clear();
        // A failed rename sets the error again, and the loop tries the next name.
        std::filesystem::rename(settings_path, backup, ec);
    }
    std::string body = ec ? "The broken file was left at:\n" + settings_path.string()
                          : "The broken file was preserved as:\n" + backup.string();
    std::string text = "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                       "BIOS/disc paths, everything).\n\n" +
                       (syntax_error.empty() ? "" : syntax_error + "\n\n") + body +
                       "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                       "fresh settings.toml will be written).";
    std::fprintf(stderr, "%s: %s\n", kSettingsIgnoredTitle, text.c_str());
    return text;
}

std::string settings_unreadable_notice(const std::string& read_error)
{
    std::string text = read_error +
                       "\n\nEvery setting was left at its default this run; the path was left as it is. Put a "
                       "regular settings.toml there, or remove what is there and set your options again from the "
                       "launcher.";
    std::fprintf(stderr, "%s: %s\n", kSettingsIgnoredTitle, text.c_str());
    return text;
}
