// The game executable's command line. Parsing only records the run's choices; the phases after it act
// on them, and the command line overrides settings.toml and game.toml. Unknown options are skipped
// silently (the regional and self-check options are read elsewhere, before this parser runs).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "netplay/netplay.h"

// The BIOS path of a run that names none. One spelling everywhere: the file is looked up without regard
// to case inside its folder, so "bios/VideDOZU.BIN" on the disc is found as well.
inline constexpr const char* kBundledBiosRel = "bios/videdozu.bin";

struct StartupCommandLine {
    std::string run_bios_path = kBundledBiosRel;
    bool run_bios_from_user = false;  // the first positional argument or --bios chose the BIOS
    std::optional<std::string> game_path;
    std::optional<std::string> disc_path;
    std::optional<std::string> memcard_dir;
    int renderer = -1;  // 0 software, 1 opengl, 2 vulkan; -1 none
    std::optional<std::string> window_title;
    bool launcher_forced = false;
    bool launcher_disc_check = false;
    bool skip_launcher = false;
    int game_mode = -1;  // -1 decide automatically, 1 --game-mode, 0 --no-game-mode
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    bool help = false;         // --help or -h: the options are listed and nothing else runs
    bool help_env = false;     // --help-env: the environment switches are listed and nothing else runs
    PsxNetplayConfig netplay;  // the caller's defaults and PSX_NET* values, then the --net options
};

// Owns every option value that read_option_value returns. Room for argc strings is reserved before
// parsing, so earlier values stay in place while later ones are added.
struct OptionValueStore {
    std::vector<std::string> values;
};

// The value of the option at argv[index] (index + 1 < argc is the caller's promise). A path that the
// shell split at spaces is joined again: argv[index+1] and the arguments after it, up to the next one
// that begins with "--", are joined with single spaces, and the longest join that names an existing
// file-system entry wins; with none, argv[index+1] alone. Moves `index` to the last argument used.
const std::string& read_option_value(int argc, char** argv, int& index, OptionValueStore& store);

// Parses argv[1..argc-1] into `line` (whose netplay record already holds its defaults), then applies
// PSX_HEADLESS and PSX_HIDDEN_WINDOW. Never fails; the only message is the one for a positional argument
// after the BIOS was chosen.
void parse_command_line(int argc, char** argv, StartupCommandLine& line, OptionValueStore& store);

// What --help prints: every option the parser knows, one line each.
const char* command_line_usage();
