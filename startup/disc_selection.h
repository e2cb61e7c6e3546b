// Choosing the disc image: the game's roster of discs matched by file stem, the path the disc-image
// reader should mount, the check that an image is readable and is the expected game (with its notices),
// the region label of a boot serial, and the open-file picker shared with the BIOS choice.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/disc_expectations.h"

struct DiscImageCheck {
    bool opened = false;     // the image, or the data file its CUE sheet names, could be opened
    bool iso9660 = false;    // an ISO 9660 volume descriptor is where a PS1 disc has it
    bool serial_ok = false;  // no game ID is expected, or the expected one is in the early metadata
    std::string message;     // why something is wrong; empty otherwise
};

// Filter lists of the picker: NUL-terminated strings in pairs (name, patterns), ended by an empty string.
extern const char kBiosFilterList[];
extern const char kDiscFilterList[];

// The file-stem key of a disc and the serial it must carry are the configuration's
// (config/disc_expectations.h).

// With a roster of two or more discs and a disc number inside it: the requested path when it is the
// user's own copy of the selected disc (same stem), else the roster entry. Otherwise the request as is.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int selected,
                                            const std::filesystem::path& requested);
// 0-based index of the first roster entry with the path's stem; -1 for none or an empty path.
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);

// The path the disc-image reader should mount (a bare BIN becomes the CUE sheet beside it that owns it).
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
// The image to mount for the session: a mod's derived disc when the committed plan has one, else the
// stock disc.
std::string session_disc_path(const std::string& stock_disc_path);

DiscImageCheck validate_disc_image(const std::filesystem::path& path, const std::string& expected_game_id);
// False only when the image cannot be opened ("Disc Image Not Found"); a readable image that is not the
// expected game is warned about ("Disc Image Warning") and used.
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& expected_game_id);

// "(USA)", "(Europe)", "(Japan)" or empty.
std::string region_label_from_serial(const std::string& serial);

// Asks the user for a file. A headless or hidden-window run cannot ask: it says which command-line
// option supplies the path and returns false. Otherwise a desktop file dialog (zenity or kdialog) is
// started with its arguments as separate words; a choice is stored in `out` and true returned; a cancel,
// or no dialog program, leaves `out` alone and returns false.
bool pick_runtime_file(const std::string& title, const char* filter_list, std::filesystem::path& out,
                       const char* option_name);

// A warning notice: "title: text" on standard error and, with a visible window allowed, a message box.
void launcher_warning(const std::string& title, const std::string& text);
