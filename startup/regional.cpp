/*
 * Picks which of several sibling executables should run a given disc, using a catalog of profiles
 * found near the running executable. startup loads that catalog first, because root, self and
 * profiles must be set before a disc can be matched. It then takes the disc from the command line
 * or the selection record, and identify matches it to a profile. If the profile belongs to this
 * executable, the run goes on here with selected_disc set; otherwise the backend is spawned with
 * the disc and launch_flags. A disc chosen later goes through picked, which leaves a foreign
 * backend in pending for handoff to spawn. Without a catalog, profiles stays empty and the program
 * starts as usual.
 */
#include "startup/regional.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <toml.hpp>

#include "config/toml_read.h"
#include "core/sha256.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/host_paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace KivrelV4::regional {

namespace {

constexpr const char* kCatalogName = "regional-launch.toml";
constexpr const char* kSelectionName = "europe-selection.toml";
constexpr int kFoldersSearched = 4;  // the executable's folder and three above it
// Neither file comes near this; a larger one is not read.
constexpr u64 kTomlFileMax = 1u << 20;

// Read and parse failures both leave as exceptions. selection_record_disc turns them into "no
// record", while from load_catalog they reach startup, which returns 1.
toml::value parse_file(const fs::path& path)
{
    std::vector<unsigned char> bytes;
    std::string error;
    if (!platform_read_file(path.string().c_str(), &bytes, &error, kTomlFileMax))
        throw std::runtime_error(error);
    return KivrelV4::config_parse_toml_text(bytes, path.string());  // checked for deep nesting and bad UTF-8 first
}

// weakly_canonical resolves links in the part of the path that exists and accepts a missing tail,
// so a backend that is not installed still gets a comparable path.
fs::path canonical_form(const fs::path& p)
{
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// Equal text is tested first because equivalent reports an error when the files do not exist: two
// profiles naming the same missing backend still count as one file. equivalent then catches links
// to one file under different names; an error there means "different".
bool same_file(const fs::path& a, const fs::path& b)
{
    if (a == b)
        return true;
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

bool is_self(const fs::path& backend) { return same_file(backend, self); }

// Why a catalog must not be trusted: it names programs this executable starts, so nobody but this user
// may be able to change it or its folder. Empty when it may be read.
std::string untrusted_because(const fs::path& catalog)
{
    struct Entry {
        fs::path path;
        const char* what;
    } entries[] = {{catalog.parent_path(), "its folder"}, {catalog, "it"}};
    for (const Entry& e : entries) {
        struct stat st;
        if (stat(e.path.c_str(), &st) != 0)
            return std::string(e.what) + " cannot be examined";
        if (st.st_uid != geteuid())
            return std::string(e.what) + " is owned by another user";
        // Mode 0664 carries the group write bit and is refused; 0644 passes.
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return std::string(e.what) + " can be changed by other users";
    }
    return {};
}

// Returns the nearest catalog, or an empty path. From /a/b/c/d/e it looks in e, d, c and b, then
// gives up.
fs::path find_catalog(const fs::path& start)
{
    fs::path dir = start;
    for (int i = 0; i < kFoldersSearched && !dir.empty(); i++) {
        fs::path candidate = dir / kCatalogName;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
        // The root folder is its own parent, so a shallow start ends here before the count runs
        // out.
        fs::path parent = dir.parent_path();
        if (parent == dir)
            break;
        dir = parent;
    }
    return {};
}

// The kernel's link wins over argv0, which may be a bare name found through PATH and would then be
// resolved against the working folder. The argv0 form remains when the link cannot be read.
fs::path this_executable(const char* argv0)
{
    fs::path exe;
    if (argv0 && argv0[0]) {
        std::error_code ec;
        exe = canonical_form(fs::absolute(argv0, ec));
    }
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating zero and cuts silently, so the length is passed on and a
    // completely filled buffer counts as cut.
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer)
        exe = canonical_form(fs::path(std::string(buffer, static_cast<size_t>(n))));
    return exe;
}

// Makes the disc path independent of the working folder, since it is stored in the record and
// handed to another process. Links are kept as they stand.
std::string absolute_normal(const std::string& disc)
{
    std::error_code ec;
    fs::path abs = fs::absolute(disc, ec);
    return (ec ? fs::path(disc) : abs).lexically_normal().string();
}

}  // namespace

// Turns a catalog's backend entry into a full path under root, which must be set before. Throws
// for an empty or absolute entry and for one that leads out of the folder.
fs::path inside(const fs::path& backend)
{
    if (backend.empty() || backend.has_root_directory() || host_path_is_absolute(backend.string()))
        throw std::runtime_error("Profile backend must be relative");
    fs::path resolved = canonical_form(root / backend);
    // The test runs on the resolved path, so links count too. With root /opt/g, "eu/run" gives
    // "eu/run" and passes, while "eu/../../x" resolves to /opt/x, gives "../x" and is refused.
    fs::path relative = resolved.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        throw std::runtime_error("Profile backend escapes package");
    return resolved;
}

std::string selection_record_disc()
{
    fs::path record = root / kSelectionName;
    std::error_code ec;
    if (!fs::exists(record, ec))
        return {};
    // Caught here because in startup the same exception would end the program: a damaged record
    // costs just the remembered choice.
    try {
        return toml::find<std::string>(parse_file(record), "disc");
    } catch (const std::exception&) {
        std::fprintf(stderr, "Ignoring unreadable European selection record\n");
        return {};
    }
}

void load(const char* argv0)
{
    // self comes before load_catalog, which compares each backend with it.
    self = this_executable(argv0);
    fs::path catalog = find_catalog(self.parent_path());
    if (catalog.empty())
        return;
    std::string why = untrusted_because(catalog);
    if (!why.empty()) {
        std::fprintf(stderr, "kivrel: regional catalog %s ignored: %s\n", catalog.string().c_str(), why.c_str());
        return;
    }
    load_catalog(catalog);
}

void load_catalog(const fs::path& catalog)
{
    root = canonical_form(catalog.parent_path());
    const toml::value doc = parse_file(catalog);
    disc_selection_locked = false;
    if (doc.contains("disc_selection_locked") && toml::find(doc, "disc_selection_locked").is_boolean())
        disc_selection_locked = toml::find<bool>(doc, "disc_selection_locked");
    bool self_listed = false;
    for (const toml::value& entry : toml::find(doc, "profile").as_array()) {
        // Called for its check alone: it throws when the entry is not a table.
        entry.as_table();
        Profile p;
        p.id = toml::find<std::string>(entry, "id");
        p.sha256 = toml::find<std::string>(entry, "sha256");
        p.size = static_cast<s64>(toml::find<toml::integer>(entry, "size"));
        p.backend = inside(fs::path(toml::find<std::string>(entry, "backend")));
        if (p.id.empty() || p.sha256.size() != 64 || p.size == 0)
            throw std::runtime_error("Invalid regional identity");
        for (const Profile& earlier : profiles)
            if (earlier.id == p.id || same_file(earlier.backend, p.backend))
                throw std::runtime_error("Duplicate regional profile");
        self_listed = self_listed || is_self(p.backend);
        profiles.push_back(std::move(p));
    }
    // An executable that its own catalog does not list could never be matched to a disc, so the
    // catalog is refused as a whole.
    if (!self_listed)
        throw std::runtime_error("Executable not declared in regional catalog");
}

// Finds the profile whose id, size and SHA-256 all match the disc; null when there is none. The
// result points into profiles, so that list must stay unchanged while pending holds it.
Profile* identify(const fs::path& disc, bool require_backend)
{
    DiscPathResolution how = resolve_disc_path(disc);
    DiscIdentity id = identify_disc(disc.string(), "", 0, false, false, nullptr);
    if (!id.ok || !id.has_iso9660 || how.cue_fallback)
        return nullptr;
    fs::path data = how.data_path.empty() ? how.mount_path : how.data_path;
    std::error_code ec;
    u64 size = fs::file_size(data, ec);
    if (ec)
        return nullptr;
    // Hashing a disc image is slow, so it waits for a profile with matching id and size and is
    // done once. Two profiles sharing both share the digest; a disc matching neither is not
    // hashed.
    std::string digest;
    for (Profile& p : profiles) {
        if (p.id != id.serial || p.size < 0 || static_cast<u64>(p.size) != size)
            continue;
        if (digest.empty()) {
            u8 bytes[32];
            // Only the size just seen is hashed: a file swapped or grown since is refused, not read on.
            if (psx_sha256_file(data.string().c_str(), bytes, size) != 0)
                return nullptr;
            digest = psx_digest_hex(bytes, sizeof bytes);
        }
        if (p.sha256 != digest)
            continue;
        if (require_backend && !fs::is_regular_file(p.backend, ec))
            continue;
        return &p;
    }
    return nullptr;
}

void remember(const Profile& profile, const std::string& disc)
{
    const toml::value record(toml::table{{"profile", profile.id}, {"disc", disc}});
    // The unlimited width keeps the formatter from breaking a long disc path over several lines.
    std::string text = toml::format(record, std::numeric_limits<std::size_t>::max());
    std::string error;
    if (!psx::atomic_write_file((root / kSelectionName).string(), text, &error))
        throw std::runtime_error(error.rfind("atomic replace failed", 0) == 0 ? "Cannot commit regional selection"
                                                                              : "Cannot save regional selection");
}

int spawn(const Profile& profile, const std::string& disc)
{
    std::vector<std::string> argv = {profile.backend.string(), "--disc", disc};
    argv.insert(argv.end(), launch_flags.begin(), launch_flags.end());
    // A failed start returns before remember, so the record keeps its former disc.
    if (platform_spawn_detached(profile.backend.string(), argv) < 0)
        return 1;
    remember(profile, disc);
    return 0;
}

// Returns 0 when this executable can go on with the disc (or there are no profiles), 1 when
// another backend is now pending and handoff must follow, and -1 when the disc is refused.
int picked(const char* disc)
{
    if (profiles.empty())
        return 0;
    try {
        std::string path = absolute_normal(disc ? disc : "");
        Profile* p = identify(path, true);
        if (!p)
            return -1;
        if (!is_self(p->backend)) {
            pending = p;
            pending_disc = path;
            return 1;
        }
        remember(*p, path);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

int handoff()
{
    if (!pending)
        return 1;
    try {
        return spawn(*pending, pending_disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

// Returns -1 to let kivrel_main go on; 0 or more is the exit code and ends the process.
int startup(int argc, char** argv)
{
    try {
        load(argc > 0 ? argv[0] : nullptr);
        if (profiles.empty())
            return -1;
        std::string disc;
        bool disc_given = false, select_only = false, exec_probe = false, probe = false, ui_route_probe = false;
        for (int i = 1; i < argc; i++) {
            const char* a = argv[i];
            bool has_value = i + 1 < argc;
            // A "--disc" in last place has no value and falls through to the forwarded flags.
            if (has_value && !std::strcmp(a, "--disc")) {
                disc = argv[++i];
                disc_given = true;
            } else if (!std::strcmp(a, "--regional-select-only")) {
                select_only = true;
            } else if (!std::strcmp(a, "--regional-exec-probe")) {
                exec_probe = true;
                launch_flags.emplace_back(a);
            } else if (!std::strcmp(a, "--regional-probe")) {
                probe = true;
            } else if (!std::strcmp(a, "--regional-ui-route-probe")) {
                // The backend is sent the plain exec probe, so it reports that it was entered and
                // ends, while this process takes the picked and handoff route.
                ui_route_probe = exec_probe = true;
                launch_flags.emplace_back("--regional-exec-probe");
            } else if (has_value && !std::strcmp(a, "--game")) {
                // "--game" and its value are not forwarded: the backend uses the game.toml in its
                // own folder.
                i++;
            } else {
                launch_flags.emplace_back(a);
            }
        }
        // A disc that cannot be matched is an error when the command line asked for it or for a
        // probe. One that came from the record gives -1, so an outdated record does not block
        // start-up.
        int base = probe || select_only || disc_given ? 1 : -1;
        if (disc.empty())
            disc = selection_record_disc();
        if (disc.empty())
            return probe || select_only ? 1 : -1;
        disc = absolute_normal(disc);
        Profile* p = identify(disc, true);
        if (!p) {
            std::fprintf(stderr, "Unsupported European disc or missing backend\n");
            return base;
        }
        if (probe || select_only) {
            if (select_only)
                remember(*p, disc);
            std::printf("regional profile=%s backend=%s\n", p->id.c_str(), p->backend.filename().string().c_str());
            return 0;
        }
        // Tested before exec_probe, so that probe is answered by the backend that owns the disc.
        if (!is_self(p->backend)) {
            if (ui_route_probe)
                return picked(disc.c_str()) == 1 ? handoff() : 1;
            return spawn(*p, disc);
        }
        if (exec_probe) {
            std::printf("regional entered=%s\n", p->id.c_str());
            return 0;
        }
        // start_registered_session takes this disc when the command line gave none, as with one
        // from the record.
        selected_disc = disc;
        remember(*p, disc);
        return -1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

}  // namespace KivrelV4::regional
