/*
 * Turns argv into a StartupCommandLine in one pass from left to right, then lets two environment
 * variables switch further flags on. Options that take a path go through read_option_value, which
 * may use up several arguments and moves the loop's index along with them; the others take one
 * argument or none. Choices are plain assignments, so a later option replaces an earlier one that
 * sets the same field. Input that makes no sense never stops the pass: it is skipped, or at most
 * reported on stderr.
 */
#include "startup/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/env.h"

namespace {

// symlink_status does not follow links, so a link whose target is missing still counts as an
// entry. The error_code overload reports a path that cannot be examined through `ec` instead of
// throwing, and such a path counts as absent.
bool names_existing_entry(const std::string& text)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(text, ec)) && !ec;
}

bool begins_with_dashes(const char* text) { return text[0] == '-' && text[1] == '-'; }

// No end pointer is passed, so malformed text goes unreported: "3x" gives 3 and "abc" gives 0.
i32 decimal(const char* text) { return static_cast<i32>(std::strtol(text, nullptr, 10)); }

}  // namespace

// Tries ever longer joins and remembers the last one that exists, so later misses do not undo a
// match. For --disc "/games/My" "Disc.cue", k + 1 alone names nothing, "/games/My Disc.cue" exists
// at k + 2, and index becomes k + 2; the caller's i++ then goes on after it. The returned
// reference points into store.values and holds only while that vector is not reallocated.
const std::string& read_option_value(int argc, char** argv, int& index, OptionValueStore& store)
{
    int k = index;
    std::string candidate = argv[k + 1];
    std::string best;
    int last = -1;
    if (names_existing_entry(candidate)) {
        best = candidate;
        last = k + 1;
    }
    for (int j = k + 2; j < argc; j++) {
        // Only a double dash ends the join, because a lone "-" can be a word of a split name such
        // as "Game - Disc 1.cue".
        if (begins_with_dashes(argv[j]))
            break;
        // An empty first argument adds no leading space: "" followed by "a.cue" is tried as
        // "a.cue".
        if (!candidate.empty())
            candidate += ' ';
        candidate += argv[j];
        if (names_existing_entry(candidate)) {
            best = candidate;
            last = j;
        }
    }
    // Nothing existed, so the caller gets the first argument as typed, and the words after it are
    // parsed as arguments of their own.
    if (last < 0) {
        best = argv[k + 1];
        last = k + 1;
    }
    index = last;
    store.values.push_back(std::move(best));
    return store.values.back();
}

