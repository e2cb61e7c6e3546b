/*
 * Settles which disc image a session mounts and checks it before launch. A choice from a roster of
 * discs is turned into a path, which can be normalised to what is really mounted, replaced by the
 * mods' own image, and tested for readability and serial. Only an image that cannot be opened
 * blocks the launch; a doubtful one brings a warning and goes ahead. The file also asks the user
 * for a missing file through a dialog.
 */
#include "startup/disc_selection.h"

#include <cstdio>
#include <cstring>

#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "disc/disc_text.h"
#include "mods/mod_runtime.h"
#include "platform/file_dialog.h"
#include "startup/entry_state.h"
#include "startup/notice.h"
#include "startup/session.h"

namespace fs = std::filesystem;

// Label and patterns alternate, each ended by a NUL. The literal's own closing NUL follows the
// last one, and that empty string marks the end of the list for parse_filter_list.
const char kBiosFilterList[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
const char kDiscFilterList[] =
    "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
    "All Files (*.*)\0*.*\0";

namespace {

// The pairs of a filter list, its patterns split at ';'.
std::vector<FileDialogFilter> parse_filter_list(const char* list)
{
    std::vector<FileDialogFilter> filters;
    if (!list)
        return filters;
    while (*list) {
        FileDialogFilter f;
        f.name = list;
        list += std::strlen(list) + 1;
        // A label with no patterns after it ends the list and is dropped.
        if (!*list)
            break;
        std::string patterns = list;
        list += patterns.size() + 1;
        size_t start = 0;
        // For "*.cue;*.bin", 11 characters long, the pieces start at 0 and 6; after the last one
        // start becomes 12 and the loop ends. Empty pieces, as from a trailing ';', are left out.
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos)
                end = patterns.size();
            std::string p = patterns.substr(start, end - start);
            if (!p.empty())
                f.patterns.push_back(p);
            start = end + 1;
        }
        filters.push_back(std::move(f));
    }
    return filters;
}

}  // namespace

// `selected` counts from 1, so 2 means roster[1]. A roster of fewer than two discs offers no
// choice, and a number out of range is ignored; both give back `requested`. It is also kept when
// its stem key equals the chosen entry's, so the user's own path to the same disc wins over the
// roster's.
fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int selected, const fs::path& requested)
{
    if (roster.size() < 2 || selected < 1 || static_cast<size_t>(selected) > roster.size())
        return requested;
    const fs::path& entry = roster[static_cast<size_t>(selected - 1)];
    if (!requested.empty() && disc_stem_key(requested) == disc_stem_key(entry))
        return requested;
    return entry;
}

// The result counts from 0, while resolve_selected_disc expects a number from 1, so add one when
// passing it on. With equal keys the first entry wins.
int roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& path)
{
    if (path.empty())
        return -1;
    std::string key = disc_stem_key(path);
    for (size_t i = 0; i < roster.size(); i++)
        if (disc_stem_key(roster[i]) == key)
            return static_cast<int>(i);
    return -1;
}

fs::path normalize_disc_path_for_launch(const fs::path& path)
{
    if (path.empty())
        return path;
    return KivrelV4::resolve_disc_path(path).mount_path;
}

std::string session_disc_path(const std::string& stock_disc_path)
{
    const std::string effective = KivrelV4::mod_runtime_effective_disc_path().string();
    if (effective.empty())
        return stock_disc_path;
    std::printf("kivrel: stock disc remains %s; mounting private mod cache %s\n", stock_disc_path.c_str(),
                effective.c_str());
    return effective;
}

DiscImageCheck validate_disc_image(const fs::path& path, const std::string& expected_game_id)
{
    std::string expected = expected_serial_for_disc(path, expected_game_id);
    KivrelV4::DiscIdentity id = KivrelV4::identify_disc(path.string(), expected, 0, false, false, nullptr);
    DiscImageCheck check;
    check.opened = id.ok;
    check.iso9660 = id.has_iso9660;
    // With no expected serial there is nothing to compare, so the check passes.
    check.serial_ok = expected.empty() ? true : id.serial_matches;
    check.message = id.error;
    // Fills in a message only where identification gave none, so that the warning for a wrong
    // serial has a text to show.
    if (check.opened && check.iso9660 && !check.serial_ok && check.message.empty())
        check.message = "The disc header is readable, but it does not contain the expected game ID " +
                        disc_upper(expected) + " in the early disc metadata.";
    return check;
}

// False means only that the image could not be opened. A missing ISO 9660 file system or a wrong
// serial still returns true after the warning.
bool validate_disc_for_launch(const fs::path& path, const std::string& expected_game_id)
{
    DiscImageCheck check = validate_disc_image(path, expected_game_id);
    if (!check.opened) {
        launcher_warning("Disc Image Not Found", check.message + "\n\nSelected path:\n" + path.string());
        return false;
    }
    if (!(check.iso9660 && check.serial_ok))
        launcher_warning("Disc Image Warning",
                         check.message +
                             "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it "
                             "anyway.");
    return true;
}

// The serial is upper-cased first and the prefix has to stand at its very start: "slus_012.34"
// gives "(USA)". Unknown prefixes and texts of two characters or fewer give an empty label.
std::string region_label_from_serial(const std::string& serial)
{
    if (serial.size() <= 2)
        return {};
    std::string s = disc_upper(serial);
    auto starts = [&s](const char* prefix) { return s.rfind(prefix, 0) == 0; };
    if (starts("SCUS") || starts("SLUS") || starts("LSP"))
        return "(USA)";
    if (starts("SCES") || starts("SLES"))
        return "(Europe)";
    if (starts("SCPS") || starts("SLPS") || starts("SLPM"))
        return "(Japan)";
    return {};
}

// `out` is written only when the result is true, so a caller's earlier path survives a failed or
// abandoned prompt.
bool pick_runtime_file(const std::string& title, const char* filter_list, fs::path& out, const char* option_name)
{
    // A run without a visible window does not open a dialog; the user is told on stderr which
    // option to give instead.
    if (g_session_video.headless || g_hidden_window) {
        std::fprintf(stderr,
                     "kivrel: headless — cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   "
                     "(or set it in game.toml).\n",
                     title.c_str(), option_name);
        return false;
    }
    FileDialogRequest request;
    request.title = title;
    request.filters = parse_filter_list(filter_list);
    std::string chosen;
    int result = file_dialog_run(request, &chosen);
    // A negative result means no dialog program could be used and is reported, while zero, a
    // dialog that ended without a choice, returns quietly.
    if (result < 0) {
        std::fprintf(stderr,
                     "kivrel: no file dialog program (zenity or kdialog) — cannot prompt for '%s'.\n  Supply it on "
                     "the command line:  %s <path>   (or set it in game.toml).\n",
                     title.c_str(), option_name);
        return false;
    }
    if (result == 0)
        return false;
    out = chosen;
    return true;
}

void launcher_warning(const std::string& title, const std::string& text)
{
    startup_notice(NoticeKind::Warning, title, text);
}
