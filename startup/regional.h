// Regional back ends. A release can ship several executables in one package folder, each built for the
// disc of one region; regional-launch.toml beside them lists every back end with the identity of the disc
// it serves (boot serial, data-file size and SHA-256). The start-up check makes sure a disc is run by the
// executable built for it: a disc of another back end starts that executable with the same disc and this
// process ends; this executable's own disc continues with it selected. Without a catalog nothing here
// does anything. The last choice is remembered in europe-selection.toml beside the catalog.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4::regional {

struct Profile {
    std::string id;                 // the boot serial of the disc, as disc identification reads it
    std::string sha256;             // of the disc's data file, 64 lower-case hexadecimal digits
    s64 size = 0;                   // of the disc's data file, in bytes
    std::filesystem::path backend;  // absolute, canonical, inside `root`
};

// Filled once by `load`; empty without a catalog.
inline std::filesystem::path root;     // the catalog's folder
inline std::filesystem::path self;     // this executable
inline std::vector<Profile> profiles;  // in file order
inline bool disc_selection_locked = false;
inline std::string selected_disc;   // the disc the check chose for this executable
inline Profile* pending = nullptr;  // a hand-off the launcher asked for
inline std::string pending_disc;
inline std::vector<std::string> launch_flags;  // arguments forwarded to a back end

// The start-up check, before anything else of the program: a result of 0 or more is the exit code; -1
// means that start-up goes on. Every fault prints "regional launcher: ..." and gives 1.
int startup(int argc, char** argv);
// Finds and reads the catalog (in this executable's folder or up to three folders above); throws on a
// bad one. A catalog that another user could change is ignored with a line.
void load(const char* argv0);
// Reads the catalog at `catalog` into `root` and `profiles`, as `load` does once it has found and trusted
// it; throws on a bad one. `self` must be set.
void load_catalog(const std::filesystem::path& catalog);
// The disc of the selection record beside the catalog, or empty (with a line when it cannot be read).
std::string selection_record_disc();
// The profile whose disc this is, or null; with `require_backend` its back end must exist.
Profile* identify(const std::filesystem::path& disc, bool require_backend);
// Writes the selection record; throws when it cannot.
void remember(const Profile& profile, const std::string& disc);
// The launcher's hook for a disc the user picked: 0 (no catalog, or this executable's disc), 1 (a
// hand-off to another back end is pending) or -1 (an unknown disc, or a fault).
int picked(const char* disc);
// Starts the back end with "--disc <disc>" and the forwarded arguments; 0 when it started (the choice is
// then remembered), 1 when it did not.
int spawn(const Profile& profile, const std::string& disc);
// A back end path of the catalog resolved inside `root`; throws when it is absolute or leaves the package.
std::filesystem::path inside(const std::filesystem::path& backend);
// Starts the pending back end: 0 when it started, 1 otherwise.
int handoff();

}  // namespace KivrelV4::regional