void parse_command_line(int argc, char** argv, StartupCommandLine& line, OptionValueStore& store)
{
    // A stored value uses up at least two arguments, the option and its value, so a store that
    // starts empty receives fewer than argc strings and push_back does not reallocate.
    store.values.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    PsxNetplayConfig& net = line.netplay;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // An option that needs a value but comes last fails its test on this flag and ends in the
        // '-' branch, which skips it.
        bool has_value = i + 1 < argc;
        if (has_value && !std::strcmp(a, "--bios")) {
            line.run_bios_path = read_option_value(argc, argv, i, store);
            line.run_bios_from_user = true;
            if (begins_with_dashes(line.run_bios_path.c_str()))
                std::fprintf(stderr,
                             "kivrel: --bios is followed by \"%s\", which looks like an option, not a BIOS "
                             "image; give the image's path after --bios\n",
                             line.run_bios_path.c_str());
        } else if (has_value && !std::strcmp(a, "--game")) {
            line.game_path = read_option_value(argc, argv, i, store);
        } else if (has_value && !std::strcmp(a, "--disc")) {
            line.disc_path = read_option_value(argc, argv, i, store);
        } else if (has_value && !std::strcmp(a, "--debug-port")) {
            // The value is stepped over here; otherwise the next pass of the loop could take the
            // port number for the positional BIOS path.
            i++;
        } else if (has_value && !std::strcmp(a, "--memcard-dir")) {
            line.memcard_dir = read_option_value(argc, argv, i, store);
        } else if (has_value && !std::strcmp(a, "--renderer")) {
            // The word is used up even when it matches no renderer; the field then keeps its
            // value, -1 unless an earlier option set it.
            const char* word = argv[++i];
            if (!std::strcmp(word, "software"))
                line.renderer = 0;
            else if (!std::strcmp(word, "opengl"))
                line.renderer = 1;
            else if (!std::strcmp(word, "vulkan"))
                line.renderer = 2;
        } else if (has_value && !std::strcmp(a, "--window-title")) {
            line.window_title = argv[++i];
        } else if (has_value && !std::strcmp(a, "--netplay-query")) {
            i++;
            line.launcher_forced = true;
        } else if (!std::strcmp(a, "--launcher-disc-check")) {
            line.launcher_disc_check = true;
        } else if (!std::strcmp(a, "--launcher")) {
            line.launcher_forced = true;
            setenv("TRENLO_LAUNCHER_PREGAME", "1", 1);
        } else if (!std::strcmp(a, "--no-launcher")) {
            line.skip_launcher = true;
        } else if (!std::strcmp(a, "--game-mode")) {
            line.game_mode = 1;
        } else if (!std::strcmp(a, "--no-game-mode")) {
            line.game_mode = 0;
        } else if (!std::strcmp(a, "--headless-opengl")) {
            // Sets headless too, so code that tests only that flag covers both modes.
            line.headless = line.headless_opengl = true;
            line.skip_launcher = true;
        } else if (!std::strcmp(a, "--headless")) {
            line.headless = true;
            line.skip_launcher = true;
        } else if (!std::strcmp(a, "--hidden-window")) {
            line.hidden_window = true;
            line.skip_launcher = true;
        } else if (!std::strcmp(a, "--netplay")) {
            net.enabled = 1;
        } else if (has_value && !std::strcmp(a, "--net-slot")) {
            // A --net-* option turns netplay on by itself, without --netplay beside it.
            net.enabled = 1;
            net.slot = decimal(argv[++i]);
        } else if (has_value && !std::strcmp(a, "--net-input-player")) {
            net.enabled = 1;
            net.input_player = decimal(argv[++i]);
        } else if (has_value && !std::strcmp(a, "--net-bind")) {
            net.enabled = 1;
            psx_netplay_set_address(net.bind, argv[++i]);
        } else if (has_value && !std::strcmp(a, "--net-peer")) {
            net.enabled = 1;
            psx_netplay_set_address(net.peer, argv[++i]);
        } else if (has_value && !std::strcmp(a, "--net-delay")) {
            net.enabled = 1;
            net.delay = decimal(argv[++i]);
        } else if (has_value && !std::strcmp(a, "--net-session-id")) {
            net.enabled = 1;
            net.session_id = static_cast<u32>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            line.help = true;
        } else if (!std::strcmp(a, "--help-env")) {
            line.help_env = true;
        } else if (a[0] == '-') {
            // Unknown options, the regional ones among them, and a valued option given last.
        } else if (!line.run_bios_from_user) {
            // The first bare argument becomes the BIOS unless --bios came before it. It is taken
            // as a single argument, with no joining of split words. A --bios that follows replaces
            // it.
            line.run_bios_path = a;
            line.run_bios_from_user = true;
        } else {
            std::fprintf(stderr, "kivrel: ignoring unexpected positional argument after BIOS selection: %s\n", a);
        }
    }
    // These checks come after the loop and only set flags, so a variable that is off does not undo
    // --headless or --hidden-window.
    if (psx_env_on("PSX_HEADLESS")) {
        line.headless = true;
        line.skip_launcher = true;
    }
    if (psx_env_on("PSX_HIDDEN_WINDOW"))
        line.hidden_window = true;
}

const char* command_line_usage()
{
    return "Usage: Kelvarion [options] [bios-image]\n"
           "\n"
           "  --bios <image>             the BIOS image (default: bios/videdozu.bin beside the executable)\n"
           "  --disc <image>             the game disc: a .cue sheet, or a .bin, .iso or .chd image\n"
           "  --game <game.toml>         the game's configuration\n"
           "  --memcard-dir <folder>     the folder of card1.mcd and card2.mcd\n"
           "  --renderer <name>          software, opengl or vulkan\n"
           "  --window-title <text>      the window's title\n"
           "  --headless                 run without a window\n"
           "  --headless-opengl          run without a window, drawing with OpenGL\n"
           "  --hidden-window            open a window that is never shown\n"
           "  --launcher, --no-launcher  show or skip the launcher\n"
           "  --launcher-disc-check      check the chosen disc and exit\n"
           "  --game-mode, --no-game-mode\n"
           "  --netplay                  netplay, with --net-slot <n>, --net-input-player <n>, --net-bind <address>,\n"
           "                             --net-peer <address>, --net-delay <frames>, --net-session-id <n>\n"
           "  --netplay-query <value>    open the launcher for a netplay query\n"
           "  --debug-port <port>        accepted and ignored\n"
           "  --audit-mod-plugins <folder>...  check the mod plug-ins' manifests and exit\n"
           "  --help, -h                 this list\n"
           "  --help-env                 the PSX_* environment switches: type, default and meaning\n"
           "\n"
           "The command line overrides settings.toml beside the executable, which overrides game.toml;\n"
           "PSX_* environment variables override single settings (PSX_HEADLESS, PSX_HIDDEN_WINDOW, ...).\n"
           "Other options are ignored.\n";
}
