#include "startup/settings_file.h"

#include <cstdio>

std::string settings_move_aside_broken(const std::filesystem::path& settings_path)
{
    std::filesystem::path backup = settings_path;
    backup += ".bad";
    // rename replaces an older backup in one step, so a failed rename leaves that backup as it was.
    std::error_code ec;
    std::filesystem::rename(settings_path, backup, ec);
    std::string body = ec ? "The broken file was left at:\n" + settings_path.string()
                          : "The broken file was preserved as:\n" + backup.string();
    std::string text = "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                       "BIOS/disc paths, everything).\n\n" +
                       body +
                       "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                       "fresh settings.toml will be written).";
    std::fprintf(stderr, "%s: %s\n", kSettingsIgnoredTitle, text.c_str());
    return text;
}
